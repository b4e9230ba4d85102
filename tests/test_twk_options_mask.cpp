// `twk options` and `twk mask check` run as processes in an isolated user's
// environment.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Each test gets its own TIsolatedUser, and every twk call runs in that user's environment, so
// settings written by one test never reach another.
class TwkOptionsMask : public ::testing::Test {
protected:
  // Runs the twk binary with input on standard input; FEnv is read at call time, so a test that
  // edits FEnv first (as the blocker test does) changes what twk sees.
  TRunResult Twk(const QStringList& args, const QByteArray& input = {}) const {
    return RunProgram(BinPath("twk"), args, input, FEnv);
  }
  // Reads the settings file raw so tests can compare bytes before and after a command; a missing
  // or unreadable file reads as empty.
  QByteArray SettingsFile() const {
    QFile f(FUser.Home() + "/config/Quendal-Software/Tarnwick.conf");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Parses the output of `twk options show`; on a bad exit or a parse error the expectations fail
  // but an object, possibly empty, is still returned, so later checks report missing values
  // instead of crashing.
  QJsonObject Show() const {
    const TRunResult r = Twk({"options", "show"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.Stdout, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.Stdout.toStdString();
    return doc.object();
  }

  TIsolatedUser FUser;
  // Initialized from FUser, which works only because FUser is declared first and members are built
  // in declaration order.
  QProcessEnvironment FEnv = FUser.Environment();
};

TEST_F(TwkOptionsMask, ShowAndSet) {
  QJsonObject o = Show();
  EXPECT_EQ(o.value("GlobalJobDefPath").toString(), "");
  EXPECT_EQ(o.value("LocalJobDefPath").toString(), FUser.Documents() + "/Tarnwick/Jobs");
  EXPECT_EQ(o.value("SendOptions").toString(), "soAsk");
  EXPECT_EQ(o.value("MeNames").toArray(), QJsonArray());

  // Values carry surrounding blanks and Me ends with an empty entry; the checks below show that
  // set trims blanks, drops empty entries and prints nothing on success.
  for (const QStringList& args : {QStringList{"SendOptions", "soAlways"}, QStringList{"GlobalJobDefPath", " /srv/jobs "},
                                  QStringList{"Me", " *@example.com", "Jane Doe", ""}}) {
    const TRunResult r = Twk(QStringList{"options", "set"} + args);
    EXPECT_EQ(r.ExitCode, 0) << args.join(' ').toStdString() << ": " << r.Stderr.toStdString();
    EXPECT_TRUE(r.Stdout.isEmpty());
  }
  o = Show();
  EXPECT_EQ(o.value("GlobalJobDefPath").toString(), "/srv/jobs");
  EXPECT_EQ(o.value("SendOptions").toString(), "soAlways");
  EXPECT_EQ(o.value("MeNames").toArray(), QJsonArray({"*@example.com", "Jane Doe"}));
  const QByteArray file = SettingsFile();
  // SendOptions is saved as a number (soAlways as 2), yet the command line takes only the name:
  // "2" is refused in the bad-command cases.
  EXPECT_TRUE(file.contains("SendOptions=2\n")) << file.toStdString();
  // Me is saved as one value with an escaped CR LF after each entry, so "*@example.com" and "Jane
  // Doe" become "*@example.com\r\nJane Doe\r\n".
  EXPECT_TRUE(file.contains("Me=*@example.com\\r\\nJane Doe\\r\\n\n")) << file.toStdString();

  // "-" reads the entries from standard input, one per line: CR LF and LF both end a line, empty
  // lines are dropped and blanks trimmed, so "x\r\n\n  y \nz" gives x, y and z.
  const TRunResult fromStdin = Twk({"options", "set", "Me", "-"}, "x\r\n\n  y \nz");
  EXPECT_EQ(fromStdin.ExitCode, 0) << fromStdin.Stderr.toStdString();
  EXPECT_EQ(Show().value("MeNames").toArray(), QJsonArray({"x", "y", "z"}));
  EXPECT_EQ(Twk({"options", "set", "SendOptions", "soNever"}).ExitCode, 0);
  EXPECT_EQ(Show().value("SendOptions").toString(), "soNever");
}

TEST_F(TwkOptionsMask, BadOptionsCommandsChangeNothing) {
  ASSERT_EQ(Twk({"options", "set", "SendOptions", "soAlways"}).ExitCode, 0);
  // Every bad command below must exit 1, print nothing on standard output and leave these bytes
  // unchanged.
  const QByteArray before = SettingsFile();
  struct TCase {
    QStringList Args;
    QByteArray Error;
  } cases[] = {
      {{"set", "SendOptions", "always"}, "SendOptions: unknown value \"always\""},
      {{"set", "SendOptions", "2"}, "SendOptions: unknown value \"2\""},
      {{"set", "SendOptions"}, "SendOptions takes exactly one VALUE"},
      {{"set", "GlobalJobDefPath", "a", "b"}, "GlobalJobDefPath takes exactly one VALUE"},
      {{"set", "Foo", "x"}, "unknown setting \"Foo\""},
      {{"set", "Me"}, "Me needs at least one ENTRY"},
      {{"set", "Me", "a\nb"}, "Me: an entry must not contain a line break"},
      {{"set"}, "set needs NAME and VALUE"},
      {{"show", "extra"}, "show takes no arguments"},
      {{"frob"}, "unknown subcommand \"frob\""},
      {{}, "missing subcommand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRunResult r = Twk(QStringList{"options"} + c.Args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Stderr.contains(c.Error)) << r.Stderr.toStdString();
    EXPECT_TRUE(r.Stdout.isEmpty());
    EXPECT_EQ(SettingsFile(), before);
  }
}

TEST_F(TwkOptionsMask, SendmailAndLinkRoots) {
  QJsonObject o = Show();
  EXPECT_EQ(o.value("Sendmail").toString(), "/usr/sbin/sendmail");
  EXPECT_EQ(o.value("LinkRoots").toArray(), QJsonArray());

  // The blank in the path checks that it is kept as one value; the owner read and execute bits
  // make the script usable as Sendmail.
  const QString script = FUser.Home() + "/bin/my sendmail";
  WriteTestFile(script, "#!/bin/sh\n");
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const QString notExecutable = FUser.Home() + "/bin/plain";
  WriteTestFile(notExecutable, {});

  ASSERT_EQ(Twk({"options", "set", "Sendmail", " " + script + " "}).ExitCode, 0);
  EXPECT_EQ(Show().value("Sendmail").toString(), script);
  const QByteArray before = SettingsFile();
  // Each is refused with a message naming Sendmail: a relative path, a file without the execute
  // bit, a directory, a missing path, two values and no value.
  for (const QStringList& bad : {QStringList{"bin/my sendmail"}, QStringList{notExecutable},
                                 QStringList{FUser.Home() + "/bin"}, QStringList{FUser.Home() + "/missing"},
                                 QStringList{script, script}, QStringList{}}) {
    SCOPED_TRACE(bad.join(' ').toStdString());
    const TRunResult r = Twk(QStringList{"options", "set", "Sendmail"} + bad);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Stderr.contains("Sendmail")) << r.Stderr.toStdString();
    EXPECT_EQ(SettingsFile(), before);
  }
  // LinkRoots is shown by show but cannot be set: set reports it as an unknown setting.
  const TRunResult readOnly = Twk({"options", "set", "LinkRoots", "/"});
  EXPECT_EQ(readOnly.ExitCode, 1);
  EXPECT_TRUE(readOnly.Stderr.contains("unknown setting \"LinkRoots\"")) << readOnly.Stderr.toStdString();
  EXPECT_EQ(SettingsFile(), before);

  // The other options are saved without losing the sendmail setting.
  ASSERT_EQ(Twk({"options", "set", "SendOptions", "soNever"}).ExitCode, 0);
  EXPECT_EQ(Show().value("Sendmail").toString(), script);
  // An empty value removes the key from the file, and show falls back to the default again.
  ASSERT_EQ(Twk({"options", "set", "Sendmail", ""}).ExitCode, 0);
  EXPECT_EQ(Show().value("Sendmail").toString(), "/usr/sbin/sendmail");
  EXPECT_FALSE(SettingsFile().contains("Sendmail"));
}

TEST_F(TwkOptionsMask, SettingsThatCannotBeSavedAreAnError) {
  // A plain file named blocker puts XDG_CONFIG_HOME below a file, so the config directory cannot
  // be created and saving fails with exactly one line on standard error.
  QFile blocker(FUser.Home() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  FEnv.insert("XDG_CONFIG_HOME", FUser.Home() + "/blocker/config");
  const TRunResult r = Twk({"options", "set", "SendOptions", "soNever"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr.toStdString(), "Unable to save the settings\n");
}

TEST_F(TwkOptionsMask, MaskCheck) {
  // An invalid mask: "invalid" for scripts, and where it breaks for a person.
  struct TCase {
    QStringList Args;
    int Exit;
    QByteArray Out;
    // Err is the exact standard error: the mask, then a caret under the 1-based column; for
    // [OR]\[EYYYY the unclosed "[" is column 6, so the caret follows five blanks.
    QByteArray Err;
  } cases[] = {
      {{"[OR]\\[BX50]"}, 0, "valid\n", ""},
      {{"[FE]"}, 1, "invalid\n", "[FE]\n^ column 1: [FE] names an attachment; it is for attachment masks only\n"},
      {{"--attachment", "[OR]\\[FE]"}, 0, "valid\n", ""},
      {{"[F1]", "--attachment"}, 0, "valid\n", ""},
      {{"a\\\\b"}, 1, "invalid\n",
       "a\\\\b\n ^ column 2: \"\\\\\": an empty folder name, or one that begins or ends with a blank or a dot\n"},
      {{"[XYZ]"}, 1, "invalid\n", "[XYZ]\n^ column 1: unknown placeholder [XYZ]\n"},
      {{"[OR]\\[EYYYY"}, 1, "invalid\n", "[OR]\\[EYYYY\n     ^ column 6: \"[\" without \"]\"\n"},
      {{"[OR]\\a]b[B]"}, 1, "invalid\n", "[OR]\\a]b[B]\n      ^ column 7: \"]\" without \"[\"\n"},
      {{"  [q]"}, 1, "invalid\n", "  [q]\n  ^ column 3: unknown placeholder [q]\n"},
      {{"[eyyyy]\\[B]]"}, 0, "valid\n", ""},
      {{""}, 0, "valid\n", ""},
      {{"--", "-[B]"}, 0, "valid\n", ""},
  };
  // Attachment placeholders such as [FE] pass only with --attachment, which may stand before or
  // after the mask; "--" lets a mask begin with "-", and an empty mask is valid.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRunResult r = Twk(QStringList{"mask", "check"} + c.Args);
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Stderr.toStdString();
    EXPECT_EQ(r.Stdout, c.Out);
    EXPECT_EQ(r.Stderr.toStdString(), c.Err.toStdString());
  }
  // Usage errors: no mask, two masks, an unknown option, an unknown subcommand and no subcommand
  // each exit 1 with the help hint on standard error only.
  for (const QStringList& bad : {QStringList{"check"}, QStringList{"check", "a", "b"}, QStringList{"check", "-x", "a"},
                                 QStringList{"preview", "a"}, QStringList{}}) {
    SCOPED_TRACE(bad.join(' ').toStdString());
    const TRunResult r = Twk(QStringList{"mask"} + bad);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Stdout.isEmpty());
    EXPECT_TRUE(r.Stderr.contains("Try 'twk mask --help'.")) << r.Stderr.toStdString();
  }
}

TEST_F(TwkOptionsMask, Help) {
  for (const QStringList& args : {QStringList{"options", "--help"}, QStringList{"options", "set", "-h"},
                                  QStringList{"mask", "--help"}, QStringList{"mask", "check", "--help"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TRunResult r = Twk(args);
    EXPECT_EQ(r.ExitCode, 0);
    // Both --help and -h, at command and at subcommand level, exit 0 with a usage text on standard
    // output that starts with the top command's name.
    EXPECT_TRUE(r.Stdout.startsWith("Usage: twk " + args[0].toUtf8())) << r.Stdout.toStdString();
  }
}

}  // namespace
