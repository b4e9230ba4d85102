#include "twktools/formats/RtfText.h"

#include <glib.h>

#include <QHash>
#include <algorithm>
#include <cctype>
#include <vector>

namespace twkformats {

namespace {

// What a group passes on to its subgroups.
struct TGroupState {
  bool Skip = false;       // a destination whose text is not shown (font table, pictures, ...)
  bool FontTable = false;  // inside the font table: \fN and \fcharsetN define fonts
  bool HtmlTag = false;    // inside \*\htmltag: part of the wrapped HTML
  bool HtmlRtf = false;    // \htmlrtf on: added by the converter, not part of the wrapped body
  int Uc = 1;              // characters standing in for each \u
  int CodePage = 0;        // the current font's code page; 0: the document's
};

// Destinations whose text is never part of the body.
bool IsHiddenDestination(const QByteArray& word) {
  // Checked only at a group start or after "\*"; these get Skip, which their subgroups inherit.
  static const char* const kHidden[] = {
      "fonttbl",   "colortbl", "stylesheet", "info",      "pict",      "object",   "header",
      "headerl",   "headerr",  "headerf",    "footer",    "footerl",   "footerr",  "footerf",
      "footnote",  "fldinst",  "themedata",  "listtable", "listoverridetable",     "revtbl",
      "rsidtbl",   "xmlnstbl", "generator",  "datastore", "latentstyles",          "filetbl",
      "pgdsctbl",  "nonshppict", "colorschememapping", "userprops", "docvar", "xe", "tc"};
  for (const char* w : kHidden)
    if (word == w) return true;
  return false;
}

// The Windows code page of an RTF font character set; 0 for the document's.
int CharsetCodePage(int charset) {
  // Only the listed sets map to a code page. For example, \fcharset204 gives 1251, while an
  // unlisted one such as 0 gives 0, so that font keeps the document's code page.
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
  }
}

QString DecodeCodePage(const QByteArray& bytes, int codePage) {
  // 65001 is decoded by Qt. Other numbers become iconv names for g_convert: 1251 gives "CP1251",
  // and 10000 gives "MACINTOSH".
  if (codePage == 65001) return QString::fromUtf8(bytes);
  const QByteArray charset = codePage == 10000 ? QByteArray("MACINTOSH") : "CP" + QByteArray::number(codePage);
  gsize written = 0;
  gchar* utf8 = g_convert(bytes.constData(), bytes.size(), "UTF-8", charset.constData(), nullptr, &written, nullptr);
  if (!utf8) return QString::fromLatin1(bytes);  // an unknown code page or broken bytes: byte by byte
  QString text = QString::fromUtf8(utf8, qsizetype(written));
  g_free(utf8);
  return text;
}

class TRtfReader {
public:
  explicit TRtfReader(const QByteArray& rtf) : FIn(rtf) {}

  TRtfBody Read() {
    while (FPos < FIn.size()) {
      const char c = FIn[FPos++];
      if (c == '{') {
        Flush();
        // The copy taken here is restored at the matching '}'; a '}' with no open group leaves the
        // state as it is.
        FStack.push_back(FState);
        FSkipChars = 0;
        FGroupStart = true;
        continue;
      }
      if (c == '}') {
        Flush();
        if (!FStack.empty()) {
          FState = FStack.back();
          FStack.pop_back();
        }
        FSkipChars = 0;
        FGroupStart = false;
        continue;
      }
      if (c == '\\') {
        ControlWord();
        continue;
      }
      // Bare line ends are layout of the file, not text; an escaped one is a paragraph
      // (ControlSymbol).
      if (c == '\r' || c == '\n') continue;
      FGroupStart = false;
      if (FSkipChars > 0) {
        --FSkipChars;
        continue;
      }
      if (FState.FontTable) continue;  // font names
      if (Visible()) Byte(c);
    }
    Flush();
    return TRtfBody{FFromHtml, FOut};
  }

private:
  const QByteArray& FIn;
  qsizetype FPos = 0;
  std::vector<TGroupState> FStack;
  TGroupState FState;
  int FDocCodePage = 1252;
  bool FFromHtml = false;
  bool FWrapped = false;  // \fromhtml or \fromtext: \htmlrtf parts are the converter's
  bool FGroupStart = false;
  bool FStarred = false;  // "\*" just read: an unknown destination follows is hidden
  int FSkipChars = 0;
  // The \fN last seen in the font table, the font a following \fcharsetN or \cpgN applies to; -1
  // before any. If both are given for one font, the later of them wins.
  int FFontDefined = -1;
  QHash<int, int> FFontCodePages;
  QByteArray FPending;  // bytes of the current code page not decoded yet
  int FPendingCodePage = 0;
  QString FOut;

