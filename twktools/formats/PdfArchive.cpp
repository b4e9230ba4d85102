#include "twktools/formats/PdfArchive.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <memory>
#include <string>

namespace twkformats {

namespace {

std::string Utf8(const QString& s) { return s.toStdString(); }

// ---- Names of the embedded files -----------------------------------------

// The attachment export's rule, which the component carries itself: no
// control or forbidden characters, no blanks or dots at either end, at most
// 255 bytes of UTF-8 with the extension kept, "Untitled Attachment" for
// nothing left.
bool Forbidden(char16_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

QString StripEnds(QString s) {
  for (;;) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b].unicode() <= 32 || s[b] == QLatin1Char('.'))) ++b;
    while (e > b && (s[e - 1].unicode() <= 32 || s[e - 1] == QLatin1Char('.'))) --e;
    if (b == 0 && e == s.size()) return s;
    s = s.mid(b, e - b);
  }
}

QString CutToBytes(const QString& s, qsizetype budget) {
  QString r;
  qsizetype used = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    // A surrogate pair is one character of four bytes.
    const qsizetype n = s[i].isHighSurrogate() ? 2 : 1;
    const qsizetype bytes = s.mid(i, n).toUtf8().size();
    if (used + bytes > budget) break;
    r += s.mid(i, n);
    used += bytes;
    i += n - 1;
  }
  return r;
}

QString FitName(const QString& name, const QString& tag = QString()) {
  constexpr qsizetype kMaxBytes = 255;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  QString ext = dot > 0 ? name.mid(dot) : QString();
  QString base = name.left(name.size() - ext.size());
  if ((name + tag).toUtf8().size() <= kMaxBytes) return base + tag + ext;
  qsizetype budget = kMaxBytes - tag.toUtf8().size() - ext.toUtf8().size();
  if (budget < 1) {
    base = name;
    ext.clear();
    budget = kMaxBytes - tag.toUtf8().size();
  }
  return CutToBytes(base, budget) + tag + ext;
}

QString SafeFileName(const QString& name) {
  QString cleaned;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    if (c.isSurrogate()) {
      // A lone half is no character at all.
      if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
        cleaned += c;
        cleaned += name[++i];
      }
      continue;
    }
    if (!Forbidden(c.unicode())) cleaned += c;
  }
  const QString untitled = QStringLiteral("Untitled Attachment");
  const QString valid = StripEnds(cleaned);
  // ".bashrc" keeps its extension behind the placeholder name.
  QString r = valid.isEmpty() ? untitled : valid;
  qsizetype lead = 0;
  while (lead < cleaned.size() && cleaned[lead].unicode() <= 32) ++lead;
  if (cleaned.mid(lead).startsWith(QLatin1Char('.')) && !valid.isEmpty() && !valid.contains(QLatin1Char('.')))
    r = untitled + QLatin1Char('.') + valid;
  return FitName(r);
}

// ---- Values ----------------------------------------------------------------

// "type/subtype" in lower case without parameters, or what a reader takes
// for unknown bytes; a PDF name is at most 127 bytes long.
QString MimeName(const QString& mimeType) {
  static const QRegularExpression token(QStringLiteral("^[a-z0-9!#$&^_.+-]+/[a-z0-9!#$&^_.+-]+$"));
  const QString t = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  if (t.size() > 126 || !token.match(t).hasMatch()) return QStringLiteral("application/octet-stream");
  return t;
}

QString OffsetText(int seconds, QChar separator, bool closing) {
  const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
  seconds = std::abs(seconds);
  QString r = sign + QStringLiteral("%1").arg(seconds / 3600, 2, 10, QLatin1Char('0')) + separator +
              QStringLiteral("%1").arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
  if (closing) r += separator;
  return r;
}

// D:YYYYMMDDHHmmSS+HH'mm' with the time's own offset.
std::string PdfDate(const QDateTime& t) {
  const int offset = t.offsetFromUtc();
  const QDateTime local = t.toOffsetFromUtc(offset);
  return Utf8(QStringLiteral("D:") + local.toString(QStringLiteral("yyyyMMddHHmmss")) +
              OffsetText(offset, QLatin1Char('\''), true));
}

// The same instant as XMP writes it: YYYY-MM-DDTHH:mm:SS+HH:mm.
QString XmpDate(const QDateTime& t) {
  const int offset = t.offsetFromUtc();
  return t.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         OffsetText(offset, QLatin1Char(':'), false);
}

