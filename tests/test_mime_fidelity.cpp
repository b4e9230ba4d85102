// Header words, names and bytes as other mail readers give them: each case a
// message in its smallest form as mailers write it (or another parser's published test
// message, tests/fixtures/parsers), read by the light reader
// and by GMime's full parse, with the value Python's email package gives for
// the same bytes (or, where it differs, what mail programs show).
#include "support/TestSupport.h"
#include "twktools/mime/lightread.h"
#include "twktools/mime/message.h"

#include <QFile>
#include <gtest/gtest.h>
#include <cctype>

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Control characters shown, so a kept CR or a NUL is visible in a failure.
QString Shown(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c == u'\r')
      out += QStringLiteral("\\r");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c.unicode() == 0)
      out += QStringLiteral("\\0");
    else
      out += c;
  }
  return out;
}
QString Shown(const QByteArray& bytes) { return Shown(QString::fromLatin1(bytes)); }

QString Entry(const TwkPtr<IRDOAddressEntry>& e) { return e ? e->Name() + u'|' + e->Address() : QStringLiteral("-"); }

enum TField { fSubject, fFrom, fTo, fAtts, fAttBytes, fPlain, fHeaderBlock };

QString FieldOf(IRDOMail* mail, TField field) {
  switch (field) {
    case fSubject: return Shown(mail->Subject());
    case fFrom: return Entry(mail->SentOnBehalfOf());
    case fTo: {
      QStringList out;
      auto r = mail->Recipients();
      for (int i = 1; i <= r->Count(); ++i) out << r->Item(i)->Name() + u'|' + r->Item(i)->Address();
      return out.join(u';');
    }
    case fAtts: {
      QStringList out;
      auto atts = mail->Attachments();
      for (int i = 1; i <= atts->Count(); ++i) out << atts->Item(i)->FileName();
      return out.join(u';');
    }
    case fAttBytes: {
      QStringList out;
      auto atts = mail->Attachments();
      for (int i = 1; i <= atts->Count(); ++i) out << Shown(atts->Item(i)->Data());
      return out.join(u';');
    }
    case fPlain: return Shown(mail->Body());
    case fHeaderBlock: return Shown(mail->Fields(PR_TRANSPORT_MESSAGE_HEADERS).toString());
  }
  return {};
}

// Lines joined with CR LF, as mailers send them; a final "\n" is a line end.
QByteArray Crlf(const char* text) { return QByteArray(text).replace("\n", "\r\n"); }

struct TCase {
  const char* Name;
  QByteArray Mime;
  TField Field;
  const char* Expected;  // UTF-8
};

const QByteArray kHead = "From: Ann <ann@example.org>\nTo: Bob <bob@example.org>\nMIME-Version: 1.0\n";

QByteArray Mixed(const char* params, const char* parts) {
  return "From: Ann <ann@example.org>\nSubject: parts\nMIME-Version: 1.0\nContent-Type: multipart/mixed;" +
         QByteArray(params) + "\n\n--AAA\nContent-Type: text/plain\n\nbody\n" + parts + "--AAA--\n";
}

