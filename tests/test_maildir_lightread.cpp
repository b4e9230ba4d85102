// The light reader against GMime's full parse: for every message of the
// corpora (Python's writers, the benchmark's generator, hostile inputs) each
// field a walk reads is the same on both paths, and the light reader really
// answers the messages it is meant for. Attachments handed out by the light
// reader keep naming their own part once the message is parsed and changed.
// The benchmark's generator is compiled in: the test programs link only the component.
#include "bench/msggen.cpp"
#include "fuzz/MailWalkFields.h"
#include "tests/support/TestSupport.h"
#include "tests/test_maildir_folder.h"
#include "twktools/maildir/Backend.h"
#include "twktools/mime/lightread.h"
#include "twktools/mime/mimesupport.h"
#include "twktools/mime/simplefields.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

using twkmaildir::OpenStoredMessage;

namespace {

// Converts to std::string so that a failing EXPECT_EQ prints both texts in full, which makes a
// one-field difference easy to spot.
std::string S(const QString& s) { return s.toStdString(); }

// If the file cannot be opened, the failure is recorded with the file's name, but the function
// still returns, handing back the empty array that readAll gives on an unopened QFile. The
// caller's comparison then fails as well, rather than the test stopping.
QByteArray ReadAll(const QString& file) {
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(file);
  return f.readAll();
}

// Asks the light reader itself, on the file's raw bytes, without any folder or message object. A
// value in the result means the light reader answered this message; this is the answer the Light
// column of the hostile cases predicts.
bool LightReads(const QString& file) {
  const QByteArray bytes = ReadAll(file);
  return twkmime::ReadLight(bytes.constData(), bytes.size()).has_value();
}

// Compares both paths for every message file under maildir; returns how
// many the light reader answered.
int ExpectSameFields(const QString& maildir) {
  // Every message file of the folder is compared, whatever its shape. The count returned covers
  // only those files the light reader also answers, so callers can require a floor on it or an
  // exact number.
  auto folder = TTestMailFolder::Create(maildir);
  int light = 0;
  for (const QString& file : folder->MessageFiles()) {
    // The light walk needs an object of its own, opened fresh and walked before anything parses
    // it. Walking the parsed object a second time would compare GMime with itself.
    const QString lightFields = WalkFields(OpenStoredMessage(folder.get(), file).get());
    auto full = OpenStoredMessage(folder.get(), file);
    full->Body();  // GMime parses the whole message first: every field is GMime's
    // Streaming the file name identifies the failing message among the many a corpus writes.
    EXPECT_EQ(S(lightFields), S(WalkFields(full.get()))) << S(file);
    // The bool adds as 0 or 1. Files the light reader declines are still compared above, but they
    // do not count here.
    light += LightReads(file);
  }
  return light;
}

// Runs a Python helper from the test tools, with optional bytes on stdin. A nonzero exit fails the
// test and shows the tool's stderr, but stdout is still parsed. If stdout is not a JSON object,
// the result is an empty QJsonObject. The callers in this file ignore the returned object.
QJsonObject RunTool(const QString& tool, const QStringList& args, const QByteArray& input = {}) {
  const TRunResult r = RunProgram(DebianPython(), QStringList{TestToolPath(tool)} + args, input);
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  return QJsonDocument::fromJson(r.Stdout).object();
}

// Used only in the failure message, to set the light count against the number of files written.
int CountFiles(const QString& maildir) { return int(TTestMailFolder::Create(maildir)->MessageFiles().size()); }

// msgcorpus.py writes its messages into Inbox. Every one must read alike on both paths, and enough
// of them must take the light path.
TEST(LightReadCorpus, PythonMessagesReadAlike) {
  TScratchDir dir;
  const QString maildir = dir.Path() + QStringLiteral("/Inbox");
  RunTool(QStringLiteral("msgcorpus.py"), {maildir});
  const int light = ExpectSameFields(maildir);
  // Plain, draft, delegate, file names, signed, opaque, encrypted at least.
  EXPECT_GE(light, 7) << "of " << CountFiles(maildir);
}

TEST(LightReadCorpus, EngineStoreMessagesReadAlike) {
  TScratchDir dir;
  // Six messages of different shapes: plain, HTML with an inline picture, attachments (one with a
  // non-ASCII name), an embedded mail, a signed mail and a meeting. The "-" argument below makes
  // the tool read this spec from stdin.
  const QByteArray spec = R"({"layout": "maildir++", "folders": {"Inbox": [
    {"subject": "Plain", "from": "Ann <ann@example.org>", "to": "Bob <bob@example.org>", "time": 1700000000, "body": "hi"},
    {"subject": "Html", "from": "Ann <ann@example.org>", "to": "Bob <bob@example.org>", "time": 1700000100,
     "body": "hi", "html": "<p>hi</p>", "inline": ["logo.png"]},
    {"subject": "Atts", "from": "Ann <ann@example.org>", "to": "Bob <bob@example.org>", "time": 1700000200,
     "body": "see", "atts": [{"name": "a.pdf", "size": 1234, "seed": 1, "ctype": "application/pdf"},
                             {"name": "Ärger 2023.txt", "size": 10, "seed": 2, "ctype": "text/plain"}]},
    {"subject": "Fwd", "from": "Ann <ann@example.org>", "to": "Bob <bob@example.org>", "time": 1700000300,
     "body": "fwd", "embedded": [{"subject": "Inner", "from": "C <c@example.org>", "to": "D <d@example.org>",
                                  "time": 1690000000, "body": "inner"}]},
    {"subject": "Signed", "from": "Ann <ann@example.org>", "to": "Bob <bob@example.org>", "time": 1700000400,
     "body": "s", "signed": true, "atts": [{"name": "b.bin", "size": 50, "seed": 3}]},
    {"subject": "Meeting", "from": "Ann <ann@example.org>", "to": "Bob <bob@example.org>", "time": 1700000500,
     "body": "m", "meeting": true}]}})";
  RunTool(QStringLiteral("engstore.py"), {QStringLiteral("write"), dir.Path(), QStringLiteral("-")}, spec);
  int light = 0;
  // Each directory named cur below the store root is found. QFileInfo(...).path() then gives its
  // parent, which is the maildir that gets compared, so nested folders are covered too.
  for (const QString& maildir : {dir.Path()})
    for (QDirIterator it(maildir, {QStringLiteral("cur")}, QDir::Dirs, QDirIterator::Subdirectories); it.hasNext();)
      light += ExpectSameFields(QFileInfo(it.next()).path());
  // Only a floor: at least three of the six shapes must be light-read, while all six must read
  // alike.
  EXPECT_GE(light, 3);
}

