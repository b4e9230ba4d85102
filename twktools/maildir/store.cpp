/*
 * Opens a directory as a mail store, works out its layout, and maps folder keys to directories and
 * back. Open picks Maildir++ when the root itself holds cur/ and new/, or Nested when a maildir
 * lies up to three levels below it, then clears this program's tmp/ leftovers before handing out
 * the store. Keys become paths through DirOf; Maildir++ keys come from scanning the root's
 * dot-directories, nested keys from listing real subdirectories, and both are rescanned on each
 * call. ListingOf caches one listing per maildir path under FLock, and entry IDs count only when
 * their store key equals this store's.
 */
#include "twktools/maildir/store.h"

#include "twktools/maildir/folder.h"
#include "twktools/maildir/ids.h"
#include "twktools/maildir/newmail.h"
#include "twktools/maildir/save.h"
#include "twktools/session/FolderNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

namespace twkmaildir {

namespace {

// The Maildir++ Inbox key, which DirOf maps to the root itself; in the nested layout it is the
// first name InboxKey looks for.
const QString kInbox = QStringLiteral("INBOX");

// stat follows symbolic links, so a link to a directory counts; a path that is missing or cannot
// be reached gives false, not an error.
bool IsDir(const QString& path) {
  struct stat st {};
  return stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The subdirectories of dir that may be folders: no dot-directories, none of
// a maildir's own cur/new/tmp. Unreadable: an error naming the directory.
QStringList SubDirectories(const QString& dir, bool dotOnly) {
  // EACCES maps to E_ACCESSDENIED and every other failure to MAPI_E_DISK_ERROR; the throw leaves
  // every caller's scan unfinished.
  DIR* d = opendir(QFile::encodeName(dir).constData());
  if (!d)
    throw EComError(errno == EACCES ? E_ACCESSDENIED : MAPI_E_DISK_ERROR,
                    QStringLiteral("Cannot read the folder \"%1\": %2").arg(dir, QString::fromLocal8Bit(strerror(errno))));
  QStringList names;
  while (dirent* e = readdir(d)) {
    const QString name = QFile::decodeName(e->d_name);
    if (name == QStringLiteral(".") || name == QStringLiteral("..")) continue;
    // dotOnly keeps only the Maildir++ folders (".A.B"), otherwise only names without a leading
    // dot, so the two modes list disjoint sets.
    if (name.startsWith(QLatin1Char('.')) != dotOnly) continue;
    // Only plain names can be cur, new or tmp, so the check is needed only without dotOnly.
    if (!dotOnly && (name == QStringLiteral("cur") || name == QStringLiteral("new") || name == QStringLiteral("tmp"))) continue;
    // Where the file system gives DT_UNKNOWN, or the entry is a link (DT_LNK), stat decides, so a
    // link to a directory is listed as a folder.
    if (e->d_type == DT_DIR || ((e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) && IsDir(dir + QLatin1Char('/') + name)))
      names << name;
  }
  closedir(d);
  return names;
}

// Checks the subdirectories from one to depth levels below dir, never dir itself: with depth 3,
// root/a, root/a/b and root/a/b/c are tested. An unreadable subdirectory throws out of the search.
bool HasMaildirBelow(const QString& dir, int depth) {
  if (depth == 0) return false;
  for (const QString& sub : SubDirectories(dir, false)) {
    const QString path = dir + QLatin1Char('/') + sub;
    if (IsMaildir(path) || HasMaildirBelow(path, depth - 1)) return true;
  }
  return false;
}

// Every maildir at or below dir (the nested layout: folders in folders).
void CollectMaildirs(const QString& dir, int depth, QStringList& out) {
  // Unlike HasMaildirBelow this includes dir itself and goes on below maildirs, so a maildir
  // inside a maildir is collected too; depth bounds the descent.
  if (IsMaildir(dir)) out << dir;
  if (depth == 0) return;
  for (const QString& sub : SubDirectories(dir, false)) CollectMaildirs(dir + QLatin1Char('/') + sub, depth - 1, out);
}

// "A/B/C" gives "C"; a key without a slash has lastIndexOf -1 and is returned whole.
QString LastSegment(const QString& key) { return key.mid(key.lastIndexOf(QLatin1Char('/')) + 1); }

// Reads errno at the moment of the call, so it must follow the failing call directly.
[[noreturn]] void RaiseOS(const QString& what, const QString& path) {
  throw EComError(errno == EACCES ? E_ACCESSDENIED : MAPI_E_DISK_ERROR,
                  QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(strerror(errno))));
}

void MakeDir(const QString& path) {
  // EEXIST is accepted, so an existing directory is reused rather than reported; new directories
  // are private to the user (0700).
  if (mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) RaiseOS(QStringLiteral("Cannot create the folder"), path);
}

}  // namespace

// "A/B" gives "A"; a top-level "A" gives the root's empty key, and so does the empty key itself.
QString ParentFolderKey(const QString& key) {
  const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : key.left(slash);
}

// tmp/ is not required, so a directory with only cur/ and new/ is a maildir here.
bool IsMaildir(const QString& dir) { return IsDir(dir + QStringLiteral("/cur")) && IsDir(dir + QStringLiteral("/new")); }

// Both sides are upper-cased whole, so "inbox" and "INBOX" match.
bool SameTextIgnoringCase(const QString& a, const QString& b) {
  const QLocale locale = QLocale::system();
  return locale.toUpper(a) == locale.toUpper(b);
}

// FPath stays absolute but unresolved, while the store key uses the canonical path, so configs
// naming one directory through different links or relative paths share a store key and accept each
// other's entry IDs.
TMaildirStore::TMaildirStore(const twksession::TStoreConfig& config, TLayout layout)
    : TStoreBase(config), FPath(QFileInfo(config.Path).absoluteFilePath()), FLayout(layout) {
  FName = config.DisplayName.isEmpty() ? QFileInfo(FPath).fileName() : config.DisplayName;
  FStoreKey = StoreKeyOf(QFileInfo(FPath).canonicalFilePath());
}

TwkPtr<TMaildirStore> TMaildirStore::Open(const twksession::TStoreConfig& config) {
  const QString path = config.Path;
  if (!IsDir(path)) throw EComError(MAPI_E_LOGON_FAILED, QStringLiteral("The mail store \"%1\" does not exist").arg(path));
  TLayout layout = TLayout::MaildirPlusPlus;
  // A root that is itself a maildir is Maildir++ even when maildirs also lie below it.
  if (!IsMaildir(path)) {
    if (!HasMaildirBelow(path, 3))
      throw EComError(MAPI_E_LOGON_FAILED, QStringLiteral("\"%1\" is not a Maildir store (no cur/ and new/ in it or below it)").arg(path));
    layout = TLayout::Nested;
  }
  TwkPtr<TMaildirStore> store = TwkPtr<TMaildirStore>::Adopt(new TMaildirStore(config, layout));
  // Leftovers are cleared on every open, before the store is returned.
  store->ClearLeftovers();
  return store;
}

void TMaildirStore::ClearLeftovers() {
  QStringList maildirs;
  try {
    // In nested mode a directory that fails partway still lets the maildirs collected before it be
    // cleared.
    if (FLayout == TLayout::Nested) {
      CollectMaildirs(FPath, 32, maildirs);
    } else {
      maildirs << FPath;
      // Maildir++ takes the root and every dot-directory as found, without testing them with
      // IsMaildir.
      for (const QString& dir : SubDirectories(FPath, true)) maildirs << FPath + QLatin1Char('/') + dir;
    }
  } catch (const EComError&) {
    // A directory that cannot be read keeps its leftovers; opening the folder reports it.
  }
  // One timestamp serves every maildir, so all age checks use the same instant.
  const std::int64_t now = time(nullptr);
  for (const QString& maildir : maildirs) ClearOwnLeftovers(maildir, now);
}

// The empty key is the root; FolderOf returns none only for keys that do not exist, and the root
// always does.
TwkPtr<IRDOFolder> TMaildirStore::RootFolder() { return FolderOf(QString()); }

TwkPtr<IRDOFolder> TMaildirStore::GetDefaultFolder(int folderType) {
  if (folderType != olFolderInbox)
    throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("Default folder %1 is not available").arg(folderType));
  // Empty only in the nested layout, when no top-level directory is named like an Inbox.
  const QString key = InboxKey();
  if (key.isEmpty()) throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("The mail store \"%1\" has no Inbox").arg(FName));
  return FolderOf(key);
}

