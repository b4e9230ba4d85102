// Messages as mboxrd records, and appending them to an mbox file so that an
// interrupted append never leaves part of a message behind.
#pragma once

#include "twktools/TWKtools.h"

#include <QByteArray>
#include <QString>

namespace twkformats {

// "From SENDER Www Mmm dd hh:mm:ss yyyy" (UTC): the sender's SMTP address,
// MAILER-DAEMON without one; the received time, else the sent time, else now.
QByteArray MboxFromLine(IRDOMail* mail);
// Every line matching ^>*From  gets one more '>', so a reader that takes
// one away from each such line has the bytes back.
QByteArray QuoteMboxrd(const QByteArray& bytes);
// The From_ line, the quoted message (without an envelope "From " line of
// its own), a line end after its last line when it has none, and the empty
// line that ends the record.
QByteArray MboxRecord(IRDOMail* mail);

// Appends record to the mbox file path (created when missing) under an
// fcntl lock, after an empty line when what is there does not end in one.
// Before writing, the size it starts at goes to a journal beside the file
// (".NAME.twk-append"), synced; the record is synced, then the journal
// removed. A failure truncates the file back and raises; the next append
// finds the journal of a killed one and cuts its part off first. Nothing
// before that size is ever changed.
void AppendToMbox(const QString& path, const QByteArray& record);

// The journal's name for the mbox file path.
QString MboxJournalPath(const QString& path);

}  // namespace twkformats
