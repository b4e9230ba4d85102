// The journal of moves into another store, as read back by the next logon,
// and the print that finds a moved message again on a server that hands
// back LF lines as CR LF.
#include "support/TestSupport.h"
#include "twktools/session/MessagePrint.h"
#include "twktools/session/MoveJournal.h"
#include "twktools/session/Session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using twksession::ReadMoveJournal;
using twksession::TMessagePrint;

// Forty hex characters, the length the reader takes for a digest; the case with the four-character
// "abcd" in that place is read as damage.
const QByteArray kDigest = QByteArray(40, 'a');
// Entry IDs written as hex; the case that puts "../x" where the source ID goes shows the reader
// rejects anything of another form there.
const QByteArray kSource = "54574D31AABB";
const QByteArray kFolder = "54574631CCDD";

// A record as the writer makes it: its check, then its fields.
QByteArray Line(const QByteArray& rest) {
  // The check is the first 8 hex characters of the SHA-1 of the fields, without the newline. A
  // record edited after its check was made, as in the "EE" to "EF" case, no longer matches and is
  // read as damage.
  return QCryptographicHash::hash(rest, QCryptographicHash::Sha1).toHex().left(8) + ' ' + rest + '\n';
}
// A begin record: entry number, source entry ID, destination folder ID, size 120, bare-LF count 3,
// digest and the base64 Message-ID; "-" leaves the Message-ID out, as entry 3 of the whole journal
// shows.
QByteArray Begin(int n, const QByteArray& id = "PGFAYj4=") {
  return Line("B " + QByteArray::number(n) + ' ' + kSource + ' ' + kFolder + " 120 3 " + kDigest + ' ' + id);
}

TEST(MoveJournal, RecordsReadBackAndDamageIsNamed) {
  const QByteArray head = "TWKJ1\n";
  struct TCase {
    const char* Name;
    QByteArray Text;
    QString Damage;
    int Entries;
    int Open;  // entries neither done nor damaged
  } cases[] = {
      {"a whole journal", head + Begin(1) + Line("P 1 54574D31EE") + Line("D 1") + Begin(2) + Line("P 2 54574D31FF") + Begin(3, "-"),
       "", 3, 2},
      {"a torn last record was never in force", head + Begin(1) + Line("D 1").chopped(1), "", 1, 1},
      {"a file cut off before its first line", "", "", 0, 0},
      {"another program's file", "something else\n" + Begin(1), "it is not a move journal of this program", 0, 0},
      {"a changed byte", head + Begin(1) + Line("P 1 54574D31EE").replace("EE", "EF"), "line 3 is damaged", 0, 0},
      {"an answer for no entry", head + Begin(1) + Line("P 7 54574D31EE"), "line 3 is damaged", 0, 0},
      {"numbers going back", head + Begin(2) + Begin(1), "line 3 is damaged", 0, 0},
      {"done twice", head + Begin(1) + Line("D 1") + Line("D 1"), "line 4 is damaged", 0, 0},
      {"a digest of the wrong size", head + Line("B 1 " + kSource + ' ' + kFolder + " 120 3 abcd -"), "line 2 is damaged", 0, 0},
      {"an entry ID that is not one", head + Line("B 1 ../x " + kFolder + " 120 3 " + kDigest + " -"), "line 2 is damaged", 0, 0},
      {"a Message-ID that is not base64", head + Begin(1, "%%"), "line 2 is damaged", 0, 0},
  };
  // Damage is all or nothing: each damaged case expects zero entries, not the entries before the
  // bad line. A last line without its newline is dropped without damage, and empty text gives
  // neither damage nor entries.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto contents = ReadMoveJournal(c.Text);
    EXPECT_EQ(contents.Damage, c.Damage);
    EXPECT_EQ(int(contents.Entries.size()), c.Entries);
    int open = 0;
    for (const auto& e : contents.Entries) open += !e.Done;
    EXPECT_EQ(open, c.Open);
  }
  // Index 1 is entry 2, placed by its P record but never done. Index 2 is entry 3, begun with "-",
  // so it has no placement and an empty Message-ID.
  const auto whole = ReadMoveJournal(cases[0].Text);
  EXPECT_EQ(whole.Entries[1].Placed, "54574D31FF");
  EXPECT_EQ(whole.Entries[1].Print.MessageId, "<a@b>");
  EXPECT_EQ(whole.Entries[1].Print.Size, 120);
  EXPECT_TRUE(whole.Entries[2].Placed.isEmpty());
  EXPECT_TRUE(whole.Entries[2].Print.MessageId.isEmpty());
}

