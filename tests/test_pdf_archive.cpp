// The archive PDF's finishing: a PDF that Qt's own writer makes here
// (PDF/A-1b on the offscreen platform) gets a real e-mail's attachments and
// the e-mail itself as embedded files, the document information and the
// PDF/A-3b metadata. Read back with independent readers: qpdf (--check and
// its JSON, summed up by tests/tools/pdfarchive.py with Python's own
// modules) and poppler's pdfdetach (the names listed, the bytes saved).
#include "support/TestSupport.h"
#include "twktools/formats/PdfArchive.h"
#include "twktools/mime/message.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using twkformats::FinishArchivePdf;
using twkformats::TPdfDocumentInfo;
using twkformats::TPdfEmbeddedFile;

namespace {

// Turns a QString into std::string, so EXPECT_EQ prints both sides as readable text when a check
// fails.
std::string S(const QString& s) { return s.toStdString(); }

// The fixture creates one QGuiApplication for the whole suite, which QPdfWriter and QPainter need
// for fonts, and gives each test a fresh scratch directory in FDir.
class PdfArchive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The platform is set before the application exists, because Qt picks it when the application
    // is created; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because QGuiApplication keeps referring to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "test_pdf_archive";
    static char* argv[] = {name, nullptr};
    // An application made earlier in the process is reused, since a second one cannot be created.
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
  // The font database lets go of fontconfig only with the application.
  static void TearDownTestSuite() { delete QGuiApplication::instance(); }

  // An e-mail page as the PDF format lays it out: Qt's writer, PDF/A-1b;
  // with xmp, Qt writes that packet instead of its own.
  static QByteArray QtPdf(const QByteArray& xmp = {}) {
    // The bytes stay empty until the writer and painter in the inner block are destroyed; only
    // then is the PDF finished, so the block must close before they are returned.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
      QPdfWriter writer(&buffer);
      // The version is set before any painting, so Qt lays out the document as PDF/A-1b.
      writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
      // With an empty packet, Qt writes its own XMP; the failure test uses this path to inject a
      // broken packet.
      if (!xmp.isEmpty()) writer.setDocumentXmpMetadata(xmp);
      writer.setTitle(QStringLiteral("Quarterly figures"));
      writer.setCreator(QStringLiteral("Tarnwick"));
      QPainter p(&writer);
      p.drawText(200, 400, QStringLiteral("From: Jana Novák <jana@example.org>"));
      p.drawText(200, 800, QStringLiteral("Subject: Quarterly figures"));
    }
    return bytes;
  }

  // Streams inline (the XMP packet) unless they are too large to read so.
  QJsonObject Summary(const QString& pdfPath, bool streams = true) {
    // qpdf's JSON goes to pdfarchive.py, and that script's output is parsed as one JSON object;
    // both runs get 120000 ms. With streams false the stream data is left out, so a 100 MB stream
    // is not written into the JSON.
    const TRunResult json = RunProgram(
        QStringLiteral("qpdf"),
        {QStringLiteral("--json"), streams ? QStringLiteral("--json-stream-data=inline") : QStringLiteral("--json-stream-data=none"),
         QStringLiteral("--decode-level=generalized"), pdfPath},
        {}, QProcessEnvironment::systemEnvironment(), 120000);
    // EXPECT rather than ASSERT: gtest's ASSERT macros can only be used in functions returning
    // void, and this one returns the summary.
    EXPECT_EQ(json.ExitCode, 0) << json.Stderr.toStdString();
    const TRunResult r = RunProgram(DebianPython(), {TestToolPath(QStringLiteral("pdfarchive.py"))}, json.Stdout,
                                    QProcessEnvironment::systemEnvironment(), 120000);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    return QJsonDocument::fromJson(r.Stdout).object();
  }

  // Both the exit code and qpdf's own summary line must show a clean check, so a run that exits 0
  // without that line still fails.
  static void ExpectCheckPasses(const QString& pdfPath) {
    const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdfPath}, {},
                                    QProcessEnvironment::systemEnvironment(), 120000);
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout.toStdString() << r.Stderr.toStdString();
    EXPECT_TRUE(r.Stdout.contains("No syntax or stream encoding errors")) << r.Stdout.toStdString();
  }

  // The fixture is constructed anew for each TEST_F, so every test writes into its own empty
  // directory.
  TScratchDir FDir;
};