// Maildir++ always answers "INBOX". Nested looks only at top-level directories: "INBOX" or "Inbox"
// wins at once, otherwise the first case-insensitive match in directory order (e.g. "inbox"),
// otherwise empty.
QString TMaildirStore::InboxKey() {
  if (FLayout == TLayout::MaildirPlusPlus) return kInbox;
  QString found;
  for (const QString& name : SubDirectories(FPath, false)) {
    if (name == kInbox || name == QStringLiteral("Inbox")) return name;
    if (found.isEmpty() && SameTextIgnoringCase(name, kInbox)) found = name;
  }
  return found;
}

// Maildir++ maps "A/B" to FPath + "/.A.B" and "INBOX" to FPath; nested maps "A/B" to FPath +
// "/A/B".
QString TMaildirStore::DirOf(const QString& key) const {
  if (key.isEmpty()) return FPath;
  if (FLayout == TLayout::Nested) return FPath + QLatin1Char('/') + key;
  if (key == kInbox) return FPath;
  return FPath + QStringLiteral("/.") + QString(key).replace(QLatin1Char('/'), QLatin1Char('.'));
}

// Every folder key of a Maildir++ store: each ".A.B" maildir and the parents
// its name implies, which need no directory of their own.
QStringList TMaildirStore::MaildirPlusPlusKeys() const {
  // ".A.B" yields the keys "A" and "A/B"; names with an empty segment such as ".A..B" or ".A." and
  // dot-directories without cur/ and new/ are skipped, and removeDuplicates keeps the first of
  // each.
  QStringList keys;
  for (const QString& dir : SubDirectories(FPath, true)) {
    const QStringList parts = dir.mid(1).split(QLatin1Char('.'));
    if (parts.contains(QString()) || !IsMaildir(FPath + QLatin1Char('/') + dir)) continue;
    for (qsizetype n = 1; n <= parts.size(); ++n) keys << parts.mid(0, n).join(QLatin1Char('/'));
  }
  keys.removeDuplicates();
  return keys;
}

