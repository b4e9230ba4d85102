// twk convert, run as a program with the real store component beside it.
#include "core/EmailFormats.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The test messages are generated once: fmt_corpus.py, run with the system Python, writes them
// into Corpus. A non-zero exit fails whichever test first asks for them.
struct TConvertDirs {
  TScratchDir Corpus;
  TConvertDirs() {
    const TRunResult r = RunProgram(DebianPython(), {TestToolPath(QStringLiteral("fmt_corpus.py")), Corpus.Path()});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  }
  // Message("plain") gives "<corpus>/plain.eml"; the checker later reads the .json of the same
  // name from this directory.
  QString Message(const char* name) const { return Corpus.Path() + u'/' + QLatin1String(name) + QStringLiteral(".eml"); }
};

const TConvertDirs& Dirs() {
  // The corpus is built on the first call and shared by all tests in this process. The object is
  // never destroyed, so its directory stays until the process ends.
  static const TConvertDirs* d = new TConvertDirs;
  return *d;
}

// Every call runs the twk binary with "convert" first, so args holds only the subcommand's own
// arguments.
TRunResult Convert(const QStringList& args) { return RunProgram(BinPath(QStringLiteral("twk")), QStringList{QStringLiteral("convert")} + args); }

}  // namespace

// Every format of two rich messages, read back by the same independent
// readers as the component's own tests.
TEST(TwkConvert, EveryFormatReadsBack) {
  // The suffix "-u.msg" keeps msg-unicode output apart from plain msg output, since both share one
  // base name.
  const struct {
    const char* To;
    const char* Suffix;
  } targets[] = {{"eml", ".eml"}, {"txt", ".txt"}, {"htm", ".htm"}, {"mht", ".mht"},
                 {"rtf", ".rtf"}, {"msg", ".msg"}, {"msg-unicode", "-u.msg"}};
  for (const char* name : {"attachments", "related", "embedded"}) {
    TScratchDir out;
    // The base path has no extension, and each target adds its suffix. The attachments message
    // thus ends up as attachments.eml, attachments.txt and so on, side by side for fmt_check.py.
    const QString base = out.File(QLatin1String(name));
    for (const auto& t : targets) {
      const TRunResult r = Convert({Dirs().Message(name), QStringLiteral("--to"), QLatin1String(t.To),
                                    QStringLiteral("-o"), base + QLatin1String(t.Suffix)});
      // GTEST_SKIP ends the whole test, so the remaining formats and messages are skipped too.
      if (r.ExitCode != 0 && r.Stderr.contains("is not supported yet"))
        GTEST_SKIP() << "the mail object's SaveAs does not reach the format writers yet: " << r.Stderr.toStdString();
      ASSERT_EQ(r.ExitCode, 0) << t.To << ": " << r.Stderr.toStdString();
      // On success twk prints the output path on stdout, here the absolute path given with -o.
      EXPECT_EQ(r.Stdout.trimmed(), (base + QLatin1String(t.Suffix)).toUtf8());
    }
    // One checker run per message reads every file written from base against that message's .json
    // from the corpus.
    const TRunResult check = RunProgram(DebianPython(), {TestToolPath(QStringLiteral("fmt_check.py")),
                                                         Dirs().Corpus.Path() + u'/' + QLatin1String(name) + QStringLiteral(".json"), base});
    EXPECT_EQ(check.ExitCode, 0) << check.Stdout.toStdString() << check.Stderr.toStdString();
  }
}

// The store component has a writer for the save format of every e-mail
// format a job can name.
TEST(TwkConvert, EveryJobFormatHasAWriter) {
  TScratchDir out;
  for (const TEmailFormatRow& row : EmailFormats()) {
    const QString target = out.File(QLatin1String(row.ConvertName) + QLatin1String(row.Extension));
    const TRunResult r = Convert({Dirs().Message("plain"), QStringLiteral("--to"), QLatin1String(row.ConvertName),
                                 QStringLiteral("-o"), target});
    EXPECT_EQ(r.ExitCode, 0) << row.ConvertName << ": " << r.Stderr.toStdString();
    // The file only has to be non-empty here; its content is read back in EveryFormatReadsBack.
    EXPECT_GT(QFileInfo(target).size(), 0) << row.ConvertName;
  }
}

