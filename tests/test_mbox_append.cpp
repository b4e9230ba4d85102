// Appending mboxrd records: the quoting the mbox store's reader undoes, and
// what an append finds beside the file after an interrupted one (the
// journal a kill left at each of its steps, one another program's change
// made unsafe to cut), and a write that fails half way.
#include "twktools/formats/Mbox.h"
#include "twktools/mbox/scan.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(MboxAppend, QuotingIsUndoneByTheStoresReaderExactly) {
  const struct {
    QByteArray Message, Quoted;
  } cases[] = {
      {"From here on\n", ">From here on\n"},
      {"a\n>From a reply\n", "a\n>>From a reply\n"},
      {">>>From deep\r\n", ">>>>From deep\r\n"},
      {"body\nFrom the end without a line end", "body\n>From the end without a line end"},
      // Not a From_ line: no space, not at the start of the line, another word.
      {"From\nFromage\n From x\n> From x\n", "From\nFromage\n From x\n> From x\n"},
      {"From \n", ">From \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message.toStdString());
    EXPECT_EQ(twkformats::QuoteMboxrd(c.Message), c.Quoted);
    EXPECT_EQ(twkmbox::UnquoteMboxrd(twkformats::QuoteMboxrd(c.Message)), c.Message);
  }
}

const QByteArray kFirst = "From a@example.org Mon Jan  1 09:00:00 2024\nSubject: first\n\nbody one\n\n";
const QByteArray kCut = "From b@example.org Mon Jan  1 10:00:00 2024\nSubject: cut\n\nbody two, long enough to cut\n\n";
const QByteArray kNext = "From c@example.org Mon Jan  1 11:00:00 2024\nSubject: next\n\nbody three\n\n";

QByteArray Journal(qint64 start, const QByteArray& bytes) {
  return "TWK mbox append\n" + QByteArray::number(start) + ' ' + QByteArray::number(start + bytes.size()) + ' ' +
         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
}

TEST(MboxAppend, AnInterruptedAppendIsCutBackAndNothingBeforeItIsTouched) {
  const struct {
    const char* Name;
    QByteArray File, JournalText;
    QByteArray Expected;  // the file after the next append; empty: it refuses and changes nothing
  } cases[] = {
      {"killed before the journal was whole", kFirst, "TWK mbox app", kFirst + kNext},
      {"killed before the record was begun", kFirst, Journal(kFirst.size(), kCut), kFirst + kNext},
      {"killed inside the record", kFirst + kCut.left(30), Journal(kFirst.size(), kCut), kFirst + kNext},
      {"killed after the record, before the journal went", kFirst + kCut, Journal(kFirst.size(), kCut),
       kFirst + kCut + kNext},
      // The user removed messages since: nothing of the journal's record is there.
      {"the file is shorter than where the append began", kFirst, Journal(kFirst.size() + 500, kCut), kFirst + kNext},
      // Another program appended after the cut record: cutting would lose its mail.
      {"another program appended after the cut record", kFirst + kCut.left(30) + "\n\n" + kNext + kNext,
       Journal(kFirst.size(), kCut), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir dir;
    const QString mbox = dir.File("Inbox");
    const QString journal = twkformats::MboxJournalPath(mbox);
    EXPECT_EQ(journal, dir.File(".Inbox.twk-append"));
    dir.Write("Inbox", c.File);
    dir.Write(".Inbox.twk-append", c.JournalText);
    if (c.Expected.isEmpty()) {
      try {
        twkformats::AppendToMbox(mbox, kNext);
        ADD_FAILURE() << "appended to a file changed after an interrupted append";
      } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains("\"" + mbox + "\" was changed after an export to it was interrupted at byte " +
                                          QString::number(kFirst.size())))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("delete \"" + journal + "\"")) << e.Message().toStdString();
      }
      EXPECT_EQ(ReadAll(mbox), c.File);
      EXPECT_EQ(ReadAll(journal), c.JournalText);
      continue;
    }
    twkformats::AppendToMbox(mbox, kNext);
    EXPECT_EQ(ReadAll(mbox), c.Expected);
    EXPECT_FALSE(QFile::exists(journal));
  }
}

// A file size limit makes the write stop half way (EFBIG), as a full disk
// would: the file goes back to its size before, the error names it.
TEST(MboxAppend, AWriteThatFailsHalfWayLeavesTheFileAsItWas) {
  TScratchDir dir;
  const QString mbox = dir.File("Inbox");
  dir.Write("Inbox", kFirst);
  const QByteArray big = "From d@example.org Mon Jan  1 12:00:00 2024\nSubject: big\n\n" + QByteArray(200000, 'x') + "\n\n";
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = rlim_t(kFirst.size() + 100000);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  QString error;
  try {
    twkformats::AppendToMbox(mbox, big);
  } catch (const Exception& e) {
    error = e.Message();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(error.startsWith("Cannot append to \"" + mbox + "\": ")) << error.toStdString();
  EXPECT_EQ(ReadAll(mbox), kFirst);
  EXPECT_FALSE(QFile::exists(twkformats::MboxJournalPath(mbox)));
  // The next append goes where the failed one began.
  twkformats::AppendToMbox(mbox, kNext);
  EXPECT_EQ(ReadAll(mbox), kFirst + kNext);
}

}  // namespace
