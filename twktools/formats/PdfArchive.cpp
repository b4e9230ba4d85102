#include "twktools/formats/PdfArchive.h"

namespace twkformats {

bool FinishArchivePdf(const QByteArray& pdf, const std::vector<TPdfEmbeddedFile>& files,
                      const TPdfDocumentInfo& info, QByteArray& out, QString& error) {
  // Not yet finished: the PDF as Qt wrote it.
  (void)files;
  (void)info;
  error.clear();
  out = pdf;
  return true;
}

}  // namespace twkformats