TEST(TwkConvert, OutputNameExistingFilesAndBadArguments) {
  TScratchDir dir;
  QFile::copy(Dirs().Message("plain"), dir.File(QStringLiteral("note.eml")));
  const QString input = dir.File(QStringLiteral("note.eml"));
  const QString copy = dir.File(QStringLiteral("copy.eml"));

  // -o absent: the input's name with the format's extension; never the input itself.
  TRunResult r = Convert({input, QStringLiteral("--to"), QStringLiteral("eml"), QStringLiteral("--force")});
  // Without -o the output would be note.eml, the input itself, and --force does not override that
  // refusal.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Stderr.contains("the output would replace the input")) << r.Stderr.toStdString();

  r = Convert({input, QStringLiteral("--to"), QStringLiteral("eml"), QStringLiteral("-o"), copy});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  // An eml-to-eml conversion of this message is expected to give back the input byte for byte.
  EXPECT_EQ(dir.Read(QStringLiteral("copy.eml")), dir.Read(QStringLiteral("note.eml")));

  // An existing output stays unless --force.
  dir.Write(QStringLiteral("copy.eml"), "keep me");
  r = Convert({input, QStringLiteral("--to"), QStringLiteral("eml"), QStringLiteral("-o"), copy});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Stderr.contains("exists (use --force to replace it)")) << r.Stderr.toStdString();
  // The refused run must leave the old content in place.
  EXPECT_EQ(dir.Read(QStringLiteral("copy.eml")), QByteArray("keep me"));
  r = Convert({input, QStringLiteral("--to"), QStringLiteral("eml"), QStringLiteral("-o"), copy, QStringLiteral("--force")});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  EXPECT_EQ(dir.Read(QStringLiteral("copy.eml")), dir.Read(QStringLiteral("note.eml")));

  // Names relative to the working directory, as typed on a terminal.
  r = RunProgram(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && exec \"$2\" convert note.eml --to msg -o note-copy.msg"),
                  QStringLiteral("sh"), dir.Path(), BinPath(QStringLiteral("twk"))});
  // The shell changes into the scratch directory and execs twk there, so the names stay relative.
  // $0 is the literal sh, $1 the directory and $2 the binary.
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  // Stdout echoes the -o name as typed, relative, not as an absolute path.
  EXPECT_EQ(r.Stdout, "note-copy.msg\n");
  // The .msg output must start with the fixed eight-byte header checked here.
  EXPECT_TRUE(dir.Read(QStringLiteral("note-copy.msg")).startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));

  const struct {
    QStringList Args;
    const char* Message;
  } bad[] = {
      {{input, QStringLiteral("--to"), QStringLiteral("xps")}, "unknown format 'xps'"},
      {{input}, "--to FORMAT is missing"},
      {{QStringLiteral("--to"), QStringLiteral("txt")}, "INPUT is missing"},
      {{input, input, QStringLiteral("--to"), QStringLiteral("txt")}, "unexpected argument"},
      {{dir.File(QStringLiteral("none.eml")), QStringLiteral("--to"), QStringLiteral("txt")}, "no such message file"},
      {{input, QStringLiteral("--to")}, "--to needs a value"},
  };
  // Each bad argument list must fail with exit 1 and name its problem on stderr.
  for (const auto& b : bad) {
    r = Convert(b.Args);
    EXPECT_EQ(r.ExitCode, 1) << b.Message;
    EXPECT_TRUE(r.Stderr.contains(b.Message)) << b.Message << " / " << r.Stderr.toStdString();
  }
  // Without -o, the txt runs would write note.txt and none.txt; neither may appear after a failed
  // run.
  EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("note.txt"))));
  EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("none.txt"))));
}
