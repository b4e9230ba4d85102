/*
 * Resolves placeholder masks into relative folder and file paths. Prepare computes every
 * placeholder value of one mail into the F_ members. Execute then checks the whole mask for bad
 * separator pairs in Resolve, splits it at "\", and lets ResolveSegment swap each bracketed name
 * for its value through the table's member pointers. ValidateMask and CheckMask run the same path
 * against empty data, so they overwrite whatever Prepare stored. Free helpers clean up subjects,
 * domains and path joins.
 */
#include "core/ResolvePlaceholders.h"

#include "core/FilenameTools.h"
#include "core/ListMatch.h"
#include "core/MailFields.h"

#include <QLocale>
#include <algorithm>

// One table row. Value points at the member that Prepare fills, and ResolveSegment reads it
// through this->*. Rows with Attachment set match only while FAttAllowed is true.
struct TResolvePlaceholders::TPlaceholder {
  const char* Name;
  QString TResolvePlaceholders::*Value;
  bool Attachment;
  const char* Meaning;  // the line `twk mask list` shows
};

// clang-format off
const TResolvePlaceholders::TPlaceholder TResolvePlaceholders::kPlaceholders[] = {
    {"O", &TResolvePlaceholders::F_O, false, "the e-mail's folder path from the store's root, enclosed in \"\\\""},
    {"OR", &TResolvePlaceholders::F_OR, false, "the folder path below the job's source folder, enclosed in \"\\\""},
    {"ON", &TResolvePlaceholders::F_ON, false, "the folder's name (\"folder\" when it has none)"},
    {"SN", &TResolvePlaceholders::F_SN, false, "the sender's name"},
    {"SE", &TResolvePlaceholders::F_SE, false, "the sender's address"},
    {"SD", &TResolvePlaceholders::F_SD, false, "the domain of the sender's address (else [SN], else [SE])"},
    {"RN", &TResolvePlaceholders::F_RN, false, "the first recipient's name"},
    {"RE", &TResolvePlaceholders::F_RE, false, "the first recipient's address"},
    {"RD", &TResolvePlaceholders::F_RD, false, "the domain of the first recipient's address (else [RN], else [RE])"},
    {"ME", &TResolvePlaceholders::F_ME, false, "my address (sender or recipient among the own addresses of the options)"},
    {"MN", &TResolvePlaceholders::F_MN, false, "my name"},
    {"NE", &TResolvePlaceholders::F_NE, false, "the other party's address (not mine)"},
    {"NN", &TResolvePlaceholders::F_NN, false, "the other party's name"},
    {"B", &TResolvePlaceholders::F_B, false, "the subject"},
    {"B50", &TResolvePlaceholders::F_B50, false, "the subject's first 50 characters"},
    {"BX", &TResolvePlaceholders::F_BX, false, "the subject without leading RE:, FW:... prefixes"},
    {"BX50", &TResolvePlaceholders::F_BX50, false, "the first 50 characters of [BX]"},
    {"EYYYY", &TResolvePlaceholders::F_EYYYY, false, "the year of the e-mail's date (4 digits)"},
    {"EYY", &TResolvePlaceholders::F_EYY, false, "the year of the e-mail's date (2 digits)"},
    {"EMM", &TResolvePlaceholders::F_EMM, false, "the month of the e-mail's date"},
    {"EDD", &TResolvePlaceholders::F_EDD, false, "the day of the e-mail's date"},
    {"EHH", &TResolvePlaceholders::F_EHH, false, "the hours of the e-mail's time"},
    {"ENN", &TResolvePlaceholders::F_ENN, false, "the minutes of the e-mail's time"},
    {"ESS", &TResolvePlaceholders::F_ESS, false, "the seconds of the e-mail's time"},
    {"CYYYY", &TResolvePlaceholders::F_CYYYY, false, "the current year (4 digits)"},
    {"CYY", &TResolvePlaceholders::F_CYY, false, "the current year (2 digits)"},
    {"CMM", &TResolvePlaceholders::F_CMM, false, "the current month"},
    {"CDD", &TResolvePlaceholders::F_CDD, false, "the current day"},
    {"CHH", &TResolvePlaceholders::F_CHH, false, "the current hours"},
    {"CNN", &TResolvePlaceholders::F_CNN, false, "the current minutes"},
    {"CSS", &TResolvePlaceholders::F_CSS, false, "the current seconds"},
    {"OU", &TResolvePlaceholders::F_OU, false, "the mail store's user name"},
    {"WU", &TResolvePlaceholders::F_WU, false, "the login name of the user running the job"},
    {"FE", &TResolvePlaceholders::F_FE, true, "the attachment's file name with extension (attachment masks only)"},
    {"F", &TResolvePlaceholders::F_F, true, "the attachment's file name without extension"},
    {"E", &TResolvePlaceholders::F_E, true, "the attachment's extension without the dot"},
    {"F1", &TResolvePlaceholders::F_F1, true, "the first character of [F]"},
    {"E1", &TResolvePlaceholders::F_E1, true, "the first character of [E]"},
};
// clang-format on

