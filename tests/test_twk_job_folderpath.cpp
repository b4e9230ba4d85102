// `twk job build` with folders named by their display path: resolved to IDs
// through the store, or refused with the path named.
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Copies the isolated user's environment, points MAILDIR at the test's own Maildir and drops any
// TWK_PROFILE, so every twk call in the test sees only this store.
QProcessEnvironment StoreEnv(const TIsolatedUser& user, const QString& maildir) {
  QProcessEnvironment env = user.Environment();
  env.insert(QStringLiteral("MAILDIR"), maildir);
  env.remove(QStringLiteral("TWK_PROFILE"));
  return env;
}

}  // namespace

// Builds a Maildir with two folders, reads their display paths and IDs from 'twk folders --json',
// builds a job that names both folders only by display path, and checks that the dumped job holds
// the IDs instead.
TEST(TwkJobFolderPath, DisplayPathsBecomeTheFolderIDs) {
  TIsolatedUser user;
  TScratchDir dir;
  const QString maildir = dir.Path() + QStringLiteral("/Maildir");
  // The root's cur/new/tmp and the same three under .Archive give two folders, which the listing
  // must report as Inbox and Archive.
  for (const char* sub : {"cur", "new", "tmp", ".Archive/cur", ".Archive/new", ".Archive/tmp"})
    QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub));
  const QProcessEnvironment env = StoreEnv(user, maildir);

  const TRunResult folders = RunProgram(BinPath(QStringLiteral("twk")), {QStringLiteral("folders"), QStringLiteral("--json")}, {}, env);
  ASSERT_EQ(folders.ExitCode, 0) << folders.Stderr.constData();
  QJsonObject inbox, archive;
  // Keeps the last listed object with each name; a name that never appears leaves its object
  // empty, and the two asserts below then stop the test.
  for (const QJsonValue& v : QJsonDocument::fromJson(folders.Stdout).array()) {
    if (v[QStringLiteral("name")].toString() == QStringLiteral("Inbox")) inbox = v.toObject();
    if (v[QStringLiteral("name")].toString() == QStringLiteral("Archive")) archive = v.toObject();
  }
  ASSERT_FALSE(inbox.isEmpty());
  ASSERT_FALSE(archive.isEmpty());

  // The job gives only the "path" values from the listing: no entry or store ID goes in, so any ID
  // in the dump must come from twk resolving the path.
  const QByteArray json = QJsonDocument(QJsonObject{
      {QStringLiteral("SourceFilter"), QJsonObject{{QStringLiteral("ProcessFolder"), true},
                                                   {QStringLiteral("FolderPath"), inbox[QStringLiteral("path")]}}},
      {QStringLiteral("MoveEmails"), true},
      {QStringLiteral("JobDef_Move"), QJsonObject{{QStringLiteral("FolderPath"), archive[QStringLiteral("path")]}}},
  }).toJson();
  const QString job = dir.File(QStringLiteral("job.twc"));
  // '-' as the input name, together with the JSON passed as the third argument, feeds the job on
  // standard input; '-o' names the file written.
  const TRunResult build = RunProgram(BinPath(QStringLiteral("twk")),
                                      {QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("-"), QStringLiteral("-o"), job}, json, env);
  ASSERT_EQ(build.ExitCode, 0) << build.Stderr.constData();
  const TRunResult dump = RunProgram(BinPath(QStringLiteral("twk")), {QStringLiteral("job"), QStringLiteral("dump"), job}, {}, env);
  const QJsonObject back = QJsonDocument::fromJson(dump.Stdout).object();
  // Both IDs of the source folder are checked, but only the entry ID of the move destination.
  EXPECT_EQ(back[QStringLiteral("SourceFilter")][QStringLiteral("FolderEntryID")], inbox[QStringLiteral("entryId")]);
  EXPECT_EQ(back[QStringLiteral("SourceFilter")][QStringLiteral("FolderStoreID")], inbox[QStringLiteral("storeId")]);
  EXPECT_EQ(back[QStringLiteral("JobDef_Move")][QStringLiteral("FolderEntryID")], archive[QStringLiteral("entryId")]);

  // A path that names no folder: refused with the path and what helps,
  // nothing written. A store named by its path is for twk run alone: the
  // job file holds IDs of the profile's stores.
  struct Case {
    // Top-level job member that carries the bad FolderPath.
    const char* Member;
    QString Path;
    // Expected end of the first standard error line; anything in front of it is not checked.
    QString Want;
    // Expected start of the second standard error line.
    QString Hint;
  };
  // A display path in the same backslash form as the listing's paths, naming no folder in this
  // store.
  const QString nowhere = QStringLiteral("\\\\Maildir\\Nowhere");
  // The first two cases differ only in the member, and the message says "source" or "destination"
  // to match. The third gives the store's directory path, which the build refuses with a different
  // hint.
  for (const Case& c : {Case{"SourceFilter", nowhere, "SourceFilter.FolderPath: Specified Outlook source folder not found: " + nowhere,
                             "'twk folders' lists every folder"},
                        Case{"JobDef_Copy", nowhere, "JobDef_Copy.FolderPath: Specified Outlook destination folder not found: " + nowhere,
                             "'twk folders' lists every folder"},
                        Case{"SourceFilter", maildir + "/Archive",
                             "SourceFilter.FolderPath: Specified Outlook source folder not found: " + maildir + "/Archive",
                             "A store named by its path is opened by 'twk run' alone"}}) {
    SCOPED_TRACE(c.Path.toStdString());
    // Every case writes to the same name, so the exists check below holds for each case on its
    // own: any earlier case that wrote the file would already have failed.
    const QString out = dir.File(QStringLiteral("bad.twc"));
    const QByteArray bad = QJsonDocument(QJsonObject{{QLatin1String(c.Member),
        QJsonObject{{QStringLiteral("FolderPath"), c.Path}}}}).toJson();
    const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")),
                                    {QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("-"), QStringLiteral("-o"), out}, bad, env);
    EXPECT_EQ(r.ExitCode, 1);
    // A message with no newline splits into one piece, which fails the size assert rather than
    // indexing past the list.
    const QStringList lines = QString::fromUtf8(r.Stderr).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << r.Stderr.constData();
    EXPECT_TRUE(lines[0].endsWith(c.Want)) << r.Stderr.constData();
    EXPECT_TRUE(lines[1].startsWith(c.Hint)) << r.Stderr.constData();
    EXPECT_FALSE(QFile::exists(out));
  }
}
