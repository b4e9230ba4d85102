#include "twktools/mime/base64decode.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Set(char c) { return _mm256_set1_epi8(c); }

// 0xFF in each byte of c from lo to hi.
__attribute__((target("avx2"))) inline __m256i Within(__m256i c, char lo, char hi) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, Set(char(lo - 1))), _mm256_cmpgt_epi8(Set(char(hi + 1)), c));
}

// 32 alphabet characters at a time into 24 bytes, line ends after whole
// quanta skipped, until something else comes (left to the quanta below);
// returns the bytes written and moves p past what it read.
__attribute__((target("avx2"))) size_t WholeBlocksAvx2(const unsigned char*& p, const unsigned char* end,
                                                        unsigned char* o) {
  const __m256i pairs = _mm256_set1_epi32(0x01400140), quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i packed = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  unsigned char* const begin = o;
  while (end - p >= 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Bytes of 0x80 and above are negative here and fall in no range.
    const __m256i upper = Within(c, 'A', 'Z'), lower = Within(c, 'a', 'z'), digit = Within(c, '0', '9');
    const __m256i plus = _mm256_cmpeq_epi8(c, Set('+')), slash = _mm256_cmpeq_epi8(c, Set('/'));
    const __m256i valid =
        _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
    if (const unsigned bad = ~unsigned(_mm256_movemask_epi8(valid))) {
      // A line end after whole quanta (76-character lines): the quanta
      // before it, the line end skipped, and on. Anything else is left to
      // the caller.
      const int k = __builtin_ctz(bad);
      if (k % 4 != 0 || (p[k] != '\r' && p[k] != '\n')) break;
      for (int q = 0; q < k; q += 4, o += 3) Put(o, Quantum(p + q));
      p += k;
      while (p < end && (*p == '\r' || *p == '\n')) ++p;
      continue;
    }
    // Each class's distance from its character to its value.
    const __m256i shift = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(upper, Set(-65)), _mm256_and_si256(lower, Set(-71))),
        _mm256_or_si256(_mm256_and_si256(digit, Set(4)),
                        _mm256_or_si256(_mm256_and_si256(plus, Set(19)), _mm256_and_si256(slash, Set(16)))));
    const __m256i v = _mm256_add_epi8(c, shift);
    // Four 6-bit values to one 24-bit value per 32 bits, its bytes in order.
    const __m256i bits = _mm256_madd_epi16(_mm256_maddubs_epi16(v, pairs), quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bits, order), packed);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(bytes, 1));
    o += 24;
    p += 32;
  }
  return size_t(o - begin);
}

const bool kAvx2 = __builtin_cpu_supports("avx2");
#endif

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
#if defined(__x86_64__)
      if (kAvx2) o += WholeBlocksAvx2(p, end, o);
#endif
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