TEST(MoveJournal, PrintFindsTheMessageWhateverItsLineEnds) {
  // The Message-ID is folded onto a continuation line and must still be read. The text has 6 LFs,
  // so its CR LF form is lf.size() + 6 bytes.
  const QByteArray lf = "From: Ann <ann@example.org>\nMessage-ID:\n <folded@example.org>\nSubject: x\n\nBody\n";
  QByteArray crlf = lf;
  crlf.replace("\n", "\r\n");
  const TMessagePrint print = TMessagePrint::Of(lf);
  EXPECT_EQ(print.MessageId, "<folded@example.org>");
  EXPECT_EQ(print.Size, crlf.size());  // what a server's RFC822.SIZE says
  EXPECT_EQ(print.BareLf, 6);
  EXPECT_TRUE(print.Matches(crlf));
  EXPECT_TRUE(print.Matches(lf));
  // The digest does not depend on line ends, so the LF original and a CR LF copy give the same
  // print.
  EXPECT_EQ(TMessagePrint::Of(crlf).Digest, print.Digest);
  QByteArray other = crlf;
  other.replace("Body", "Bodz");
  EXPECT_FALSE(print.Matches(other));
  // A single extra CR LF changes the size, so the copy no longer matches.
  EXPECT_FALSE(print.Matches(crlf + "\r\n"));
  // The LF size fits, one byte less does not.
  EXPECT_TRUE(print.SizeFits(lf.size()));
  EXPECT_FALSE(print.SizeFits(lf.size() - 1));
  // The Message-ID is looked for in the header only.
  EXPECT_TRUE(TMessagePrint::Of("Subject: x\r\n\r\nMessage-ID: <body@example.org>\r\n").MessageId.isEmpty());
}

// The next logon finishes what an interrupted move left open, between two
// maildir stores on disk: the original goes only where the destination
// holds the very same bytes.
class MoveJournalLogon : public ::testing::Test {
protected:
  TIsolatedUser User;
  TScratchDir Scratch;

  const QByteArray Mime = "From: Ann Alder <ann@example.org>\nTo: bob@example.org\nSubject: Moved\n"
                          "Message-ID: <moved-1@example.org>\nDate: Tue, 14 Nov 2023 22:13:20 +0100\n\nHello.\n";
  QString Original, Copy;  // the files
  QString SourceID, FolderID, CopyID;

  void SetUp() override {
    // Two maildir stores, "a" and "b", and in "b" a Maildir++ folder ".Archive" that the session
    // shows as "Archive".
    for (const char* d : {"a/cur", "a/new", "a/tmp", "b/cur", "b/new", "b/tmp", "b/.Archive/cur", "b/.Archive/new",
                          "b/.Archive/tmp"})
      QDir().mkpath(Scratch.File(d));
    // The profile names both stores, and TWK_PROFILE points each session of this test at it.
    Scratch.Write("profile.conf", QString("[store]\nname = Here\npath = %1\n\n[store]\nname = There\npath = %2\n")
                                      .arg(Scratch.File("a"), Scratch.File("b"))
                                      .toUtf8());
    qputenv("TWK_PROFILE", Scratch.File("profile.conf").toUtf8());
    Original = Scratch.File("a/cur/1700000000.1.host:2,S");
    WriteTestFile(Original, Mime);
    // The copy holds the same message with CR LF line ends, as a server hands it back, so finding
    // it rests on the print ignoring line ends.
    QByteArray crlf = Mime;
    Copy = Scratch.File("b/.Archive/cur/1700000000.9.host:2,S");
    WriteTestFile(Copy, crlf.replace("\n", "\r\n"));
    // The IDs as a session gives them, before any journal is there.
    auto session = TwkPtr<IRDOSession>::Adopt(new twksession::TSession);
    session->Logon();
    SourceID = session->GetDefaultFolder(olFolderInbox)->Items()->Item(1)->EntryID();
    const TwkPtr<IRDOFolder> archive = session->Stores()->Item(2)->RootFolder()->Folders()->ItemByName("Archive");
    FolderID = archive->EntryID();
    CopyID = archive->Items()->Item(1)->EntryID();
  }

