// Copying and moving stored messages between maildirs.
#pragma once

#include "twktools/maildir/Backend.h"

#include <cstdint>

namespace twkmaildir {

// The destination as a maildir folder; EComError when it is not a folder of this
// component or holds only folders (no maildir of its own).
MailFolder* DestinationMailFolder(IRDOFolder* folder);

// A new message file in dest with bytes (new unique name keeping the
// delivery time and the flags of sourceFileName, and the file times of
// timesFrom when given), synced; the folder is told.
QString CopyMessageFile(const QByteArray& bytes, const QString& sourceFileName, MailFolder* dest,
                        const QString& timesFrom = {});

// Moves the file into dest's cur/: rename(2) within one file system
// (never replacing a message there), else copy, sync, unlink. Returns the new path.
QString MoveMessageFile(const QString& oldPath, MailFolder* source, MailFolder* dest);

// A message of another store (its MIME bytes) into dest: a file named and
// timed by the arrival (Unix time; 0: now) carrying the read flag.
TwkPtr<IRDOMail> StoreMessageFile(MailFolder* dest, const QByteArray& bytes, bool unread, std::int64_t arrival);

}  // namespace twkmaildir