QList<TPlaceholderInfo> TResolvePlaceholders::Placeholders() {
  // Table order is kept, and each name is wrapped in brackets, e.g. "SN" becomes "[SN]".
  QList<TPlaceholderInfo> out;
  for (const TPlaceholder& p : kPlaceholders)
    out.append({QLatin1Char('[') + QString::fromLatin1(p.Name) + QLatin1Char(']'), QString::fromUtf8(p.Meaning),
                p.Attachment});
  return out;
}

namespace {

// Uses the system locale, so placeholder names and domains compare without regard to case.
QString Upper(const QString& s) { return QLocale::system().toUpper(s); }

// Code point at i, and the number of UTF-16 units it takes.
char32_t CodePointAt(const QString& s, qsizetype i, int& units) {
  // A high surrogate followed by a low one is one code point of 2 units. A lone surrogate counts
  // as 1 unit, so callers always move forward.
  if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
    units = 2;
    return QChar::surrogateToUcs4(s[i], s[i + 1]);
  }
  units = 1;
  return s[i].unicode();
}

// printf's "%.Nd": at least `digits` digits, the sign before them (asprintf
// is slow, and every e-mail's mask resolves fourteen of these).
QString Digits(int v, int digits) {
  // Negates in 64 bits so INT_MIN does not overflow. Digits(-5, 2) gives "05" and then "-05".
  // Longer numbers are not cut: Digits(2024, 2) stays "2024".
  const QString s = QString::number(v < 0 ? -qint64(v) : qint64(v)).rightJustified(digits, QLatin1Char('0'));
  return v < 0 ? QLatin1Char('-') + s : s;
}

// Year, two-digit year, month, day, hours, minutes, seconds.
void DateParts(TDateTime v, QString* out[7]) {
  // A zero date, which ValidateMask passes, yields all-zero parts instead of being decoded.
  if (v == 0) {
    *out[0] = QStringLiteral("0000");
    *out[1] = QStringLiteral("00");
    for (int i = 2; i < 7; ++i) *out[i] = QStringLiteral("00");
    return;
  }
  const TDateTimeParts p = DecodeDateTime(v);
  *out[0] = Digits(p.Year, 4);
  *out[1] = Digits(p.Year % 100, 2);
  const int rest[5] = {p.Month, p.Day, p.Hour, p.Minute, p.Second};
  for (int i = 0; i < 5; ++i) *out[i + 2] = Digits(rest[i], 2);
}

// Name, address and domain of one party, as for the sender and the recipient.
void PartyValues(const QString& name, const QString& address, QString& n, QString& e, QString& d) {
  n = MakeValidFileName(name);
  e = MakeValidFileName(address);
  d = ExtractMailDomain(address);
  // The fallback chain: a name "Ann" with the address "ann" (no "@") gives the domain "Ann". With
  // no name either, the address itself is used.
  if (d.isEmpty()) d = n;
  if (d.isEmpty()) d = e;
}

}  // namespace

QString ExtractMailDomain(const QString& address) {
  const qsizetype at = address.indexOf(QLatin1Char('@'));
  // This refuses a missing "@" and also an "@" at index 0, where the local part would be empty.
  if (at <= 0) return QString();
  const QString domain = address.mid(at + 1);
  if (domain.isEmpty() || domain.contains(QLatin1Char('@'))) return QString();
  // Refuses the domain when making it a valid file name changes more than its case.
  if (Upper(MakeValidFileName(domain)) != Upper(domain)) return QString();
  return domain;
}

