// `twk mask preview`: the engine's own resolver on one message file.
#include "test_engine_fixture.h"

namespace {

// Adds nothing to TEngineTest; it only gives these tests a suite name of their own.
class MaskPreview : public TEngineTest {};

TEST_F(MaskPreview, ResolvesLikeARun) {
  // The subject's ':', '/' and '?' are not in the expected [B] value "Report Q1Q2", and the time
  // 1700000000 gives the expected year 2023 and day 14.
  WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "Report: Q1/Q2?"},
                                                           {"from", "Ann Alder <ann@example.org>"},
                                                           {"time", 1700000000}}}}});
  // The file name is read back from the store because the writer picks it; the folder written as
  // "Inbox" is read under the key "INBOX".
  const QString message = Store() + "/" + ReadStore()["INBOX"][0]["file"].toString();
  const QStringList folder{"--folder", "\\\\Maildir\\Inbox\\Projects", "--relative", "\\Projects"};
  // Err defaults to "", which every stderr contains, so the success rows check only the exit code
  // and stdout.
  struct TCase {
    QStringList Args;
    int Exit;
    QString Out;
    const char* Err = "";
  } cases[] = {
      {{"[EYYYY]\\[SN]\\[B]", "--message", message}, 0, "2023\\Ann Alder\\Report Q1Q2\n"},
      {QStringList{"[OR]\\[ON]\\[SE]", "--message", message} + folder, 0, "Projects\\Projects\\ann@example.org\n"},
      {QStringList{"[F]-[EDD].[E]", "--message", message, "--attachment", "a.b.pdf"}, 0, "a.b-14.pdf\n"},
      {{"x\\\\y", "--message", message}, 1, "", "Invalid mask: x\\\\y"},
      {{"[FE]", "--message", message}, 1, "", "Invalid mask: [FE]"},
      {{"[B]"}, 1, "", "--message FILE is missing"},
  };
  for (const TCase& c : cases) {
    // Each failing expectation then shows the arguments of its own row.
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRunResult r = RunProgram(BinPath("twk"), QStringList{"mask", "preview"} + c.Args, {}, Env());
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Stderr.constData();
    EXPECT_EQ(QString::fromUtf8(r.Stdout), c.Out);
    EXPECT_TRUE(r.Stderr.contains(c.Err)) << r.Stderr.constData();
  }
  // Kept out of the table because the path is fixed rather than built from the store; the error
  // must name that path.
  const TRunResult missing = RunProgram(BinPath("twk"), {"mask", "preview", "[B]", "--message", "/no/such.eml"}, {}, Env());
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_TRUE(missing.Stderr.contains("/no/such.eml: no such message file"));
}

