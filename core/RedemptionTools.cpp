/*
 * Folder helpers over the store session. They look a folder up by its IDs, by a displayed path, or
 * by the paths nearest to a mistyped one. They test whether a folder is a mail folder, read-only,
 * the same as or inside another, let the user pick a folder, and create a path of subfolders on
 * demand. Most ID lookups give an empty result on failure, so callers word their own message. The
 * creating helpers and the path searches let store errors pass.
 */
#include "core/RedemptionTools.h"

#include "core/FilenameTools.h"

#include <QLocale>

#include <algorithm>

TwkPtr<IRDOFolder> GetRDOFolder(IRDOSession* session, const QString& entryID, const QString& storeID) {
  // Any failure means not found; callers give their own message.
  try {
    return session->GetFolderFromID(entryID, storeID, 16);
  } catch (const std::exception&) {
    return {};
  }
}

bool IsMailFolder(IRDOFolder* folder) { return folder && folder->Classification() == olFolderKindMail; }

QString ReadOnlyStoreName(IRDOFolder* folder) {
  const TwkPtr<IRDOStore> store = folder ? folder->Store() : TwkPtr<IRDOStore>();
  if (!store || !store->ReadOnly()) return QString();
  const QString name = store->Name();
  // A read-only store always yields a non-null string, even when it has no name. A caller can thus
  // tell it apart from the null string returned for a writable store or no store.
  return name.isNull() ? QStringLiteral("") : name;
}

bool IsMailFolderByID(IRDOSession* session, const QString& entryID, const QString& storeID) {
  const TwkPtr<IRDOFolder> folder = GetRDOFolder(session, entryID, storeID);
  return IsMailFolder(folder.get());
}

QString GetFolderPath(IRDOFolder* folder) { return IsMailFolder(folder) ? folder->FolderPath() : QString(); }

QString GetFolderPathByID(IRDOSession* session, const QString& entryID, const QString& storeID) {
  if (entryID.isEmpty() || storeID.isEmpty()) return QString();
  const TwkPtr<IRDOFolder> folder = GetRDOFolder(session, entryID, storeID);
  return folder ? GetFolderPath(folder.get()) : QString();
}

void GetInboxNameAndPath(IRDOSession* session, QString& name, QString& path) {
  name.clear();
  path.clear();
  TwkPtr<IRDOFolder> inbox;
  // A store without an Inbox leaves both empty.
  try {
    inbox = session->GetDefaultFolder(olFolderInbox);
  } catch (const EComError&) {
    return;
  }
  if (!inbox) return;
  name = inbox->Name();
  path = GetFolderPath(inbox.get());
  // An Inbox that is not a mail folder gets no path from GetFolderPath, so its name is used in its
  // place.
  if (path.isEmpty()) path = name;
}

bool PickOutlookFolder(void* ownerWindow, const QString& caption, IRDOSession* session, QString& entryID,
                       QString& storeID) {
  TwkPtr<IRDOFolder> selected;
  // When both IDs are set, that folder is preselected in the picker. The IDs change only when a
  // folder is actually chosen.
  if (!entryID.isEmpty() && !storeID.isEmpty()) selected = GetRDOFolder(session, entryID, storeID);
  TwkPtr<IRDOFolder> chosen;
  // A failing picker counts as a cancel.
  try {
    chosen = session->PickFolder(selected.get(), caption, ownerWindow, 0);
  } catch (const std::exception&) {
    return false;
  }
  if (!chosen) return false;
  entryID = chosen->EntryID();
  storeID = chosen->StoreID();
  return true;
}

bool SameEntryID(IRDOSession* session, const QString& id1, const QString& id2) {
  // The session compares the IDs rather than the strings being compared directly, since two
  // different ID strings can name the same object.
  return session->CompareEntryIDs(id1, id2);
}

bool IsSameFolder(IRDOSession* session, IRDOFolder* a, IRDOFolder* b) {
  return SameEntryID(session, a->StoreID(), b->StoreID()) && SameEntryID(session, a->EntryID(), b->EntryID());
}

bool FolderContains(IRDOSession* session, IRDOFolder* a, IRDOFolder* b) {
  if (!SameEntryID(session, a->StoreID(), b->StoreID())) return false;
  const QString target = a->EntryID();
  // The walk starts at b itself, so a folder counts as containing itself. It climbs through the
  // parents until one is null.
  for (TwkPtr<IRDOFolder> f(b); f; f = f->Parent())
    if (SameEntryID(session, target, f->EntryID())) return true;
  return false;
}

