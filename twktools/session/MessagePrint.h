// What identifies the bytes of a message wherever a store keeps them: a
// server may hand back LF lines as CR LF, so size and digest are taken of
// the message with every line ending in CR LF (RFC822.SIZE counts the same).
#pragma once

#include <QByteArray>
#include <cstdint>

namespace twksession {

struct TMessagePrint {
  QByteArray MessageId;      // the header's value, trimmed; empty without one
  std::int64_t Size = 0;     // bytes with CR LF line ends
  std::int64_t BareLf = 0;   // line ends that were a lone LF (Size - BareLf: the smallest size on disk)
  QByteArray Digest;         // SHA-1 with CR LF line ends, 20 bytes

  static TMessagePrint Of(const QByteArray& mime);
  // The same message (line ends aside).
  bool Matches(const QByteArray& mime) const;
  // Whether a stored copy of size bytes can be this message.
  bool SizeFits(std::int64_t size) const { return size >= Size - BareLf && size <= Size; }
};

}  // namespace twksession
