/*
 * Reads one message of an mbox file on demand and answers its properties. Bytes reads the range
 * the index recorded, compares its first bytes with the scan's check value to notice a file
 * changed by another program, and passes them through UnquoteMboxrd, caching the result. Most
 * properties come from a loose MIME message parsed from those bytes; the read flag comes from the
 * index entry, and the arrival time from the newest Received header or else the entry's From-line
 * date. Copying hands the bytes to StoreInto; an mbox target raises its store's read-only error.
 */
#include "twktools/mbox/message.h"

#include "twktools/formats/SaveAs.h"
#include "twktools/mime/datevalue.h"
#include "twktools/mime/message.h"
#include "twktools/mbox/ids.h"
#include "twktools/MessageDestination.h"

#include <QDateTime>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace twkmbox {

TwkPtr<IRDOMail> TMboxMessage::Open(TwkPtr<TMboxFolder> folder, const TMboxEntry& entry) {
  return TwkPtr<IRDOMail>::Adopt(new TMboxMessage(std::move(folder), entry));
}

QString TMboxMessage::EntryID() {
  return MessageEntryID(FFolder->OwnerStore()->StoreKey(), FFolder->Key(), FEntry.FromOffset, FEntry.Check);
}

const QByteArray& TMboxMessage::Bytes() {
  if (FRead) return FBytes;
  const QString path = FFolder->MboxFile();
  auto gone = [&] {
    return EComError(MAPI_E_NOT_FOUND,
                     QStringLiteral("The message is no longer in \"%1\" (the file was changed by another program)").arg(path));
  };
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw gone();
  // A file now shorter than the message's end, or one that cannot seek to its start, means the
  // message is gone.
  if (f.size() < FEntry.End || !f.seek(FEntry.Start)) throw gone();
  const qint64 length = FEntry.End - FEntry.Start;
  // The first bytes tell whether the same message is still there; as the
  // scan hashed them, they run on past a message shorter than that.
  QByteArray stored = f.read(std::max<qint64>(length, kCheckBytes));
  // A short read means the file shrank after its size was checked.
  if (stored.size() < length) throw gone();
  // Near the end of the file fewer than kCheckBytes may be read, and the check then covers only
  // the bytes present.
  if (CheckOf(stored.constData(), std::min<qsizetype>(stored.size(), kCheckBytes)) != FEntry.Check) throw gone();
  // The extra bytes read for the check are cut off before unquoting.
  stored.truncate(length);
  FBytes = UnquoteMboxrd(stored);
  FRead = true;
  return FBytes;
}

IRDOMail* TMboxMessage::Inner() {
  // Parsed once, on first use; Bytes throws before parsing when the message is gone.
  if (!FInner) FInner = twkmime::OpenLooseMessage(Bytes(), QString());
  return FInner.get();
}

// Scans header lines up to the first empty line, stripping a trailing CR and joining folded lines
// with one space; each complete "Received:" header (any case) is dated after its colon, and the
// latest date wins, so headers dated t1 < t2 give t2. None when no header parses.
std::optional<std::int64_t> NewestReceived(const QByteArray& message) {
  std::optional<std::int64_t> newest;
  QByteArray current;
  auto finish = [&] {
    if (current.size() > 9 && qstrnicmp(current.constData(), "received:", 9) == 0)
      if (const auto t = twkmime::ReceivedDateOf(current.mid(9).constData()); t && (!newest || *t > *newest)) newest = t;
    current.clear();
  };
  qsizetype pos = 0;
  while (pos < message.size()) {
    const qsizetype nl = message.indexOf('\n', pos);
    const qsizetype end = nl < 0 ? message.size() : nl;
    QByteArray line = message.mid(pos, end - pos);
    if (line.endsWith('\r')) line.chop(1);
    pos = end + 1;
    if (line.isEmpty()) break;
    // A folded line with no header before it starts a header of its own instead.
    if ((line[0] == ' ' || line[0] == '\t') && !current.isEmpty()) {
      current += ' ' + line.trimmed();
    } else {
      finish();
      current = line;
    }
  }
  finish();
  return newest;
}

std::int64_t TMboxMessage::ArrivalSeconds() {
  if (!FArrival) {
    const auto received = NewestReceived(Bytes());
    // Falls back to the From-line date when no Received header parses; either way the value is
    // cached.
    FArrival = received ? *received : FEntry.FromDate;
  }
  return *FArrival;
}

TDateTimeValue TMboxMessage::ReceivedTime() {
  const std::int64_t t = ArrivalSeconds();
  // A time of 0 or less gives the zero date value.
  return t > 0 ? twkmime::DateValueFromUnix(t) : 0;
}

QVariant TMboxMessage::Fields(std::uint32_t propTag) {
  if (propTag == PR_MESSAGE_FLAGS) {
    const int flags = Inner()->Fields(propTag).toInt();
    // The index's read state overrides bit 1 of the parsed flags: parsed 0x2 with Read gives 0x3,
    // and 0x3 without it gives 0x2.
    return FEntry.Read ? (flags | 1) : (flags & ~1);
  }
  return Inner()->Fields(propTag);
}

void TMboxMessage::SaveAs(const QString& path, int format) { twkformats::SaveMessageAs(this, path, format); }

TwkPtr<IRDOMail> TMboxMessage::CopyTo(IRDOFolder* folder) {
  // An mbox target fails before any bytes are read.
  if (auto* other = dynamic_cast<TMboxFolder*>(folder)) other->OwnerStore()->RaiseReadOnly();
  std::int64_t arrival = ArrivalSeconds();
  // With no known arrival time the copy takes the current time.
  if (arrival <= 0) arrival = QDateTime::currentSecsSinceEpoch();
  return twktools::StoreInto(folder, Bytes(), UnRead(), arrival);
}

HRESULT TMboxMessage::QueryInterface(const IID& iid, void** object) {
  if (object && iid == IID_IRDOEncryptedMessage) {
    *object = nullptr;
    if (!MessageClass().startsWith(QLatin1String("IPM.Note.SMIME"))) return E_NOINTERFACE;
    return Inner()->QueryInterface(iid, object);
  }
  return twktools::TComObject<IRDOMail>::QueryInterface(iid, object);
}

}  // namespace twkmbox