// A message of another parser's test suite, as it was published (see its README).
QByteArray Fixture(const char* name) {
  QFile f(SourcePath(QStringLiteral("tests/fixtures/parsers/") + QLatin1String(name)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing fixture");
}

const TCase kCases[] = {
    // Encoded words: each decoded by itself, a padded base64 word does not end the rest.
    {"padded base64 words of one charset", kHead + "Subject: =?UTF-8?B?SGVsbG8=?= =?UTF-8?B?V29ybGQ=?=\n\nx\n",
     fSubject, "HelloWorld"},
    {"a multibyte character split across two words still joins",
     kHead + "Subject: =?UTF-8?B?4oI=?=\n =?UTF-8?B?rA==?= sign\n\nx\n", fSubject, "\u20ac sign"},
    {"words of two charsets", kHead + "Subject: =?iso-8859-1?Q?Gr=FC=DFe?= =?koi8-r?B?8NLJ18XU?=\n\nx\n", fSubject,
     "Grüße\u041f\u0440\u0438\u0432\u0435\u0442"},
    {"a padded word in a display name",
     "From: =?UTF-8?B?SGVsbG8=?= =?UTF-8?B?V29ybGQ=?= <hw@example.org>\nSubject: x\n\nx\n", fFrom,
     "HelloWorld|hw@example.org"},
    // Raw 8-bit bytes in a word (Eudora): the word's charset, in every header alike.
    {"a raw 8-bit byte in a recipient's word",
     "From: a@example.org\nTo: Heinz =?iso-8859-1?Q?M\xfcller?= <h@example.com>\n"
     "Subject: =?iso-8859-1?Q?Fr\xf6sche?=\n\nx\n",
     fTo, "Heinz Müller|h@example.com"},
    {"the same byte in the subject",
     "From: a@example.org\nTo: Heinz =?iso-8859-1?Q?M\xfcller?= <h@example.com>\n"
     "Subject: =?iso-8859-1?Q?Fr\xf6sche?=\n\nx\n",
     fSubject, "Frösche"},
    // Python folds the name into the local part; mail programs show name and address.
    {"an encoded word, then a bare address", "From: =?gb2312?B?1cW3vA==?= user@example.com.tw\nSubject: x\n\nx\n",
     fFrom, "张芳|user@example.com.tw"},
    {"a From that is only an encoded word", "From: =?utf-8?Q?John_Doe?=\nSubject: x\n\nx\n", fFrom,
     "John Doe|John Doe"},
    // The null address of a bounce: the name stays, as Python and mutt show it.
    {"a sender with the null address", "From: MAILER DAEMON <>\nSubject: x\n\nx\n", fFrom, "MAILER DAEMON|"},
    {"Python's bounce from the null address", Fixture("python-email-msg_43.txt"), fFrom, "MAILER DAEMON|"},
    {"a null address among recipients", "From: a@example.org\nTo: Bob <b@example.org>, \"Null <>\" <>\nSubject: x\n\nx\n",
     fTo, "Bob|b@example.org;Null <>|"},
    {"a NUL in the subject", kHead + QByteArray("Subject: a\0b\n\nx\n", 16), fSubject, "a b"},
    // A repeated Subject: the first counts, as Python and mutt read it.
    {"a repeated subject", kHead + "Subject: Testing outlook\nSubject: Another PDF\n\nx\n", fSubject,
     "Testing outlook"},
    {"the mail gem's message with two subjects", Fixture("ruby-mail-raw_email_with_binary_encoded.eml"), fSubject,
     "Testing outlook"},
    {"a repeated subject of an attached mail names its .eml",
     Mixed(" boundary=\"AAA\"", "--AAA\nContent-Type: message/rfc822\n\nSubject: first\nSubject: second\n\nx\n"),
     fAtts, "first.eml"},
    // The header block's shape. Its first field indented: GMime read no field
    // and no body; Python drops that field, we read it.
    {"a first field indented", " From: Ann <ann@example.org>\nSubject: indented\n\nbody\n", fFrom,
     "Ann|ann@example.org"},
    {"enmime's header block that starts indented", Fixture("enmime-bad-header-start.raw"), fSubject, "plain text"},
    // A line that is no field ends the header block (Python, mutt); GMime dropped it.
    {"no blank line before the body", Crlf("From: a@example.org\nSubject: x\nthe body: first line\nmore\n"),
     fPlain, "the body: first line\\r\\nmore\\r\\n"},
    {"Python's message without the blank line", Fixture("python-email-msg_35.txt"), fPlain,
     "counter to RFC 2822, there's no separating newline here\\n"},
    {"its header block as delivered ends there", Fixture("python-email-msg_35.txt"), fHeaderBlock,
     "From: aperson@dom.ain\\nTo: bperson@dom.ain\\nSubject: here's something interesting\\n"},
    // Bodies and attachments.
    {"a close delimiter that ends the file without a line end",
     Crlf("From: a@example.org\nSubject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"AAA\"\n\n"
          "--AAA\nContent-Type: text/plain\n\nbody\n--AAA\nContent-Type: application/octet-stream\n"
          "Content-Disposition: attachment; filename=\"a.bin\"\n\n1234567\n--AAA--"),
     fAttBytes, "1234567"},
    {"a commented transfer encoding",
     Mixed(" boundary=\"AAA\"",
           "--AAA\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"a.bin\"\n"
           "Content-Transfer-Encoding: (comment) base64\n\nMTIzNDU2Nw==\n"),
     fAttBytes, "1234567"},
    {"a parameter without value before the boundary",
     Mixed(" flag; boundary=\"AAA\"",
           "--AAA\nContent-Type: application/pdf; name=\"r.pdf\"\nContent-Disposition: attachment\n\n%PDF\n"),
     fAtts, "r.pdf"},
    // An abuse report's fields read as the delivery status of a bounce does.
    {"the fields of an abuse report",
     Mixed(" boundary=\"AAA\"", "--AAA\nContent-Type: message/feedback-report\n\nFeedback-Type: abuse\nVersion: 1\n"),
     fPlain, "body\\nFeedback-Type: abuse\\nVersion: 1"},
    {"MimeKit's abuse report", Fixture("mimekit-feedback-report.txt"), fAtts, "Earn money.eml"},
    {"attachment; inline; filename=",
     Mixed(" boundary=\"AAA\"",
           "--AAA\nContent-Type: application/octet-stream\nContent-Disposition: attachment; inline; "
           "filename=\"real.txt\"\n\nreal\n"),
     fAtts, "real.txt"},
    {"a parameter list without a type keeps its name",
     Mixed(" boundary=\"AAA\"",
           "--AAA\nContent-Type: ;name=x.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n"),
     fAtts, "x.pdf"},
    {"a type without subtype keeps its name",
     Mixed(" boundary=\"AAA\"", "--AAA\nContent-Type: unknown; name=\"test\"\n\n1234567\n"), fAtts, "test"},
    {"Content-Location names a part without a name",
     Mixed(" boundary=\"AAA\"",
           "--AAA\nContent-Type: image/jpeg\nContent-Location: Photo25.jpg\nContent-Transfer-Encoding: base64\n\n"
           "/9j/4AAQ\n"),
     fAtts, "Photo25.jpg"},
    {"a Content-Location URL gives its last segment",
     Mixed(" boundary=\"AAA\"",
           "--AAA\nContent-Type: image/png\nContent-Location: http://example.org/img/logo.png?v=2\n\nPNG\n"),
     fAtts, "logo.png"},
    {"quoted-printable keeps an = that starts nothing",
     kHead + "Subject: x\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
             "a=b c=3Dd soft=\nbreak =\n",
     fPlain, "a=b c=d softbreak "},
};

// The case's name in test listings, not its bytes.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class MimeFidelity : public ::testing::TestWithParam<TCase> {};

TEST_P(MimeFidelity, LightReaderAndFullParseGiveTheValue) {
  const TCase& c = GetParam();
  auto light = twkmime::OpenLooseMessage(c.Mime, QString());
  const QString lightValue = FieldOf(light.get(), c.Field);
  auto full = twkmime::OpenLooseMessage(c.Mime, QString());
  full->Body();  // GMime parses the whole message first
  const QString fullValue = FieldOf(full.get(), c.Field);
  EXPECT_EQ(S(fullValue), c.Expected) << c.Name;
  EXPECT_EQ(S(lightValue), c.Expected) << c.Name << (twkmime::ReadLight(c.Mime.constData(), c.Mime.size())
                                                         ? " (light reader)"
                                                         : " (left to the full parse)");
}

INSTANTIATE_TEST_SUITE_P(Cases, MimeFidelity, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char ch : std::string(info.param.Name)) name += std::isalnum(uchar(ch)) ? ch : '_';
  return name;
});

