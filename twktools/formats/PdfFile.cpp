#include "twktools/formats/PdfFile.h"

#include "twktools/formats/DateValue.h"
#include "twktools/formats/HtmlTokens.h"
#include "twktools/formats/MailView.h"
#include "twktools/formats/PdfArchive.h"
#include "twktools/formats/TextFormats.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QColor>
#include <QPoint>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <mutex>

namespace twkformats {

namespace {

QString ContentIdKey(QString id) {
  id = id.trimmed();
  if (id.startsWith(u'<') && id.endsWith(u'>')) id = id.mid(1, id.size() - 2);
  return id.toLower();
}

std::uint32_t Crc32(const char* data, qsizetype size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (qsizetype i = 0; i < size; ++i) {
    crc ^= std::uint8_t(data[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t BigEndian32(const char* p) {
  return std::uint32_t(std::uint8_t(p[0])) << 24 | std::uint32_t(std::uint8_t(p[1])) << 16 |
         std::uint32_t(std::uint8_t(p[2])) << 8 | std::uint8_t(p[3]);
}

// Whether bytes that start as a PNG are one whole: every chunk complete
// with its checksum, up to IEND. Qt hands a PNG to libpng without an error
// handler of its own, so libpng's would print a damaged one's faults
// straight to standard error, once per e-mail, past every message handler.
bool PngLooksWhole(const QByteArray& bytes) {
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (!bytes.startsWith(QByteArrayView(kSignature, 8))) return true;  // not a PNG: Qt's other readers report through Qt
  qsizetype at = 8;
  while (bytes.size() - at >= 12) {
    const std::uint32_t length = BigEndian32(bytes.constData() + at);
    if (length > std::uint32_t(bytes.size() - at - 12)) return false;
    const char* type = bytes.constData() + at + 4;
    if (Crc32(type, 4 + qsizetype(length)) != BigEndian32(type + 4 + length)) return false;
    if (QByteArrayView(type, 4) == "IEND") return true;
    at += 12 + qsizetype(length);
  }
  return false;
}

// What a damaged image of the e-mail shows instead: a framed box with a
// cross, as mail programs mark an image they cannot show.
QImage BrokenImagePlaceholder() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::white);
  for (int i = 0; i < 32; ++i) {
    for (const QPoint p : {QPoint(i, 0), QPoint(i, 31), QPoint(0, i), QPoint(31, i), QPoint(i, i), QPoint(31 - i, i)})
      image.setPixelColor(p, QColor(0x99, 0x99, 0x99));
  }
  return image;
}

// Loads nothing but the message's own parts and data: images (as the
// .htm file shows them). Every other image is one transparent pixel, never
// nothing: for an image it gets no data for, Qt's image handler reads the
// name as a file of the local disk (a mail could copy the reader's
// pictures into the PDF), and QTextDocument itself reads local files too.
// A remote address is never asked for. An image of the message that does
// not decode is shown as BrokenImagePlaceholder.
class TMailDocument : public QTextDocument {
public:
  QHash<QString, QByteArray> Parts;  // content ID (ContentIdKey) -> bytes

protected:
  QVariant loadResource(int type, const QUrl& name) override {
    if (type != QTextDocument::ImageResource) return QByteArray();  // style sheets: none
    QByteArray bytes;
    if (name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) == 0) {
      bytes = Parts.value(ContentIdKey(name.path(QUrl::FullyDecoded)));
    } else if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
      // The base decodes a data: URL without touching the disk.
      bytes = QTextDocument::loadResource(type, name).toByteArray();
    }
    QImage image;
    if (!bytes.isEmpty()) {
      if (PngLooksWhole(bytes)) image.loadFromData(bytes);
      if (image.isNull()) image = BrokenImagePlaceholder();
    }
    if (image.isNull()) {
      image = QImage(1, 1, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
    }
    return image;
  }
};

// An image wider than the text is drawn at the text's width (its pixels
// stay); QTextDocument would cut it at the margin.
void FitImages(TMailDocument& doc, qreal maxWidth) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat format = fragment.charFormat().toImageFormat();
      const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
      qreal w = format.width() > 0 ? format.width() : image.width();
      qreal h = format.height() > 0 ? format.height() : (image.width() > 0 ? image.height() * w / image.width() : 0);
      if (w <= maxWidth || w <= 0) continue;
      format.setWidth(maxWidth);
      format.setHeight(h * maxWidth / w);
      QTextCursor cursor(&doc);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
    }
  }
}

