#include "twktools/mbox/ids.h"

#include "twktools/session/EntryIDs.h"

#include <QStringList>

namespace twkmbox {

namespace {

// Record layout: magic "TWXF" (folder) or "TWXM" (message), the store key,
// for a message the offset (8 bytes) and the check (4 bytes), big-endian,
// then the folder key in UTF-8.
const QByteArray kFolderMagic = QByteArrayLiteral("TWXF");
const QByteArray kMessageMagic = QByteArrayLiteral("TWXM");

}  // namespace

QByteArray StoreKeyOf(const QString& path) {
  return twksession::StoreKeyFrom("mbox\n" + path.toUtf8());
}

QString FolderEntryID(const QByteArray& storeKey, const QString& folder) {
  return twksession::EntryIDText(kFolderMagic, storeKey, folder.toUtf8());
}

QString MessageEntryID(const QByteArray& storeKey, const QString& folder, std::int64_t offset, std::uint32_t check) {
  using twksession::BigEndian;
  return twksession::EntryIDText(kMessageMagic, storeKey, BigEndian(std::uint64_t(offset)) + BigEndian(check) + folder.toUtf8());
}

std::optional<TMboxID> DecodeID(const QString& entryID) {
  const auto record = twksession::ReadEntryID(entryID, kFolderMagic, kMessageMagic);
  if (!record) return std::nullopt;
  TMboxID id;
  id.StoreKey = record->StoreKey;
  qsizetype at = 0;
  if (record->IsMessage) {
    if (record->Fields.size() < 12) return std::nullopt;
    id.IsMessage = true;
    id.Offset = std::int64_t(twksession::FromBigEndian<std::uint64_t>(record->Fields, 0));
    id.Check = twksession::FromBigEndian<std::uint32_t>(record->Fields, 8);
    at = 12;
    if (id.Offset < 0) return std::nullopt;
  }
  id.Folder = QString::fromUtf8(record->Fields.mid(at));
  // A key is a relative path inside the store: never one that climbs out of it.
  if (id.Folder.startsWith(QLatin1Char('/')) || id.Folder.contains(QChar(0)) ||
      id.Folder.split(QLatin1Char('/')).contains(QStringLiteral("..")))
    return std::nullopt;
  return id;
}

}  // namespace twkmbox
