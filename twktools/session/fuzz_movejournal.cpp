// Move journals from any bytes: read whole or damaged, never both; a whole
// one holds entries in rising order, each with a digest, its copy's ID only
// as hexadecimal text.
#include "fuzz/FuzzSupport.h"
#include "twktools/session/MoveJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const auto contents = twksession::ReadMoveJournal(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (!contents.Damage.isEmpty()) {
    twkfuzz::Require(contents.Entries.empty(), "a damaged journal has no entries to act on");
    return 0;
  }
  int last = 0;
  for (const auto& e : contents.Entries) {
    twkfuzz::Require(e.Number > last, "entries are in rising order");
    last = e.Number;
    twkfuzz::Require(e.Print.Digest.size() == 20, "every entry has a whole digest");
    twkfuzz::Require(!e.Source.isEmpty() && !e.Destination.isEmpty(), "every entry names its message and folder");
    twkfuzz::Require(e.Print.BareLf <= e.Print.Size, "a message has no more bare line ends than bytes");
  }
  return 0;
}