// Emoji and the pictographs around them, with the joiner, the variation
// selector and the tags that build sequences of them.
bool IsEmoji(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) ||
         (c >= 0x2B00 && c <= 0x2BFF) || c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

// The emoji of the document's text drawn with an outline font (Symbola):
// font fallback would pick the colour emoji font, whose bitmap glyphs
// Qt's PDF engine embeds as a font without outlines, so they would not
// show. Style sheets are left as they are.
QString EmojiInOutlineFont(const QString& html) {
  QString out;
  out.reserve(html.size());
  QString rawText;
  for (const THtmlToken& t : TokenizeHtml(html)) {
    if (t.Kind == THtmlToken::StartTag && !t.SelfClosing && IsRawTextElement(t.Name)) rawText = t.Name;
    if (t.Kind == THtmlToken::EndTag) rawText.clear();
    if (t.Kind != THtmlToken::Text || !rawText.isEmpty()) {
      out += t.Raw;
      continue;
    }
    const QString text = DecodeHtmlEntities(t.Raw);
    bool any = false;
    for (qsizetype i = 0; i < text.size() && !any; ++i)
      any = IsEmoji(text[i].isHighSurrogate() && i + 1 < text.size() ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                                                     : char32_t(text[i].unicode()));
    if (!any) {
      out += t.Raw;  // as it was
      continue;
    }
    QString run;
    bool inEmoji = false;
    const auto flush = [&](bool emoji) {
      if (run.isEmpty()) return;
      out += emoji ? QStringLiteral("<span style=\"font-family: Symbola\">") + EscapeHtml(run) + QStringLiteral("</span>")
                   : EscapeHtml(run);
      run.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
      char32_t c = text[i].unicode();
      const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
      if (pair) c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      if (IsEmoji(c) != inEmoji) {
        flush(inEmoji);
        inEmoji = !inEmoji;
      }
      run += text[i];
      if (pair) run += text[++i];
    }
    flush(inEmoji);
  }
  return out;
}

// Qt's warnings while this thread lays out and writes a PDF are not the
// user's business and would come once per e-mail: the layout's timer,
// which cannot start on the engine's worker threads (not QThreads; it only
// announces the document's new size, which print() does not wait for), and
// libpng's complaints about an e-mail's image that does not decode (it is
// left out, as a mail program shows a broken image). Other threads'
// messages pass on to the handler before.
thread_local bool tWritingPdf = false;
QtMessageHandler gPreviousHandler = nullptr;

void PdfMessageFilter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (tWritingPdf && type == QtWarningMsg) return;
  // Qt's guess at a runtime directory when the session has none: the
  // programs keep their own (core's temporary directory), so it only
  // frightens the user of a terminal, once per start.
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (gPreviousHandler) return gPreviousHandler(type, context, message);
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

struct TQuietWarnings {
  TQuietWarnings() {
    InstallPdfMessageFilter();
    tWritingPdf = true;
  }
  ~TQuietWarnings() { tWritingPdf = false; }
};

bool LetterTerritory(QLocale::Territory t) {
  switch (t) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::CostaRica:
    case QLocale::Guatemala:
    case QLocale::Panama:
    case QLocale::Philippines:
    case QLocale::PuertoRico:
    case QLocale::Venezuela:
    case QLocale::ElSalvador:
    case QLocale::DominicanRepublic:
      return true;
    default:
      return false;
  }
}

}  // namespace

void InstallPdfMessageFilter() {
  static std::once_flag once;
  std::call_once(once, [] { gPreviousHandler = qInstallMessageHandler(PdfMessageFilter); });
}

QPageSize::PageSizeId LocalePaperSize() {
  // The C library's LC_PAPER (set from the environment when the program
  // started); its C locale says A4 for everyone, so then the territory decides.
  const char* paper = std::setlocale(LC_PAPER, nullptr);
  if (paper && std::strcmp(paper, "C") != 0 && std::strcmp(paper, "POSIX") != 0) {
    const auto height = reinterpret_cast<std::intptr_t>(nl_langinfo(_NL_PAPER_HEIGHT));
    return height == 279 ? QPageSize::Letter : QPageSize::A4;
  }
  return LetterTerritory(QLocale::system().territory()) ? QPageSize::Letter : QPageSize::A4;
}