// Three sources are compared in one test. The first is the .eml files of fmt_corpus.py, copied
// into a hand-made maildir. The second is a store laid out by mkmaildir.py. The third is the
// benchmark generator's messages.
TEST(LightReadCorpus, FormatCorpusAndGeneratedStoresReadAlike) {
  TScratchDir dir;
  const QString corpus = dir.Path() + QStringLiteral("/corpus");
  RunTool(QStringLiteral("fmt_corpus.py"), {corpus});
  const QString maildir = dir.Path() + QStringLiteral("/Formats");
  // Only cur/ is created by hand, which is enough for the files placed in it to be listed as
  // messages.
  QDir().mkpath(maildir + QStringLiteral("/cur"));
  int n = 0;
  for (const QString& name : QDir(corpus).entryList({QStringLiteral("*.eml")}, QDir::Files)) {
    // Each copy gets a distinct maildir name from its index. For the third file (n = 2) the name
    // is "1700000002.M2P1.test:2,S", and the ":2,S" suffix marks it as seen.
    QFile::copy(corpus + QLatin1Char('/') + name, QStringLiteral("%1/cur/%2.M%3P1.test:2,S").arg(maildir).arg(1700000000 + n).arg(n));
    ++n;
  }
  // An empty corpus would make the comparison below pass without checking anything.
  ASSERT_GT(n, 0);
  // The count is ignored here: the format corpus must read alike, but it need not take the light
  // path.
  ExpectSameFields(maildir);

  const QString planned = dir.Path() + QStringLiteral("/Planned");
  const QByteArray plan = R"({"layout": "maildir++", "folders": {"Inbox": 4, "Archive/2023": [
    {"time": 1600000000, "subdir": "cur", "flags": "S", "subject": "Grüße"}]}})";
  // The plan travels on stdin, as with the other tools. The nested Archive/2023 folder holds a
  // message with a non-ASCII subject.
  RunTool(QStringLiteral("mkmaildir.py"), {planned, QStringLiteral("-")}, plan);
  for (QDirIterator it(planned, {QStringLiteral("cur")}, QDir::Dirs, QDirIterator::Subdirectories); it.hasNext();)
    ExpectSameFields(QFileInfo(it.next()).path());

  // The benchmark's messages: every one is the light reader's.
  const QString bench = dir.Path() + QStringLiteral("/Bench");
  // GenerateMaildir comes from bench/msggen.cpp, which is compiled into this test by the include
  // at the top.
  GenerateMaildir(bench, 40);
  // Equality rather than a floor: every one of the 40 generated messages must take the light path.
  EXPECT_EQ(ExpectSameFields(bench), 40);
}

// One hostile input with its expected answer. Whatever Light says, the fields and attachment names
// must still match GMime's full parse.
struct THostileCase {
  const char* Name;
  QByteArray Bytes;
  bool Light;  // whether the light reader answers it (else GMime does)
};

// The function assembles the head, MIME-Version, and a multipart/mixed type with a quoted
// boundary. Then come a blank line, a "preamble" line, and the parts exactly as given. The parts
// carry their own delimiters, so a case can leave out or damage the close. For example,
// Multipart("b", "--b--") gives "Subject: m\nMIME-Version: 1.0\nContent-Type: multipart/mixed;
// boundary=\"b\"\n\npreamble\n--b--".
QByteArray Multipart(const QByteArray& boundary, const QByteArray& parts, const QByteArray& head = "Subject: m\n") {
  return head + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\npreamble\n" +
         parts;
}

