// The folders of an IMAP store and their subfolder collections.
#pragma once

#include "twktools/imap/store.h"
#include "twktools/session/StoreFolder.h"

namespace twkimap {

// The account's top and \Noselect folders are mail folders without items.
class TImapFolder final : public twksession::TStoreFolder<TImapStore, QByteArray>,
                          public twktools::TMessageDestination {
public:
  TImapFolder(TwkPtr<TImapStore> store, QByteArray key) : TStoreFolder(std::move(store), std::move(key)) {}

  QString EntryID() override;
  TwkPtr<IRDOFolder> Parent() override;
  QString FolderPath() override;
  TwkPtr<IRDOItems> Items() override;
  TwkPtr<IRDOFolders> Folders() override;

  // Builds the ID from the store key, this mailbox name, UIDVALIDITY and UID, so it needs no open
  // message.
  QString MessageEntryID(std::uint32_t uidValidity, std::uint32_t uid);
  // Throws for a folder that holds no mail.
  TwkPtr<IRDOMail> StoreMessage(const QByteArray& mime, bool unread, std::int64_t arrival) override;
};

class TImapFolders final : public twktools::TComObject<IRDOFolders> {
public:
  TImapFolders(TwkPtr<TImapStore> store, QByteArray parentKey);

  // Fixed when made; only Add changes it.
  int Count() override { return int(FKeys.size()); }
  TwkPtr<IRDOFolder> Item(int index) override;
  TwkPtr<IRDOFolder> ItemByName(const QString& name) override;
  TwkPtr<IRDOFolder> Add(const QString& name, int folderType) override;

private:
  TwkPtr<TImapStore> FStore;
  QByteArray FParentKey;
  // Child keys in ChildKeys order: Inbox first, then by upper-cased display name.
  QList<QByteArray> FKeys;
};

}  // namespace twkimap
