// Messages prepared ahead on a worker answer exactly what the same message
// read on the spot answers: fields, the stored bytes and every converted
// format, for mail of real shapes; a file changed or gone after it was read
// ahead is read again, never answered from the old bytes.
#include "fuzz/MailWalkFields.h"
#include "tests/support/TestSupport.h"
#include "tests/test_maildir_folder.h"
#include "twktools/maildir/Backend.h"
#include "twktools/maildir/readahead.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using twkmaildir::OpenStoredMessage;
using twkmaildir::TReadAhead;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A message of more than the first read (128 KiB) with a base64 attachment.
QByteArray BigMessage() {
  QByteArray b64;
  for (int i = 0; i < 4000; ++i) b64 += QByteArray(76, char('A' + i % 26)) + "\n";
  return "From: Big Sender <big@example.org>\nTo: someone@example.org\nSubject: Scan results\n"
         "Date: Tue, 3 Mar 2020 10:00:00 +0100\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\nsee attached\n"
         "--b1\nContent-Type: application/pdf; name=\"scan.pdf\"\nContent-Transfer-Encoding: base64\n"
         "Content-Disposition: attachment; filename=\"scan.pdf\"\n\n" +
         b64 + "--b1--\n";
}

// 8-bit bytes in a header: the light reader leaves the message to GMime.
QByteArray RawHeaderMessage() {
  return "From: J\xc3\xbcrgen <j@example.de>\nTo: a@example.org\nSubject: Gr\xc3\xbc\xc3\x9f" "e aus M\xc3\xbcnchen\n"
         "Date: Wed, 4 Mar 2020 08:15:00 +0100\n\nHallo\n";
}

class ReadAhead : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Folder = TTestMailFolder::Create(Dir.path() + QStringLiteral("/box"));
    int n = 0;
    auto add = [&](const QByteArray& bytes) {
      const QString path = Dir.path() + QStringLiteral("/box/cur/%1.M%2P1.host:2,S").arg(1600000000 + n).arg(n);
      WriteTestFile(path, bytes);
      Files << path;
      ++n;
    };
    for (const QString& name : QDir(SourcePath(QStringLiteral("tests/fixtures/mime"))).entryList({"*.eml"}))
      add(ReadFile(SourcePath(QStringLiteral("tests/fixtures/mime/") + name)));
    add(BigMessage());
    add(RawHeaderMessage());
  }

  static QByteArray ReadFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(path);
    return f.readAll();
  }

  QByteArray Saved(IRDOMail* mail, int format) {
    const QString out = Dir.path() + QStringLiteral("/saved");
    QFile::remove(out);
    mail->SaveAs(out, format);
    return ReadFile(out);
  }

  QTemporaryDir Dir;
  TwkPtr<TTestMailFolder> Folder;
  QStringList Files;
};

// The MIME boundary of an .mht is made at random for every save.
QByteArray WithoutBoundaries(QByteArray bytes) {
  static const QRegularExpression boundary(QStringLiteral("=-[A-Za-z0-9+/]{20,}"));
  return QString::fromLatin1(bytes).replace(boundary, QStringLiteral("=-BOUNDARY")).toLatin1();
}

// Each attachment's saved bytes, by its file name.
QList<QByteArray> SavedAttachments(IRDOMail* mail, const QString& dir) {
  QList<QByteArray> saved;
  const TwkPtr<IRDOAttachments> atts = mail->Attachments();
  for (int i = 1; i <= atts->Count(); ++i) {
    const TwkPtr<IRDOAttachment> att = atts->Item(i);
    const QString path = dir + QStringLiteral("/att");
    QFile::remove(path);
    att->SaveAsFile(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    saved << att->FileName().toUtf8() + ": " + QByteArray::number(qlonglong(att->Size())) + "\n" + f.readAll();
  }
  return saved;
}

TEST_F(ReadAhead, PreparedMessagesAnswerAsReadOnTheSpot) {
  struct TCase {
    const char* What;
    TReadAhead::TWork Work;
  };
  const TCase cases[] = {{"light read only", {}},
                         {"parsed", {true, -1, false}},
                         {"attachments decoded", {false, -1, true}},
                         {".msg prepared", {false, olMSG, false}},
                         {"Unicode .msg prepared", {false, olMSGUnicode, false}},
                         {".htm prepared", {false, olHTML, false}},
                         {".mht prepared", {false, olMHTML, false}},
                         {".rtf prepared", {false, olRTF, false}},
                         {".txt prepared", {false, olTXT, true}}};
  for (const TCase& c : cases) {
    TReadAhead ahead(Folder.get(), 1);
    ahead.Want(std::vector<QString>(Files.begin(), Files.end()), c.Work);
    for (const QString& file : Files) {
      SCOPED_TRACE(std::string(c.What) + ": " + S(file));
      const TwkPtr<IRDOMail> prepared = ahead.Take(file);
      ASSERT_TRUE(prepared);
      const TwkPtr<IRDOMail> plain = OpenStoredMessage(Folder.get(), file);
      EXPECT_EQ(S(WalkFields(plain.get())), S(WalkFields(prepared.get())));
      EXPECT_EQ(SavedAttachments(plain.get(), Dir.path()), SavedAttachments(prepared.get(), Dir.path()));
      for (const int format : {c.Work.SaveFormat, int(olRFC822), int(olMSGUnicode), int(olMHTML)}) {
        if (format < 0) continue;
        EXPECT_EQ(WithoutBoundaries(Saved(plain.get(), format)), WithoutBoundaries(Saved(prepared.get(), format)))
            << "format " << format;
      }
    }
  }
}

TEST_F(ReadAhead, ChangedOrVanishedFilesAreReadAgain) {
  const QString replaced = Files[0], removed = Files[1], kept = Files[2];
  TReadAhead ahead(Folder.get(), 1);
  ahead.Want({replaced, removed, kept}, {});
  // The worker reads all three; then another program changes two.
  for (int waited = 0; !(ahead.Prepared(replaced) && ahead.Prepared(removed) && ahead.Prepared(kept)); waited += 10) {
    ASSERT_LT(waited, 30000) << "the worker did not read the files";
    usleep(10 * 1000);
  }
  const QByteArray other = RawHeaderMessage();
  WriteTestFile(replaced + QStringLiteral(".new"), other);
  ASSERT_EQ(::rename(QFile::encodeName(replaced + QStringLiteral(".new")).constData(),
                     QFile::encodeName(replaced).constData()),
            0);
  ASSERT_TRUE(QFile::remove(removed));
  EXPECT_FALSE(ahead.Take(replaced)) << "the replaced file must be read again";
  EXPECT_FALSE(ahead.Take(removed)) << "the removed file must be left to the walk, which reports it";
  EXPECT_TRUE(ahead.Take(kept));
  // A file never queued: nothing, and what was queued is dropped.
  ahead.Want({replaced}, {});
  EXPECT_FALSE(ahead.Take(kept));
  EXPECT_FALSE(ahead.Take(replaced));
  // What the walk then reads is the new file.
  EXPECT_EQ(S(OpenStoredMessage(Folder.get(), replaced)->Subject()), "Grüße aus München");
}

}  // namespace
