// The e-mail formats of the task "Export emails to disk": one row per
// format, for the job files, the engine, `twk convert` and the editor. A new
// format is a new ordinal and its row here, and its writer in the store
// component (twktools/formats/SaveAs.cpp).
#pragma once

#include <QString>
#include <cstdint>
#include <span>

// Job files store the 32-bit ordinal: a new format takes the next one.
enum TEmailFormat : std::int32_t { efTXT, efMSG, efHTM, efEML, efMHT, efRTF, efMSGunicode, efMBOX, efPDF };

struct TEmailFormatRow {
  TEmailFormat Format;
  const char* JsonName;     // the value's name in JSON job files
  const char* ConvertName;  // `twk convert --to NAME`
  int ConvertPlace;         // its place in `twk convert --help`, from 0
  const char* Description;  // its line in `twk convert --help`
  const char* Extension;    // of the written file (of `twk convert`'s only, for one file per directory)
  int SaveFormat;           // the store's save-as-file code
  bool AsStored;            // written from the stored message: a signed or encrypted one is not decrypted for it
  const char* Caption;      // in the list of the export editor
  // The e-mails of one target directory are appended to one file named
  // after it (the last part of the mask, the file name, is not used).
  bool OneFilePerDirectory = false;
  // Held by the binary job files (.twc, inbox.twx), which Tarnwick for
  // Windows reads; the others only by JSON job files.
  bool InBinaryJobFiles = true;
};

// Every format, in the order of the ordinals.
std::span<const TEmailFormatRow> EmailFormats();
// The row of an ordinal; efTXT's for an ordinal without one (a manipulated file).
const TEmailFormatRow& EmailFormatRow(TEmailFormat Format);
// Raises, naming the format, when a binary job file cannot hold it.
void RequireBinaryJobFileFormat(TEmailFormat Format);
// The same on reading: such a format in a job file read from path means
// the file was not written by a job-file writer (damaged).
void RequireFormatReadFromBinaryJobFile(TEmailFormat Format, const QString& path);
// The store's save-as-file code of a format: with remoteImages, the .htm
// and .mht whose remote images load when opened.
int SaveFormatOf(TEmailFormat Format, bool remoteImages);

// Whether a message of this class is written in this format from the stored
// message rather than its decrypted copy: the formats that keep it as stored
// (.msg), and the .eml (or mbox record) of a clear-signed message, whose
// content is readable as it stands and whose signature is what proves it.
bool WrittenAsStored(TEmailFormat Format, const QString& messageClass);
