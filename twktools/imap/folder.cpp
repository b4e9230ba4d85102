/*
 * Maps folder keys (IMAP mailbox names, the empty key being the account's top) to folder and
 * subfolder-collection objects. Names, parents and paths come from the store's loaded folder list,
 * and items come from the store's one shared mailbox cache per key. New messages are appended on
 * the store's connection and then located through PlacedMessage. A subfolder collection takes its
 * sorted child keys once when made and reads them again only after Add.
 */
#include "twktools/imap/folder.h"

#include "twktools/imap/ids.h"
#include "twktools/imap/items.h"
#include "twktools/imap/message.h"

#include <QLocale>

namespace twkimap {

QString TImapFolder::EntryID() { return FolderEntryID(FStore->StoreKey(), FKey); }

QString TImapFolder::MessageEntryID(std::uint32_t uidValidity, std::uint32_t uid) {
  return twkimap::MessageEntryID(FStore->StoreKey(), FKey, uidValidity, uid);
}

TwkPtr<IRDOFolder> TImapFolder::Parent() {
  // The empty key is the top folder, which has no parent.
  if (FKey.isEmpty()) return {};
  return FStore->FolderOf(FStore->ParentOf(FKey));
}

QString TImapFolder::FolderPath() {
  QString path;
  // Walks from this key up to the top, putting each level's display name in front; e.g. key "A/B"
  // with delimiter '/' gives "\A\B", then "\\" and the store name go before it.
  for (QByteArray k = FKey; !k.isEmpty(); k = FStore->ParentOf(k)) path.prepend(QLatin1Char('\\') + FStore->DisplayNameOf(k));
  return QStringLiteral("\\\\") + FStore->Name() + path;
}

TwkPtr<IRDOItems> TImapFolder::Items() {
  std::shared_ptr<TMailbox> box;
  // A top or \Noselect folder gets a null mailbox; a mail folder's cache is refreshed so the item
  // count matches the server now.
  if (FStore->IsMailFolder(FKey)) {
    box = FStore->MailboxOf(FKey);
    box->Refresh();
  }
  return TwkPtr<IRDOItems>::Adopt(new TImapItems(TwkPtr<TImapFolder>(this), std::move(box)));
}

TwkPtr<IRDOMail> TImapFolder::StoreMessage(const QByteArray& mime, bool unread, std::int64_t arrival) {
  if (!FStore->IsMailFolder(FKey)) twksession::RaiseFoldersOnly(this);
  TMessageFlags flags;
  // The message arrives with \Seen set unless unread is asked for.
  flags.Seen = !unread;
  return PlacedMessage(this, FStore->Connection().Append(FKey, mime, flags, arrival));
}

TwkPtr<IRDOFolders> TImapFolder::Folders() { return TwkPtr<IRDOFolders>::Adopt(new TImapFolders(FStore, FKey)); }

TImapFolders::TImapFolders(TwkPtr<TImapStore> store, QByteArray parentKey)
    : FStore(std::move(store)), FParentKey(std::move(parentKey)), FKeys(FStore->ChildKeys(FParentKey)) {}

TwkPtr<IRDOFolder> TImapFolders::Item(int index) {
  // Indexes count from 1: 1..Count map to FKeys[0..Count-1], and anything else throws.
  if (index < 1 || index > FKeys.size())
    throw EComError(E_INVALIDARG, QStringLiteral("Folder index %1 is out of range").arg(index));
  return TwkPtr<IRDOFolder>::Adopt(new TImapFolder(FStore, FKeys[index - 1]));
}

TwkPtr<IRDOFolder> TImapFolders::ItemByName(const QString& name) {
  // Names compare by the system locale's upper case; the first match in sorted order wins, and no
  // match gives null.
  const QLocale locale = QLocale::system();
  for (const QByteArray& key : FKeys)
    if (locale.toUpper(FStore->DisplayNameOf(key)) == locale.toUpper(name))
      return TwkPtr<IRDOFolder>::Adopt(new TImapFolder(FStore, key));
  return {};
}

TwkPtr<IRDOFolder> TImapFolders::Add(const QString& name, int) {
  // Every folder made here is a mail folder; the type asks for nothing else.
  const QByteArray key = FStore->CreateFolder(FParentKey, name);
  // The child list is read again so the new folder is counted and placed in the store's sort
  // order.
  FKeys = FStore->ChildKeys(FParentKey);
  return TwkPtr<IRDOFolder>::Adopt(new TImapFolder(FStore, key));
}

}  // namespace twkimap
