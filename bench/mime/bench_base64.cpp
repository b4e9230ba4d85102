// Base64 decoding at memory speed: TBase64Decoder over 64 MiB of base64 in
// 76-character CRLF lines (an attachment as mail programs send it), or one
// line, against
// memcpy of the same bytes (the floor) and GMime's decoder; best of five
// rounds, interleaved, CPU time of this thread; the decoded bytes of both
// decoders compared.
//
// usage: bench_base64 [MIB [WIDTH]]   (default 64 MiB, lines of 76; WIDTH 0: no line breaks)
#include "twktools/mime/base64decode.h"
#include "twktools/mime/mimesupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gmime/gmime.h>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 64;
  // 76 characters a line as mail programs write; 0: one line without breaks.
  const int width = argc > 2 ? std::atoi(argv[2]) : 76;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  unsigned seed = 1;
  while (text.size() < mib << 20) {
    for (int i = 0; i < (width > 0 ? width : 4096); ++i) text += alphabet[(seed = seed * 1103515245u + 12345u) >> 26];
    if (width > 0) text += "\r\n";
  }
  std::vector<char> out(text.size() / 4 * 3 + 16), copy(text.size());
  twkmime::EnsureMimeInit();
  double fast = 1e9, gmime = 1e9, floor = 1e9;
  size_t fastSize = 0, gmimeSize = 0;
  std::string fastBytes;
  for (int round = 0; round < 5; ++round) {
    double t = CpuSeconds();
    std::memcpy(copy.data(), text.data(), text.size());
    floor = std::min(floor, CpuSeconds() - t);
    t = CpuSeconds();
    twkmime::TBase64Decoder decoder;
    fastSize = decoder.Step(text.data(), text.size(), out.data());
    fast = std::min(fast, CpuSeconds() - t);
    if (round == 0) fastBytes.assign(out.data(), fastSize);
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_BASE64);
    t = CpuSeconds();
    gmimeSize = g_mime_encoding_step(&state, text.data(), text.size(), out.data());
    gmime = std::min(gmime, CpuSeconds() - t);
  }
  if (fastSize != gmimeSize || std::memcmp(fastBytes.data(), out.data(), fastSize) != 0) {
    std::printf("the decoders differ\n");
    return 1;
  }
  const double gb = double(text.size()) / 1e9;
  std::printf("%zu MiB of base64: memcpy %.2f GB/s; TBase64Decoder %.2f GB/s = %.2fx memcpy's time; "
              "GMime %.2f GB/s (%.1fx TBase64Decoder's time)\n",
              mib, gb / floor, gb / fast, fast / floor, gb / gmime, gmime / fast);
  return 0;
}