QByteArray Nested(int depth, bool asMessage) {
  QByteArray m = "Subject: leaf\n\ninnermost\n";
  for (int i = 0; i < depth; ++i) {
    const QByteArray b = "b" + QByteArray::number(i);
    m = asMessage ? "Subject: level " + QByteArray::number(i) + "\nContent-Type: message/rfc822; name=l" + QByteArray::number(i) + ".eml\n\n" + m
                  : "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n" + m + "--" + b + "--\n";
  }
  return "From: a@example.org\n" + m;
}

std::vector<THostileCase> HostileCases() {
  // A base64 PDF part shared by the close-delimiter cases. It opens with its own delimiter and
  // brings no close, so each case decides how the multipart ends.
  const QByteArray att = "--b\nContent-Type: application/pdf; name=\"r.pdf\"\nContent-Transfer-Encoding: base64\n\nQUJD\n";
  QByteArray huge = "Subject: huge\nFrom: a@example.org\n";
  // Each filler line is at least 53 bytes, so the header block exceeds 212,000 bytes. The table
  // still expects the light reader to answer it.
  for (int i = 0; i < 4000; ++i) huge += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(40, 'x') + "\n";
  huge += "\nbody\n";
  // Rows with a NUL pass an explicit length, because a QByteArray built from a char pointer stops
  // at the first NUL. For example, "Subject: a\0b\n\nbody\n" counts 10 + 1 + 8 = 19 bytes.
  return {
      {"no headers", "\nbody only\n", false},
      {"headers without body", "Subject: x\nFrom: a@example.org", false},
      {"empty file", "", false},
      {"not a header line", "Subject: x\nthis is no header\nTo: b@example.org\n\nbody\n", false},
      {"space in a name", "Sub ject: x\n\nbody\n", false},
      {"continuation first", " folded: x\nSubject: y\n\nbody\n", false},
      {"an envelope line indented", "  From a@example.org Mon Jan  1 09:00:00 2024\nSubject: y\n\nbody\n", false},
      {"an indented field alone", "\t Subject:", false},
      {"an indented field, then no field", " Subject: x\r\nno field\r\n", false},
      {"no field after an envelope line", "From a@example.org Mon Jan  1 09:00:00 2024\n>From b\nno field\n", false},
      {"8-bit subject", "Subject: Gr\xfc\xdf" "e\nFrom: J\xc3\xbcrgen <j@example.org>\n\nbody\n", false},
      {"NUL in header", QByteArray("Subject: a\0b\n\nbody\n", 19), false},
      {"NUL in body", QByteArray("Subject: a\n\nbo\0dy\n", 18), false},
      {"bare CR in header", "Subject: a\rb\n\nbody\n", false},
      {"repeated subject", "Subject: one\nSubject: two\n\nbody\n", false},
      {"two To headers", "Subject: x\nTo: a@example.org\nTo: b@example.org\n\nbody\n", false},
      {"unknown charset", "Subject: =?x-unknown?Q?abc_d=E9f?= and =?utf-8?B?w6Q=?=\nFrom: =?x-none?Q?N=E4me?= <n@example.org>\n\nx\n", true},
      {"folded encoded subject", "Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=\n =?utf-8?Q?_aus_K=C3=B6ln?=\n\tplain  tail\nTo: Team: a@example.org, \"B, C\" <b@example.org>;, d@example.org\n\nx\n", true},
      {"bad dates", "Subject: d\nDate: not a date\nReceived: from x; garbage\nReceived: no semicolon here\nReceived: by y; Tue, 02 Jan 2024 10:00:00 +0100\n\nx\n", true},
      {"CRLF multipart", "Subject: crlf\r\nFrom: A <a@example.org>\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: image/png\r\nContent-Disposition: attachment; filename=\"p.png\"\r\n\r\nxx\r\n--b--\r\n", true},
      {"close at end of file", Multipart("b", "--b\nContent-Type: text/plain\n\nhi\n" + att + "--b--"), true},
      {"no close delimiter", Multipart("b", "--b\nContent-Type: text/plain\n\nhi\n" + att), false},
      {"no delimiter at all", Multipart("b", "just text\n"), false},
      {"delimiter with trailing space", Multipart("b", "--b \nContent-Type: text/plain\n\nhi\n--b--\n"), false},
      {"delimiter in other case", Multipart("abc", "--abc\n\nhi\n--ABC\n\nx\n--abc--\n"), false},
      {"delimiter-like epilogue", Multipart("b", "--b\n\nhi\n--b--\nepilogue\n--b\n\nmore\n"), false},
      {"part without headers", Multipart("b", "--b\n\nhi\n" + att + "--b--\n"), true},
      {"part headers run into a delimiter", Multipart("b", "--b\nContent-Type: text/plain\n--b--\n"), false},
      {"no boundary parameter", "Subject: m\nContent-Type: multipart/mixed\n\n--\n\nx\n", false},
      {"garbage content type", "Subject: g\nContent-Type: garbage\n\nx\n", true},
      {"type without subtype", Multipart("b", "--b\nContent-Type: image\n\nxx\n--b--\n"), true},
      // Its parameters mended first: GMime's to read.
      {"parameters without a type", Multipart("b", "--b\nContent-Type: image\n\nxx\n--b\nContent-Type: ;name=a.txt\n\nyy\n--b--\n"), false},
      {"RFC 2231 names", Multipart("b", "--b\nContent-Type: application/octet-stream;\n name*0*=utf-8''%C3%84rger;\n name*1=\" 2023.txt\"\nContent-Disposition: attachment;\n filename*=iso-8859-1''caf%E9.txt\n\nxx\n--b\nContent-Type: text/plain; name=\"=?utf-8?B?w6Rw?=.txt\"\n\nyy\n--b\nContent-Type: text/plain\nContent-Disposition: inline; filename=\"\"\n\nzz\n--b--\n"), true},
      {"nested boundaries", Multipart("outer", "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/plain\n\na\n--inner\nContent-Type: text/html\n\n<p>a</p>\n--inner--\n--outer\nContent-Type: application/zip; name=z.zip\n\nzz\n--outer--\n"), true},
      {"boundary prefix of the inner one", Multipart("b", "--b\nContent-Type: multipart/alternative; boundary=b1\n\n--b1\n\na\n--b1--\n--b--\n"), false},
      {"same boundary nested", Multipart("b", "--b\nContent-Type: multipart/alternative; boundary=b\n\n--b\n\na\n--b--\n--b--\n"), false},
      // An attached mail without a name is named by its own subject.
      {"attached message", Multipart("b", "--b\n\nsee\n--b\nContent-Type: message/rfc822\n\nSubject: inner\nFrom: c@example.org\n\ninner body\n--b--\n"), true},
      {"attached message, encoded subject", Multipart("b", "--b\n\nsee\n--b\nContent-Type: message/rfc822\n\nSubject: =?utf-8?q?caf=C3=A9:_a/b?=\n\ninner body\n--b--\n"), true},
      {"attached message without subject", Multipart("b", "--b\n\nsee\n--b\nContent-Type: message/rfc822\n\nFrom: c@example.org\n\ninner body\n--b--\n"), true},
      {"attached message, 8-bit subject", Multipart("b", "--b\n\nsee\n--b\nContent-Type: message/rfc822\n\nSubject: caf\xc3\xa9\n\ninner body\n--b--\n"), false},
      // Files inside a leaf are read from its decoded content: left to GMime.
      {"TNEF stream", Multipart("b", "--b\n\nx\n--b\nContent-Type: application/ms-tnef; name=winmail.dat\nContent-Transfer-Encoding: base64\n\neJ8+IgEA\n--b--\n"), false},
      {"uuencoded block", "Subject: u\n\ntext\nbegin 644 a.txt\n#86)C\n`\nend\n", false},
      {"base64 text body", "Subject: t\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\ndGV4dAo=\n", true},
      {"uuencoded block in a base64 text", Multipart("b", "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\neApiZWdpbiA2NDQgYS50eHQKIzg2KUMKYAplbmQK\n--b--\n"), false},
      {"quoted-printable text body", "Subject: t\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\ntext=3D\n", true},
      {"named attached message", Multipart("b", "--b\n\nsee\n--b\nContent-Type: message/rfc822; name=fwd.eml\n\nSubject: inner\nFrom: c@example.org\n\ninner body\n--b--\n"), true},
      {"attached multipart message", Multipart("b", "--b\n\nsee\n--b\nContent-Type: message/rfc822\n\nSubject: inner\nContent-Type: multipart/mixed; boundary=i\n\n--i\n\nx\n--i--\n--b--\n"), false},
      {"deep message nesting", Nested(60, true), true},
      {"deep multipart nesting", Nested(70, false), false},
      {"moderate multipart nesting", Nested(5, false), true},
      {"digest", "Subject: d\nContent-Type: multipart/digest; boundary=b\n\n--b\n\nSubject: one\n\nx\n--b--\n", false},
      {"report", "Subject: r\nContent-Type: multipart/report; report-type=delivery-status; boundary=b\n\n--b\n\nx\n--b\nContent-Type: message/delivery-status\n\nAction: failed\n--b--\n", false},
      {"calendar root", "Subject: c\nContent-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n", false},
      {"related with its picture", "Subject: r\nContent-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<img src=\"cid:p1\">\n--b\nContent-Type: image/png\nContent-ID: <p1>\n\nxx\n--b--\n", true},
      {"related, HTML quoted-printable, picture by another case", "Subject: r\nContent-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n<IMG SRC=3D\"CID:Pic=\n1@X\">\n--b\nContent-Type: image/png\nContent-ID: <pic1@x>\n\nxx\n--b\nContent-Type: image/png\nContent-ID: <unused@x>\n\nyy\n--b--\n", true},
      {"related, HTML base64", "Subject: r\nContent-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\nContent-Transfer-Encoding: base64\n\nPGltZyBzcmM9ImNpZDpwMSI+\n--b\nContent-Type: image/png\nContent-ID: <p1>\n\nxx\n--b--\n", true},
      {"related, picture by location", "Subject: r\nContent-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<img src=\"logo.png\">\n--b\nContent-Type: image/png\nContent-Location: logo.png\n\nxx\n--b--\n", false},
      {"related, encoded Content-ID", "Subject: r\nContent-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<img src=\"cid:p1\">\n--b\nContent-Type: image/png\nContent-ID: =?utf-8?q?<p1>?=\n\nxx\n--b--\n", false},
      {"related alone", "Subject: r\nContent-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n", true},
      {"signed", "Subject: s\nContent-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; boundary=s\n\n--s\nContent-Type: text/plain\n\nsigned\n--s\nContent-Type: application/pkcs7-signature; name=smime.p7s\n\nAAAA\n--s--\n", true},
      {"signed without parts", "Subject: s\nContent-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=s\n\n--s--\n", true},
      {"unterminated quoted file name", "Subject: q\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data\nContent-Disposition: attachment; filename=\"a b\nTo: b@example.org\n\nAAAA\n", true},
      {"opaque S/MIME", "Subject: o\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data\nContent-Transfer-Encoding: base64\n\nAAAA\n", true},
      {"huge header block", huge, true},
      {"encoded multipart", "Subject: e\nContent-Type: multipart/mixed; boundary=b\nContent-Transfer-Encoding: base64\n\n--b\n\nx\n--b\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\nU3ViamVjdDogaQoKeAo=\n--b--\n", false},
      {"encoded multipart root", "Subject: e\nContent-Type: multipart/mixed; boundary=b\nContent-Transfer-Encoding: base64\n\n--b\n\nx\n--b\nContent-Type: image/gif\n\nR0lG\n--b--\n", true},
      {"encoded attached message", Multipart("b", "--b\n\nx\n--b\nContent-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\nSubject: i\n\nx\n--b--\n"), false},
      {"7bit attached message", Multipart("b", "--b\n\nx\n--b\nContent-Type: message/rfc822; name=fwd.eml\nContent-Transfer-Encoding:  7BIT \n\nSubject: i\n\nx\n--b--\n"), true},
      {"boundary of special characters", "Subject: s\nContent-Type: multipart/mixed;\n\tboundary=\"=_a.b/c+d:e?f'(g)\"\n\n--=_a.b/c+d:e?f'(g)\n\nx\n--=_a.b/c+d:e?f'(g)\nContent-Type: text/x-log; name=\"a b.log\"\n\ny\n--=_a.b/c+d:e?f'(g)--\n", true},
      {"empty and odd address fields", "Subject:\nFrom:\nTo: undisclosed-recipients:;\nCc: , ,\nBcc: Bob <bob@example.org> (comment), <x@example.org>\nDate:\n\nx\n", true},
      // The message keeps the address before an unclosed comment; the list parse drops the field.
      {"unclosed comment after an address", "Subject: c\nFrom: Anna <anna@example.org>(\nTo: b@example.org (x\n\nx\n", false},
      // Decoded to "ESC$BF|K\\8l..." (an unknown charset keeps the bytes); GMime's part unquotes it after decoding.
      {"backslash in an encoded file name", Multipart("b", "--b\n\nx\n--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"=?iso-2021-jp?b?GyRCRnxLXDhsGyhCLnR4dA==?=\"\n\ndHdv\n--b--\n"), false},
      {"headers with odd case", "SUBJECT: upper\nfrom: x <x@example.org>\nCONTENT-TYPE: Multipart/Mixed; Boundary=\"B\"\n\n--B\nContent-Type: TEXT/PLAIN\n\nx\n--B\ncontent-disposition: ATTACHMENT; FILENAME=a.bin\n\nyy\n--B--\n", true},
  };
}