TwkPtr<IRDOFolder> ForceSubFolder(IRDOFolder* folder, const QString& name) {
  const TwkPtr<IRDOFolders> folders = folder->Folders();
  TwkPtr<IRDOFolder> sub;
  // A failed lookup is treated like a missing folder: the add decides.
  try {
    sub = folders->ItemByName(name);
  } catch (const EComError&) {
    sub = nullptr;
  }
  if (sub) return sub;
  return folders->Add(name, olFolderKindMail);
}

TwkPtr<IRDOFolder> ForceFolderPath(IRDOFolder* start, const QString& relativePath) {
  TwkPtr<IRDOFolder> result(start);
  QString rest = relativePath;
  while (!rest.isEmpty()) {
    const qsizetype sep = rest.indexOf(QLatin1Char('\\'));
    const QString segment = TrimStr(sep < 0 ? rest : rest.left(sep));
    rest = sep < 0 ? QString() : rest.mid(sep + 1);
    if (segment.isEmpty()) continue;
    result = ForceSubFolder(result.get(), segment);
  }
  return result;
}

namespace {
bool SameName(const QString& a, const QString& b) {
  const QLocale locale = QLocale::system();
  return locale.toUpper(a) == locale.toUpper(b);
}
}  // namespace

TwkPtr<IRDOFolder> FindFolderByPath(IRDOSession* session, const QString& displayPath) {
  // Only a path such as "\\Mailbox\Inbox\Sub" is accepted. Its first part names the store,
  // compared case-blind, and each later part is looked up one level deeper from the store's root.
  if (!displayPath.startsWith(QStringLiteral("\\\\"))) return {};
  const QStringList parts = displayPath.mid(2).split(QLatin1Char('\\'));
  const TwkPtr<IRDOStores> stores = session->Stores();
  for (int i = 1; i <= stores->Count(); ++i) {
    const TwkPtr<IRDOStore> store = stores->Item(i);
    if (!SameName(store->Name(), parts.first())) continue;
    TwkPtr<IRDOFolder> folder = store->RootFolder();
    for (qsizetype k = 1; folder && k < parts.size(); ++k)
      folder = parts[k].isEmpty() ? nullptr : folder->Folders()->ItemByName(parts[k]);
    if (folder) return folder;
  }
  return {};
}

namespace {

// Edits (insert, delete, replace) that turn a into b.
qsizetype EditDistance(const QString& a, const QString& b) {
  QList<qsizetype> row(b.size() + 1);
  for (qsizetype j = 0; j <= b.size(); ++j) row[j] = j;
  for (qsizetype i = 1; i <= a.size(); ++i) {
    // Only one row of the table is kept: diagonal holds the previous row's value at j-1 before
    // that value is overwritten. Example: "inbox" and "inbx" are one deletion apart.
    qsizetype diagonal = row[0];
    row[0] = i;
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const qsizetype above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

void CollectFolderPaths(IRDOFolder* folder, QStringList& out) {
  out << folder->FolderPath();
  const TwkPtr<IRDOFolders> subs = folder->Folders();
  // Depth-first, each parent before its subfolders, so paths come in store order and then tree
  // order.
  for (int i = 1; i <= subs->Count(); ++i) CollectFolderPaths(subs->Item(i).get(), out);
}

}  // namespace

QStringList NearestFolderPaths(IRDOSession* session, const QString& displayPath, int count) {
  QStringList paths;
  const TwkPtr<IRDOStores> stores = session->Stores();
  for (int i = 1; i <= stores->Count(); ++i) CollectFolderPaths(stores->Item(i)->RootFolder().get(), paths);
  const QString wanted = displayPath.toCaseFolded();
  // Near: a slip of a letter or two, not another folder.
  const qsizetype nearEnough = std::max<qsizetype>(2, wanted.size() / 5);
  QList<QPair<qsizetype, QString>> ranked;
  for (const QString& path : paths)
    if (const qsizetype d = EditDistance(wanted, path.toCaseFolded()); d <= nearEnough) ranked.append({d, path});
  // The stable sort keeps collection order among paths at equal distance. Duplicates are skipped,
  // and at most count paths are kept.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  QStringList nearest;
  for (const auto& [distance, path] : ranked)
    if (nearest.size() < count && !nearest.contains(path)) nearest << path;
  return nearest;
}