// A PDF date string (every part after the year optional); invalid when it
// is none.
QDateTime ParsePdfDate(const QString& text) {
  QString s = text.trimmed();
  if (s.startsWith(QLatin1String("D:"))) s = s.mid(2);
  qsizetype i = 0;
  auto number = [&](int digits, int fallback) {
    if (i + digits > s.size()) return fallback;
    bool ok = false;
    const int v = s.mid(i, digits).toInt(&ok);
    if (!ok) return fallback;
    i += digits;
    return v;
  };
  const int year = number(4, -1);
  if (year < 0) return {};
  const int month = number(2, 1), day = number(2, 1), hour = number(2, 0), minute = number(2, 0),
            second = number(2, 0);
  int offset = 0;
  if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
    const int sign = s[i] == QLatin1Char('-') ? -1 : 1;
    ++i;
    const int oh = number(2, 0);
    if (i < s.size() && s[i] == QLatin1Char('\'')) ++i;
    const int om = number(2, 0);
    offset = sign * (oh * 3600 + om * 60);
  }
  const QDateTime t(QDate(year, month, day), QTime(hour, minute, second), QTimeZone(offset));
  return t.isValid() ? t : QDateTime();
}

const QSet<QString> kRelationships = {QStringLiteral("Source"), QStringLiteral("Data"),
                                      QStringLiteral("Alternative"), QStringLiteral("Supplement"),
                                      QStringLiteral("Unspecified")};

// ---- The document information and its XMP twin ---------------------------

const QString kNsRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString kNsDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kNsXmp = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString kNsPdf = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString kNsPdfaid = QStringLiteral("http://www.aiim.org/pdfa/ns/id/");

enum class TXmpKind { Text, LangAlt, Seq, Date };

// Each Info entry and the XMP property that must say the same: one table,
// read both ways.
struct TInfoProperty {
  const char* Key;
  QString Namespace;
  QString Name;
  TXmpKind Kind;
};
const TInfoProperty kInfoProperties[] = {
    {"/Title", kNsDc, QStringLiteral("title"), TXmpKind::LangAlt},
    {"/Author", kNsDc, QStringLiteral("creator"), TXmpKind::Seq},
    {"/Subject", kNsDc, QStringLiteral("description"), TXmpKind::LangAlt},
    {"/Keywords", kNsPdf, QStringLiteral("Keywords"), TXmpKind::Text},
    {"/Creator", kNsXmp, QStringLiteral("CreatorTool"), TXmpKind::Text},
    {"/Producer", kNsPdf, QStringLiteral("Producer"), TXmpKind::Text},
    {"/CreationDate", kNsXmp, QStringLiteral("CreateDate"), TXmpKind::Date},
    {"/ModDate", kNsXmp, QStringLiteral("ModifyDate"), TXmpKind::Date},
};

// What the new XMP says itself, so the old packet's copies are left out.
bool Replaced(const QString& ns, const QString& name) {
  if (ns == kNsPdfaid) return true;
  if (ns == kNsXmp && name == QLatin1String("MetadataDate")) return true;
  for (const TInfoProperty& p : kInfoProperties)
    if (p.Namespace == ns && p.Name == name) return true;
  return false;
}

struct TXmpValue {
  const TInfoProperty* Property;
  QString Text;
};

void WriteProperty(QXmlStreamWriter& w, const QString& ns, const QString& name, TXmpKind kind, const QString& text) {
  w.writeStartElement(ns, name);
  switch (kind) {
    case TXmpKind::LangAlt:
      w.writeStartElement(kNsRdf, QStringLiteral("Alt"));
      w.writeStartElement(kNsRdf, QStringLiteral("li"));
      w.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("x-default"));
      w.writeCharacters(text);
      w.writeEndElement();
      w.writeEndElement();
      break;
    case TXmpKind::Seq:
      w.writeStartElement(kNsRdf, QStringLiteral("Seq"));
      w.writeTextElement(kNsRdf, QStringLiteral("li"), text);
      w.writeEndElement();
      break;
    case TXmpKind::Text:
    case TXmpKind::Date:
      w.writeCharacters(text);
      break;
  }
  w.writeEndElement();
}