TEST(LightReadHostile, EveryInputReadsAsGMimeReadsIt) {
  TScratchDir dir;
  const QString maildir = dir.Path() + QStringLiteral("/Inbox");
  auto folder = TTestMailFolder::Create(maildir);
  int n = 0;
  for (const THostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.Name);
    // Delivered and draft: the sent flag gates sender and transport headers.
    for (const char* flags : {"S", "DS"}) {
      // Each case is written twice, and n advances per file to keep the names unique. The first
      // case's draft copy, for example, is "1700000001.M1P1.test:2,DS".
      const QString file = QStringLiteral("%1/cur/%2.M%3P1.test:2,%4").arg(maildir).arg(1700000000 + n).arg(n).arg(QLatin1String(flags));
      ++n;
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.Bytes);
      f.close();
      // The light object is walked before anything parses it. Its attachment names are read
      // afterwards, from the same object, with Item indexed from 1 to Count.
      auto light = OpenStoredMessage(folder.get(), file);
      const QString lightFields = WalkFields(light.get());
      QStringList lightNames;
      for (int i = 1; i <= light->Attachments()->Count(); ++i) lightNames << light->Attachments()->Item(i)->DisplayName();
      // This second object is forced through Body(), so every field it gives is GMime's.
      auto full = OpenStoredMessage(folder.get(), file);
      full->Body();
      EXPECT_EQ(S(lightFields), S(WalkFields(full.get())));
      QStringList fullNames;
      for (int i = 1; i <= full->Attachments()->Count(); ++i) fullNames << full->Attachments()->Item(i)->DisplayName();
      // Joining the names with '|' makes order and count part of the comparison, not just the set
      // of names.
      EXPECT_EQ(S(lightNames.join(u'|')), S(fullNames.join(u'|')));
      // The same bytes are written under both flags, so the light reader's decision must not
      // depend on whether the message is a draft.
      EXPECT_EQ(LightReads(file), c.Light);
    }
  }
}