  bool Visible() const {
    if (FState.Skip) return false;
    // In wrapped mode, text marked \htmlrtf belongs to the converter unless it is inside an
    // \htmltag group.
    return !FWrapped || FState.HtmlTag || !FState.HtmlRtf;
  }

  int CodePage() const { return FState.CodePage ? FState.CodePage : FDocCodePage; }

  void Byte(char c) {
    // Bytes of one code page are decoded together, so a multibyte character written as several
    // \'xx pairs stays whole; a change of code page first decodes what came before.
    if (!FPending.isEmpty() && FPendingCodePage != CodePage()) Flush();
    FPendingCodePage = CodePage();
    FPending += c;
  }

  void Flush() {
    if (FPending.isEmpty()) return;
    FOut += DecodeCodePage(FPending, FPendingCodePage);
    FPending.clear();
  }

  void Emit(const QString& s) {
    Flush();
    if (Visible() && !FState.FontTable) FOut += s;
  }

  void ControlWord() {
    if (FPos >= FIn.size()) return;
    const char c = FIn[FPos];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++FPos;
      ControlSymbol(c);
      return;
    }
    const qsizetype start = FPos;
    while (FPos < FIn.size() && std::isalpha(static_cast<unsigned char>(FIn[FPos])) && FPos - start < 32) ++FPos;
    const QByteArray word = FIn.mid(start, FPos - start);
    bool hasParam = false;
    bool negative = false;
    long long param = 0;
    if (FPos < FIn.size() && FIn[FPos] == '-') {
      negative = true;
      ++FPos;
    }
    while (FPos < FIn.size() && std::isdigit(static_cast<unsigned char>(FIn[FPos]))) {
      if (param < 1000000000) param = param * 10 + (FIn[FPos] - '0');
      hasParam = true;
      ++FPos;
    }
    if (negative) param = -param;
    if (FPos < FIn.size() && FIn[FPos] == ' ') ++FPos;
    const bool groupStart = FGroupStart, starred = FStarred;
    FGroupStart = false;
    FStarred = false;
    if (word == "bin") {
      // Binary data: its bytes are no text.
      Flush();
      // The count is clamped to what remains, so a \binN longer than the input ends the read.
      FPos += hasParam && param > 0 ? std::min<qsizetype>(qsizetype(param), FIn.size() - FPos) : 0;
      return;
    }
    if (FSkipChars > 0) {
      --FSkipChars;
      return;
    }
    Word(word, hasParam, int(param), groupStart, starred);
  }

  void ControlSymbol(char c) {
    const bool starred = c == '*';
    // "\*" keeps the group-start flag so "{\*\htmltag" still counts as a destination; any other
    // symbol clears it.
    FGroupStart = FGroupStart && starred;
    FStarred = starred;
    if (starred) return;
    if (c == '\'') {
      // A byte in the current code page, written as two hex digits.
      const QByteArray hex = FIn.mid(FPos, 2);
      bool ok = hex.size() == 2 && std::isxdigit(static_cast<unsigned char>(hex[0])) &&
                std::isxdigit(static_cast<unsigned char>(hex[1]));
      // A broken pair stays in the input and is read on as text; a whole one becomes a byte
      // decoded later in the current code page.
      const int value = ok ? hex.toInt(&ok, 16) : 0;
      if (ok) FPos += 2;
      if (FSkipChars > 0) {
        --FSkipChars;
        return;
      }
      if (ok && Visible() && !FState.FontTable) Byte(char(value));
      return;
    }
    if (FSkipChars > 0) {
      --FSkipChars;
      return;
    }
    switch (c) {
      case '\\': case '{': case '}': Emit(QString(QLatin1Char(c))); break;
      case '~': Emit(QString(QChar(0x00A0))); break;
      case '_': Emit(QString(QChar(0x2011))); break;
      case '\r': case '\n': Emit(QStringLiteral("\r\n")); break;  // "\" before a line end is \par
      default: break;  // "\-" (optional hyphen), "\:" (index), ...
    }
  }