// Which of the packet's rdf:Description elements keep a property once the
// replaced ones are out (an empty one is left out).
std::vector<bool> DescriptionsKept(const QByteArray& xmp) {
  std::vector<bool> kept;
  QXmlStreamReader r(xmp);
  int depth = 0;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      ++depth;
      if (r.namespaceUri() == kNsRdf && r.name() == QLatin1String("Description")) {
        bool any = false;
        for (const QXmlStreamAttribute& a : r.attributes())
          if (a.namespaceUri() != kNsRdf && !a.namespaceUri().isEmpty() &&
              !Replaced(a.namespaceUri().toString(), a.name().toString()))
            any = true;
        while (!r.atEnd()) {
          r.readNext();
          if (r.isEndElement()) break;
          if (r.isStartElement()) {
            if (!Replaced(r.namespaceUri().toString(), r.name().toString())) any = true;
            r.skipCurrentElement();
          }
        }
        --depth;
        kept.push_back(any);
      }
    } else if (r.isEndElement()) {
      --depth;
    }
  }
  return kept;
}

// The XMP packet: what Qt wrote less the properties the document
// information decides, then one rdf:Description with those and the archive
// level (PDF/A-3b). Empty and a message when the old packet is no XML.
QByteArray ArchiveXmp(const QByteArray& old, const std::vector<TXmpValue>& values, QString& error) {
  const std::vector<bool> kept = DescriptionsKept(old);
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeProcessingInstruction(QStringLiteral("xpacket"),
                               QStringLiteral("begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\""));
  w.writeCharacters(QStringLiteral("\n"));
  w.writeNamespace(QStringLiteral("adobe:ns:meta/"), QStringLiteral("x"));
  w.writeStartElement(QStringLiteral("adobe:ns:meta/"), QStringLiteral("xmpmeta"));
  w.writeNamespace(kNsRdf, QStringLiteral("rdf"));
  w.writeStartElement(kNsRdf, QStringLiteral("RDF"));

  QXmlStreamReader r(old);
  size_t index = 0;
  while (!old.isEmpty() && !r.atEnd()) {
    r.readNext();
    if (!r.isStartElement() || r.namespaceUri() != kNsRdf || r.name() != QLatin1String("Description")) continue;
    if (!kept[index++]) {
      r.skipCurrentElement();
      continue;
    }
    w.writeCharacters(QStringLiteral("\n"));
    for (const QXmlStreamNamespaceDeclaration& ns : r.namespaceDeclarations())
      w.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
    w.writeStartElement(kNsRdf, QStringLiteral("Description"));
    for (const QXmlStreamAttribute& a : r.attributes())
      if (a.namespaceUri().isEmpty() || a.namespaceUri() == kNsRdf ||
          !Replaced(a.namespaceUri().toString(), a.name().toString()))
        w.writeAttribute(a);
    // The kept properties token by token, their text as it was.
    int depth = 0;
    while (!r.atEnd()) {
      r.readNext();
      if (depth == 0 && r.isEndElement()) break;
      if (depth == 0 && r.isStartElement() && Replaced(r.namespaceUri().toString(), r.name().toString())) {
        r.skipCurrentElement();
        continue;
      }
      if (depth == 0 && r.isWhitespace()) continue;
      if (r.isStartElement()) ++depth;
      if (r.isEndElement()) --depth;
      w.writeCurrentToken(r);
    }
    w.writeEndElement();
  }
  if (r.hasError()) {
    error = QStringLiteral("The PDF's XMP metadata is not readable XML (%1, line %2)")
                .arg(r.errorString())
                .arg(r.lineNumber());
    return {};
  }

  w.writeCharacters(QStringLiteral("\n"));
  w.writeNamespace(kNsDc, QStringLiteral("dc"));
  w.writeNamespace(kNsXmp, QStringLiteral("xmp"));
  w.writeNamespace(kNsPdf, QStringLiteral("pdf"));
  w.writeNamespace(kNsPdfaid, QStringLiteral("pdfaid"));
  w.writeStartElement(kNsRdf, QStringLiteral("Description"));
  w.writeAttribute(kNsRdf, QStringLiteral("about"), QString());
  QString modified;
  for (const TXmpValue& v : values) {
    WriteProperty(w, v.Property->Namespace, v.Property->Name, v.Property->Kind, v.Text);
    if (v.Property->Name == QLatin1String("ModifyDate")) modified = v.Text;
  }
  if (!modified.isEmpty()) WriteProperty(w, kNsXmp, QStringLiteral("MetadataDate"), TXmpKind::Date, modified);
  WriteProperty(w, kNsPdfaid, QStringLiteral("part"), TXmpKind::Text, QStringLiteral("3"));
  WriteProperty(w, kNsPdfaid, QStringLiteral("conformance"), TXmpKind::Text, QStringLiteral("B"));
  w.writeEndElement();
  w.writeCharacters(QStringLiteral("\n"));
  w.writeEndElement();
  w.writeCharacters(QStringLiteral("\n"));
  w.writeEndElement();
  w.writeCharacters(QStringLiteral("\n"));
  w.writeProcessingInstruction(QStringLiteral("xpacket"), QStringLiteral("end=\"w\""));
  return out;
}

