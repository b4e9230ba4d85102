#include "twktools/formats/SaveAs.h"

#include "twktools/formats/FileWrite.h"
#include "twktools/formats/MsgWriter.h"
#include "twktools/formats/TextFormats.h"

#include <QBuffer>
#include <QFileInfo>


namespace twkformats {

void WriteConverted(const QString& path, const QByteArray& bytes) {
  WriteFile(path, TWriteRule::Plain, QStringLiteral("write"),
            [&](QFile& file) { WriteAllTo(file, bytes.constData(), bytes.size(), QStringLiteral("write"), path); });
}

bool ConvertMessage(IRDOMail* mail, int format, QByteArray& out) {
  switch (format) {
    case olTXT:
      out = TextFile(mail);
      return true;
    case olHTML:
      out = HtmlDocument(mail).toUtf8();
      return true;
    case olMHTML:
      out = MhtFile(mail);
      return true;
    case olRTF:
      out = RtfFile(mail);
      return true;
    case olMSG:
    case olMSGUnicode: {
      QBuffer buffer(&out);
      buffer.open(QIODevice::ReadWrite);
      WriteMsgFile(mail, &buffer, format == olMSGUnicode, QString());
      return true;
    }
    default:
      return false;
  }
}

void SaveMessageAs(IRDOMail* mail, const QString& path, int format) {
  if (!mail) throw EComError(E_POINTER, QStringLiteral("No message to save"));
  switch (format) {
    case olRFC822:
      WriteConverted(path, mail->MimeContent());
      return;
    case olMSG:
    case olMSGUnicode:
      // Streamed into the file: a big attachment passes through a file beside it.
      WriteFile(path, TWriteRule::Plain, QStringLiteral("write"),
                [&](QFile& file) { WriteMsgFile(mail, &file, format == olMSGUnicode, QFileInfo(path).path()); });
      return;
    default: {
      QByteArray bytes;
      if (!ConvertMessage(mail, format, bytes))
        throw EComError(E_INVALIDARG, QStringLiteral("Unknown save format %1").arg(format));
      WriteConverted(path, bytes);
    }
  }
}

}  // namespace twkformats