  void Word(const QByteArray& word, bool hasParam, int param, bool groupStart, bool starred) {
    // Destinations are recognised only as the first word of a group or right after "\*". Elsewhere
    // these words fall through to the ordinary cases below; any starred word not handled here is
    // hidden with its group.
    if (groupStart || starred) {
      if (word == "htmltag") {
        Flush();
        // Outside wrapped mode an \htmltag group is hidden; inside it, the text shows even within
        // \htmlrtf parts.
        FState.HtmlTag = FWrapped;
        FState.Skip = FState.Skip || !FWrapped;
        return;
      }
      if (word == "fonttbl") {
        Flush();
        FState.FontTable = true;
        return;
      }
      if (IsHiddenDestination(word) || starred) {
        Flush();
        FState.Skip = true;
        return;
      }
    }
    if (FState.FontTable) {
      if (word == "f" && hasParam) FFontDefined = param;
      else if (word == "fcharset" && hasParam && CharsetCodePage(param)) FFontCodePages[FFontDefined] = CharsetCodePage(param);
      else if (word == "cpg" && hasParam && param > 0) FFontCodePages[FFontDefined] = param;
      return;
    }
    if (word == "par" || word == "line" || word == "row" || word == "page" || word == "sect") Emit(QStringLiteral("\r\n"));
    else if (word == "tab" || word == "cell") Emit(QStringLiteral("\t"));
    else if (word == "lquote") Emit(QString(QChar(0x2018)));
    else if (word == "rquote") Emit(QString(QChar(0x2019)));
    else if (word == "ldblquote") Emit(QString(QChar(0x201C)));
    else if (word == "rdblquote") Emit(QString(QChar(0x201D)));
    else if (word == "bullet") Emit(QString(QChar(0x2022)));
    else if (word == "endash") Emit(QString(QChar(0x2013)));
    else if (word == "emdash") Emit(QString(QChar(0x2014)));
    else if (word == "emspace" || word == "enspace" || word == "qmspace") Emit(QStringLiteral(" "));
    else if (word == "u" && hasParam) {
      Emit(QString(QChar(char16_t(param < 0 ? param + 65536 : param))));
      FSkipChars = FState.Uc;
    } else if (word == "uc" && hasParam && param >= 0) FState.Uc = param;
    else if (word == "f" && hasParam) {
      Flush();
      // A font that the table gave no code page gets 0, so CodePage falls back to the document's.
      FState.CodePage = FFontCodePages.value(param, 0);
    } else if (word == "ansicpg" && hasParam && param > 0) {
      Flush();
      FDocCodePage = param;
    } else if (word == "htmlrtf") {
      Flush();
      // "\htmlrtf" and "\htmlrtf1" turn it on and "\htmlrtf0" turns it off; the setting ends with
      // the group.
      FState.HtmlRtf = !hasParam || param != 0;
    } else if ((word == "fromhtml" || word == "fromtext") && FOut.isEmpty() && FPending.isEmpty()) {
      // Only in the header, before any text.
      FWrapped = true;
      FFromHtml = word == "fromhtml";
    }
  }
};

}  // namespace

TRtfBody ReadRtfBody(const QByteArray& rtf) { return TRtfReader(rtf).Read(); }

}  // namespace twkformats