bool TMaildirStore::FolderExists(const QString& key) {
  if (key.isEmpty()) return true;
  // Any directory exists as a nested folder, a maildir or not; MaildirOf tells the two apart.
  if (FLayout == TLayout::Nested) return IsDir(DirOf(key));
  if (key == kInbox) return true;
  return MaildirPlusPlusKeys().contains(key);
}

QString TMaildirStore::MaildirOf(const QString& key) {
  if (key.isEmpty()) return QString();  // the root is never a mail folder
  const QString dir = DirOf(key);
  return IsMaildir(dir) ? dir : QString();
}

// Only a top-level key equal to InboxKey shows as "Inbox"; every other key shows its last segment
// decoded.
QString TMaildirStore::DisplayNameOf(const QString& key) {
  if (key.isEmpty()) return FName;
  if (key.indexOf(QLatin1Char('/')) < 0 && key == InboxKey()) return QStringLiteral("Inbox");
  return twksession::DecodeFolderName(LastSegment(key));
}

QStringList TMaildirStore::ChildKeys(const QString& key) {
  QStringList keys;
  if (FLayout == TLayout::Nested) {
    // Every subdirectory but cur/new/tmp becomes a child key, whether or not it is a maildir.
    for (const QString& name : SubDirectories(DirOf(key), false)) keys << (key.isEmpty() ? name : key + QLatin1Char('/') + name);
  } else {
    const QString prefix = key.isEmpty() ? QString() : key + QLatin1Char('/');
    // Keeps direct children only: for key "A" and keys "A", "A/B", "A/B/C", "AB", the prefix "A/"
    // admits "A/B" alone. A ".INBOX" directory's key is dropped at the root, since "INBOX" is
    // appended just once after the loop.
    for (const QString& k : MaildirPlusPlusKeys())
      if (k.startsWith(prefix) && k.indexOf(QLatin1Char('/'), prefix.size()) < 0 && !(key.isEmpty() && k == kInbox)) keys << k;
    if (key.isEmpty()) keys << kInbox;
  }
  // The Inbox sorts first only among the root's children; an empty inbox matches no key, since
  // every key listed is non-empty.
  const QString inbox = key.isEmpty() ? InboxKey() : QString();
  const QLocale locale = QLocale::system();
  std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
    if ((a == inbox) != (b == inbox)) return a == inbox;
    const QString na = locale.toUpper(DisplayNameOf(a)), nb = locale.toUpper(DisplayNameOf(b));
    // Equal display names fall back to the keys, so the order does not depend on directory order.
    return na != nb ? na < nb : a < b;
  });
  return keys;
}

