// What the session needs of a store, whatever kind it is (a maildir tree, a
// mail server account): the lookups by entry ID and the new-mail watch.
// Each backend's store implements it; nothing above the component sees it.
#pragma once

#include "twktools/MessageDestination.h"
#include "twktools/TWKtools.h"
#include "twktools/session/MessagePrint.h"
#include "twktools/session/Profile.h"

#include <functional>
#include <memory>

namespace twksession {

// A running new-mail watch; Stop ends the events at once, also from a batch
// being delivered now (the handler may stop the watch while it runs).
class TNewMailWatch {
public:
  virtual ~TNewMailWatch() = default;
  virtual void Stop() = 0;
};

using TNewMailHandler = std::function<void(const QString& entryID)>;

// A message put directly into a folder that holds only folders (a store's
// top, a directory of folders): an error naming the folder.
[[noreturn]] inline void RaiseFoldersOnly(IRDOFolder* folder) {
  throw EComError(MAPI_E_NO_SUPPORT, QStringLiteral("The folder \"%1\" holds only folders, no e-mails")
                                         .arg(folder ? folder->FolderPath() : QString()));
}

class TBackendStore : public IRDOStore {
public:
  virtual const TStoreConfig& Config() const = 0;
  // Stores are written unless their backend says otherwise.
  bool ReadOnly() override { return false; }
  QString Kind() override { return StoreKindName(Config()); }
  // The folder or message of one of this store's entry IDs; none when the ID
  // is not this store's or names nothing (any more).
  virtual TwkPtr<IRDOFolder> FolderFromID(const QString& entryID) = 0;
  virtual TwkPtr<IRDOMail> MessageFromID(const QString& entryID) = 0;
  // Watches the Inbox on the calling thread's event loop; none when the
  // store has no Inbox to watch.
  virtual std::unique_ptr<TNewMailWatch> WatchInbox(TNewMailHandler handler) = 0;

  // For finishing a move an interruption left open (MoveJournal.h). The
  // entry ID of a message of the folder folderID whose bytes are print;
  // empty when there is none (a store that takes no moves has none).
  virtual QString FindMessage(const QString& folderID, const TMessagePrint& print) {
    (void)folderID, (void)print;
    return {};
  }
  // Removes the message entryID names when its bytes are print (the
  // original of a move whose copy is safe elsewhere); false when it is not there.
  virtual bool RemoveMessage(const QString& entryID, const TMessagePrint& print) {
    (void)entryID, (void)print;
    return false;
  }
};

// Opens the store of one profile entry (the backend its type names).
TwkPtr<TBackendStore> OpenStore(const TStoreConfig& config);

}  // namespace twksession
