// The exports of the PDF module (kPdfModuleName): the writer, called by the
// component's save-as table, and the application object a program makes to
// use it.
#include "twktools/formats/PdfFile.h"
#include "twktools/formats/PdfLoader.h"

#include <QGuiApplication>
#include <cstdlib>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) void TwkPdfDocument(IRDOMail* mail, const QString* sourceName,
                                                                    const QByteArray* source, QByteArray* out) {
  *out = twkformats::PdfFile(mail, *sourceName, *source);
}

extern "C" __attribute__((visibility("default"))) QCoreApplication* TwkMakeGuiApplication(int& argc, char** argv) {
  // No window is ever shown; a user's own choice of platform stays.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  twkformats::InstallPdfMessageFilter();
  return new QGuiApplication(argc, argv);
}

// The types the component's loader calls these through.
static_assert(std::is_same_v<decltype(&TwkPdfDocument), twkformats::TPdfFileExport>);
static_assert(std::is_same_v<decltype(&TwkMakeGuiApplication), TMakeGuiApplication>);
