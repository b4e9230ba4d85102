// Export targets: exclusive names under "append a number", overwrite only of
// files from before the run, writes that land under the final name only
// when complete.
#include "core/Exception.h"
#include "core/ExportTarget.h"
#include "support/TestSupport.h"

#include "core/FilenameTools.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

void WriteTo(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(ExportTarget, AFileThatAppearsInBetweenIsNeverOverwritten) {
  TScratchDir dir;
  dir.Write("sub/a-2.eml", "taken before");
  const QString path = dir.Path() + "/sub/a.eml";
  TExportTarget first(path, true);
  TExportTarget second(path, true);
  WriteTo(first.WritePath(), "first");
  WriteTo(second.WritePath(), "second");
  // Another program writes a.eml while both are being written.
  dir.Write("sub/a.eml", "someone else's");
  first.Commit(TSyncRule::Durable);
  second.Commit(TSyncRule::None);
  EXPECT_EQ(first.Path(), dir.Path() + "/sub/a-3.eml");
  EXPECT_EQ(second.Path(), dir.Path() + "/sub/a-4.eml");
  EXPECT_EQ(dir.Read("sub/a.eml"), "someone else's");
  EXPECT_EQ(dir.Read("sub/a-2.eml"), "taken before");
  EXPECT_EQ(dir.Read("sub/a-3.eml"), "first");
  EXPECT_EQ(dir.Read("sub/a-4.eml"), "second");
  EXPECT_EQ(Entries(dir.Path() + "/sub"), (QStringList{"a-2.eml", "a-3.eml", "a-4.eml", "a.eml"}));
}

TEST(ExportTarget, AnUncommittedWriteLeavesNothingAndDestroysNothing) {
  TScratchDir dir;
  dir.Write("old.pdf", "the file that was there");
  struct TCase {
    bool Unique;
    QStringList After;
  } cases[] = {{true, {"old.pdf"}}, {false, {"old.pdf"}}};
  for (const TCase& c : cases) {
    {
      TExportTarget t(dir.Path() + "/old.pdf", c.Unique);
      WriteTo(t.WritePath(), "half of it");
      EXPECT_EQ(t.WrittenSize(), 10);
      // No Commit: the write failed or was short.
    }
    EXPECT_EQ(Entries(dir.Path()), c.After);
    EXPECT_EQ(dir.Read("old.pdf"), "the file that was there");
  }
  // Overwrite replaces the old file only on Commit.
  {
    TExportTarget t(dir.Path() + "/old.pdf", false);
    WriteTo(t.WritePath(), "new");
    t.Commit(TSyncRule::None);
  }
  EXPECT_EQ(dir.Read("old.pdf"), "new");
  EXPECT_EQ(Entries(dir.Path()), QStringList{"old.pdf"});
}

// Overwrite replaces a file from before the run, never one the same run
// wrote, even when both targets picked the name before either was put in
// place.
TEST(ExportTarget, OverwriteNeverReplacesAFileOfTheSameRun) {
  TScratchDir dir;
  dir.Write("a.eml", "from before");
  TRunTargets run;
  TExportTarget first(dir.Path() + "/a.eml", false, &run);
  TExportTarget second(dir.Path() + "/a.eml", false, &run);
  WriteTo(first.WritePath(), "first");
  WriteTo(second.WritePath(), "second");
  first.Commit(TSyncRule::None);
  second.Commit(TSyncRule::None);
  TExportTarget third(dir.Path() + "/a.eml", false, &run);
  WriteTo(third.WritePath(), "third");
  third.Commit(TSyncRule::None);
  EXPECT_EQ(third.Path(), dir.Path() + "/a-3.eml");
  EXPECT_EQ(dir.Read("a.eml"), "first");
  EXPECT_EQ(dir.Read("a-2.eml"), "second");
  EXPECT_EQ(dir.Read("a-3.eml"), "third");
  EXPECT_EQ(Entries(dir.Path()), (QStringList{"a-2.eml", "a-3.eml", "a.eml"}));
}

TEST(ExportTarget, ADirectoryThatCannotBeMadeIsNamed) {
  TScratchDir dir;
  dir.Write("file", "x");
  try {
    TExportTarget t(dir.Path() + "/file/sub/a.eml", true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(dir.Path() + "/file/sub: ")) << e.Message().toStdString();
  }
  EXPECT_EQ(Entries(dir.Path()), QStringList{"file"});
}

// The run's "-%d" rule (one listing per directory, remembered stops) gives
// the names the rule gave when it looked at the disk for every candidate:
// existing names and gaps, the run's own names under both exist rules,
// names whose numbered forms are other requests, extensions, names fitted
// to 255 bytes, case, blanks the join trims, and files another program
// writes after the listing.
TEST(ExportTarget, TheRunPicksTheNamesTheRuleGaveByLookingAtTheDisk) {
  TScratchDir dir;
  const QString longName = QString(300, QChar(0xE9)) + ".eml";
  for (const char* name : {"a.eml", "a-2.eml", "a-4.eml", "README", "x.tar.gz", "A.eml"}) dir.Write(name, "before");
  dir.Write(QString(125, QChar(0xE9)) + ".eml", "before");
  ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dir.Path() + "/c.eml").constData()), 0);

  enum TKind { Unique, Overwrite, External };
  struct TStep {
    TKind Kind;
    QString Name;
    int Times;
  };
  const TStep steps[] = {
      {Unique, "a.eml", 3},      {Unique, "a-2.eml", 2},  {Overwrite, "a.eml", 4}, {External, "a-9.eml", 1},
      {External, "a-10.eml", 1}, {Unique, "a.eml", 6},    {Unique, "README", 2},   {Overwrite, "README", 2},
      {Unique, "x.tar.gz", 2},   {Unique, "A.eml", 2},    {Unique, "c.eml", 2},    {Unique, longName, 3},
      {Overwrite, longName, 2},  {Unique, " lead.eml", 3}, {Unique, "new/deep/x.eml", 2},
      {Overwrite, "new//deep/x.eml", 2}, {Unique, "m", 300}, {Overwrite, "m", 40}, {External, "m-400", 1},
      {Unique, "m", 120},
  };
  TRunTargets run;
  QSet<QString> written;  // what the rule of old counted as the run's own names
  int count = 0;
  for (const TStep& step : steps) {
    for (int i = 0; i < step.Times; ++i) {
      SCOPED_TRACE(step.Name.toStdString() + " #" + std::to_string(i));
      const QString path = dir.Path() + "/" + step.Name;
      if (step.Kind == External) {
        WriteTestFile(path, "someone else's");
        continue;
      }
      const bool unique = step.Kind == Unique;
      const QString expected = UniqueFileName(path, [&](const QString& p) {
        return unique ? FileNameTaken(p) : written.contains(QDir::cleanPath(p));
      });
      TExportTarget target(path, unique, &run);
      WriteTo(target.WritePath(), QByteArray::number(++count));
      target.Commit(TSyncRule::None);
      ASSERT_EQ(target.Path().toStdString(), expected.toStdString());
      written.insert(QDir::cleanPath(expected));
    }
  }
  EXPECT_EQ(dir.Read("a-9.eml"), "someone else's");
  EXPECT_EQ(dir.Read("m-400"), "someone else's");
  EXPECT_NE(dir.Read("README"), "before");  // overwrite replaced the file from before the run
}

