// The messages of an mbox file told apart by their bytes: a record runs
// from a "From " line to the line before the next one, and its hash is of
// its lines up to its last line that is not empty, so the empty lines
// between records (and those an append puts before its record) do not count.
// An e-mail appended to a file that other programs append to, or edit,
// is known again by that hash wherever it now lies in the file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The hashes of the records of the mbox file path from byte from on, in
// file order (lines before the first "From " line belong to no record).
// None when the file is not there; raises naming the file when it cannot
// be read.
QList<QByteArray> MboxRecordHashes(const QString& path, qint64 from = 0);