// A file too big to be read whole at once answers like a small one: the
// transport headers end where GMime finds the header block to end.
TEST(LightReadSize, BigAndSmallFilesAnswerAlike) {
  TScratchDir dir;
  const QString maildir = dir.Path() + QStringLiteral("/Inbox");
  auto folder = TTestMailFolder::Create(maildir);
  QStringList fields;
  // The body holds size/77 lines of 77 bytes each. For 1000 that is 12 lines (924 bytes); for 400
  // * 1024 it is 5319 lines (409,563 bytes).
  for (int size : {1000, 400 * 1024}) {
    // Adding the size to the timestamp keeps the two file names apart: 1700001000 and 1700409600.
    const QString file = QStringLiteral("%1/cur/%2.M1P1.test:2,S").arg(maildir).arg(1700000000 + size);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray data;
    for (int i = 0; i < size / 77; ++i) data += QByteArray(76, 'Q') + '\n';
    // The head argument replaces Multipart's default subject with full transport headers,
    // including a fixed Date.
    f.write(Multipart("b", "--b\n\nsee\n--b\nContent-Type: application/pdf; name=big.pdf\nContent-Transfer-Encoding: base64\n\n" +
                               data + "--b--\n",
                      "Subject: size\nFrom: Ann <ann@example.org>\nTo: bob@example.org\nDate: Tue, 02 Jan 2024 09:58:00 +0000\n"));
    f.close();
    EXPECT_TRUE(LightReads(file));
    // Each file is walked once fresh and once after Body(), which gives four field texts in all.
    for (bool parsedFirst : {false, true}) {
      auto mail = OpenStoredMessage(folder.get(), file);
      if (parsedFirst) mail->Body();
      // The regular expression keeps every line that does not begin with lowercase "date". Because
      // it is case-sensitive, the "Date:" header line inside the transport headers survives, and
      // the final check relies on that.
      fields << WalkFields(mail.get()).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^(?!date)"))).join(QLatin1Char('\n'));
    }
  }
  // All four texts must equal the first one. Neither the file size nor a parse before the walk may
  // change what is reported.
  for (const QString& f : fields) EXPECT_EQ(S(f), S(fields.front()));
  // The walk must show the header block ending right after the root Content-Type line and its
  // closing blank line. It must not run on into the body, for the small file or the big one.
  EXPECT_TRUE(fields.front().contains(QStringLiteral("Date: Tue, 02 Jan 2024 09:58:00 +0000\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\nflags"))) << S(fields.front());
}

