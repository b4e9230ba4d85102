// The body an RTF text holds: Outlook keeps the body of some items only as
// RTF, either HTML wrapped in RTF (\fromhtml1) or RTF written as such.
#pragma once

#include <QByteArray>
#include <QString>

namespace twkformats {

struct TRtfBody {
  bool IsHtml = false;  // the RTF wraps HTML: Text is that HTML
  QString Text;         // the HTML, else the plain text (lines end with CR LF)
};

// Wrapped HTML comes back as it was written (tags, text, comments); other
// RTF gives its visible text: paragraphs and line breaks as CR LF, tabs,
// characters by the code page of their font or of the document, \u escapes.
// Never longer than the RTF in characters; damaged RTF gives what it holds.
TRtfBody ReadRtfBody(const QByteArray& rtf);

}  // namespace twkformats