QString TMaildirStore::CreateFolder(const QString& parentKey, const QString& name) {
  if (name.isEmpty()) throw EComError(E_INVALIDARG, QStringLiteral("A folder name cannot be empty"));
  // Names are compared as shown (decoded, case-insensitive) with the parent's children, so "Work"
  // collides with an existing "work".
  for (const QString& k : ChildKeys(parentKey))
    if (SameTextIgnoringCase(DisplayNameOf(k), name))
      throw EComError(MAPI_E_COLLISION, QStringLiteral("A folder named \"%1\" already exists").arg(name));
  // "/" is the separator of every layout, "." the one of Maildir++.
  const QString escape = FLayout == TLayout::MaildirPlusPlus ? QStringLiteral("./") : QStringLiteral("/");
  const QString segment = twksession::EncodeFolderName(name, escape);
  const QString key = parentKey.isEmpty() ? segment : parentKey + QLatin1Char('/') + segment;
  // At the Maildir++ root "INBOX" names the root maildir, which always exists, so that key is
  // refused too.
  if (FLayout == TLayout::MaildirPlusPlus && key == kInbox)
    throw EComError(MAPI_E_COLLISION, QStringLiteral("A folder named \"%1\" already exists").arg(name));
  const QString dir = DirOf(key);
  MakeDir(dir);
  // cur/ is made last, so IsMaildir holds only once all three exist; a failure partway throws and
  // leaves the directories already made.
  for (const char* sub : {"tmp", "new", "cur"}) MakeDir(dir + QLatin1Char('/') + QLatin1String(sub));
  if (FLayout == TLayout::MaildirPlusPlus) {
    // Maildir++ marks its folders so delivery agents know them.
    QFile marker(dir + QStringLiteral("/maildirfolder"));
    // An empty file is enough; QFile closes it when marker goes out of scope.
    if (!marker.open(QIODevice::WriteOnly)) RaiseOS(QStringLiteral("Cannot create the folder"), marker.fileName());
  }
  return key;
}

std::shared_ptr<TListing> TMaildirStore::ListingOf(const QString& maildir) {
  std::lock_guard g(FLock);
  // operator[] inserts an empty pointer for an unknown maildir, which is filled at once; the lock
  // means concurrent first calls create one listing.
  auto& slot = FListings[maildir];
  if (!slot) slot = std::make_shared<TListing>(maildir);
  return slot;
}

