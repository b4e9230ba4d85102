// Wildcard matching of one text, and of lists of masks.
#include "core/ListMatch.h"
#include "core/MatchStr.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Converts to std::string so a QString can be streamed into a gtest failure message.
std::string S(const QString& s) { return s.toStdString(); }

// The recursive algorithm, transcribed step by step, as the reference.
bool ReferenceMatch(QString text, QString mask) {
  // Both empty match. A nonempty mask against empty text matches only if it is all stars, so "" ~
  // "***" is true and "" ~ "?" is false.
  if (text.isEmpty() && mask.isEmpty()) return true;
  if (mask.isEmpty()) return false;
  if (text.isEmpty()) return IsAllStars(mask);
  // FirstWildcardPos is 1-based with 0 for none. For "ab?c*" it gives 3, so the literal prefix
  // compared below is left(2), "ab".
  const qsizetype p = FirstWildcardPos(mask);
  if (p == 0) return text == mask;
  // Example: "abc" ~ "a?c" gives p=2. The prefixes "a" agree, both lose one character, and '?'
  // takes 'b', leaving "c" ~ "c", which has no wildcard and compares exactly.
  if (text.left(p - 1) != mask.left(p - 1)) return false;
  text.remove(0, p - 1);
  mask.remove(0, p - 1);
  if (mask.startsWith('?')) {
    if (text.isEmpty()) return false;
    return ReferenceMatch(text.mid(1), mask.mid(1));
  }
  // Here the wildcard is '*'. Once it is dropped, a rest of only stars accepts any remaining text.
  mask.remove(0, 1);
  if (IsAllStars(mask)) return true;
  // Tries every nonempty suffix of text. The empty suffix is skipped because a mask that is not
  // all stars never matches empty text.
  for (qsizetype i = 1; i <= text.size(); ++i)
    if (ReferenceMatch(text.mid(i - 1), mask)) return true;
  return false;
}

struct TMatchCase {
  QString Text, Mask;
  bool Expected;
};

// Text holding '*' or '?' ("a*c" ~ "a?c") shows that wildcards count only in the mask.
const TMatchCase kMatchCases[] = {
    {"", "*", true},
    {"", "***", true},
    {"", "?", false},
    {"", "a*", false},
    {"", "", true},
    {"a", "", false},
    {"abc", "a?c", true},
    {"ac", "a?c", false},
    {"abc", "a*", true},
    {"abc", "*c", true},
    {"abc", "*b", false},
    {"abcbc", "a*bc", true},
    {"ABC", "abc", false},
    {"invoice.pdf", "invoice.pdf", true},
    {"invoice.pdf.exe", "invoice.pdf", false},
    {"invoice.pdf", "invoice.pdf.exe", false},
    {"ab", "ab*c", false},
    {"abc", "a**c", true},
    {"a*c", "a?c", true},
    {"mississippi", "m*iss*ppi", true},
    {"mississippi", "m*iss*pi?", false},
    {"x", "x?*", false},
};

TEST(MatchStr, HelperFunctions) {
  // An empty mask counts as all stars.
  const QPair<QString, bool> stars[] = {{"", true}, {"*", true}, {"***", true}, {"*?", false}, {"a", false}};
  for (const auto& [mask, all] : stars) EXPECT_EQ(IsAllStars(mask), all) << S(mask);
  const QPair<QString, int> pos[] = {{"", 0}, {"abc", 0}, {"*", 1}, {"ab?c*", 3}, {"ab*c?", 3}};
  for (const auto& [mask, p] : pos) EXPECT_EQ(FirstWildcardPos(mask), p) << S(mask);
}

TEST(MatchStr, TableAgreesWithExpectationAndReference) {
  for (const auto& c : kMatchCases) {
    SCOPED_TRACE(S(c.Text + " ~ " + c.Mask));
    EXPECT_EQ(MatchMask(c.Text, c.Mask), c.Expected);
    EXPECT_EQ(ReferenceMatch(c.Text, c.Mask), c.Expected);
  }
}

TEST(MatchStr, RandomTextsAndMasksAgreeWithTheReference) {
  // A fixed seed makes any failing pair repeat on the next run.
  QRandomGenerator rng(20240607);
  // The text alphabet also holds '*' and '?' so that literal wildcard characters in the text are
  // exercised.
  const QString textChars = QStringLiteral("ab*?");
  const QString maskChars = QStringLiteral("ab*?");
  const auto randomText = [&rng](const QString& alphabet, int maxLen) {
    QString s;
    // bounded(maxLen + 1) yields a length from 0 to maxLen inclusive, so empty strings occur too.
    const int n = int(rng.bounded(maxLen + 1));
    for (int i = 0; i < n; ++i) s += alphabet[int(rng.bounded(int(alphabet.size())))];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    // Texts of at most 9 and masks of at most 7 keep the exponential reference fast.
    const QString text = randomText(textChars, 9), mask = randomText(maskChars, 7);
    ASSERT_EQ(MatchMask(text, mask), ReferenceMatch(text, mask)) << S(text) << " ~ " << S(mask);
  }
}

