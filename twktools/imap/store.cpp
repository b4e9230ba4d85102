/*
 * Serves one IMAP account through one connection and a folder list read by LIST. The list is keyed
 * by raw mailbox name, with the Inbox normalized to "INBOX" and the empty key as the account's
 * top. Folder objects, the one shared TMailbox per key and entry-ID lookups all work from that
 * list. It loads on first need, and again when a key is missing or after CREATE. Entry IDs carry
 * the store key, so IDs of another account are refused. FindMessage and RemoveMessage read
 * candidate messages whole and check them against a print before answering.
 */
#include "twktools/imap/store.h"

#include "twktools/imap/folder.h"
#include "twktools/imap/ids.h"
#include "twktools/imap/items.h"
#include "twktools/imap/message.h"
#include "twktools/imap/newmail.h"
#include "twktools/session/FolderNames.h"

#include <QLocale>
#include <algorithm>

namespace twkimap {

namespace {

const QByteArray kInbox = QByteArrayLiteral("INBOX");

// Default folder numbers besides the Inbox, as the special-use flags name them.
constexpr int kFolderDeletedItems = 3;
constexpr int kFolderSentMail = 5;
constexpr int kFolderDrafts = 16;

// Compares by the system locale's upper case; used for folder name clashes.
bool SameText(const QString& a, const QString& b) {
  const QLocale locale = QLocale::system();
  return locale.toUpper(a) == locale.toUpper(b);
}

}  // namespace

TImapStore::TImapStore(const twksession::TStoreConfig& config)
    : TStoreBase(config),
      FConnection(std::make_unique<TImapConnection>(config, config.DisplayName)),
      FOwn(std::make_shared<TOwnAdditions>()) {
  FName = config.DisplayName;
  // Built from the login, the lower-cased host and the port, so the same account gives the same
  // IDs each time.
  FStoreKey = StoreKeyOf(config);
}

TwkPtr<TImapStore> TImapStore::Open(const twksession::TStoreConfig& config) {
  auto store = TwkPtr<TImapStore>::Adopt(new TImapStore(config));
  // Connects and logs in at once, so a bad account fails here and not on first use.
  store->FConnection->Open();
  return store;
}

TwkPtr<IRDOFolder> TImapStore::RootFolder() { return FolderOf(QByteArray()); }

TwkPtr<IRDOFolder> TImapStore::GetDefaultFolder(int folderType) {
  if (folderType == olFolderInbox) return FolderOf(kInbox);
  // Sent, Drafts and Deleted Items are the first folder in hash order with the matching
  // special-use flag; any other type, or no such folder, throws NOT_FOUND.
  const char* use = folderType == kFolderSentMail ? "Sent" : folderType == kFolderDrafts ? "Drafts"
                    : folderType == kFolderDeletedItems ? "Trash" : nullptr;
  if (use) {
    LoadFolders();
    for (auto it = FFolders.cbegin(); it != FFolders.cend(); ++it)
      if (it->SpecialUse == QLatin1String(use)) return FolderOf(it.key());
  }
  throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("Default folder %1 is not available").arg(folderType));
}

void TImapStore::LoadFolders(bool again) {
  if (FFoldersLoaded && !again) return;
  QHash<QByteArray, TFolderEntry> folders;
  for (const TListEntry& e : FConnection->List()) {
    // Each entry sets the delimiter, so the last one listed holds for the whole store.
    FDelimiter = e.Delimiter;
    // The Inbox's name ignores case on every server.
    const QByteArray name = e.Name.compare(kInbox, Qt::CaseInsensitive) == 0 ? kInbox : e.Name;
    // Names differing only in the Inbox's case merge into one entry; the later entry's fields win.
    TFolderEntry& entry = folders[name];
    entry.Selectable = !e.NoSelect;
    entry.SpecialUse = e.SpecialUse;
    // Levels the server does not list are folders that hold no mail.
    for (qsizetype at = name.lastIndexOf(FDelimiter); at > 0; at = name.lastIndexOf(FDelimiter, at - 1))
      if (!folders.contains(name.left(at))) folders.insert(name.left(at), TFolderEntry{});
  }
  // INBOX is always present and selectable, even when LIST left it out.
  if (!folders.contains(kInbox)) folders.insert(kInbox, TFolderEntry{true, {}});
  FFolders = std::move(folders);
  FFoldersLoaded = true;
}

