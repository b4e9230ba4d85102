// The component's side of the PDF module (kPdfModuleName in TWKtools.h):
// loaded from the component's own directory at the first PDF.
#pragma once

#include "twktools/TWKtools.h"

#include <QByteArray>

namespace twkformats {

// The module's export "TwkPdfDocument": sourceName empty, or the name the
// message's own bytes are embedded under.
using TPdfFileExport = void (*)(IRDOMail* mail, const QString* sourceName, QByteArray* out);

// The PDF of mail (PdfFile of PdfFile.h), written by the module;
// EComError naming the module when it cannot be loaded.
QByteArray PdfFileByModule(IRDOMail* mail);
// The same with the message embedded as SourceNameFor(path) (olPDFSource).
QByteArray PdfWithSourceByModule(IRDOMail* mail, const QString& path);
// "NAME.eml" for a PDF saved as .../NAME.pdf, or through the temporary
// name .../.NAME.pdf.part-XXXXXX beside it.
QString SourceNameFor(const QString& path);

}  // namespace twkformats