// Sets the Info entries the caller gives (the others stay as Qt wrote
// them) and returns every entry with an XMP twin, as XMP says it.
std::vector<TXmpValue> UpdateInfo(QPDF& qpdf, const TPdfDocumentInfo& info) {
  QPDFObjectHandle trailer = qpdf.getTrailer();
  QPDFObjectHandle dict = trailer.getKey("/Info");
  if (!dict.isDictionary()) {
    dict = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", dict);
  }
  auto setText = [&](const char* key, QString value) {
    if (value.isEmpty()) return;
    // An archive PDF's strings stay within 32767 bytes (UTF-16 here).
    constexpr qsizetype kMaxUnits = 16000;
    if (value.size() > kMaxUnits) value.truncate(value[kMaxUnits - 1].isHighSurrogate() ? kMaxUnits - 1 : kMaxUnits);
    dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(Utf8(value)));
  };
  setText("/Title", info.Title);
  setText("/Author", info.Author);
  setText("/Subject", info.Subject);
  if (info.Created.isValid()) dict.replaceKey("/CreationDate", QPDFObjectHandle::newString(PdfDate(info.Created)));
  const QDateTime modified = info.Modified.isValid() ? info.Modified : info.Created;
  if (modified.isValid()) dict.replaceKey("/ModDate", QPDFObjectHandle::newString(PdfDate(modified)));

  std::vector<TXmpValue> values;
  for (const TInfoProperty& p : kInfoProperties) {
    QPDFObjectHandle v = dict.getKey(p.Key);
    if (!v.isString()) continue;
    QString text = QString::fromStdString(v.getUTF8Value());
    if (p.Kind == TXmpKind::Date) {
      const QDateTime t = ParsePdfDate(text);
      if (!t.isValid()) {
        // A date XMP cannot say the same way goes from both.
        dict.removeKey(p.Key);
        continue;
      }
      // Both written anew, so the two say the same instant the same way.
      dict.replaceKey(p.Key, QPDFObjectHandle::newString(PdfDate(t)));
      text = XmpDate(t);
    }
    values.push_back({&p, text});
  }
  return values;
}

// ---- Embedded files --------------------------------------------------------

// The output as it is written, straight into the caller's array.
class TByteArrayPipeline : public Pipeline {
 public:
  explicit TByteArrayPipeline(QByteArray& out) : Pipeline("QByteArray", nullptr), FOut(out) {}
  void write(unsigned char const* data, size_t len) override {
    FOut.append(reinterpret_cast<const char*>(data), qsizetype(len));
  }
  void finish() override {}

 private:
  QByteArray& FOut;
};

struct TNamedSpec {
  std::string Key;  // the name tree's key: the name as a PDF text string
  QPDFObjectHandle Spec;
};

}  // namespace

