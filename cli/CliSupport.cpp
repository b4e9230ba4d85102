/*
 * Helpers shared by the twk commands. Out and Err write UTF-8 and flush at once. TakeOption and
 * TakeFlag remove what they consume, so what is left in args is positional. SplitStorePath turns a
 * typed store path into a store and the folders below it by walking up to the deepest part that
 * exists. FolderPathResolver resolves the folder paths of a job's JSON in one of two ways: a store
 * path only matches when UseStoreNamedByPath has set TWK_STORE to that store before the logon;
 * anything else is looked up as a display path.
 */
#include "cli/CliSupport.h"

#include "core/RDOSession.h"
#include "core/RedemptionTools.h"
#include "core/uRedemptionLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>

// Flushing after every write keeps this text in order with output written later, and gets it out
// even if the process then exits; no newline is added.
void Out(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
  std::fflush(stdout);
}

void Err(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
  std::fflush(stderr);
}

bool WantsHelp(const QStringList& args) {
  return args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"));
}

// For "-" the file is opened on stdin; otherwise the comma expression sets the name and then opens
// it. A failure throws with the path and Qt's error text.
QByteArray ReadInputFile(const QString& path) {
  QFile f;
  const bool ok = path == QStringLiteral("-") ? f.open(stdin, QIODevice::ReadOnly)
                                              : (f.setFileName(path), f.open(QIODevice::ReadOnly));
  if (!ok) throw Exception(QStringLiteral("%1: %2").arg(path, f.errorString()));
  return f.readAll();
}

// Only the first matching name is taken, together with its value. For example,
// {"in.eml","-o","a","-o","b"} returns "a" and leaves {"in.eml","-o","b"}. A name in last place,
// with no value after it, throws EUsage.
QString TakeOption(QStringList& args, const QStringList& names) {
  for (int i = 0; i < args.size(); ++i) {
    if (!names.contains(args[i])) continue;
    if (i + 1 >= args.size()) throw EUsage(QStringLiteral("%1 needs a value").arg(args[i]));
    const QString value = args[i + 1];
    args.remove(i, 2);
    return value;
  }
  return QString();
}

// Walks backwards so that removeAt does not shift indexes that are still to be checked; every
// occurrence is removed, so a repeated flag counts once.
bool TakeFlag(QStringList& args, const QStringList& names) {
  bool found = false;
  for (int i = args.size() - 1; i >= 0; --i)
    if (names.contains(args[i])) {
      args.removeAt(i);
      found = true;
    }
  return found;
}

// The loader is pointed at the component before the session object is created; the session is
// connected but not logged on.
void ConnectBesideProgram(TRDOSession& session) {
  GlobalRedemptionLoader().UseComponentBesideProgram();
  session.ConnectTo(GlobalRedemptionLoader().new_RDOSession());
}

TwkPtr<IRDOFolder> FindFolderByPathOrID(IRDOSession* session, const QString& text) {
  // A leading double backslash marks a display path; any other text is tried as an entry ID with
  // an empty store ID.
  if (text.startsWith(QStringLiteral("\\\\"))) return FindFolderByPath(session, text);
  return GetRDOFolder(session, text, QString());
}

bool IsServerStorePath(const QString& typed) {
  return typed.startsWith(QStringLiteral("imap://"), Qt::CaseInsensitive) ||
         typed.startsWith(QStringLiteral("imaps://"), Qt::CaseInsensitive);
}