// A stored message with three attachments, read by the light reader.
class LightAttachmentsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Maildir = Dir.Path() + QStringLiteral("/Inbox");
    Folder = TTestMailFolder::Create(Maildir);
    File = Maildir + QStringLiteral("/cur/1700000000.M1P1.test:2,S");
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One body part, then three attachments. The first is named by a Content-Type name, the second
    // is base64, and the third is named only by a Content-Disposition filename.
    f.write(Multipart("b", "--b\n\nbody\n"
                           "--b\nContent-Type: text/plain; name=one.txt\n\nfirst\n"
                           "--b\nContent-Type: application/octet-stream; name=two.bin\nContent-Transfer-Encoding: base64\n\nc2Vjb25k\n"
                           "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=three.txt\n\nthird\n"
                           "--b--\n"));
    f.close();
    // Failing here stops the test before its body runs. Every test of this fixture assumes the
    // message starts out light-read.
    ASSERT_TRUE(LightReads(File));
  }
  TScratchDir Dir;
  QString Maildir, File;
  // Members are destroyed in reverse order of declaration, so Folder is released while Dir still
  // exists.
  TwkPtr<TTestMailFolder> Folder;
};

TEST_F(LightAttachmentsTest, ContentIsTheFullParsesOwn) {
  auto mail = OpenStoredMessage(Folder.get(), File);
  auto atts = mail->Attachments();
  // The body part is not counted: only the three named parts are attachments.
  ASSERT_EQ(atts->Count(), 3);
  auto two = atts->Item(2);
  EXPECT_EQ(S(two->FileName()), "two.bin");
  EXPECT_EQ(two->Data(), QByteArray("second"));  // GMime parses here
  EXPECT_EQ(S(two->MimeType()), "application/octet-stream");
  // Position is 1-based, and the size 6 is the length of the decoded "second", not of its base64
  // text.
  EXPECT_EQ(two->Position(), 2);
  EXPECT_EQ(two->Size(), 6);
  // The count, asked again after the parse, must not change: the light list and the parsed list
  // agree.
  EXPECT_EQ(atts->Count(), 3);
  EXPECT_EQ(S(atts->Item(3)->FileName()), "three.txt");
}

