#include "twktools/mime/base64decode.h"

#include <array>
#include <cstring>

namespace twkmime {

namespace {

constexpr unsigned char kSkip = 0xFF;
constexpr unsigned char kPad = 0xFE;

// The value of each alphabet character, kPad for "=", kSkip for the rest.
constexpr std::array<unsigned char, 256> kRank = [] {
  std::array<unsigned char, 256> r{};
  r.fill(kSkip);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (unsigned char i = 0; i < 64; ++i) r[static_cast<unsigned char>(alphabet[i])] = i;
  r['='] = kPad;
  return r;
}();

// Each character's value already at its place in a quantum's 24 bits; bit 31
// for a character that is not in the alphabet.
using TQuantumTable = std::array<std::uint32_t, 256>;
constexpr std::array<TQuantumTable, 4> kPlaced = [] {
  std::array<TQuantumTable, 4> t{};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 256; ++c)
      t[size_t(k)][size_t(c)] = kRank[size_t(c)] < 64 ? std::uint32_t(kRank[size_t(c)]) << (18 - 6 * k) : 0x80000000u;
  return t;
}();

std::uint32_t Quantum(const unsigned char* p) {
  return kPlaced[0][p[0]] | kPlaced[1][p[1]] | kPlaced[2][p[2]] | kPlaced[3][p[3]];
}

// The quantum's three bytes, and one more that the next quantum overwrites.
void Put(unsigned char* o, std::uint32_t v) {
  const std::uint32_t bytes = __builtin_bswap32(v << 8);
  std::memcpy(o, &bytes, 4);
}

}  // namespace

size_t TBase64Decoder::Step(const char* in, size_t size, char* out) {
  if (FEnded) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const auto* const end = p + size;
  auto* o = reinterpret_cast<unsigned char*>(out);
  auto* const outBegin = o;
  std::uint32_t saved = FSaved;
  int n = FCount;
  while (p < end) {
    if (n == 0) {
      // Whole quanta of alphabet characters: the bulk of every line.
      while (end - p >= 8) {
        const std::uint32_t v = Quantum(p), w = Quantum(p + 4);
        if ((v | w) & 0x80000000u) break;
        Put(o, v);
        Put(o + 3, w);
        o += 6;
        p += 8;
      }
      while (end - p >= 4) {
        const std::uint32_t v = Quantum(p);
        if (v & 0x80000000u) break;
        Put(o, v);
        o += 3;
        p += 4;
      }
      if (p == end) break;
    }
    const unsigned char c = kRank[*p++];
    if (c == kSkip) continue;
    if (c == kPad) {
      // The end of the data: two or three characters still give one or two bytes.
      if (n >= 2) {
        saved <<= 6 * (4 - n);
        *o++ = static_cast<unsigned char>(saved >> 16);
        if (n == 3) *o++ = static_cast<unsigned char>(saved >> 8);
      }
      FEnded = true;
      n = 0;
      break;
    }
    saved = saved << 6 | c;
    if (++n == 4) {
      o[0] = static_cast<unsigned char>(saved >> 16);
      o[1] = static_cast<unsigned char>(saved >> 8);
      o[2] = static_cast<unsigned char>(saved);
      o += 3;
      n = 0;
    }
  }
  FCount = n;
  FSaved = saved;
  return size_t(o - outBegin);
}

}  // namespace twkmime