// An attached mail saved as a file is the attached message's bytes, CR LF and all.
TEST(MimeFidelityBytes, AttachedMailKeepsItsBytes) {
  const QByteArray inner = Crlf(
      "From: x@example.org\nSubject: inner\n =?utf-8?Q?folded?=\nMIME-Version: 1.0\n"
      "Content-Type: multipart/alternative; boundary=\"BBB\"\n\npre\n--BBB\nContent-Type: text/plain\n\n"
      "line1\nline2 \n\n--BBB\nContent-Type: text/html\n\n<p>x</p>\n--BBB--\n");
  const QByteArray outer = Crlf(
                               "From: a@example.org\nSubject: outer\nMIME-Version: 1.0\n"
                               "Content-Type: multipart/mixed; boundary=\"AAA\"\n\n--AAA\nContent-Type: text/plain\n\n"
                               "body\n--AAA\nContent-Type: message/rfc822\n\n") +
                           inner + Crlf("\n--AAA--\n");
  for (const bool parsed : {false, true}) {
    auto mail = twkmime::OpenLooseMessage(outer, QString());
    if (parsed) mail->Body();
    auto att = mail->Attachments()->Item(1);
    TScratchDir dir;
    const QString path = dir.Path() + QStringLiteral("/inner.eml");
    att->SaveAsFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(S(Shown(f.readAll())), S(Shown(inner))) << "parsed first: " << parsed;
    EXPECT_EQ(S(Shown(att->EmbeddedMsg()->MimeContent())), S(Shown(inner)));
  }
}

}  // namespace
