/*
 * Holds one table of export formats indexed by the TEmailFormat ordinal, and the lookups built on
 * it. A compile-time check keeps the rows in ordinal order with distinct convert-list places.
 * EmailFormatRow maps any ordinal to a row, falling back to efTXT's row for an ordinal outside the
 * table. The remaining functions derive job-file restrictions, save codes and as-stored decisions
 * from that row.
 */
#include "core/EmailFormats.h"

#include "core/Exception.h"
#include "core/MailFields.h"
#include "twktools/TWKtools.h"

#include <iterator>

namespace {

// Rows that omit the last two values take the member defaults: not one file per directory, and
// held by binary job files. Only the mbox and PDF rows set them.
constexpr TEmailFormatRow kFormats[] = {
    {efTXT, "efTXT", "txt", 1, "plain text: the header block and the body (UTF-8)", ".txt", olTXT, false,
     ".TXT (text only)"},
    {efMSG, "efMSG", "msg", 5, "an Outlook item file with ANSI strings (TWK_ANSI_CODEPAGE)", ".msg", olMSG, true, ".MSG"},
    {efHTM, "efHTM", "htm", 2, "an HTML document (UTF-8), without script", ".htm", olHTML, false, ".HTM (text only)"},
    {efEML, "efEML", "eml", 0, "the message as it is (RFC 5322)", ".eml", olRFC822, false, ".EML"},
    {efMHT, "efMHT", "mht", 3, "an MHTML web archive with the inline images", ".mht", olMHTML, false, ".MHT"},
    {efRTF, "efRTF", "rtf", 4, "an RTF document", ".rtf", olRTF, false, ".RTF (text only)"},
    {efMSGunicode, "efMSGunicode", "msg-unicode", 6, "an Outlook item file with Unicode strings", ".msg", olMSGUnicode,
     true, ".MSG Unicode (OL 2003 and higher)"},
    {efMBOX, "efMBOX", "mbox", 7, "the message as an mbox file of one message (mboxrd)", ".mbox", olMBOX, false,
     "MBOX (one file per directory, appended)", true, false},
    {efPDF, "efPDF", "pdf", 8, "a PDF document: the header block and the laid-out body, fonts embedded", ".pdf", olPDF,
     false, ".PDF", false, false},
};

// The ordinal is the row's index (job files and the editor's list rely on
// it), and every row has its own place in `twk convert`'s list.
constexpr bool RowsAreInOrder() {
  // Breaks the build if a row is out of place or two rows share a ConvertPlace; the inner loop
  // compares each row with every row before it.
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (kFormats[i].Format != TEmailFormat(i)) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (kFormats[j].ConvertPlace == kFormats[i].ConvertPlace) return false;
  }
  return true;
}
static_assert(RowsAreInOrder());

}  // namespace

std::span<const TEmailFormatRow> EmailFormats() { return kFormats; }

const TEmailFormatRow& EmailFormatRow(TEmailFormat Format) {
  // An out-of-range ordinal, negative or past the end, yields the efTXT row instead of indexing
  // outside the table.
  return Format >= 0 && std::size_t(Format) < std::size(kFormats) ? kFormats[Format] : kFormats[efTXT];
}

void RequireBinaryJobFileFormat(TEmailFormat Format) {
  const TEmailFormatRow& row = EmailFormatRow(Format);
  // Raised when a format that a binary job file cannot hold is about to be written to one.
  if (!row.InBinaryJobFiles)
    throw Exception(QStringLiteral("The e-mail format %1 cannot be saved in a job file of Tarnwick for Windows "
                                   "(.twc, inbox.twx); save the job as JSON instead")
                        .arg(QLatin1String(row.JsonName)));
}

void RequireFormatReadFromBinaryJobFile(TEmailFormat Format, const QString& path) {
  const TEmailFormatRow& row = EmailFormatRow(Format);
  // Raised when such a format is read back from a binary job file, naming the file path.
  if (!row.InBinaryJobFiles)
    throw Exception(QStringLiteral("A job file of Tarnwick for Windows cannot hold the e-mail format %1 - file "
                                   "damaged: %2")
                        .arg(QLatin1String(row.JsonName), path));
}

// Remote-image variants exist only for the HTML and MHTML codes; every other code is returned
// unchanged. For example, efHTM with remoteImages gives olHTMLRemoteImages.
int SaveFormatOf(TEmailFormat Format, bool remoteImages) {
  const int code = EmailFormatRow(Format).SaveFormat;
  if (!remoteImages) return code;
  return code == olHTML ? olHTMLRemoteImages : code == olMHTML ? olMHTMLRemoteImages : code;
}

// EML and mbox keep a clear-signed message as stored, even though their rows have AsStored false.
bool WrittenAsStored(TEmailFormat Format, const QString& messageClass) {
  return EmailFormatRow(Format).AsStored ||
         ((Format == efEML || Format == efMBOX) && IsClearSignedClass(messageClass));
}
