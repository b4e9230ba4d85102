// The component's side of the PDF module (kPdfModuleName in TWKtools.h):
// loaded from the component's own directory at the first PDF.
#pragma once

#include "twktools/TWKtools.h"

#include <QByteArray>

namespace twkformats {

// The module's export "TwkPdfFile".
using TPdfFileExport = void (*)(IRDOMail* mail, QByteArray* out);

// The PDF of mail (PdfFile of PdfFile.h), written by the module;
// EComError naming the module when it cannot be loaded.
QByteArray PdfFileByModule(IRDOMail* mail);

}  // namespace twkformats
