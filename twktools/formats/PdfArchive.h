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
// Names are made safe as the attachment export makes them, and a name met
// before gets its "-N"; an empty relationship is "Unspecified", and the
// info's empty fields keep what Qt wrote. The files' bytes are read in
// place (they must live for the call); the same input gives the same bytes.
// docs/TWKtools.md says what the PDF holds.
bool FinishArchivePdf(const QByteArray& pdf, const std::vector<TPdfEmbeddedFile>& files,
                      const TPdfDocumentInfo& info, QByteArray& out, QString& error);

}  // namespace twkformats