TEST(MatchStr, QuestionMarkIsOneCodeUnit) {
  // One code point above U+FFFF, stored as two UTF-16 code units, so one '?' is too short and two
  // match.
  const QString emoji = QString::fromUtf16(u"\U0001F600");
  EXPECT_FALSE(MatchMask(emoji, "?"));
  EXPECT_TRUE(MatchMask(emoji, "??"));
  EXPECT_TRUE(MatchMask("x" + emoji, "x*"));
}

TEST(MatchStr, ManyStarsDoNotTakeExponentialTime) {
  // Two thousand 'a's with no 'b' force any backtracking search to try every split among the
  // stars.
  const QString text = QString(2000, 'a');
  // Completes at once; the recursion would need ages for this pair.
  EXPECT_FALSE(MatchMask(text, "*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchMask(text + "b", "*a*a*a*a*a*a*a*a*b"));
  EXPECT_FALSE(MatchMask(text, "*?*?*?*?*?*?*?*?*?*?b"));
}

TEST(ListMatch, CaseIsIgnoredOnBothSides) {
  // MatchMask alone is case sensitive. Only the list functions fold case.
  EXPECT_FALSE(MatchMask("ABC", "abc"));
  EXPECT_TRUE(MatchMaskList("ABC", {"abc"}));
  // Traced: Ä~ä, '*' takes "rger ", Ü~ü, '?' takes 'b', and "ER"~"er".
  EXPECT_TRUE(MatchMaskList(QString::fromUtf16(u"Ärger über"), {QString::fromUtf16(u"ä*Ü?ER")}));
  EXPECT_TRUE(MatchMaskList("Jane.Doe@Example.COM", {"nobody", "*@example.com"}));
  // An empty mask list matches nothing.
  EXPECT_FALSE(MatchMaskList("x", {}));
  // Lines are used as they stand: a blank inside a mask is a character.
  EXPECT_FALSE(MatchMaskList("abc", {" abc"}));
}

TEST(ListMatch, IncludeExcludeAndAnyValue) {
  struct TCase {
    QString Text;
    QStringList Include, Exclude;
    bool Expected;
  } cases[] = {
      {"x.exe", {"*"}, {"*.EXE"}, false},
      {"x.exe", {}, {}, true},
      {"x.pdf", {"*"}, {"*.EXE"}, true},
      {"x.pdf", {""}, {}, false},
      {"", {""}, {}, true},
      {"x.pdf", {"*.doc", "*.PDF"}, {}, true},
      {"x.pdf", {"*.doc"}, {}, false},
      {"x.pdf", {}, {"x*"}, false},
  };
  // Going by the cases, exclude wins over include, an empty include list admits everything, and an
  // include of "" admits only the empty text.
  for (const auto& c : cases) {
    SCOPED_TRACE(S(c.Text + " | " + c.Include.join(',') + " | " + c.Exclude.join(',')));
    EXPECT_EQ(IncludeExcludeMatch(c.Text, c.Include, c.Exclude), c.Expected);
  }
  // Without values there is nothing to pass. One value that survives the exclude is enough, and
  // all values excluded fails.
  EXPECT_FALSE(AnyIncludeExcludeMatch({}, {}, {}));
  EXPECT_FALSE(AnyIncludeExcludeMatch({}, {}, {"*.exe"}));
  EXPECT_TRUE(AnyIncludeExcludeMatch({"a.exe", "b.pdf"}, {}, {"*.exe"}));
  EXPECT_FALSE(AnyIncludeExcludeMatch({"a.exe", "b.EXE"}, {}, {"*.exe"}));
}

// The values that name one person in an e-mail filter (name and address):
// what any of them names is excluded.
TEST(ListMatch, FilterListsOfOnePerson) {
  struct TCase {
    QStringList Values, Include, Exclude;
    bool Expected;
  } cases[] = {
      // Excluded by address, not let through by name or an empty field.
      {{"Ann Alder", "ann@example.org", "", ""}, {}, {"*@example.org"}, false},
      {{"Ann Alder", "ann@example.org", "", ""}, {"ann*"}, {}, true},
      {{"Ann Alder", "ann@example.org", "", ""}, {"*@example.org"}, {"Ann A*"}, false},
      {{"Ann Alder", "ann@example.org", "", ""}, {"bob*"}, {}, false},
      {{"", "list-dev@example.org"}, {}, {"LIST-*@*"}, false},
      {{"Me", "me@example.org"}, {"me@*"}, {}, true},
      {{}, {}, {}, true},
  };
  // Per the cases, an exclude match on any one value rejects the whole list, an include match on
  // any value admits it, and no values with no masks passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(S(c.Values.join(',') + " | " + c.Include.join(',') + " | " + c.Exclude.join(',')));
    EXPECT_EQ(FilterListsPass(c.Values, c.Include, c.Exclude), c.Expected);
  }
}

TEST(ListMatch, CleanMaskListTrimsAndDropsEmptyLines) {
  // Trimming removes the leading tab and the trailing control character. Lines left blank are
  // dropped and the order of the rest is kept.
  QStringList list = {" a ", "", "   ", "b", "\t*@x.com\x01"};
  CleanMaskList(list);
  EXPECT_EQ(list, QStringList({"a", "b", "*@x.com"}));
  QStringList empty;
  CleanMaskList(empty);
  EXPECT_TRUE(empty.isEmpty());
}

}  // namespace
