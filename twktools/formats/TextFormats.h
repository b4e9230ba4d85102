// The text-based files of a message: plain text, HTML, MHTML web archive and
// RTF, each the header block followed by the body.
#pragma once

#include "twktools/TWKtools.h"

#include <gmime/gmime.h>

#include "twktools/formats/MailView.h"

#include <QByteArray>
#include <QString>

namespace twkformats {

// UTF-8 without a byte-order mark, CR LF line ends.
QByteArray TextFile(IRDOMail* mail);
// A UTF-8 HTML document (charset declared) without script; cid: references
// stay as they are; remote images only with remoteImages.
QString HtmlDocument(IRDOMail* mail, bool remoteImages = false);
// The body of that document: the message's HTML sanitized (SanitizeHtml)
// without its document frame, with its style sheets, or its plain text.
struct THtmlBody {
  QString Styles;
  QString Body;
  int RemoteImages = 0;  // left out by the sanitizing
};
THtmlBody HtmlBodyOf(IRDOMail* mail, bool remoteImages = false);
// The document of a header block and a body.
QString HtmlDocumentOf(const QString& title, const QList<THeaderLine>& header, const THtmlBody& body,
                       bool remoteImages = false);
// multipart/related: the HTML document and every attachment its cid: URLs name.
QByteArray MhtFile(IRDOMail* mail, bool remoteImages = false);
// A leaf part of the type holding data in the transfer encoding (a new reference).
GMimePart* BytesPart(const char* type, const char* subtype, const QByteArray& data, GMimeContentEncoding encoding);
// RTF with \uN escapes for everything outside ASCII.
QByteArray RtfFile(IRDOMail* mail);

}  // namespace twkformats