QString StripReplyPrefixes(const QString& text) {
  QString s = TrimStr(text);
  // Removes one prefix per pass, e.g. "RE: AW: Hello" becomes "AW: Hello" and then "Hello". "Fwd:"
  // stays, because three letters come before its colon.
  for (;;) {
    int u1 = 0, u2 = 0;
    if (s.size() < 3) return s;
    const char32_t c1 = CodePointAt(s, 0, u1);
    // The first code point fills the whole string, so there is no room for a second letter and a
    // colon.
    if (u1 >= s.size()) return s;
    const char32_t c2 = CodePointAt(s, u1, u2);
    const qsizetype colon = u1 + u2;
    if (!QChar::isLetter(c1) || !QChar::isLetter(c2) || colon >= s.size() || s[colon] != QLatin1Char(':'))
      return s;
    s = TrimLeftStr(s.mid(colon + 1));
  }
}

QString FirstChars(const QString& text, int n) {
  qsizetype i = 0;
  // Counts code points, not UTF-16 units: "a😀b" with n = 2 keeps 3 units, "a😀". An n of 0 or less
  // gives an empty string.
  for (int count = 0; count < n && i < text.size(); ++count) {
    int units = 0;
    CodePointAt(text, i, units);
    i += units;
  }
  return text.left(i);
}

QString AppendCleanPath(const QString& p, const QString& text) {
  QString s = p + text;
  static const struct {
    const char* Pair;
    int Remove;  // index of the character of the pair that goes
  } kRules[] = {{"\\.", 1}, {".\\", 0}, {"\\ ", 1}, {" \\", 0}, {"\\\\", 0}};
  bool changed = true;
  while (changed) {
    changed = false;
    for (const auto& rule : kRules) {
      const QLatin1String pair(rule.Pair);
      for (qsizetype i; (i = s.indexOf(pair)) >= 0;) {
        s.remove(i + rule.Remove, 1);
        changed = true;
      }
    }
  }
  return s;
}

void TResolvePlaceholders::Prepare(const QString& windowsUsername, const QString& outlookUsername,
                                   TDateTime curDate, const QStringList& meNames, const QString& curFolderPath,
                                   const QString& curRelativePath, const QString& curFolderName,
                                   const TMailFields& mailFields) {
  F_O = EncloseInBackslashes(curFolderPath);
  F_OR = EncloseInBackslashes(curRelativePath);
  F_ON = MakeValidFileNameDef(curFolderName, QStringLiteral("folder"));

  // When an on-behalf name is set, that party stands in for the sender in [SN], [SE] and [SD].
  const bool onBehalf = !mailFields.SentOnBehalfOfName().isEmpty();
  PartyValues(onBehalf ? mailFields.SentOnBehalfOfName() : mailFields.SenderName(),
              onBehalf ? mailFields.SentOnBehalfOfAddress() : mailFields.SenderAddress(), F_SN, F_SE, F_SD);

  const QStringList& names = mailFields.RecipientNames();
  const QStringList& addresses = mailFields.RecipientAddresses();
  // Taking the shorter of the two lists keeps names[i] and addresses[i] in range together.
  const qsizetype recipients = qMin(names.size(), addresses.size());
  PartyValues(recipients ? names[0] : QString(), recipients ? addresses[0] : QString(), F_RN, F_RE, F_RD);

  const auto isMine = [&meNames](const QString& text) { return MatchMaskList(MakeValidFileName(text), meNames); };
  // An empty meNames list treats the sender as me. A match on the on-behalf party or on the sender
  // counts as well.
  const bool senderIsMe = meNames.isEmpty() || isMine(mailFields.SentOnBehalfOfName()) ||
                          isMine(mailFields.SentOnBehalfOfAddress()) || isMine(mailFields.SenderName()) ||
                          isMine(mailFields.SenderAddress());
  // The other party when I sent it, else me among the recipients.
  qsizetype found = -1;
  for (qsizetype i = 0; i < recipients && found < 0; ++i) {
    const bool mine = isMine(names[i]) || isMine(addresses[i]);
    if (mine != senderIsMe) found = i;
  }
  QString& partyName = senderIsMe ? F_NN : F_MN;
  QString& partyAddress = senderIsMe ? F_NE : F_ME;
  (senderIsMe ? F_MN : F_NN) = F_SN;
  (senderIsMe ? F_ME : F_NE) = F_SE;
  // Without a fitting recipient, the first recipient's values fill the opposite side.
  partyName = found >= 0 ? names[found] : F_RN;
  partyAddress = found >= 0 ? addresses[found] : F_RE;
  // Raw recipient-list entries are not yet clean, so all four values are cleaned here.
  for (QString* v : {&F_MN, &F_ME, &F_NN, &F_NE}) *v = MakeValidFileName(*v);

  const QString& subject = mailFields.Subject();
  const QString stripped = StripReplyPrefixes(subject);
  F_B = MakeValidFileName(subject);
  // The raw subject is cut first, counting code points, and cleaned afterwards.
  F_B50 = MakeValidFileName(FirstChars(subject, 50));
  F_BX = MakeValidFileName(stripped);
  F_BX50 = MakeValidFileName(FirstChars(stripped, 50));

  // The order must match DateParts: year, two-digit year, month, day, hours, minutes, seconds.
  QString* mailDate[7] = {&F_EYYYY, &F_EYY, &F_EMM, &F_EDD, &F_EHH, &F_ENN, &F_ESS};
  DateParts(mailFields.MailDate(), mailDate);
  QString* current[7] = {&F_CYYYY, &F_CYY, &F_CMM, &F_CDD, &F_CHH, &F_CNN, &F_CSS};
  DateParts(curDate, current);

  F_OU = MakeValidFileName(outlookUsername);
  F_WU = MakeValidFileName(windowsUsername);

  // Values of an earlier attachment never carry over to a plain Execute.
  FAttAllowed = false;
  for (QString* v : {&F_FE, &F_F, &F_E, &F_F1, &F_E1}) v->clear();
}

