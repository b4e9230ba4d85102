// The component's side of the PDF module (kPdfModuleName in TWKtools.h):
// loaded from the component's own directory at the first PDF.
#pragma once

#include "twktools/TWKtools.h"

#include <QByteArray>

namespace twkformats {

// The module's export "TwkPdfDocument": the PDF of mail, with source
// embedded as sourceName unless that is empty.
using TPdfFileExport = void (*)(IRDOMail* mail, const QString* sourceName, const QByteArray* source, QByteArray* out);

// The PDF of mail (PdfFile of PdfFile.h), written by the module;
// EComError naming the module when it cannot be loaded.
QByteArray PdfFileByModule(IRDOMail* mail);
// The same with the message's stored bytes embedded as SourceNameFor(path)
// (olPDFSource), laid out from its decrypted copy when it has one.
QByteArray PdfWithSourceByModule(IRDOMail* mail, const QString& path);
// "NAME.eml" for a PDF saved as .../NAME.pdf, or through the temporary
// name .../.NAME.pdf.part-XXXXXX beside it.
QString SourceNameFor(const QString& path);

}  // namespace twkformats
