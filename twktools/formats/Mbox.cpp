/*
 * Builds mboxrd records from messages and appends them to an mbox file so that an append cut short
 * by a crash can be undone on the next run. MboxRecord joins the envelope line from MboxFromLine
 * with the message quoted by QuoteMboxrd. AppendToMbox opens and locks the file and has
 * RecoverInterrupted settle whatever a leftover journal names. It then writes a new journal
 * holding the start offset, end offset and SHA-256 of the bytes it will add, writes and syncs
 * those bytes, and deletes the journal. The journal is whole and synced before the mbox is
 * touched, so ReadJournal can safely treat a malformed journal as one that was cut off before
 * anything happened.
 */
#include "twktools/formats/Mbox.h"

#include "twktools/formats/DateValue.h"
#include "twktools/formats/FileWrite.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace twkformats {

namespace {

// First bytes of every journal; after it come "START END HASH" and a newline, for example "1200
// 1850" followed by 64 hex digits.
constexpr char kMagic[] = "TWK mbox append\n";

// The address goes into the space-separated From_ line, so it is accepted only when it is
// non-empty printable ASCII with no blanks; anything else becomes MAILER-DAEMON in MboxFromLine.
bool PlainAddress(const QString& address) {
  if (address.isEmpty()) return false;
  for (const QChar c : address)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) return false;
  return true;
}

// Closes the descriptor when the scope ends, also when a Raise call throws; -1 means there is
// nothing to close.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Writes every byte or raises: pwrite may write fewer bytes than asked, so the loop carries on
// from done in pieces of at most 1 MiB. EINTR is retried, and a write of zero bytes is reported as
// ENOSPC.
void WriteAt(int fd, const QByteArray& bytes, qint64 offset, const QString& path) {
  for (qint64 done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(std::min<qint64>(bytes.size() - done, 1 << 20)),
                               off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseFileWriteError(QStringLiteral("append to"), path, n < 0 ? errno : ENOSPC);
    done += n;
  }
}

// Up to size bytes at offset (fewer at the end of the file).
QByteArray ReadAt(int fd, qint64 offset, qint64 size, const QString& path) {
  // Sized for the whole request, then cut to what was read, so reading past the end of the file
  // gives a shorter or empty array instead of an error.
  QByteArray out(size, Qt::Uninitialized);
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size_t(std::min<qint64>(size - done, 1 << 20)), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileWriteError(QStringLiteral("read"), path, errno);
    // End of file: stop with what has been read.
    if (n == 0) break;
    done += n;
  }
  out.truncate(done);
  return out;
}

qint64 SizeOf(int fd, const QString& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseFileWriteError(QStringLiteral("read"), path, errno);
  return st.st_size;
}

// Only EINTR retries; any other fsync failure raises, with what as the verb in the message.
void SyncOrRaise(int fd, const QString& what, const QString& path) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) RaiseFileWriteError(what, path, errno);
}

// Syncing the directory makes a newly created name durable, not only the file's contents.
void SyncDirectory(const QString& dir) {
  TFd d{::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.Fd < 0) RaiseFileWriteError(QStringLiteral("open the directory"), dir, errno);
  SyncOrRaise(d.Fd, QStringLiteral("write the directory"), dir);
}