TEST_F(LightAttachmentsTest, DeletesKeepNamingTheirOwnPart) {
  {
    auto mail = OpenStoredMessage(Folder.get(), File);
    auto atts = mail->Attachments();
    // Both handles are taken from the light read, before any parse.
    auto one = atts->Item(1);
    auto three = atts->Item(3);
    one->Delete();  // GMime parses; the parts move up
    // After the first attachment goes, the third now sits at position 2. The handle follows its
    // part rather than keeping its old index.
    EXPECT_EQ(three->Position(), 2);
    EXPECT_EQ(S(three->FileName()), "three.txt");
    EXPECT_FALSE(three->Hidden());
    three->Delete();
    EXPECT_EQ(mail->Attachments()->Count(), 1);
    // Deleting an attachment that is already gone throws instead of removing some other part.
    EXPECT_THROW(one->Delete(), EComError);
    mail->Save();
  }
  // The file is found again through the folder, not by the old path. value(0) yields an empty
  // string when no file is left, rather than failing out of range.
  auto again = OpenStoredMessage(Folder.get(), Folder->MessageFiles().value(0));
  auto atts = again->Attachments();
  ASSERT_EQ(atts->Count(), 1);
  EXPECT_EQ(S(atts->Item(1)->FileName()), "two.bin");
  // The one attachment left keeps its decoded content through the save and the reopen.
  EXPECT_EQ(atts->Item(1)->Data(), QByteArray("second"));
}

TEST_F(LightAttachmentsTest, AChangedMessageIsNoLongerReadLight) {
  auto mail = OpenStoredMessage(Folder.get(), File);
  // "m" is Multipart's default subject, read before any change.
  EXPECT_EQ(S(mail->Subject()), "m");
  mail->SetSubject(QStringLiteral("changed"));
  EXPECT_EQ(S(mail->Subject()), "changed");
  // The transport headers are rebuilt from the changed message, not served from the light read of
  // the file.
  EXPECT_TRUE(mail->Fields(PR_TRANSPORT_MESSAGE_HEADERS).toString().contains(QStringLiteral("Subject: changed")));
  auto atts = mail->Attachments();
  atts->Item(1)->Delete();
  EXPECT_EQ(atts->Count(), 2);
  // After the change and the delete, the list is renumbered, and two.bin comes first.
  EXPECT_EQ(S(atts->Item(1)->FileName()), "two.bin");
}

// A base64 attachment saved from the light read (no parse) has the bytes and
// the size that the full parse gives, whatever its shape.
TEST(LightAttachmentsSaved, SameBytesAsTheFullParse) {
  const struct {
    const char* what;
    QByteArray body;
  } cases[] = {
      {"padded, CRLF lines", "c2Vjb25k\r\nYWJj\r\n"},
      {"no padding", "c2Vjb25kYQ\n"},
      {"one padding short", "c2Vjb25kYWI\n"},
      {"blanks and short lines", " c2Vj\n\tb25k \nYQ==\n"},
      {"data after the padding", "YQ==YWJj\n"},
      {"long line", QByteArray(3000, 'A') + "\n"},
      {"more than the first read of the file", (QByteArray(76, 'Q') + "\r\n").repeated(3000)},
      {"empty", ""},
  };
  // Each case gets its own scratch directory, so the same file name can be reused for every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScratchDir dir;
    const QString maildir = dir.Path() + QStringLiteral("/Inbox");
    auto folder = TTestMailFolder::Create(maildir);
    const QString file = maildir + QStringLiteral("/cur/1700000000.M1P1.test:2,S");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Multipart("b", "--b\n\nbody\n--b\nContent-Type: application/pdf; name=a.pdf\n"
                           "Content-Transfer-Encoding: base64\n\n" + c.body + "--b--\n"));
    f.close();
    // The comparison only means something if the light reader answered, since the save must happen
    // without a parse.
    ASSERT_TRUE(LightReads(file));
    const QString light = dir.Path() + QStringLiteral("/light.pdf");
    auto mail = OpenStoredMessage(folder.get(), file);
    auto att = mail->Attachments()->Item(1);
    att->SaveAsFile(light);
    // The size is read after saving, from the same light object, still without a parse.
    const std::int64_t lightSize = att->Size();
    auto parsed = OpenStoredMessage(folder.get(), file);
    (void)parsed->Body();  // GMime parses the message
    auto full = parsed->Attachments()->Item(1);
    // The bytes on disk, the light size and GMime's size must all agree. The "more than the first
    // read" case is 3000 lines of 78 bytes, which is 234,000 bytes.
    EXPECT_EQ(ReadAll(light), full->Data());
    EXPECT_EQ(lightSize, full->Size());
    EXPECT_EQ(lightSize, QFileInfo(light).size());
  }
}