QString TResolvePlaceholders::Execute(const QString& mask, const QString& exceptMsg) {
  // With the flag off, attachment placeholders raise the attachment-only error.
  FAttAllowed = false;
  return Resolve(mask, exceptMsg);
}

QString TResolvePlaceholders::Execute(const QString& mask, const QString& exceptMsg, const QString& attShortName) {
  FAttAllowed = true;
  const qsizetype dot = attShortName.lastIndexOf(QLatin1Char('.'));
  // The extension keeps its dot. "report.tar.gz" gives ".gz" and the base name "report.tar". A
  // name with no dot has an empty extension, and ".profile" has an empty base name.
  const QString extension = dot < 0 ? QString() : attShortName.mid(dot);
  F_FE = MakeValidFileName(attShortName);
  F_F = MakeValidFileName(attShortName.left(attShortName.size() - extension.size()));
  F_E = MakeValidFileName(extension);
  // The first character; half a surrogate pair could not be stored as a name.
  F_F1 = FirstChars(F_F, 1);
  F_E1 = FirstChars(F_E, 1);
  return Resolve(mask, exceptMsg);
}

bool TResolvePlaceholders::CheckMask(const QString& mask, bool attAllowed) {
  try {
    // Only EInvalidMask becomes false; any other exception passes to the caller.
    ValidateMask(mask, attAllowed);
  } catch (const EInvalidMask&) {
    return false;  // the answer itself, not a failure
  }
  return true;
}

void TResolvePlaceholders::ValidateMask(const QString& mask, bool attAllowed) {
  // Empty data and zero dates. This replaces what Prepare stored.
  Prepare(QString(), QString(), 0, QStringList(), QString(), QString(), QString(), TMailFields());
  if (attAllowed)
    Execute(mask, QString(), QString());
  else
    Execute(mask, QString());
}