// Empty or backslash-led text is a display path, so the result is none. "~" is expanded only when
// it stands alone or as "~/...".
std::optional<TStorePath> SplitStorePath(const QString& typed) {
  if (typed.isEmpty() || typed.startsWith(QLatin1Char('\\'))) return std::nullopt;
  if (IsServerStorePath(typed)) {
    // The server is the store, the path its folders; the logon checks the rest.
    const QUrl url(typed);
    TStorePath split;
    split.Store = url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    split.Folders = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return split;
  }
  QString path = typed;
  if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
  TStorePath split;
  // The path is cleaned first so that "." or ".." never becomes a folder name. For
  // "~/Maildir/Lists/debian" where only ~/Maildir exists, the loop prepends "debian", then
  // "Lists", and stops at ~/Maildir.
  QFileInfo at(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  // The folders below a maildir++ store or inside a file do not exist as
  // such in the file system: the store is the deepest part that does.
  while (!at.exists() && !at.isRoot()) {
    split.Folders.prepend(at.fileName());
    at = QFileInfo(at.absolutePath());
  }
  // Only a maildir (Maildir++), a file or a Thunderbird profile (its
  // accounts below Mail/ and ImapMail/) holds folders that are not there as
  // directories; another directory above them is no store.
  const QDir dir(at.filePath());
  // When no folders were stripped, whatever exists is taken as the store. When some were, the
  // existing part must be a file, a directory holding both cur and new, or a directory holding
  // prefs.js.
  const bool holdsThem = split.Folders.isEmpty() || at.isFile() ||
                         (dir.exists(QStringLiteral("cur")) && dir.exists(QStringLiteral("new"))) ||
                         dir.exists(QStringLiteral("prefs.js"));
  // For example, "/tmp/x/y" where only a plain /tmp exists throws, because folders would sit below
  // a directory that holds none.
  if (!at.exists() || at.isRoot() || !holdsThem)
    throw Exception(QStringLiteral("The store \"%1\" does not exist").arg(typed));
  split.Store = at.absoluteFilePath();
  return split;
}

// Must run before the logon that reads TWK_STORE; FindFolderByStorePath compares a store against
// this same value.
void UseStoreNamedByPath(const QString& store) { qputenv("TWK_STORE", QFile::encodeName(store)); }

namespace {

// The folder a store path names in the session opened on its store.
TwkPtr<IRDOFolder> FindFolderByStorePath(IRDOSession* session, const TStorePath& split) {
  // Answers only when the session holds exactly one store and TWK_STORE names this store;
  // otherwise it returns null, and the resolver explains the case.
  const TwkPtr<IRDOStores> stores = session->Stores();
  if (stores->Count() != 1 || qEnvironmentVariable("TWK_STORE") != split.Store) return {};
  TwkPtr<IRDOFolder> folder = stores->Item(1)->RootFolder();
  // An mbox file is the one folder below its store's root.
  if (QFileInfo(split.Store).isFile() && folder->Folders()->Count() == 1) folder = folder->Folders()->Item(1);
  // Each name is matched one level down; once a level is missing the folder is null and the loop
  // stops.
  for (const QString& name : split.Folders) {
    if (!folder) break;
    folder = folder->Folders()->ItemByName(name);
  }
  return folder;
}

}  // namespace

QString NearestFoldersHint(IRDOSession* session, const QString& path) {
  // At most three paths, each quoted and joined by " or ".
  const QStringList nearest = NearestFolderPaths(session, path, 3);
  return nearest.isEmpty() ? QString()
                           : QStringLiteral("Did you mean \"%1\"?").arg(nearest.join(QStringLiteral("\" or \"")));
}

namespace {

// The nearest folders' paths, and where to see them all.
QString FolderNotFoundHint(IRDOSession* session, const QString& path) {
  QString hint = NearestFoldersHint(session, path);
  // The newline separates a non-empty hint from the fixed line that follows.
  if (!hint.isEmpty()) hint += QLatin1Char('\n');
  return hint + QStringLiteral("'twk folders' lists every folder by its path (\"\\\\Store\\Folder\", each \"\\\" doubled in JSON).");
}

}  // namespace

TFolderPathResolver FolderPathResolver(const std::function<IRDOSession*()>& session) {
  // session() is only called inside the resolver, once per lookup and again for the hint. On
  // success the folder's entry and store IDs are written into the out-parameters.
  return [session](const QString& field, const QString& path, QString& entryID, QString& storeID) {
    const std::optional<TStorePath> split = SplitStorePath(path);
    const TwkPtr<IRDOFolder> folder =
        split ? FindFolderByStorePath(session(), *split) : FindFolderByPath(session(), path);
    if (!folder) {
      // Fields whose name starts with "SourceFilter" are the source; every other field is a
      // destination.
      const QString role = field.startsWith(QLatin1String("SourceFilter")) ? QStringLiteral("source")
                                                                             : QStringLiteral("destination");
      const QString message = QStringLiteral("%1: Specified Outlook %2 folder not found: %3").arg(field, role, path);
      // This is a store path other than the one opened: only a display path can work in this
      // session.
      if (split && qEnvironmentVariable("TWK_STORE") != split->Store)
        throw EHinted(message, QStringLiteral("A store named by its path is opened by 'twk run' alone; here name the "
                                              "folder by its display path ('twk folders')."));
      // This is the opened store, but a folder below it is missing.
      if (split)
        throw EHinted(message, QStringLiteral("'twk folders --store %1' lists the folders of that store; the folders of "
                                              "one job named by a path lie in one store.")
                                   .arg(split->Store));
      // This is a display path: the nearest existing paths are offered.
      throw EHinted(message, FolderNotFoundHint(session(), path));
    }
    entryID = folder->EntryID();
    storeID = folder->StoreID();
  };
}
