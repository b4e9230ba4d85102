// Small helpers shared by the commands of `twk`.
#pragma once

#include "core/Exception.h"
#include "core/JobDefJson.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A command line the command cannot use; main prints it with the usage hint.
class EUsage : public Exception {
public:
  using Exception::Exception;
};

void Out(const QString& text);  // standard output, UTF-8, as is
void Err(const QString& text);  // standard error, UTF-8, as is

// True when args holds -h or --help.
bool WantsHelp(const QStringList& args);

// Reads a whole file, or standard input for "-".
QByteArray ReadInputFile(const QString& path);

class TRDOSession;
// Connects session to the store component beside the program (not logged on).
void ConnectBesideProgram(TRDOSession& session);

// Takes "-o FILE" / "--output FILE" out of args; empty when absent.
QString TakeOption(QStringList& args, const QStringList& names);
// Takes a flag such as "--force" out of args.
bool TakeFlag(QStringList& args, const QStringList& names);

class IRDOFolder;
class IRDOSession;
// Resolves the "FolderPath" members of a job's JSON in the store of
// session(), which is asked at the first such member only.
TFolderPathResolver FolderPathResolver(const std::function<IRDOSession*()>& session);

// "Did you mean ..." with the display paths nearest to path; empty when
// none is near.
QString NearestFoldersHint(IRDOSession* session, const QString& path);

// A store named by its path in the file system (a maildir directory, an mbox
// file or directory) and the folders below it: "~/Maildir/Lists/debian" is
// the store ~/Maildir and its folders Lists, debian, when no such directory
// exists. None for a display path ("\\Store\Folder").
struct TStorePath {
  QString Store;  // absolute
  QStringList Folders;
};
// A server store is named by its URL, imap://user@host[:port]/FOLDER/SUB
// (imaps:// for TLS).
std::optional<TStorePath> SplitStorePath(const QString& typed);
bool IsServerStorePath(const QString& typed);

// Opens the one store named by its path for the next logon, instead of the
// profile (the component reads it from the environment, as `twk folders
// --store` does).
void UseStoreNamedByPath(const QString& store);

template <class T>
class TwkPtr;
// The folder named on a command line: a display path ("\\Mail\Inbox",
// names ignoring case) or an entry ID; none when neither finds one.
TwkPtr<IRDOFolder> FindFolderByPathOrID(IRDOSession* session, const QString& text);