QString TResolvePlaceholders::Resolve(const QString& mask, const QString& exceptMsg) const {
  // A folder name may be neither empty nor begin or end with a blank or a dot.
  qsizetype badAt = -1;
  // Of the bad pairs, the earliest position in the raw mask is reported. For "a\\b" that is
  // position 1, quoting "\\".
  for (const char* bad : {"\\\\", "\\ ", " \\", "\\.", ".\\"})
    if (const qsizetype at = mask.indexOf(QLatin1String(bad)); at >= 0 && (badAt < 0 || at < badAt)) badAt = at;
  if (badAt >= 0)
    throw EInvalidMask(exceptMsg, badAt,
                       QStringLiteral("\"%1\": an empty folder name, or one that begins or ends with a blank or a dot")
                           .arg(mask.mid(badAt, 2)));
  QString result;
  QString rest = mask;
  qsizetype restAt = 0;
  // restAt keeps where rest starts in the mask, so a fault inside a segment can be reported at its
  // place in the whole mask.
  for (qsizetype i; (i = rest.indexOf(QLatin1Char('\\'))) >= 0;) {
    const QString raw = rest.left(i);
    const QString segment = TrimStr(raw);
    // The trimmed segment starts with what was not trimmed, so its first match is its place.
    if (!segment.isEmpty()) result += ResolveSegment(segment, restAt + raw.indexOf(segment), exceptMsg) + QLatin1Char('\\');
    rest = rest.mid(i + 1);
    restAt += i + 1;
  }
  const QString segment = TrimStr(rest);
  if (!segment.isEmpty()) result += ResolveSegment(segment, restAt + rest.indexOf(segment), exceptMsg);
  // Removes a "\" left at either end, e.g. the one after a last segment that resolved empty.
  TrimBackslashes(result);
  return result;
}

QString TResolvePlaceholders::ResolveSegment(const QString& segment, qsizetype at, const QString& exceptMsg) const {
  QString p;
  QString r = segment;
  qsizetype rAt = at;  // where r starts in the mask
  for (qsizetype open; (open = r.indexOf(QLatin1Char('['))) >= 0;) {
    const QString literal = r.left(open);
    const qsizetype openAt = rAt + open;
    // A "]" in the text before the next "[" has no opening bracket. It is reported at its own
    // place in the mask.
    if (const qsizetype close = literal.indexOf(QLatin1Char(']')); close >= 0)
      throw EInvalidMask(exceptMsg, rAt + close, QStringLiteral("\"]\" without \"[\""));
    r = r.mid(open + 1);
    // Literal text goes through the clean join; placeholder values are appended unchanged at 357.
    p = AppendCleanPath(p, RemoveInvalidFileNameChars(literal));
    const qsizetype close = r.indexOf(QLatin1Char(']'));
    if (close < 0) throw EInvalidMask(exceptMsg, openAt, QStringLiteral("\"[\" without \"]\""));
    const QString typed = r.left(close);
    const QString name = Upper(typed);
    r = r.mid(close + 1);
    // Moves past the name and its "]". For a segment "x[SN]y" at 10, openAt is 11, close is 2, and
    // rAt becomes 15, the place of "y".
    rAt = openAt + 1 + close + 1;
    const TPlaceholder* match = nullptr;
    bool attachmentOnly = false;
    // Searches the whole table, so a name that only attachment masks may use gets its own message.
    // Names are compared in upper case, so "[sn]" works.
    for (const TPlaceholder& ph : kPlaceholders) {
      if (name != QLatin1String(ph.Name)) continue;
      if (!ph.Attachment || FAttAllowed)
        match = &ph;
      else
        attachmentOnly = true;
    }
    if (!match)
      throw EInvalidMask(exceptMsg, openAt,
                         attachmentOnly ? QStringLiteral("[%1] names an attachment; it is for attachment masks only").arg(typed)
                                        : QStringLiteral("unknown placeholder [%1]").arg(typed));
    p += this->*(match->Value);
  }
  p = AppendCleanPath(p, RemoveInvalidFileNameChars(r));
  p = TrimStr(p);
  TrimBackslashes(p);
  // A segment that resolves empty becomes "none". Only a segment holding [OR] may vanish instead.
  if (p.isEmpty() && !Upper(segment).contains(QLatin1String("[OR]"))) p = QStringLiteral("none");
  // "." and ".." (a mask of dots, or "[B]." for an empty subject) would name
  // the destination itself or its parent.
  if (!p.isEmpty() && std::all_of(p.cbegin(), p.cend(), [](QChar c) { return c == QLatin1Char('.'); }))
    p = QStringLiteral("none");
  return p;
}