// Every placeholder with its value for a message as Gmail sends it (an
// invoice PDF beside a text and an HTML body).
TEST_F(MaskPreview, ListShowsEveryPlaceholderAndItsValue) {
  // A fixed message from the source tree, so the sender, date and attachment values below stay the
  // same from run to run.
  const QString message = SourcePath("tests/fixtures/mime/gmail-alternative-pdf.eml");
  const QStringList folder{"--folder", "\\\\Maildir\\Inbox\\Bills", "--relative", "\\Bills"};
  // Without --message the list has only the placeholder and meaning columns, and it sets the order
  // the later runs must match.
  const TRunResult plain = RunProgram(BinPath("twk"), {"mask", "list"}, {}, Env());
  ASSERT_EQ(plain.ExitCode, 0) << plain.Stderr.constData();
  // SkipEmptyParts drops the empty piece after the final newline, so names holds the header plus
  // one entry per placeholder.
  const QStringList names = QString::fromUtf8(plain.Stdout).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(names.value(0), "PLACEHOLDER\tMEANING");

  // Each one listed is one the masks take: in an attachment mask only
  // when the list's value says so.
  const QSet<QString> attachmentOnly{"[FE]", "[F]", "[E]", "[F1]", "[E1]"};
  for (const QString& line : names.mid(1)) {
    const QString name = line.section('\t', 0, 0);
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(line.section('\t', 1).isEmpty());
    // With --attachment every listed placeholder must be accepted; without it, only the five names
    // in attachmentOnly are rejected with exit 1.
    EXPECT_EQ(RunProgram(BinPath("twk"), {"mask", "check", "--attachment", name}, {}, Env()).ExitCode, 0);
    EXPECT_EQ(RunProgram(BinPath("twk"), {"mask", "check", name}, {}, Env()).ExitCode, attachmentOnly.contains(name) ? 1 : 0);
  }

  // Values names only the placeholders checked in that row; any others in the output go unchecked.
  struct TCase {
    QStringList Args;
    QMap<QString, QString> Values;
  } cases[] = {
      {QStringList{"--message", message} + folder,
       {{"[O]", "Maildir\\Inbox\\Bills"}, {"[OR]", "Bills"}, {"[ON]", "Bills"}, {"[SN]", "Gita Rao"},
        {"[SE]", "gita.rao@gmail.com"}, {"[SD]", "gmail.com"}, {"[RE]", "billing@example.org"}, {"[RD]", "example.org"},
        {"[B]", "Invoice March"}, {"[BX50]", "Invoice March"}, {"[EYYYY]", "2024"}, {"[EYY]", "24"}, {"[EMM]", "03"},
        {"[EDD]", "11"}, {"[EHH]", "13"}, {"[ENN]", "03"}, {"[ESS]", "10"}, {"[FE]", "invoice-2024-03.pdf"},
        {"[F]", "invoice-2024-03"}, {"[E]", "pdf"}, {"[F1]", "i"}, {"[E1]", "p"}}},
      // The attachment named on the command line instead of the message's.
      {{"--message", message, "--attachment", "Scan 7.tiff"},
       {{"[FE]", "Scan 7.tiff"}, {"[F]", "Scan 7"}, {"[E]", "tiff"}, {"[E1]", "t"}, {"[SN]", "Gita Rao"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRunResult r = RunProgram(BinPath("twk"), QStringList{"mask", "list"} + c.Args, {}, Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    const QStringList lines = QString::fromUtf8(r.Stdout).split('\n', Qt::SkipEmptyParts);
    // With --message the list has exactly as many lines as without it; only a third column is
    // added.
    ASSERT_EQ(lines.size(), names.size());
    EXPECT_EQ(lines[0], "PLACEHOLDER\tMEANING\tVALUE");
    QMap<QString, QString> got;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].section('\t', 0, 1), names[i]);  // the same placeholders, in the same order
      got.insert(lines[i].section('\t', 0, 0), lines[i].section('\t', 2));
    }
    // QMap::value returns an empty string for a missing key, so a placeholder absent from the
    // output fails unless its expected value is empty.
    for (auto it = c.Values.begin(); it != c.Values.end(); ++it) EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
  }

  // Errors name what is wrong.
  struct TError {
    QStringList Args;
    const char* Err;
  } errors[] = {
      {{"--folder", "\\\\Maildir\\Inbox"}, "--folder, --relative and --attachment need --message FILE"},
      {{"--message", "/no/such.eml"}, "/no/such.eml: no such message file"},
      {{"[B]"}, "unexpected argument '[B]'"},
      {{"--message"}, "--message needs a value"},
  };
  // Each bad argument set must fail with exit 1 and print nothing to stdout, only the error text
  // on stderr.
  for (const TError& e : errors) {
    SCOPED_TRACE(e.Args.join(' ').toStdString());
    const TRunResult r = RunProgram(BinPath("twk"), QStringList{"mask", "list"} + e.Args, {}, Env());
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Stdout.isEmpty());
    EXPECT_TRUE(r.Stderr.contains(e.Err)) << r.Stderr.constData();
  }
}

}  // namespace