// A missing fixture is only recorded as a failure and yields empty bytes, so the checks that
// follow fail as well.
QByteArray Fixture(const QString& name) {
  QFile f(SourcePath(QStringLiteral("tests/fixtures/mime/") + name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(name);
  return f.readAll();
}

// Four rounds of 0 to 255 give 1024 bytes in which each value, NUL and the high bytes included,
// appears four times.
QByteArray EveryByteValue() {
  QByteArray b;
  for (int round = 0; round < 4; ++round)
    for (int i = 0; i < 256; ++i) b.append(char(i));
  return b;
}

// A PDF name with a '/' in it, as a PDF file holds it.
QString PdfName(const QString& mime) {
  // PDF names escape '/' as "#2f", for example "text/plain" becomes "/text#2fplain", which is how
  // the subtype appears in the raw object.
  return QStringLiteral("/") + QString(mime).replace(QLatin1Char('/'), QStringLiteral("#2f"));
}

QByteArray ShowObject(const QString& pdfPath, const QString& ref) {
  // Only the text before the first space is passed, so a reference such as "12 0 R" is shown as
  // object "12".
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + ref.section(u' ', 0, 0), pdfPath});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  return r.Stdout;
}

// Each attachment given, the name a reader shows and saves it under, and
// the MIME subtype written.
struct TCase {
  // Label for SCOPED_TRACE.
  const char* What;
  // The name handed to FinishArchivePdf, which may hold path characters, a NUL or nothing usable.
  QString Given;
  QByteArray Bytes;
  // MIME type as given; it may be empty, carry parameters, be in mixed case or not be a type at
  // all.
  QString Mime;
  // Relationship without its leading slash; the PDF stores it as a name, so the check at the
  // AFRelationship line adds one.
  QString Relationship;
  // The name both readers must show and save under, after cleaning and after numbering of
  // duplicates.
  QString Listed;
  // The subtype expected after normalising, for example "TEXT/Plain" to "text/plain", and an empty
  // or invalid type to "application/octet-stream".
  QString Subtype;
};

