// How a message reaches a folder of another kind of store (a copy or move
// between backends, a loose message filed): as bytes, which the destination
// stores its own way.
#pragma once

#include "twktools/TWKerrors.h"
#include "twktools/TWKtools.h"

#include <cstdint>

namespace twktools {

// A mail folder that takes a message as bytes: the way a message reaches a
// folder of another kind of store (a copy or move between backends).
class TMessageDestination {
public:
  // arrival: Unix time of the message's arrival in its old folder (0: now).
  virtual TwkPtr<IRDOMail> StoreMessage(const QByteArray& mime, bool unread, std::int64_t arrival) = 0;

protected:
  ~TMessageDestination() = default;
};

// A message's bytes into folder, whatever kind of store holds it (a copy or
// move between stores); an error naming the folder where it takes none.
inline TwkPtr<IRDOMail> StoreInto(IRDOFolder* folder, const QByteArray& mime, bool unread, std::int64_t arrival) {
  if (auto* destination = dynamic_cast<TMessageDestination*>(folder)) return destination->StoreMessage(mime, unread, arrival);
  throw EComError(MAPI_E_NO_SUPPORT, QStringLiteral("The destination folder \"%1\" is not a mail folder")
                                         .arg(folder ? folder->FolderPath() : QString()));
}

}  // namespace twktools