  // Below the isolated home, so each test starts with no journal from another run.
  QString JournalPath() const { return User.Home() + "/state/tarnwick/moves/1-1.journal"; }
  void WriteJournal(const QByteArray& text) const { WriteTestFile(JournalPath(), text); }
  // One begin record numbered 1, built from the print of mime. When placed is true, a P record
  // names CopyID. Passing a mime other than Mime gives a print that the CR LF copy does not match,
  // even though the Message-ID is the same.
  QByteArray Entry(const QByteArray& mime, bool placed, QString folder = {}) const {
    if (folder.isEmpty()) folder = FolderID;
    const TMessagePrint p = TMessagePrint::Of(mime);
    QByteArray text = "TWKJ1\n" + Line("B 1 " + SourceID.toLatin1() + ' ' + folder.toLatin1() + ' ' +
                                       QByteArray::number(p.Size) + ' ' + QByteArray::number(p.BareLf) + ' ' +
                                       p.Digest.toHex() + ' ' + p.MessageId.toBase64());
    if (placed) text += Line("P 1 " + CopyID.toLatin1());
    return text;
  }
  // Logs on (which finishes open moves); the warnings it gave.
  QStringList Logon() const {
    // A static pointer, because the handler must be a lambda without captures to convert to
    // QtMessageHandler. Each call points it at its own list.
    static QStringList* warnings = nullptr;
    QStringList caught;
    warnings = &caught;
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings->append(text); });
    auto session = TwkPtr<IRDOSession>::Adopt(new twksession::TSession);
    session->Logon();
    // The old handler is put back before caught goes out of scope, so no later message reaches a
    // dead list.
    qInstallMessageHandler(old);
    return caught;
  }
};

TEST_F(MoveJournalLogon, TheOriginalGoesOnlyWhereTheCopyIsSafe) {
  // Only one byte of the body differs, so the Message-ID is the same but the digest is not.
  QByteArray other = Mime;
  other.replace("Hello.", "Hello!");
  struct TCase {
    const char* Name;
    QByteArray Journal;
    bool CopyThere;
    bool OriginalStays;
    bool JournalStays;
    QString Warning;
  } cases[] = {
      {"the destination answered", Entry(Mime, true), true, false, false, ""},
      {"cut off before the answer, the copy arrived", Entry(Mime, false), true, false, false, ""},
      {"cut off before the copy arrived", Entry(Mime, false), false, true, false, ""},
      {"another message there under that Message-ID", Entry(other, false), true, true, false, ""},
      {"a damaged journal", Entry(Mime, true).replace("P 1", "P 2"), true, true, true, "is ignored: line 3 is damaged"},
      {"another program's file", "#!/bin/sh\n", true, true, true, "is ignored: it is not a move journal of this program"},
      {"a destination the profile has no more", Entry(Mime, false, FolderID.left(FolderID.size() - 2)), true, true,
       true, "names a destination folder that no store of the profile has"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case writes the original and the copy again, because an earlier case may have removed
    // the original.
    WriteTestFile(Original, Mime);
    if (c.CopyThere) WriteTestFile(Copy, QByteArray(Mime).replace("\n", "\r\n"));
    else QFile::remove(Copy);
    WriteJournal(c.Journal);
    const QStringList warnings = Logon();
    EXPECT_EQ(QFile::exists(Original), c.OriginalStays);
    EXPECT_EQ(QFile::exists(Copy), c.CopyThere);
    EXPECT_EQ(QFile::exists(JournalPath()), c.JournalStays);
    // The message of a warning must name the journal file and its reason, and there must be just
    // one warning.
    if (c.Warning.isEmpty()) EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    else EXPECT_TRUE(warnings.size() == 1 && warnings[0].contains(JournalPath()) && warnings[0].contains(c.Warning))
        << warnings.join("\n").toStdString();
    // The next case starts with no journal, even where this one kept it.
    QFile::remove(JournalPath());
  }
}

TEST_F(MoveJournalLogon, AJournalARunningProgramHoldsIsLeftToIt) {
  WriteJournal(Entry(Mime, true));
  // A read-only descriptor is enough for flock. The lock, not any write, is what marks the journal
  // as held by a running program.
  const int fd = ::open(QFile::encodeName(JournalPath()).constData(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // While the lock is held, logon neither finishes the move nor warns.
  EXPECT_TRUE(Logon().isEmpty());
  EXPECT_TRUE(QFile::exists(Original));
  EXPECT_TRUE(QFile::exists(JournalPath()));
  ::close(fd);
  // With the lock released by close, this logon finishes the move. The copy is already there, so
  // the original and the journal go.
  Logon();
  EXPECT_FALSE(QFile::exists(Original));
  EXPECT_FALSE(QFile::exists(JournalPath()));
  EXPECT_TRUE(QFile::exists(Copy));
}

}  // namespace