TEST_F(PdfArchive, AttachmentsAndTheMessageAreEmbeddedUnderTheirNamesWithTheirExactBytes) {
  const QByteArray eml = Fixture(QStringLiteral("gmail-alternative-pdf.eml"));
  TwkPtr<IRDOMail> mail = twkmime::OpenLooseMessage(eml, QString());
  // The fixture's first attachment is its PDF, so this case carries a real mail attachment's type
  // and bytes.
  TwkPtr<IRDOAttachment> att = mail->Attachments()->Item(1);
  ASSERT_TRUE(att);
  const QByteArray pdfAttachment = att->Data();
  ASSERT_TRUE(pdfAttachment.startsWith("%PDF"));

  // A name with an embedded NUL; the table expects the NUL to be dropped, giving
  // "budget2026.xlsx".
  const QString nul = QStringLiteral("budget") + QChar(0) + QStringLiteral("2026.xlsx");
  // The last three rows test duplicates: the second "scan.pdf" becomes "scan-2.pdf", and
  // "SCAN.pdf" counts as the same name in other case and becomes "SCAN-3.pdf".
  const std::vector<TCase> cases = {
      {"the e-mail's own PDF", att->FileName(), pdfAttachment, att->MimeType(), "Data", att->FileName(),
       QStringLiteral("application/pdf")},
      {"the original message", QStringLiteral("Quarterly figures.eml"), eml, QStringLiteral("message/rfc822"), "Source",
       QStringLiteral("Quarterly figures.eml"), QStringLiteral("message/rfc822")},
      {"every byte value", QStringLiteral("all-bytes.bin"), EveryByteValue(), QString(), "Data",
       QStringLiteral("all-bytes.bin"), QStringLiteral("application/octet-stream")},
      {"an empty file", QStringLiteral("empty.txt"), QByteArray(), QStringLiteral("text/plain; charset=us-ascii"), "Data",
       QStringLiteral("empty.txt"), QStringLiteral("text/plain")},
      {"Japanese", QStringLiteral("請求書 2026年3月.pdf"), "%PDF-1.4 invoice", QStringLiteral("application/pdf"), "Data",
       QStringLiteral("請求書 2026年3月.pdf"), QStringLiteral("application/pdf")},
      {"Arabic, right to left", QStringLiteral("فاتورة مارس.docx"), "PK\x03\x04 docx",
       QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), "Data",
       QStringLiteral("فاتورة مارس.docx"),
       QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
      {"Hebrew", QStringLiteral("סיכום הישיבה.txt"), "shalom\n", QStringLiteral("TEXT/Plain"), "Data",
       QStringLiteral("סיכום הישיבה.txt"), QStringLiteral("text/plain")},
      // The attachment export's rule: a name that began with a dot keeps
      // what is left as its extension.
      {"slashes and a colon", QStringLiteral("../../etc/pass:wd"), "x", QStringLiteral("application/octet-stream"), "Data",
       QStringLiteral("Untitled Attachment.etcpasswd"), QStringLiteral("application/octet-stream")},
      {"a NUL inside", nul, "sheet", QStringLiteral("application/vnd.ms-excel"), "Data", QStringLiteral("budget2026.xlsx"),
       QStringLiteral("application/vnd.ms-excel")},
      {"nothing left of the name", QStringLiteral(" ... "), "y", QStringLiteral("not a type"), "Data",
       QStringLiteral("Untitled Attachment"), QStringLiteral("application/octet-stream")},
      {"a scan", QStringLiteral("scan.pdf"), "%PDF first scan", QStringLiteral("application/pdf"), "Data",
       QStringLiteral("scan.pdf"), QStringLiteral("application/pdf")},
      {"a second scan of the same name", QStringLiteral("scan.pdf"), "%PDF second scan", QStringLiteral("application/pdf"),
       "Data", QStringLiteral("scan-2.pdf"), QStringLiteral("application/pdf")},
      {"the same name in other case", QStringLiteral("SCAN.pdf"), "%PDF third scan", QStringLiteral("application/pdf"),
       "Supplement", QStringLiteral("SCAN-3.pdf"), QStringLiteral("application/pdf")},
  };
  // An offset of 3600 s is written into every file date as "+01'00'", as checked below.
  const QDateTime modified(QDate(2026, 3, 14), QTime(9, 26, 53), QTimeZone(3600));
  std::vector<TPdfEmbeddedFile> files;
  for (const TCase& c : cases) files.push_back({c.Given, c.Bytes, c.Mime, modified, c.Relationship});

  QByteArray out;
  QString error;
  // Empty document information, so only the embedded files are tested here.
  ASSERT_TRUE(FinishArchivePdf(QtPdf(), files, TPdfDocumentInfo{}, out, error)) << S(error);
  const QString path = FDir.File(QStringLiteral("mail.pdf"));
  WriteTestFile(path, out);
  ExpectCheckPasses(path);

  // pdfdetach: every name listed, every file saved with its bytes.
  const TRunResult list = RunProgram(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), path});
  ASSERT_EQ(list.ExitCode, 0) << list.Stderr.toStdString();
  const QString listed = QString::fromUtf8(list.Stdout);
  // With 13 cases, the listing must start with "13 embedded files".
  EXPECT_TRUE(listed.startsWith(QStringLiteral("%1 embedded files").arg(cases.size()))) << S(listed);
  const QString saved = FDir.Path() + QStringLiteral("/saved/");
  ASSERT_TRUE(QDir().mkpath(saved));
  const TRunResult save = RunProgram(QStringLiteral("pdfdetach"), {QStringLiteral("-saveall"), QStringLiteral("-o"), saved, path});
  ASSERT_EQ(save.ExitCode, 0) << save.Stderr.toStdString();
  // Equal counts mean no two cases were saved under the same name, which would leave fewer files.
  EXPECT_EQ(QDir(saved).entryList(QDir::Files).size(), qsizetype(cases.size()));

  const QJsonObject summary = Summary(path);
  QMap<QString, QJsonObject> byName;
  QStringList keyBytes;
  // The summary's files are indexed by their UF name; the key bytes are kept in the name tree's
  // order for the ordering check at the end.
  for (const QJsonValue v : summary[QStringLiteral("files")].toArray()) {
    byName[v[QStringLiteral("UF")].toString()] = v.toObject();
    keyBytes << v[QStringLiteral("keybytes")].toString();
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // pdfdetach's listing ends each entry with ": name" and a newline, so this matches the whole
    // name and not just a prefix.
    EXPECT_TRUE(listed.contains(QStringLiteral(": ") + c.Listed + QLatin1Char('\n'))) << S(listed);
    QFile f(saved + c.Listed);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << S(c.Listed);
    EXPECT_EQ(f.readAll(), c.Bytes);

    ASSERT_TRUE(byName.contains(c.Listed)) << S(c.Listed);
    const QJsonObject spec = byName[c.Listed];
    // F must equal UF, so a reader that takes only F still shows the cleaned name.
    EXPECT_EQ(S(spec[QStringLiteral("F")].toString()), S(c.Listed));
    EXPECT_EQ(S(spec[QStringLiteral("AFRelationship")].toString()), S(QLatin1Char('/') + c.Relationship));
    // qpdf's JSON gives the name decoded, the object as written.
    EXPECT_EQ(S(spec[QStringLiteral("Subtype")].toString()), S(QLatin1Char('/') + c.Subtype));
    // The raw object is read because qpdf's JSON decodes the "#2f" escape, whereas the file must
    // hold it escaped.
    EXPECT_TRUE(ShowObject(path, spec[QStringLiteral("efref")].toString()).contains("/Subtype " + PdfName(c.Subtype).toUtf8()));
    const QJsonObject params = spec[QStringLiteral("Params")].toObject();
    // The default of -1 keeps a missing /Size from matching the empty file's size of 0.
    EXPECT_EQ(params[QStringLiteral("/Size")].toInt(-1), c.Bytes.size());
    // The checksum is the MD5 of the exact bytes, as lowercase hex.
    EXPECT_EQ(S(params[QStringLiteral("/CheckSum")].toString()),
              QCryptographicHash::hash(c.Bytes, QCryptographicHash::Md5).toHex().toStdString());
    EXPECT_EQ(S(params[QStringLiteral("/ModDate")].toString()), "D:20260314092653+01'00'");
    EXPECT_EQ(S(params[QStringLiteral("/CreationDate")].toString()), "D:20260314092653+01'00'");
    // Each file spec must also be listed in the document's associated files.
    EXPECT_TRUE(summary[QStringLiteral("afrefs")].toArray().contains(spec[QStringLiteral("ref")]));
  }
  // Equal counts mean no associated file exists beyond the cases.
  EXPECT_EQ(summary[QStringLiteral("afrefs")].toArray().size(), qsizetype(cases.size()));
  // A name tree's keys: distinct, in the order of their bytes.
  QStringList sorted = keyBytes;
  sorted.sort();
  sorted.removeDuplicates();
  // Sorting and removing duplicates leaves the list unchanged only if the keys were already
  // ascending with no repeats.
  EXPECT_EQ(keyBytes, sorted);
}