// Hex text, so the hash can be written into the journal and compared with it as it stands.
QByteArray HashOf(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// An append in progress: where it starts and ends, and the hash of what it writes.
struct TJournal {
  qint64 Start = 0, End = 0;
  QByteArray Hash;
};

// None for a journal cut short while it was written: the file was not
// touched before the journal was whole and synced.
std::optional<TJournal> ReadJournal(const QByteArray& bytes) {
  // WriteJournal ends the text with a newline, so a journal without one was cut off while it was
  // being written.
  if (!bytes.startsWith(kMagic) || !bytes.endsWith('\n')) return std::nullopt;
  const QList<QByteArray> f = bytes.mid(qsizetype(sizeof kMagic) - 1).trimmed().split(' ');
  if (f.size() != 3) return std::nullopt;
  bool ok1 = false, ok2 = false;
  TJournal j{f[0].toLongLong(&ok1), f[1].toLongLong(&ok2), f[2]};
  // Negative offsets or an End before Start count as a malformed journal, handled like a cut one.
  if (!ok1 || !ok2 || j.Start < 0 || j.End < j.Start) return std::nullopt;
  return j;
}

// Cuts off what an interrupted append left, or raises when the file changed
// past it in a way that cutting could lose someone else's mail.
void RecoverInterrupted(int fd, const QString& path, const QString& journalPath) {
  const QByteArray native = QFile::encodeName(journalPath);
  TFd j{::open(native.constData(), O_RDONLY | O_CLOEXEC)};
  if (j.Fd < 0) {
    // No journal: the last append finished or none was ever made.
    if (errno == ENOENT) return;
    RaiseFileWriteError(QStringLiteral("read"), journalPath, errno);
  }
  // A journal is magic, two numbers and 64 hex digits, far under 4096 bytes, so one read gets all
  // of it.
  const std::optional<TJournal> journal = ReadJournal(ReadAt(j.Fd, 0, 4096, journalPath));
  if (journal) {
    const qint64 size = SizeOf(fd, path);
    // whole means the bytes from Start to End are still present and hash to the recorded value, so
    // the append finished and only the journal's removal was lost.
    const bool whole =
        size >= journal->End && HashOf(ReadAt(fd, journal->Start, journal->End - journal->Start, path)) == journal->Hash;
    // The record is incomplete but the file runs past End, so something was appended after the
    // interrupted write; truncating to Start would delete it.
    if (!whole && size > journal->End)
      throw EComError(MAPI_E_CORRUPT_DATA,
                      QStringLiteral("The mbox file \"%1\" was changed after an export to it was interrupted at byte "
                                     "%2; check the message there, then delete \"%3\" to export to it again")
                          .arg(path)
                          .arg(journal->Start)
                          .arg(journalPath));
    // Example: Start 1200, End 1850 and size 1500 truncate to 1200. A size at or below Start
    // leaves nothing to cut.
    if (!whole && size > journal->Start) {
      if (::ftruncate(fd, off_t(journal->Start)) != 0) RaiseFileWriteError(QStringLiteral("truncate"), path, errno);
      SyncOrRaise(fd, QStringLiteral("truncate"), path);
    }
  }
  // The journal is removed once the file is settled: whole, cut back, or after a malformed
  // journal. ENOENT means it is already gone.
  if (::unlink(native.constData()) != 0 && errno != ENOENT)
    RaiseFileWriteError(QStringLiteral("delete"), journalPath, errno);
}

// O_TRUNC replaces any older journal. The content and then the directory entry are synced before
// AppendToMbox touches the mbox, so at any moment the journal is absent, cut off (ignored) or
// whole.
void WriteJournal(const QString& journalPath, const TJournal& journal) {
  const QByteArray text = kMagic + QByteArray::number(journal.Start) + ' ' + QByteArray::number(journal.End) + ' ' +
                          journal.Hash + '\n';
  TFd j{::open(QFile::encodeName(journalPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (j.Fd < 0) RaiseFileWriteError(QStringLiteral("create"), journalPath, errno);
  WriteAt(j.Fd, text, 0, journalPath);
  SyncOrRaise(j.Fd, QStringLiteral("write"), journalPath);
  SyncDirectory(QFileInfo(journalPath).path());
}

}  // namespace

QByteArray MboxFromLine(IRDOMail* mail) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  QString address;
  if (TwkPtr<IRDOAddressEntry> sender = mail->Sender()) address = sender->Address();
  TDateTimeValue value = mail->ReceivedTime();
  // A received time of zero counts as unset, so the sent time is used.
  if (value == 0) value = mail->SentOn();
  QDateTime when = DateTimeFromValue(value).toUTC();
  // A time that converts to nothing valid gives an invalid QDateTime, and the current UTC time is
  // used instead.
  if (!when.isValid()) when = QDateTime::currentDateTimeUtc();
  const QDate d = when.date();
  const QTime t = when.time();
  char date[64];
  // dayOfWeek runs from 1 (Monday) to 7 and month from 1 to 12, hence the -1 indexes; %2d pads a
  // one-digit day with a space.
  std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %d", kDays[d.dayOfWeek() - 1], kMonths[d.month() - 1],
                d.day(), t.hour(), t.minute(), t.second(), d.year());
  return "From " + (PlainAddress(address) ? address.toLatin1() : QByteArray("MAILER-DAEMON")) + ' ' + date + '\n';
}

QByteArray QuoteMboxrd(const QByteArray& bytes) {
  QByteArray out;
  // Room for roughly one added '>' per 64 bytes, to spare reallocations.
  out.reserve(bytes.size() + bytes.size() / 64);
  qsizetype pos = 0;
  while (pos < bytes.size()) {
    const qsizetype nl = bytes.indexOf('\n', pos);
    // Each line includes its '\n'; a last line without one runs to the end of the bytes.
    const qsizetype end = nl < 0 ? bytes.size() : nl + 1;
    qsizetype q = pos;
    while (q < end && bytes[q] == '>') ++q;
    // After any run of '>', a line starting "From " gets one more '>': "From x" becomes ">From x",
    // ">>From x" becomes ">>>From x", and ">>Fromage" stays as it is.
    if (end - q >= 5 && std::memcmp(bytes.constData() + q, "From ", 5) == 0) out.append('>');
    out.append(bytes.constData() + pos, end - pos);
    pos = end;
  }
  return out;
}

QByteArray MboxRecord(IRDOMail* mail) {
  QByteArray message = mail->MimeContent();
  // A message file that begins with its own envelope line (as delivery
  // agents and mbox tools write it): that line quoted would be the record's
  // first header line, and every mbox reader would find no header at all.
  if (message.startsWith("From ")) {
    const qsizetype nl = message.indexOf('\n');
    message.remove(0, nl < 0 ? message.size() : nl + 1);
  }
  // The quoting applies only to the message; the From_ line added in front is not quoted.
  QByteArray record = MboxFromLine(mail) + QuoteMboxrd(message);
  if (!record.endsWith('\n')) record.append('\n');
  // The record ends with an empty line, which separates it from the next From_ line.
  record.append('\n');
  return record;
}

QString MboxJournalPath(const QString& path) {
  const QFileInfo info(path);
  // For example, /mail/inbox gives /mail/.inbox.twk-append, a hidden file in the same directory as
  // the mbox.
  return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".twk-append");
}