// A directory under the chosen name refuses the rename: the next number is
// taken (the rule once tried the same name for ever).
TEST(ExportTarget, ADirectoryUnderTheNameIsSteppedOver) {
  TScratchDir dir;
  ASSERT_TRUE(QDir(dir.Path()).mkpath("b.eml"));
  TRunTargets run;
  for (TRunTargets* r : {&run, static_cast<TRunTargets*>(nullptr)}) {
    TExportTarget target(dir.Path() + "/b.eml", true, r);
    EXPECT_EQ(target.Path(), dir.Path() + "/b.eml");  // a directory is no file the rule steps around
    WriteTo(target.WritePath(), r ? "run" : "alone");
    target.Commit(TSyncRule::None);
    EXPECT_EQ(target.Path(), dir.Path() + (r ? "/b-2.eml" : "/b-3.eml"));
  }
  EXPECT_EQ(dir.Read("b-2.eml"), "run");
  EXPECT_EQ(dir.Read("b-3.eml"), "alone");
}

// Two threads of one run and two runs writing into one directory, all
// under one name: every file lands under a name of its own, none replaced.
TEST(ExportTarget, ThreadsAndRunsSharingADirectoryNeverReplaceEachOther) {
  TScratchDir dir;
  TRunTargets first, second;
  constexpr int kEach = 150;
  auto writer = [&](TRunTargets* run, const QByteArray& tag) {
    for (int i = 0; i < kEach; ++i) {
      TExportTarget target(dir.Path() + "/s.eml", true, run);
      QFile f(target.WritePath());
      if (!f.open(QIODevice::WriteOnly)) return;
      f.write(tag + QByteArray::number(i));
      f.close();
      target.Commit(TSyncRule::None);
    }
  };
  std::thread a(writer, &first, "a"), b(writer, &first, "b"), c(writer, &second, "c");
  a.join();
  b.join();
  c.join();
  QSet<QByteArray> contents;
  const QStringList names = Entries(dir.Path());
  for (const QString& name : names) contents.insert(dir.Read(name));
  EXPECT_EQ(names.size(), 3 * kEach);
  EXPECT_EQ(contents.size(), 3 * kEach);
  for (int n = 2; n <= 3 * kEach; ++n) EXPECT_TRUE(names.contains(QStringLiteral("s-%1.eml").arg(n))) << n;
}

}  // namespace