// Names with characters outside the Basic Multilingual Plane (UTF-16
// surrogate pairs in the PDF). Poppler 22's pdfdetach prints and saves such
// a name as two halves, each on its own (not UTF-8), so the name is read
// with qpdf and the bytes saved by number.
TEST_F(PdfArchive, NamesOutsideTheBasicPlaneAreKept) {
  const struct {
    QString Name;
    QByteArray Bytes;
  } cases[] = {
      {QStringLiteral("📎 Anhang.txt"), "Anhang\n"},
      {QStringLiteral("𠮷野家の領収書.pdf"), "%PDF receipt"},
  };
  std::vector<TPdfEmbeddedFile> files;
  // A null QDateTime gives the files no dates of their own.
  for (const auto& c : cases) files.push_back({c.Name, c.Bytes, QStringLiteral("text/plain"), QDateTime(), QStringLiteral("Data")});
  QByteArray out;
  QString error;
  ASSERT_TRUE(FinishArchivePdf(QtPdf(), files, TPdfDocumentInfo{}, out, error)) << S(error);
  const QString path = FDir.File(QStringLiteral("mail.pdf"));
  WriteTestFile(path, out);
  ExpectCheckPasses(path);
  // The names come from qpdf, so that the pairs stay whole in the check.
  const QJsonArray listed = Summary(path)[QStringLiteral("files")].toArray();
  ASSERT_EQ(listed.size(), 2);
  for (int n = 0; n < listed.size(); ++n) {
    const QString name = listed[n][QStringLiteral("UF")].toString();
    SCOPED_TRACE(S(name));
    // Each listed name must match a case exactly, so a name that lost or split a surrogate pair
    // fails here.
    const auto* c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& x) { return x.Name == name; });
    ASSERT_NE(c, std::end(cases));
    // pdfdetach numbers files from 1; the file saved as number n+1 must hold the bytes of the case
    // qpdf lists at position n, so both readers must agree on the order.
    const QString saved = FDir.File(QStringLiteral("saved-%1").arg(n + 1));
    ASSERT_EQ(RunProgram(QStringLiteral("pdfdetach"), {QStringLiteral("-save"), QString::number(n + 1), QStringLiteral("-o"), saved, path})
                  .ExitCode,
              0);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c->Bytes);
  }
}