void AppendToMbox(const QString& path, const QByteArray& record) {
  // The lock, every read and every write go through this one descriptor.
  TFd f{::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)};
  if (f.Fd < 0) RaiseFileWriteError(QStringLiteral("open"), path, errno);
  // Other programs (mutt, another run) append under the same kind of lock.
  struct flock lock {};
  // l_start and l_len left at zero lock the whole file; F_OFD_SETLKW waits while another holder
  // has it.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(f.Fd, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) RaiseFileWriteError(QStringLiteral("lock"), path, errno);

  const QString journalPath = MboxJournalPath(path);
  // Runs under the lock and before the size is read, so start is measured after any partial record
  // has been cut.
  RecoverInterrupted(f.Fd, path, journalPath);
  const qint64 start = SizeOf(f.Fd, path);
  QByteArray bytes;
  // A file that is not empty must begin with "From " or it is refused untouched; an empty or new
  // file gets the record at offset 0 with no separator.
  if (start > 0) {
    if (!ReadAt(f.Fd, 0, 5, path).startsWith("From "))
      throw EComError(MAPI_E_CORRUPT_DATA,
                      QStringLiteral("\"%1\" is not an mbox file: its first line is not a \"From \" line; choose "
                                     "another directory or mask, nothing was appended to it")
                          .arg(path));
    // The last two bytes, or just one for a one-byte file, choose the separator: no final newline
    // gives "\n\n", a single newline gives "\n", and an existing empty line gives nothing.
    const QByteArray tail = ReadAt(f.Fd, start - std::min<qint64>(start, 2), 2, path);
    if (!tail.endsWith('\n'))
      bytes = "\n\n";
    else if (tail != "\n\n")
      bytes = "\n";
  }
  bytes += record;
  // The journal covers the separator too, so a cut removes it together with the record.
  WriteJournal(journalPath, TJournal{start, start + bytes.size(), HashOf(bytes)});
  try {
    WriteAt(f.Fd, bytes, start, path);
    SyncOrRaise(f.Fd, QStringLiteral("append to"), path);
    // For a file this call created, its name in the directory is synced as well.
    if (start == 0) SyncDirectory(QFileInfo(path).path());
  } catch (...) {
    // Back to the size before; the journal stays when even that fails, so
    // the next append cuts the rest.
    if (::ftruncate(f.Fd, off_t(start)) == 0 && ::fsync(f.Fd) == 0) ::unlink(QFile::encodeName(journalPath).constData());
    throw;
  }
  // A journal left behind names a whole record, which the next append keeps.
  ::unlink(QFile::encodeName(journalPath).constData());
}

}  // namespace twkformats