TwkPtr<MailFolder> TMaildirStore::FolderOf(const QString& key) {
  if (!FolderExists(key)) return {};
  // The folder holds a reference to this store, keeping it alive as long as the folder.
  return TwkPtr<MailFolder>::Adopt(new TMaildirFolder(TwkPtr<TMaildirStore>(this), key));
}

TwkPtr<IRDOFolder> TMaildirStore::FolderFromID(const QString& entryID) {
  const auto id = DecodeEntryID(entryID);
  // A message ID, an undecodable ID or one of another store gives none instead of an error.
  if (!id || id->IsMessage || id->StoreKey != FStoreKey) return {};
  return FolderOf(id->FolderKey);
}

TwkPtr<IRDOMail> TMaildirStore::MessageFromID(const QString& entryID) {
  const auto id = DecodeEntryID(entryID);
  if (!id || !id->IsMessage || id->StoreKey != FStoreKey) return {};
  TwkPtr<MailFolder> folder = FolderOf(id->FolderKey);
  auto* maildirFolder = static_cast<TMaildirFolder*>(folder.get());
  const auto listing = maildirFolder ? maildirFolder->Listing() : nullptr;
  // The message is looked up by its unique name in the folder's shared listing; no folder, no
  // listing or an unknown name gives none.
  const QString path = listing ? listing->FindFile(id->UniqueName) : QString();
  if (path.isEmpty()) return {};
  return OpenStoredMessage(folder.get(), path);
}

QString TMaildirStore::FindMessage(const QString& folderID, const twksession::TMessagePrint& print) {
  TwkPtr<IRDOFolder> folder = FolderFromID(folderID);
  auto* maildirFolder = static_cast<TMaildirFolder*>(folder.get());
  const auto listing = maildirFolder ? maildirFolder->Listing() : nullptr;
  if (!listing) return {};
  // Only files of a size the message can have are read.
  TListedMessage m;
  // Scans from the last entry to the first, so among several matching files the one at the highest
  // index wins; entries At rejects are skipped.
  for (int i = listing->Count() - 1; i >= 0; --i) {
    if (!listing->At(i, m)) continue;
    const QString path = listing->PathOf(m);
    struct stat st {};
    // Files that cannot be stat'ed or whose size cannot be the message's are passed over without
    // reading them.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !print.SizeFits(st.st_size)) continue;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && print.Matches(file.readAll()))
      return maildirFolder->MessageEntryID(UniqueNameOf(m.FileName));
  }
  return {};
}

bool TMaildirStore::RemoveMessage(const QString& entryID, const twksession::TMessagePrint& print) {
  const auto id = DecodeEntryID(entryID);
  if (!id || !id->IsMessage || id->StoreKey != FStoreKey) return false;
  TwkPtr<MailFolder> folder = FolderOf(id->FolderKey);
  const QString path = folder ? folder->MessageFile(id->UniqueName) : QString();
  if (path.isEmpty()) return false;
  QFile file(path);
  // The file is removed only when its current bytes still match the print, so a different message
  // behind the same entry ID stays.
  if (!file.open(QIODevice::ReadOnly) || !print.Matches(file.readAll())) return false;
  RemoveMessageFile(path);
  // The file is gone and its directory synced before the folder hears of it.
  folder->MessageRemoved(path);
  return true;
}

std::unique_ptr<twksession::TNewMailWatch> TMaildirStore::WatchInbox(twksession::TNewMailHandler handler) {
  // No Inbox, or an Inbox directory that is not a maildir, gives no watcher instead of an error.
  if (InboxKey().isEmpty()) return nullptr;
  TwkPtr<MailFolder> inbox = FolderOf(InboxKey());
  auto* folder = static_cast<TMaildirFolder*>(inbox.get());
  if (!folder || folder->MaildirPath().isEmpty()) return nullptr;
  return std::make_unique<TNewMailWatcher>(TwkPtr<TMaildirFolder>(folder), std::move(handler));
}

}  // namespace twkmaildir
