// The journal of moves into another store. Such a move places the copy
// first and removes the original after it; an interruption between the two
// leaves the message in both places, and the next run would place it again.
//
// Each process writes one journal file under $XDG_STATE_HOME/tarnwick/moves/
// (~/.local/state without it), locked with flock while the process lives:
// a record before the copy is placed and one when the destination has
// answered (both synced to disk), and one when the original is gone. The
// next logon of any program finishes the open entries of the journals no
// running process holds: the original goes where the destination holds the
// copy (looked up by its entry ID, else by Message-ID and content), and
// stays otherwise. A damaged or foreign journal is left alone with a warning.
#pragma once

#include "twktools/TWKtools.h"
#include "twktools/session/MessagePrint.h"

#include <functional>
#include <vector>

namespace twksession {

class TBackendStore;

struct TJournalEntry {
  int Number = 0;
  QString Source;       // entry ID of the original
  QString Destination;  // entry ID of the destination folder
  TMessagePrint Print;  // of the bytes handed to the destination
  QString Placed;       // entry ID of the copy, once the destination answered
  bool Done = false;    // the original is gone
};

struct TJournalContents {
  std::vector<TJournalEntry> Entries;
  // Why the journal cannot be trusted; empty when it reads whole. A torn
  // last record is no damage: it was never synced, so nothing followed it.
  QString Damage;
};

TJournalContents ReadMoveJournal(const QByteArray& text);

// Where the journals are kept.
QString MoveJournalDir();

// Moves a message into destination, a folder of another store: place()
// stores mime there and returns the copy, remove() removes the original.
TwkPtr<IRDOMail> JournaledMove(const QString& sourceID, IRDOFolder* destination, const QByteArray& mime,
                               const std::function<TwkPtr<IRDOMail>()>& place, const std::function<void()>& remove);

// Finishes the open entries of every journal no running process holds,
// with the stores of this logon; warn receives what could not be done.
void FinishOpenMoves(const std::vector<TBackendStore*>& stores, const std::function<void(const QString&)>& warn);

}  // namespace twksession
