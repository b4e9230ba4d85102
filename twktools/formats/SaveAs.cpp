#include "twktools/formats/SaveAs.h"

#include "twktools/formats/FileWrite.h"
#include "twktools/formats/Mbox.h"
#include "twktools/formats/MsgWriter.h"
#include "twktools/formats/PdfLoader.h"
#include "twktools/formats/TextFormats.h"

#include <QBuffer>
#include <QFileInfo>


namespace twkformats {

namespace {

// How one save-as-file format is written: exactly one of Bytes and Stream.
struct TSaveWriter {
  int Code;
  // The file whole, made in memory.
  QByteArray (*Bytes)(IRDOMail* mail);
  // The file written as it is made; a big attachment passes through a file
  // in spillDir (none: it is kept in memory).
  void (*Stream)(IRDOMail* mail, QIODevice* out, const QString& spillDir);
  // A conversion, made ahead by ConvertMessage; false for the message's own
  // bytes, which a store streams from its message file instead.
  bool Converted;
  // Appended to the file as a record (an mbox), never replacing it.
  bool Appends = false;
  // The file whole, made in memory when its path is known: what it holds
  // depends on the name it is saved as, so it is never made ahead.
  QByteArray (*BytesFor)(IRDOMail* mail, const QString& path) = nullptr;
};

QByteArray StoredBytes(IRDOMail* mail) { return mail->MimeContent(); }
QByteArray HtmlBytes(IRDOMail* mail) { return HtmlDocument(mail).toUtf8(); }
QByteArray HtmlBytesRemoteImages(IRDOMail* mail) { return HtmlDocument(mail, true).toUtf8(); }
QByteArray MhtBytes(IRDOMail* mail) { return MhtFile(mail); }
QByteArray MhtBytesRemoteImages(IRDOMail* mail) { return MhtFile(mail, true); }
void AnsiMsg(IRDOMail* mail, QIODevice* out, const QString& spillDir) { WriteMsgFile(mail, out, false, spillDir); }
void UnicodeMsg(IRDOMail* mail, QIODevice* out, const QString& spillDir) { WriteMsgFile(mail, out, true, spillDir); }

constexpr TSaveWriter kWriters[] = {
    {olTXT, TextFile, nullptr, true},
    {olRTF, RtfFile, nullptr, true},
    {olMSG, nullptr, AnsiMsg, true},
    {olHTML, HtmlBytes, nullptr, true},
    {olMSGUnicode, nullptr, UnicodeMsg, true},
    {olRFC822, StoredBytes, nullptr, false},
    {olMHTML, MhtBytes, nullptr, true},
    {olMBOX, MboxRecord, nullptr, true, true},
    {olPDF, PdfFileByModule, nullptr, true},
    {olPDFSource, nullptr, nullptr, false, false, PdfWithSourceByModule},
    {olHTMLRemoteImages, HtmlBytesRemoteImages, nullptr, true},
    {olMHTMLRemoteImages, MhtBytesRemoteImages, nullptr, true},
};

const TSaveWriter* WriterOf(int format) {
  for (const TSaveWriter& w : kWriters)
    if (w.Code == format) return &w;
  return nullptr;
}

}  // namespace

void WriteConverted(const QString& path, int format, const QByteArray& bytes) {
  const TSaveWriter* writer = WriterOf(format);
  if (writer && writer->Appends) return AppendToMbox(path, bytes);
  WriteFile(path, TWriteRule::Plain, QStringLiteral("write"),
            [&](QFile& file) { WriteAllTo(file, bytes.constData(), bytes.size(), QStringLiteral("write"), path); });
}

bool ConvertMessage(IRDOMail* mail, int format, QByteArray& out) {
  const TSaveWriter* writer = WriterOf(format);
  if (!writer || !writer->Converted) return false;
  if (writer->Bytes) {
    out = writer->Bytes(mail);
  } else {
    QBuffer buffer(&out);
    buffer.open(QIODevice::ReadWrite);
    writer->Stream(mail, &buffer, QString());
  }
  return true;
}

void SaveMessageAs(IRDOMail* mail, const QString& path, int format) {
  if (!mail) throw EComError(E_POINTER, QStringLiteral("No message to save"));
  const TSaveWriter* writer = WriterOf(format);
  if (!writer) throw EComError(E_INVALIDARG, QStringLiteral("Unknown save format %1").arg(format));
  if (writer->Bytes) return WriteConverted(path, format, writer->Bytes(mail));
  if (writer->BytesFor) return WriteConverted(path, format, writer->BytesFor(mail, path));
  WriteFile(path, TWriteRule::Plain, QStringLiteral("write"),
            [&](QFile& file) { writer->Stream(mail, &file, QFileInfo(path).path()); });
}

}  // namespace twkformats