bool TImapStore::FolderExists(const QByteArray& key) {
  // The empty key, the account's top, always exists.
  if (key.isEmpty()) return true;
  LoadFolders();
  // Another mail program may have made it since the list was read.
  if (!FFolders.contains(key)) LoadFolders(true);
  return FFolders.contains(key);
}

bool TImapStore::IsMailFolder(const QByteArray& key) {
  // The top is never a mail folder; an unknown key gets a default entry's answer.
  if (key.isEmpty()) return false;
  LoadFolders();
  return FFolders.value(key).Selectable;
}

QString TImapStore::DisplayNameOf(const QByteArray& key) {
  if (key.isEmpty()) return FName;
  if (key == kInbox) return QStringLiteral("Inbox");
  LoadFolders();
  // The last segment after the delimiter is decoded; with no delimiter, lastIndexOf gives -1 and
  // the whole key is used.
  return twksession::DecodeFolderName(QString::fromUtf8(key.mid(key.lastIndexOf(FDelimiter) + 1)));
}

QByteArray TImapStore::ParentOf(const QByteArray& key) {
  LoadFolders();
  const qsizetype at = key.lastIndexOf(FDelimiter);
  // A key without a delimiter, or with one only at position 0, has the top as its parent.
  return at > 0 ? key.left(at) : QByteArray();
}

QList<QByteArray> TImapStore::ChildKeys(const QByteArray& key) {
  LoadFolders();
  QList<QByteArray> keys;
  for (auto it = FFolders.cbegin(); it != FFolders.cend(); ++it)
    if (ParentOf(it.key()) == key && it.key() != key) keys << it.key();
  const QLocale locale = QLocale::system();
  std::sort(keys.begin(), keys.end(), [&](const QByteArray& a, const QByteArray& b) {
    // Inbox sorts first; the rest sort by upper-cased display name, with ties broken by raw key
    // bytes.
    if ((a == kInbox) != (b == kInbox)) return a == kInbox;
    const QString na = locale.toUpper(DisplayNameOf(a)), nb = locale.toUpper(DisplayNameOf(b));
    return na != nb ? na < nb : a < b;
  });
  return keys;
}

QByteArray TImapStore::CreateFolder(const QByteArray& parentKey, const QString& name) {
  if (name.isEmpty()) throw EComError(E_INVALIDARG, QStringLiteral("A folder name cannot be empty"));
  LoadFolders();
  // A delimiter in the name would create nested levels, so it is refused.
  if (name.contains(QLatin1Char(FDelimiter)))
    throw EComError(E_INVALIDARG, QStringLiteral("A folder name on the mail server of \"%1\" cannot hold \"%2\"")
                                      .arg(FName, QString(QLatin1Char(FDelimiter))));
  for (const QByteArray& k : ChildKeys(parentKey))
    if (SameText(DisplayNameOf(k), name))
      throw EComError(MAPI_E_COLLISION, QStringLiteral("A folder named \"%1\" already exists").arg(name));
  const QByteArray segment = twksession::EncodeFolderName(name, QString()).toUtf8();
  // E.g. parent "Work", delimiter '/', and a name that encodes to "Q1" give "Work/Q1".
  const QByteArray key = parentKey.isEmpty() ? segment : parentKey + FDelimiter + segment;
  FConnection->Create(key);
  // Reloads so FolderOf and the child lists know the new key.
  LoadFolders(true);
  return key;
}

TwkPtr<TImapFolder> TImapStore::FolderOf(const QByteArray& key) {
  if (!FolderExists(key)) return {};
  return TwkPtr<TImapFolder>::Adopt(new TImapFolder(TwkPtr<TImapStore>(this), key));
}

std::shared_ptr<TMailbox> TImapStore::MailboxOf(const QByteArray& key) {
  // Made on first ask and kept, so every folder and message of a mailbox shares one UID cache.
  auto& slot = FMailboxes[key];
  if (!slot) slot = std::make_shared<TMailbox>(*FConnection, key);
  return slot;
}