TEST_F(PdfArchive, InformationAndXmpSayTheSameAndNameTheArchiveLevel) {
  const QByteArray qt = QtPdf();
  const QString qtPath = FDir.File(QStringLiteral("qt.pdf"));
  WriteTestFile(qtPath, qt);
  // Qt's unfinished PDF is summed up first, to compare the values it wrote with those that must
  // survive.
  const QJsonObject before = Summary(qtPath);

  TPdfDocumentInfo info;
  info.Title = QStringLiteral("Re: Angebot für Müller & Söhne — 見積書");
  info.Author = QStringLiteral("Jana Novák <jana@example.org>");
  info.Subject = QStringLiteral("مرحبا <b>\"quoted\"</b>");
  // An offset of minus 5 h 30 min, or -19800 s, must appear as "-05'30'" in the information and
  // "-05:30" in XMP.
  info.Created = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), QTimeZone(-5 * 3600 - 1800));
  info.Modified = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1), QTimeZone::utc());
  const std::vector<TPdfEmbeddedFile> files = {
      {QStringLiteral("note.txt"), "a note\n", QStringLiteral("text/plain"), QDateTime(), QStringLiteral("Data")}};
  QByteArray out, again;
  QString error;
  ASSERT_TRUE(FinishArchivePdf(qt, files, info, out, error)) << S(error);
  // The same input is finished twice; equal output shows that nothing like the current time or a
  // fresh random ID goes into the file.
  ASSERT_TRUE(FinishArchivePdf(qt, files, info, again, error)) << S(error);
  // Re-runs compare equal.
  EXPECT_TRUE(out == again);
  const QString path = FDir.File(QStringLiteral("mail.pdf"));
  WriteTestFile(path, out);
  ExpectCheckPasses(path);
  const QJsonObject s = Summary(path);

  EXPECT_EQ(S(s[QStringLiteral("version")].toString()), "1.7");
  EXPECT_FALSE(s[QStringLiteral("encrypted")].toBool());
  // The output intent Qt wrote for PDF/A-1 is kept as it is.
  EXPECT_EQ(s[QStringLiteral("outputintents")].toArray(), QJsonArray{QStringLiteral("/GTS_PDFA1")});
  // The document's permanent identifier is Qt's.
  EXPECT_EQ(s[QStringLiteral("id")].toArray()[0], before[QStringLiteral("id")].toArray()[0]);
  // The metadata stream must carry no filter, so its XMP is stored as plain text.
  EXPECT_TRUE(s[QStringLiteral("metadatafilter")].isNull());

  const QJsonObject i = s[QStringLiteral("info")].toObject();
  const QJsonObject x = s[QStringLiteral("xmp")].toObject();
  // Returns the first value of an XMP property; XMP properties arrive as arrays.
  auto one = [&](const char* name) { return S(x[QLatin1String(name)].toArray()[0].toString()); };
  EXPECT_EQ(x[QStringLiteral("pdfaid:part")].toArray(), QJsonArray{QStringLiteral("3")});
  EXPECT_EQ(x[QStringLiteral("pdfaid:conformance")].toArray(), QJsonArray{QStringLiteral("B")});
  const struct {
    const char* Info;
    const char* Xmp;
    std::string Value;
  } same[] = {
      {"/Title", "dc:title", S(info.Title)},
      {"/Author", "dc:creator", S(info.Author)},
      {"/Subject", "dc:description", S(info.Subject)},
      // What Qt wrote and nobody replaced stays.
      {"/Creator", "xmp:CreatorTool", "Tarnwick"},
      {"/Producer", "pdf:Producer", S(before[QStringLiteral("info")][QStringLiteral("/Producer")].toString())},
  };
  // For each pair, the information entry and the single XMP value must be equal.
  for (const auto& p : same) {
    SCOPED_TRACE(p.Xmp);
    EXPECT_EQ(S(i[QLatin1String(p.Info)].toString()), p.Value);
    EXPECT_EQ(x[QLatin1String(p.Xmp)].toArray().size(), 1);
    EXPECT_EQ(one(p.Xmp), p.Value);
  }
  EXPECT_EQ(S(i[QStringLiteral("/CreationDate")].toString()), "D:20260314092653-05'30'");
  EXPECT_EQ(one("xmp:CreateDate"), "2026-03-14T09:26:53-05:30");
  EXPECT_EQ(S(i[QStringLiteral("/ModDate")].toString()), "D:20260315000001+00'00'");
  EXPECT_EQ(one("xmp:ModifyDate"), "2026-03-15T00:00:01+00:00");
  // The metadata date follows the document's modification date.
  EXPECT_EQ(one("xmp:MetadataDate"), "2026-03-15T00:00:01+00:00");
  // A file without a date of its own takes the document's.
  const QJsonObject note = s[QStringLiteral("files")].toArray()[0].toObject();
  // The note had a null date, so it took the document's modification date.
  EXPECT_EQ(S(note[QStringLiteral("Params")][QStringLiteral("/ModDate")].toString()), "D:20260315000001+00'00'");

  // Qt's own dates are kept when none are given, said alike in both places.
  ASSERT_TRUE(FinishArchivePdf(qt, {}, TPdfDocumentInfo{}, out, error)) << S(error);
  WriteTestFile(path, out);
  const QJsonObject kept = Summary(path);
  EXPECT_EQ(S(kept[QStringLiteral("info")][QStringLiteral("/Title")].toString()), "Quarterly figures");
  EXPECT_EQ(S(kept[QStringLiteral("xmp")][QStringLiteral("dc:title")].toArray()[0].toString()), "Quarterly figures");
  const QString qtDate = before[QStringLiteral("info")][QStringLiteral("/CreationDate")].toString();  // D:...Z
  // The 14 digits after "D:" are read as fields only, and then reprinted in XMP form with the
  // +00:00 offset that Qt's trailing Z stands for.
  const QDateTime created = QDateTime::fromString(qtDate.mid(2, 14), QStringLiteral("yyyyMMddHHmmss"));
  EXPECT_EQ(S(kept[QStringLiteral("xmp")][QStringLiteral("xmp:CreateDate")].toArray()[0].toString()),
            S(created.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss+00:00"))));
  EXPECT_EQ(kept[QStringLiteral("files")].toArray().size(), 0);

  // A packet with properties of other schemas: those stay, in attribute and
  // element form; what the information decides and the old level go.
  const QByteArray foreign = R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"
  xmpMM:DocumentID="uuid:6f0e8a52-3c55-4a43-9d1e-0c4f2b7c1a11" pdfaid:part="1">
<xmpMM:History><rdf:Seq><rdf:li>laid out</rdf:li></rdf:Seq></xmpMM:History>
<pdfaid:conformance>B</pdfaid:conformance>
</rdf:Description>
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Old title</rdf:li></rdf:Alt></dc:title>
</rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end='w'?>)";
  TPdfDocumentInfo titled;
  titled.Title = QStringLiteral("New title");
  // Qt writes the foreign packet into its PDF, and the finisher must merge it, not replace it.
  ASSERT_TRUE(FinishArchivePdf(QtPdf(foreign), {}, titled, out, error)) << S(error);
  WriteTestFile(path, out);
  ExpectCheckPasses(path);
  const QJsonObject merged = Summary(path)[QStringLiteral("xmp")].toObject();
  // The DocumentID, given as an attribute, and the History, given as an element, both survive the
  // merge.
  EXPECT_EQ(merged[QStringLiteral("xmpMM:DocumentID")].toArray(),
            QJsonArray{QStringLiteral("uuid:6f0e8a52-3c55-4a43-9d1e-0c4f2b7c1a11")});
  EXPECT_EQ(merged[QStringLiteral("xmpMM:History")].toArray(), QJsonArray{QStringLiteral("laid out")});
  EXPECT_EQ(merged[QStringLiteral("dc:title")].toArray(), QJsonArray{QStringLiteral("New title")});
  // The old part of 1 is replaced by 3, while a conformance of B stays B.
  EXPECT_EQ(merged[QStringLiteral("pdfaid:part")].toArray(), QJsonArray{QStringLiteral("3")});
  EXPECT_EQ(merged[QStringLiteral("pdfaid:conformance")].toArray(), QJsonArray{QStringLiteral("B")});

  // A subject of 20,000 characters is cut to a string an archive PDF may
  // hold, never inside a surrogate pair, and XMP says the same.
  TPdfDocumentInfo longInfo;
  // 15999 'x', one emoji taking two UTF-16 units, then 4000 'y'. The expected title is exactly the
  // x's, so the cut falls at or inside the pair and keeps neither half.
  longInfo.Title = QString(15999, QLatin1Char('x')) + QStringLiteral("📎") + QString(4000, QLatin1Char('y'));
  ASSERT_TRUE(FinishArchivePdf(qt, {}, longInfo, out, error)) << S(error);
  WriteTestFile(path, out);
  ExpectCheckPasses(path);
  const QJsonObject cut = Summary(path);
  const QString title = cut[QStringLiteral("info")][QStringLiteral("/Title")].toString();
  EXPECT_EQ(title, QString(15999, QLatin1Char('x')));
  EXPECT_EQ(cut[QStringLiteral("xmp")][QStringLiteral("dc:title")].toArray()[0].toString(), title);
}