QByteArray PdfFile(IRDOMail* mail, const QString& sourceName, const QByteArray& source) {
  // The font database lives in the program's QGuiApplication; without one
  // Qt would end the process at the first font.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw EComError(E_FAIL, QStringLiteral("A PDF is written only by a program with a font database "
                                           "(QGuiApplication); use twk or the desktop application"));
  const TQuietWarnings quiet;
  TMailDocument doc;
  QDateTime date = DateTimeFromValue(mail->SentOn());
  if (!date.isValid()) date = DateTimeFromValue(mail->ReceivedTime());
  // The attachments the header block names go into the PDF whole: files
  // by value as they are, attached e-mails as their message bytes (.eml).
  std::vector<TPdfEmbeddedFile> files;
  // First, so that its name stays as asked when an attachment has it too.
  if (!sourceName.isEmpty())
    files.push_back({sourceName, source, QStringLiteral("message/rfc822"), date, QStringLiteral("Source")});
  TwkPtr<IRDOAttachments> atts = mail->Attachments();
  const int n = atts ? atts->Count() : 0;
  for (int i = 1; i <= n; ++i) {
    TwkPtr<IRDOAttachment> a = atts->Item(i);
    if (!a) continue;
    if (a->Type() == olByValue && !a->ContentID().isEmpty()) doc.Parts.insert(ContentIdKey(a->ContentID()), a->Data());
    if (a->Hidden()) continue;
    TPdfEmbeddedFile file{AttachmentName(a.get()), a->Data(), a->MimeType(), date, QStringLiteral("Data")};
    if (a->Type() == olEmbeddeditem) {
      file.MimeType = QStringLiteral("message/rfc822");
      if (!file.Name.endsWith(QStringLiteral(".eml"), Qt::CaseInsensitive)) file.Name += QStringLiteral(".eml");
    }
    if (file.MimeType.isEmpty()) file.MimeType = QStringLiteral("application/octet-stream");
    files.push_back(std::move(file));
  }

  THtmlBody body = HtmlBodyOf(mail);
  // Quoted text set apart as mail programs show it (Qt's rich text draws no
  // quote bar): indented and in a colour of its own; the mail's own style
  // sheet, which follows, decides where it says otherwise.
  body.Styles.prepend(QStringLiteral("<style>blockquote { margin-left: 12px; color: #1f4e79 }</style>\n"));
  QList<THeaderLine> header = HeaderBlock(mail);
  if (body.RemoteImages > 0)
    header << THeaderLine{QStringLiteral("Remote images not loaded"), QString::number(body.RemoteImages)};
  doc.setDefaultFont(QFont(QStringLiteral("sans-serif"), 10));
  doc.setHtml(EmojiInOutlineFont(HtmlDocumentOf(mail->Subject(), header, body)));

  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    // PDF/A-1b: every font embedded, an sRGB output intent, XMP metadata.
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setPageSize(QPageSize(LocalePaperSize()));
    writer.setTitle(mail->Subject());
    writer.setCreator(QStringLiteral("Tarnwick"));
    // The width print() lays the text out at: the page less its 2 cm
    // margins, in the document's units (points at the screen's 96 dpi).
    const QSizeF page = writer.pageLayout().paintRect(QPageLayout::Point).size();
    FitImages(doc, page.width() * 96.0 / 72.0 - 2 * 96.0 * 2 / 2.54);
    doc.print(&writer);
  }
  buffer.close();
  // The mail's own date for both, so that a re-run writes the same bytes.
  const TPdfDocumentInfo info{mail->Subject(), FormatAddress(SentRepresentingOf(mail)), mail->Subject(), date, date};
  QByteArray archive;
  QString error;
  if (!FinishArchivePdf(pdf, files, info, archive, error))
    throw EComError(E_FAIL, QStringLiteral("The PDF of \"%1\" could not be finished: %2").arg(mail->Subject(), error));
  return archive;
}

}  // namespace twkformats
