/*
 * Builds and reads the entry ID texts for folders and items of a store file. Each record has a
 * magic tag, the store key and big-endian fields. An item's record also carries the file's size
 * and modification time as they were when the ID was made. DecodeID accepts only records whose
 * field length fits the tag.
 */
#include "twktools/pst/ids.h"

#include "twktools/session/EntryIDs.h"

namespace twkpst {

namespace {

// Record layout: magic "TWPF" (folder) or "TWPM" (item), the store key, the
// folder's node (4 bytes), for an item its node (4), the file's size (8)
// and time (8), big-endian.
const QByteArray kFolderMagic = QByteArrayLiteral("TWPF");
const QByteArray kMessageMagic = QByteArrayLiteral("TWPM");
using twksession::BigEndian;
using twksession::FromBigEndian;

}  // namespace

QByteArray StoreKeyOf(const QString& path) {
  // The key is derived from the UTF-8 path behind a "pst\n" prefix, so the same path always gives
  // the same input.
  return twksession::StoreKeyFrom("pst\n" + path.toUtf8());
}

QString FolderEntryID(const QByteArray& storeKey, std::uint32_t folder) {
  return twksession::EntryIDText(kFolderMagic, storeKey, BigEndian(folder));
}

QString MessageEntryID(const QByteArray& storeKey, std::uint32_t folder, std::uint32_t node, const TStamp& stamp) {
  return twksession::EntryIDText(kMessageMagic, storeKey,
                                 BigEndian(folder) + BigEndian(node) + BigEndian(std::uint64_t(stamp.Size)) +
                                     BigEndian(std::uint64_t(stamp.MTimeNs)));
}

std::optional<TPstID> DecodeID(const QString& entryID) {
  const auto record = twksession::ReadEntryID(entryID, kFolderMagic, kMessageMagic);
  // An item record must have exactly 24 field bytes (4 + 4 + 8 + 8) and a folder record 4; any
  // other length, or an unreadable text, gives nullopt.
  if (!record || record->Fields.size() != (record->IsMessage ? 4 + 4 + 16 : 4)) return std::nullopt;
  TPstID id;
  id.IsMessage = record->IsMessage;
  id.StoreKey = record->StoreKey;
  id.Folder = FromBigEndian<std::uint32_t>(record->Fields, 0);
  if (id.IsMessage) {
    id.Node = FromBigEndian<std::uint32_t>(record->Fields, 4);
    // Size and time are stored unsigned and cast back to signed 64-bit here.
    id.Stamp.Size = std::int64_t(FromBigEndian<std::uint64_t>(record->Fields, 8));
    id.Stamp.MTimeNs = std::int64_t(FromBigEndian<std::uint64_t>(record->Fields, 16));
  }
  return id;
}

}  // namespace twkpst