// What cannot be finished is refused by name, and nothing is written.
TEST_F(PdfArchive, WhatCannotBeFinishedIsRefusedByName) {
  const QByteArray qt = QtPdf();
  // A PDF whose cross-reference offset is wrong: qpdf would rebuild it.
  QByteArray badOffset = qt;
  // "startxref" has 9 characters and is followed by one line break, so +10 points at the first
  // digit of the offset.
  const qsizetype startxref = badOffset.lastIndexOf("startxref") + 10;
  // A first digit of '1' becomes '2', and any other digit becomes '1', so the offset always
  // changes.
  badOffset.replace(startxref, 1, badOffset.mid(startxref, 1) == "1" ? "2" : "1");
  // The closing tag "</rdf:RFD>" does not match "<rdf:RDF>", and the Description is never closed,
  // so the packet is not well-formed XML.
  const QByteArray brokenXmp =
      QtPdf("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\"></rdf:RFD></x:xmpmeta>");
  // Encrypted by qpdf, openable without a password.
  const QString plain = FDir.File(QStringLiteral("plain.pdf")), locked = FDir.File(QStringLiteral("locked.pdf"));
  WriteTestFile(plain, qt);
  // In qpdf's syntax the empty string is the user password, "owner" the owner password and 256 the
  // key length in bits.
  const TRunResult enc = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                                             QStringLiteral("256"), QStringLiteral("--"), plain, locked});
  ASSERT_EQ(enc.ExitCode, 0) << enc.Stderr.toStdString();
  QFile lockedFile(locked);
  ASSERT_TRUE(lockedFile.open(QIODevice::ReadOnly));
  const struct {
    const char* What;
    QByteArray Pdf;
    QString Relationship;
    QString Message;
  } cases[] = {
      {"not a PDF", Fixture(QStringLiteral("gmail-alternative-pdf.eml")), QStringLiteral("Data"),
       QStringLiteral("The PDF cannot be finished as an archive PDF")},
      {"a cut PDF", qt.left(qt.size() / 2), QStringLiteral("Data"),
       QStringLiteral("The PDF cannot be finished as an archive PDF: PDF: unable to find trailer dictionary")},
      {"a wrong cross-reference offset", badOffset, QStringLiteral("Data"), QStringLiteral("The PDF to finish is damaged: ")},
      {"XMP that is no XML", brokenXmp, QStringLiteral("Data"), QStringLiteral("The PDF's XMP metadata is not readable XML")},
      {"an encrypted PDF", lockedFile.readAll(), QStringLiteral("Data"), QStringLiteral("The PDF to finish is encrypted")},
      {"an unknown relationship", qt, QStringLiteral("Attachment"),
       QStringLiteral("Embedded file \"a.txt\": unknown relationship \"Attachment\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The output starts non-empty, so the check below shows that a refusal clears it.
    QByteArray out = "left over";
    QString error;
    // Every case finishes one small file, so only the PDF or the relationship is what makes it
    // fail.
    EXPECT_FALSE(FinishArchivePdf(c.Pdf, {{QStringLiteral("a.txt"), "a", QStringLiteral("text/plain"), QDateTime(), c.Relationship}},
                                  TPdfDocumentInfo{}, out, error));
    // Only the start of the message is fixed, so the reader's detail after the prefix may vary.
    EXPECT_TRUE(error.startsWith(c.Message)) << S(error);
    EXPECT_TRUE(out.isEmpty());
  }
}

// A 100 MB attachment: its bytes read in place, so the peak is the
// caller's copy, the output, and the one buffer the PDF writer fills to
// know a stream's length.
TEST_F(PdfArchive, ALargeAttachmentIsNotCopiedMoreThanTheWriterNeeds) {
  // 100 MiB, a multiple of 4, so the 4-byte writes in the fill loop end exactly at the buffer's
  // end.
  constexpr qsizetype kSize = 100 * 1024 * 1024;
  const QByteArray qt = QtPdf();
  const QString path = FDir.File(QStringLiteral("large.pdf"));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Measuring happens in a forked child, so its peak memory reflects only this call; the result
  // comes back through the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only this process's own allocations count: the peak is read before
    // and after.
    ::close(fds[0]);
    // Left uninitialised, which avoids a pass over 100 MiB that the fill loop overwrites anyway.
    QByteArray bytes(kSize, Qt::Uninitialized);
    quint32 x = 2463534242u;
    // A xorshift sequence fills the buffer with varied bytes, four at a time.
    for (qsizetype i = 0; i < kSize; i += 4) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      memcpy(bytes.data() + i, &x, 4);
    }
    // ru_maxrss is the peak resident size, in KiB on Linux; the difference is how far the peak
    // rose during the call.
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    QByteArray out;
    QString error;
    const bool ok = FinishArchivePdf(qt, {{QStringLiteral("big.bin"), bytes, QString(), QDateTime(), QStringLiteral("Data")}},
                                     TPdfDocumentInfo{}, out, error);
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // The child writes the file itself, because the output exists only in its memory.
    QFile f(path);
    const bool written = ok && f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
    f.close();
    // The report reads: peak growth in KiB, 1 if the PDF was written, then the error text.
    const QByteArray report = QByteArray::number(after.ru_maxrss - before.ru_maxrss) + ' ' +
                              QByteArray::number(written ? 1 : 0) + ' ' + error.toUtf8();
    (void)!::write(fds[1], report.constData(), size_t(report.size()));
    ::_exit(0);
  }
  ::close(fds[1]);
  QByteArray report;
  char buf[512];
  // Reads until end of file, which comes when the child has exited and its write end is closed.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const QList<QByteArray> parts = report.split(' ');
  ASSERT_GE(parts.size(), 2) << report.toStdString();
  // The second field is "1" only if finishing succeeded and the file was written completely.
  ASSERT_EQ(parts[1], "1") << report.toStdString();
  const qint64 grewKiB = parts[0].toLongLong();
  // The bound checked under this line is 2.3 × 102400 KiB, about 230 MiB: room for the output and
  // the writer's one buffer, but not for a third copy.
  std::cout << "peak grew by " << grewKiB / 1024 << " MiB for a " << kSize / 1024 / 1024 << " MiB attachment\n";
  // The output and the writer's buffer of the stream: two sizes, with room.
  // AddressSanitizer keeps freed blocks in quarantine, so the bound is
  // only checked without it.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(grewKiB, 2.3 * kSize / 1024) << grewKiB;
#endif

  ExpectCheckPasses(path);
  const QString saved = FDir.Path() + QStringLiteral("/saved/");
  ASSERT_TRUE(QDir().mkpath(saved));
  // The attachment is extracted again by pdfdetach, to compare its size and hash with what the PDF
  // records.
  ASSERT_EQ(RunProgram(QStringLiteral("pdfdetach"), {QStringLiteral("-saveall"), QStringLiteral("-o"), saved, path}).ExitCode, 0);
  QFile f(saved + QStringLiteral("big.bin"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.size(), kSize);
  QCryptographicHash md5(QCryptographicHash::Md5);
  md5.addData(&f);
  // The checksum the PDF carries was made from the caller's bytes.
  const QJsonObject s = Summary(path, false);
  // The stored checksum must equal the MD5 of the bytes pdfdetach extracted.
  EXPECT_EQ(S(s[QStringLiteral("files")][0][QStringLiteral("Params")][QStringLiteral("/CheckSum")].toString()),
            md5.result().toHex().toStdString());
}

}  // namespace
