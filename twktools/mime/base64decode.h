// Base64 decoding that gives GMime's answers (bytes outside the alphabet
// skipped; the first "=" ends the data, completing an open quantum of two or
// three characters) at several times its speed: 32 characters at a time
// with AVX2 (else four) while all are in the alphabet, one at a time around
// line ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace twkmime {

class TBase64Decoder {
public:
  // Decodes size bytes of one step into out, which has room for
  // size / 4 * 3 + 4 bytes; returns the number of bytes written.
  size_t Step(const char* in, size_t size, char* out);

private:
  int FCount = 0;  // characters of the open quantum
  std::uint32_t FSaved = 0;
  bool FEnded = false;  // an "=" was seen: the rest is ignored
};

}  // namespace twkmime
