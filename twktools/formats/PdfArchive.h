// Finishing a PDF Qt wrote into an archive PDF (PDF/A-3b): the e-mail's
// attachments and its original message as embedded files, the document
// information and the XMP metadata that names the archive level.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace twkformats {

struct TPdfEmbeddedFile {
  QString Name;
  QByteArray Bytes;
  QString MimeType;
  QDateTime Modified;
  QString Relationship;  // "Data" for attachments, "Source" for the original .eml
};

struct TPdfDocumentInfo {
  QString Title, Author, Subject;
  QDateTime Created, Modified;
};

// Adds the files as embedded files (name tree /EmbeddedFiles and the
// catalog's /AF), the document info and archive (PDF/A-3b) metadata to a PDF
// Qt wrote; false and a message naming the cause when it cannot.
bool FinishArchivePdf(const QByteArray& pdf, const std::vector<TPdfEmbeddedFile>& files,
                      const TPdfDocumentInfo& info, QByteArray& out, QString& error);

}  // namespace twkformats
