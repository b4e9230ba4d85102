// The fast base64 decoder against GMime's own decoder: the same bytes for
// every input and every way of cutting it into steps, odd inputs included
// ("=" inside the data, missing padding, bytes outside the alphabet), since
// the attachments saved before it came from GMime's.
#include "twktools/mime/base64decode.h"
#include "twktools/mime/mimesupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Both decoders over the same steps, the "==" the save path feeds at the end included.
void ExpectSame(const std::string& input, const std::vector<size_t>& cuts, const std::string& what) {
  // GMime's decoder state is initialised only after the library is set up, so each case sets it up
  // first.
  twkmime::EnsureMimeInit();
  GMimeEncoding gmime;
  g_mime_encoding_init_decode(&gmime, GMIME_CONTENT_ENCODING_BASE64);
  twkmime::TBase64Decoder fast;
  std::string expected, got;
  // One buffer serves every step and the final "==". It is sized from the whole input plus a
  // margin, not from the step.
  std::vector<char> buffer(input.size() + 16);
  size_t start = 0;
  // The cuts become step ends. The appended input size makes the last step reach the end, so no
  // cuts means one step over the whole input.
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t end : ends) {
    // Clamping keeps steps in order. On 8 bytes, cuts {5, 3} give steps 0–5, 5–5 (empty) and 5–8.
    end = std::min(std::max(end, start), input.size());
    const std::string step = input.substr(start, end - start);
    // Each decoder's output is appended right away, because the next call reuses the buffer.
    expected.append(buffer.data(), g_mime_encoding_step(&gmime, step.data(), step.size(), buffer.data()));
    got.append(buffer.data(), fast.Step(step.data(), step.size(), buffer.data()));
    start = end;
  }
  // Both decoders get this after the last step, so the bytes each gives for a group it still holds
  // count in the comparison.
  expected.append(buffer.data(), g_mime_encoding_step(&gmime, "==", 2, buffer.data()));
  got.append(buffer.data(), fast.Step("==", 2, buffer.data()));
  EXPECT_EQ(got, expected) << what;
}

// Text cut into lines of width characters.
std::string Lines(const std::string& text, size_t width, const std::string& lineEnd) {
  std::string r;
  // The last chunk may be shorter. For example, "abcde", width 2 and "\n" give "ab\ncd\ne\n", and
  // empty text gives an empty string.
  for (size_t at = 0; at < text.size(); at += width) r += text.substr(at, width) + lineEnd;
  return r;
}

TEST(Base64Decode, SameAsGMimeForShapesMailProgramsWrite) {
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"empty", ""},
      {"padded two", "QUJDRA=="},
      {"padded one", "QUJDREU="},
      {"no padding needed", "QUJDREVG"},
      {"two missing pads", "QUJDRA"},
      {"one missing pad", "QUJDREU"},
      {"one lone character", "QUJDR"},
      {"CRLF lines", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\r\nQUJD\r\n"},
      {"LF lines and blanks", " QUJD\n\tREVG \nR0g=\n\n"},
      {"= inside the data", "QU=DREVG=UJD"},
      {"only padding", "===="},
      {"bytes outside the alphabet", "QU*JD-RE\x80VG\xff!!"},
      {"padding then more data", "QQ==QUJD"},
      {"NUL bytes", std::string("QU\0JD\0", 6)},
      {"one long line", std::string(1000, 'Q') + "+/09azAZ" + std::string(100, '/') + "Zg=="},
      {"76-character LF lines", Lines(std::string(76, 'w') + "+/09azAZ" + std::string(200, 'K'), 76, "\n")},
      {"76-character CRLF lines", Lines(std::string(300, '9') + "Ab+/", 76, "\r\n") + "=="},
      {"stray bytes in a long line", std::string(45, 'z') + "@" + std::string(40, 'Y') + "\x7f" + std::string(33, 'a') +
                                         "\xc3\xa9" + std::string(64, '0') + "[" + std::string(31, 'Z') + "`"},
      {"= in a long line", std::string(70, 'M') + "=" + std::string(64, 'M')},
  };
  // Each case runs once whole, then with a single cut at every position from 0 to its size, so an
  // empty first or last step is covered too.
  for (const auto& c : cases) {
    ExpectSame(c.input, {}, c.what);
    for (size_t cut = 0; cut <= c.input.size(); ++cut) ExpectSame(c.input, {cut}, std::string(c.what) + ", cut");
  }
}

TEST(Base64Decode, SameAsGMimeForRandomInputAndSteps) {
  // The fixed seed makes every run see the same 2000 inputs and cuts.
  std::mt19937 random(20);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    const size_t length = random() % 600;
    // Rounds 0, 3, 6 and so on are the odd ones.
    const bool odd = round % 3 == 0;  // a third with "=", line ends and stray bytes anywhere
    for (size_t i = 0; i < length; ++i) {
      // In odd rounds about 4% of positions get "=" and another 4% a random byte. Other rounds put
      // CR LF at every 77th position, giving lines of 76 alphabet characters.
      const unsigned r = random() % 100;
      if (odd && r < 4)
        input += '=';
      else if (odd && r < 8)
        input += char(random() % 256);
      else if (!odd && i % 77 == 76)
        input += "\r\n";
      else
        input += alphabet[random() % 64];
    }
    // Half the inputs end with zero to two extra "=" characters.
    if (random() % 2) input += std::string(random() % 3, '=');
    std::vector<size_t> cuts;
    // The first cut is at 0, so every round starts with an empty step. Later cuts lie 1 to 130
    // bytes apart.
    for (size_t at = 0; at < input.size(); at += 1 + random() % 130) cuts.push_back(at);
    ExpectSame(input, cuts, "round " + std::to_string(round));
  }
}

}  // namespace
