// The folders of a Maildir store and their subfolder collections.
#pragma once

#include "twktools/maildir/store.h"

namespace twkmaildir {

// A folder addressed by its store and key. It serves the folder interface, the Maildir-side
// MailFolder calls, and StoreMessage for messages coming from other stores.
class TMaildirFolder final : public twktools::TComObject<MailFolder>, public twktools::TMessageDestination {
public:
  TMaildirFolder(TwkPtr<TMaildirStore> store, QString key);

  QString EntryID() override;
  QString StoreID() override { return FStore->StoreID(); }
  QString Name() override;
  TwkPtr<IRDOFolder> Parent() override;
  QString FolderPath() override;
  int Classification() override;
  TwkPtr<IRDOStore> Store() override { return FStore; }
  TwkPtr<IRDOItems> Items() override;
  TwkPtr<IRDOFolders> Folders() override;

  QString MaildirPath() override;
  QString MessageEntryID(const QString& uniqueName) override;
  void MessageAdded(const QString& filePath) override;
  void MessageRemoved(const QString& filePath) override;
  QString MessageFile(const QString& uniqueName) override;
  TwkPtr<IRDOMail> StoreMessage(const QByteArray& mime, bool unread, std::int64_t arrival) override;

  const QString& Key() const { return FKey; }
  // A raw pointer, valid for as long as this folder holds FStore.
  TMaildirStore* OwnerStore() const { return FStore.get(); }
  // The shared listing; none for a folder that is not a mail folder.
  std::shared_ptr<TListing> Listing();

private:
  TwkPtr<TMaildirStore> FStore;
  QString FKey;
  QString FMaildir;
  // True only after a non-empty maildir was found, so FMaildir is cached from then on, while an
  // empty result is looked up again on each call.
  bool FMaildirKnown = false;
};

// The subfolder keys are taken from the store once, at construction. Item counts from 1, and Add
// re-reads the keys after creating a folder, so indexes may shift.
class TMaildirFolders final : public twktools::TComObject<IRDOFolders> {
public:
  TMaildirFolders(TwkPtr<TMaildirStore> store, QString parentKey);

  int Count() override;
  TwkPtr<IRDOFolder> Item(int index) override;
  TwkPtr<IRDOFolder> ItemByName(const QString& name) override;
  TwkPtr<IRDOFolder> Add(const QString& name, int folderType) override;

private:
  TwkPtr<TMaildirStore> FStore;
  QString FParentKey;
  QStringList FKeys;
};

}  // namespace twkmaildir
