// The store component's save-as-file: one entry point for every format code.
#pragma once

#include "twktools/TWKtools.h"


namespace twkformats {

// Writes mail as path in the format of a save-as-file code (one row of the
// writers' table in SaveAs.cpp per code), by the Plain rule of WriteFile:
// a failure leaves any old file as it was and no partial new one; olMBOX
// appends to path (AppendToMbox). An unknown code: EComError(E_INVALIDARG).
void SaveMessageAs(IRDOMail* mail, const QString& path, int format);

// The bytes SaveMessageAs would write for a converted format (not olRFC822),
// made in memory; false for a format it does not convert.
bool ConvertMessage(IRDOMail* mail, int format, QByteArray& out);
// Writes bytes converted to format as path by the rule of SaveMessageAs.
void WriteConverted(const QString& path, int format, const QByteArray& bytes);

}  // namespace twkformats