// Every string one edit away from each sample (a character dropped,
// doubled, or replaced by one of a few troublemakers), and the samples.
QList<QByteArray> WithNearMisses(const QList<QByteArray>& samples) {
  // For a sample of length L, this adds L drops, L doublings and 16L replacements, 18L variants in
  // all, plus the samples themselves. Duplicates are kept. For "ab" it adds "b", "a", "aab", "abb"
  // and 32 replacements. Each edit works on a fresh copy, so edits never pile up.
  QList<QByteArray> out = samples;
  for (const QByteArray& s : samples)
    for (qsizetype i = 0; i < s.size(); ++i) {
      out << QByteArray(s).remove(i, 1) << QByteArray(s).insert(i, s[i]);
      for (char c : {' ', '\t', '"', ',', '.', '<', '(', ';', ':', '=', '?', '@', '\n', 'x', '9', '-'})
        out << QByteArray(s).replace(i, 1, QByteArray(1, c));
    }
  return out;
}

TEST(SimpleFields, AddressListsReadAsGMimeReadsThem) {
  // GMime is set up before its parser is called directly below.
  twkmime::EnsureMimeInit();
  const QList<QByteArray> samples = {
      " Bob <bob@example.org>, carol@example.org, \"Dave D.\" <dave@example.org>\n",
      " Sender 5 <sender5@example.org>\r\n", " team@example.org\n", " \"B, C\" <b.c+tag@mail.example-host.org>\n",
      " a_b@x, Y Z <y@z>\n", " Alice Example <alice@xn--bcher-kva.example>\n", " <bare@example.org>\n",
      " =?utf-8?Q?J=C3=BCrgen?= <j@example.org>\n", " Team: a@example.org;\n", " \"\" <e@example.org>\n"};
  int simple = 0;
  for (const QByteArray& raw : WithNearMisses(samples)) {
    // An empty result means the fast path declined. Only the variants it accepts are compared with
    // GMime, so declining is always allowed, while a wrong answer is not.
    const auto fast = twkmime::SimpleAddressList(raw.constData());
    if (!fast) continue;
    ++simple;
    // Parsing is done with no options, and the list may come back null. The guard below keeps the
    // unref to real objects.
    InternetAddressList* list = internet_address_list_parse(nullptr, raw.constData());
    const std::vector<twkmime::TAddress> gmime = twkmime::ExpandAddressList(list);
    if (list) g_object_unref(list);
    QStringList a, b;
    // Name and address are joined with '|', and the entries with ';', so any difference in
    // splitting, order or decoding shows up in the string comparison.
    for (const auto& x : *fast) a << x.Name + QLatin1Char('|') + x.Address;
    for (const auto& x : gmime) b << x.Name + QLatin1Char('|') + x.Address;
    EXPECT_EQ(S(a.join(QLatin1Char(';'))), S(b.join(QLatin1Char(';')))) << raw.toStdString();
  }
  // The check requires more than 100 accepted variants. Without it, a fast path that declines
  // everything would pass.
  EXPECT_GT(simple, 100);  // the plain forms are read without GMime
}

TEST(SimpleFields, DatesReadAsGMimeReadsThem) {
  twkmime::EnsureMimeInit();
  const QList<QByteArray> samples = {" Tue, 02 Jan 2024 09:58:00 +0000\n", " 2 Jan 2024 10:00:00 -0130\r\n",
                                     "Sun, 29 Feb 2032 23:59:59 +1400", " Wed, 31 Dec 1980 00:00:00 -1200\n",
                                     " Mon, 02 Jan 2024 09:58:00 +0000 (UTC)\n", " Tue, 2 Jan 24 09:58 GMT\n"};
  int simple = 0;
  for (const QByteArray& text : WithNearMisses(samples)) {
    // SimpleDate yields Unix seconds, which are compared with GMime's GDateTime through
    // g_date_time_to_unix.
    const auto fast = twkmime::SimpleDate(text.constData());
    if (!fast) continue;
    ++simple;
    GDateTime* date = g_mime_utils_header_decode_date(text.constData());
    // Whenever the fast path accepts a text, GMime must also find a date in it. A null result
    // stops the test before it is dereferenced.
    ASSERT_TRUE(date) << text.toStdString();
    EXPECT_EQ(*fast, g_date_time_to_unix(date)) << text.toStdString();
    g_date_time_unref(date);
  }
  // The floor keeps the fast path from passing by declining the near-misses.
  EXPECT_GT(simple, 50);
  // Texts that end early, each in a buffer of exactly its size: nothing is
  // read past the terminator (what the sanitizer run checks).
  for (const char* text : {"", " ", "Tue, ", "Tue,  ", "2", "02 Jan", "02 Jan 2024 10:00:00 +"}) {
    // n counts the terminator, so the heap buffer ends exactly at the NUL, with no slack after it.
    const size_t n = std::strlen(text) + 1;
    std::unique_ptr<char[]> exact(new char[n]);
    std::memcpy(exact.get(), text, n);
    // Each of these truncated texts must be declined.
    EXPECT_FALSE(twkmime::SimpleDate(exact.get())) << text;
  }
}

}  // namespace