TwkPtr<IRDOFolder> TImapStore::FolderFromID(const QString& entryID) {
  const auto id = DecodeID(entryID);
  // Only folder IDs of this account are accepted; anything else gives null.
  if (!id || id->IsMessage || id->StoreKey != FStoreKey) return {};
  return FolderOf(id->Mailbox);
}

TwkPtr<IRDOMail> TImapStore::MessageFromID(const QString& entryID) {
  const auto id = DecodeID(entryID);
  if (!id || !id->IsMessage || id->StoreKey != FStoreKey || !IsMailFolder(id->Mailbox)) return {};
  TwkPtr<TImapFolder> folder = FolderOf(id->Mailbox);
  std::shared_ptr<TMailbox> box = MailboxOf(id->Mailbox);
  box->Refresh();
  // Renumbered by the server: the old IDs name nothing now.
  if (box->UidValidity() != id->UidValidity || !box->Contains(id->Uid)) return {};
  return TImapMessage::Open(folder, box, id->Uid);
}

namespace {

// Collects the message in memory; there is false when the UID is gone.
QByteArray WholeMessage(TImapConnection& connection, const QByteArray& mailbox, std::uint32_t uid, bool& there) {
  QByteArray bytes;
  there = connection.FetchWhole(mailbox, uid, [&](const char* p, size_t n) { bytes.append(p, qsizetype(n)); });
  return bytes;
}

}  // namespace

QString TImapStore::FindMessage(const QString& folderID, const twksession::TMessagePrint& print) {
  const auto id = DecodeID(folderID);
  if (!id || id->IsMessage || id->StoreKey != FStoreKey || !IsMailFolder(id->Mailbox)) return {};
  // Selects afresh for the current UIDVALIDITY, which goes into the returned ID.
  const std::uint32_t validity = FConnection->Select(id->Mailbox, true).UidValidity;
  // By Message-ID where the message has one; the sizes decide which are read whole.
  const auto candidates = FConnection->IdsAndSizes(id->Mailbox, FConnection->SearchUids(id->Mailbox, {}, print.MessageId));
  // Newest UID first, since SearchUids answers ascending; the size check avoids reading messages
  // that cannot match.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (!print.SizeFits(it->Size)) continue;
    bool there = false;
    const QByteArray bytes = WholeMessage(*FConnection, id->Mailbox, it->Uid, there);
    if (there && print.Matches(bytes)) return MessageEntryID(FStoreKey, id->Mailbox, validity, it->Uid);
  }
  return {};
}

bool TImapStore::RemoveMessage(const QString& entryID, const twksession::TMessagePrint& print) {
  const auto id = DecodeID(entryID);
  if (!id || !id->IsMessage || id->StoreKey != FStoreKey || !IsMailFolder(id->Mailbox)) return false;
  // Also a message already marked deleted: the removal an interruption cut short.
  if (FConnection->Select(id->Mailbox, true).UidValidity != id->UidValidity) return false;
  bool there = false;
  const QByteArray bytes = WholeMessage(*FConnection, id->Mailbox, id->Uid, there);
  // Removes only when the bytes still match the print, so a replaced or reused UID is left alone.
  if (!there || !print.Matches(bytes)) return false;
  FConnection->AddFlags(id->Mailbox, id->Uid, true, {});
  FConnection->Expunge(id->Mailbox, id->Uid);
  // Keeps an existing cache in step without a new listing; no cache is made when there is none.
  if (const auto box = FMailboxes.value(id->Mailbox)) box->Removed(id->Uid);
  return true;
}

std::unique_ptr<twksession::TNewMailWatch> TImapStore::WatchInbox(twksession::TNewMailHandler handler) {
  if (!IsMailFolder(kInbox)) return nullptr;
  return std::make_unique<TInboxWatcher>(FConfig, FName, FStoreKey, kInbox, FOwn, std::move(handler));
}

void TImapStore::NoteAdded(const QByteArray& key, std::uint32_t uidValidity, std::uint32_t uid) {
  // Only Inbox additions are recorded, in the set shared with the inbox watcher.
  if (key == kInbox) FOwn->Add(uidValidity, uid);
}

}  // namespace twkimap