bool FinishArchivePdf(const QByteArray& pdf, const std::vector<TPdfEmbeddedFile>& files,
                      const TPdfDocumentInfo& info, QByteArray& out, QString& error) {
  out.clear();
  error.clear();
  for (const TPdfEmbeddedFile& f : files) {
    const QString rel = f.Relationship.isEmpty() ? QStringLiteral("Unspecified") : f.Relationship;
    if (!kRelationships.contains(rel)) {
      error = QStringLiteral("Embedded file \"%1\": unknown relationship \"%2\" (one of Source, Data, "
                             "Alternative, Supplement, Unspecified)")
                  .arg(f.Name, f.Relationship);
      return false;
    }
  }
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    // The bytes are read in place; the caller keeps them for the call.
    qpdf.processMemoryFile("PDF", pdf.constData(), size_t(pdf.size()));
    if (qpdf.anyWarnings()) {
      error = QStringLiteral("The PDF to finish is damaged: %1")
                  .arg(QString::fromStdString(qpdf.getWarnings().front().what()));
      return false;
    }
    if (qpdf.isEncrypted()) {
      // An archive PDF must open without a key.
      error = QStringLiteral("The PDF to finish is encrypted");
      return false;
    }
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles")) {
      error = QStringLiteral("The PDF to finish already has embedded files");
      return false;
    }

    const std::vector<TXmpValue> values = UpdateInfo(qpdf, info);
    QByteArray oldXmp;
    QPDFObjectHandle metadata = root.getKey("/Metadata");
    if (metadata.isStream()) {
      std::shared_ptr<Buffer> b = metadata.getStreamData(qpdf_dl_generalized);
      oldXmp = QByteArray(reinterpret_cast<const char*>(b->getBuffer()), qsizetype(b->getSize()));
    }
    const QByteArray xmp = ArchiveXmp(oldXmp, values, error);
    if (xmp.isEmpty()) return false;
    if (metadata.isStream()) {
      metadata.replaceStreamData(xmp.toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } else {
      metadata = qpdf.newStream(xmp.toStdString());
      metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
      metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
      root.replaceKey("/Metadata", metadata);
    }

    // A file without a date of its own takes the document's (PDF/A-3
    // readers look for every embedded file's /ModDate).
    QPDFObjectHandle infoDict = qpdf.getTrailer().getKey("/Info");
    QPDFObjectHandle docDate = infoDict.getKey("/ModDate");
    if (!docDate.isString()) docDate = infoDict.getKey("/CreationDate");
    std::vector<TNamedSpec> specs;
    QSet<QString> taken;
    QPDFObjectHandle af = QPDFObjectHandle::newArray();
    for (const TPdfEmbeddedFile& f : files) {
      // Two attachments of one name would overwrite each other where a
      // reader saves them by name: the later gets the "-N" of the export.
      const QString safe = SafeFileName(f.Name);
      QString name = safe;
      for (int n = 2; taken.contains(name.toCaseFolded()); ++n) name = FitName(safe, QStringLiteral("-%1").arg(n));
      taken.insert(name.toCaseFolded());

      // The stream reads the caller's bytes in place: no copy until written.
      auto data = std::make_shared<Buffer>(
          reinterpret_cast<unsigned char*>(const_cast<char*>(f.Bytes.constData())), size_t(f.Bytes.size()));
      QPDFEFStreamObjectHelper ef = QPDFEFStreamObjectHelper::createEFStream(qpdf, data);
      ef.setSubtype(Utf8(MimeName(f.MimeType)));
      if (f.Modified.isValid()) {
        ef.setModDate(PdfDate(f.Modified)).setCreationDate(PdfDate(f.Modified));
      } else if (docDate.isString()) {
        ef.setModDate(docDate.getStringValue());
      }

      QPDFObjectHandle text = QPDFObjectHandle::newUnicodeString(Utf8(name));
      QPDFObjectHandle efDict = QPDFObjectHandle::newDictionary();
      efDict.replaceKey("/F", ef.getObjectHandle());
      QPDFObjectHandle spec = QPDFObjectHandle::newDictionary();
      spec.replaceKey("/Type", QPDFObjectHandle::newName("/Filespec"));
      spec.replaceKey("/F", text);
      spec.replaceKey("/UF", text);
      spec.replaceKey("/EF", efDict);
      spec.replaceKey("/AFRelationship",
                      QPDFObjectHandle::newName("/" + Utf8(f.Relationship.isEmpty() ? QStringLiteral("Unspecified")
                                                                                    : f.Relationship)));
      spec = qpdf.makeIndirectObject(spec);
      af.appendItem(spec);
      specs.push_back({text.getStringValue(), spec});
    }

    if (!specs.empty()) {
      // A name tree's keys in the order of their bytes.
      std::stable_sort(specs.begin(), specs.end(),
                       [](const TNamedSpec& a, const TNamedSpec& b) { return a.Key < b.Key; });
      QPDFObjectHandle pairs = QPDFObjectHandle::newArray();
      for (const TNamedSpec& s : specs) {
        pairs.appendItem(QPDFObjectHandle::newString(s.Key));
        pairs.appendItem(s.Spec);
      }
      QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
      tree.replaceKey("/Names", pairs);
      if (!names.isDictionary()) {
        names = QPDFObjectHandle::newDictionary();
        root.replaceKey("/Names", names);
      }
      names.replaceKey("/EmbeddedFiles", qpdf.makeIndirectObject(tree));
      root.replaceKey("/AF", af);
    }

    QPDFWriter writer(qpdf);
    TByteArrayPipeline pipeline(out);
    writer.setOutputPipeline(&pipeline);
    // Associated files came with PDF 1.7, which PDF/A-3 is built on.
    writer.setMinimumPDFVersion("1.7");
    writer.setNewlineBeforeEndstream(true);
    // The ID's first half is Qt's, kept; the second follows from the
    // content, so the same input gives the same bytes.
    writer.setDeterministicID(true);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    return true;
  } catch (const std::exception& e) {
    out.clear();
    error = QStringLiteral("The PDF cannot be finished as an archive PDF: %1").arg(QString::fromStdString(e.what()));
    return false;
  }
}

}  // namespace twkformats
