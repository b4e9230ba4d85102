// The mbox scanner's fast pass over message bodies against a plain line by
// line reading of the same rules (a "From " line separates only after an
// empty line or an empty message; X-Mozilla-Status counts in the header),
// on shapes that trip a search: "From " inside bodies, separators and empty
// lines cut by the reader's buffer, CRLF lines, no final line end; the data
// comes in reads of every size, down to a few bytes.
#include "twktools/mbox/scan.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct TRef {
  std::int64_t FromOffset, Start, End;
  bool Read, Expunged;
  bool operator==(const TRef&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TRef& r) {
  return os << "{" << r.FromOffset << " " << r.Start << " " << r.End << " " << r.Read << r.Expunged << "}";
}

std::vector<TRef> Reference(const std::string& data) {
  std::vector<TRef> out;
  std::int64_t pendingEmpty = -1;
  bool inHeader = true;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t nl = data.find('\n', at);
    const std::size_t next = nl == std::string::npos ? data.size() : nl + 1;
    const std::string line = data.substr(at, next - at);
    const auto offset = std::int64_t(at);
    at = next;
    if (line.rfind("From ", 0) == 0 && (out.empty() || pendingEmpty >= 0 || out.back().End == out.back().Start)) {
      if (!out.empty() && pendingEmpty >= 0) out.back().End = pendingEmpty;
      out.push_back({offset, std::int64_t(next), std::int64_t(next), true, false});
      pendingEmpty = -1;
      inHeader = true;
      continue;
    }
    if (line == "\n" || line == "\r\n") {
      inHeader = false;
      pendingEmpty = offset;
      out.back().End = std::int64_t(next);
      continue;
    }
    if (inHeader && line.rfind("X-Mozilla-Status: ", 0) == 0) {
      const unsigned v = unsigned(std::stoul(line.substr(18), nullptr, 16));
      out.back().Read = (v & twkmbox::kMozillaRead) != 0;
      out.back().Expunged = (v & twkmbox::kMozillaExpunged) != 0;
    }
    pendingEmpty = -1;
    out.back().End = std::int64_t(next);
  }
  if (!out.empty() && pendingEmpty >= 0) out.back().End = pendingEmpty;
  std::erase_if(out, [](const TRef& r) { return r.Expunged; });
  return out;
}

std::vector<TRef> Scanned(const std::string& data, std::mt19937& random, std::int64_t maxRead) {
  std::size_t pos = 0;
  const twkmbox::TReadFn read = [&](char* buffer, std::int64_t n) -> std::int64_t {
    const auto take = std::min<std::int64_t>({n, std::int64_t(data.size() - pos), 1 + std::int64_t(random() % maxRead)});
    std::memcpy(buffer, data.data() + pos, size_t(take));
    pos += size_t(take);
    return take;
  };
  std::vector<TRef> out;
  for (const twkmbox::TMboxEntry& e : twkmbox::ScanMboxStream(read, QStringLiteral("test")))
    out.push_back({e.FromOffset, e.Start, e.End, e.Read, e.Expunged});
  return out;
}

// One message of the shapes above, picked by the random numbers.
std::string Message(std::mt19937& random, int n) {
  const char* eol = random() % 4 == 0 ? "\r\n" : "\n";
  std::string m = "From sender@example.org Sat Jan  3 12:34:56 2015\n";
  m += std::string("Subject: message ") + std::to_string(n) + eol;
  if (random() % 3 == 0) m += std::string("X-Mozilla-Status: 000") + "0189"[random() % 4] + eol;
  m += eol;
  const int lines = int(random() % 40);
  for (int i = 0; i < lines; ++i) {
    switch (random() % 8) {
      case 0: m += std::string("From inside the body, no empty line before") + eol; break;
      case 1: m += eol; break;
      case 2: m += std::string(">From quoted") + eol; break;
      case 3: m += "F"; m += eol; break;
      default: m += std::string(size_t(random() % 200), 'Q') + eol;
    }
  }
  if (random() % 2) m += eol;
  return m;
}

TEST(MboxScan, BodiesPassedFastGiveTheLineByLineAnswer) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string data;
    const int count = 1 + int(random() % 12);
    for (int i = 0; i < count; ++i) data += Message(random, i);
    if (round % 5 == 0 && data.back() == '\n') data.pop_back();  // no final line end
    if (round % 7 == 0) data += "From the end";                   // a last, empty message
    const std::int64_t maxRead = round % 3 == 0 ? 7 : round % 3 == 1 ? 100 : 1 << 20;
    EXPECT_EQ(Scanned(data, random, maxRead), Reference(data)) << "round " << round;
  }
}

TEST(MboxScan, SeparatorsAcrossTheBufferEnd) {
  // Bodies of a little more and less than the reader's 1 MiB buffer put the
  // separator and its empty line on both sides of a refill.
  std::mt19937 random(11);
  for (const std::size_t body : {std::size_t(1 << 20) - 80, std::size_t(1 << 20) - 3, std::size_t(1 << 20) + 1}) {
    for (int shift = -8; shift <= 8; ++shift) {
      std::string data = "From a Sat Jan  3 12:34:56 2015\nSubject: big\n\n";
      const std::size_t fill = body + size_t(shift) - data.size();
      for (std::size_t at = 0; at < fill; at += 77) data += std::string(std::min<std::size_t>(76, fill - at), 'Q') + "\n";
      data += "\nFrom b Sat Jan  3 12:34:56 2015\nSubject: next\n\nbody\n";
      EXPECT_EQ(Scanned(data, random, 1 << 20), Reference(data)) << "body " << body << " shift " << shift;
    }
  }
}

TEST(MboxScan, FromLineDates) {
  // The separator's time: the usual two-digit form, and what only Qt's own parser reads or refuses.
  const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
  };
  const struct {
    const char* line;
    std::int64_t expected;
  } cases[] = {
      {"From sender@example.org Sat Jan  3 12:34:56 2015", utc(2015, 1, 3, 12, 34, 56)},
      {"From MAILER-DAEMON Fri Dec 31 23:59:59 +0100 1999", utc(1999, 12, 31, 22, 59, 59)},
      {"From a Mon Feb 29 00:00:00 2016", utc(2016, 2, 29, 0, 0, 0)},
      {"From a Mon Feb  1 24:00:00 2016", 0},
      {"From a Mon Feb  1 12:60:00 2016", 0},
      {"From a Mon Feb  1 1a:00:00 2016", 0},
      {"From a Mon Feb  1 12:00 2016", 0},
      {"From a", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(twkmbox::FromLineDate(c.line), c.expected) << c.line;
}

}  // namespace
