#include "twktools/imap/ids.h"

#include "twktools/session/EntryIDs.h"

namespace twkimap {

namespace {

// Record layout: magic "TWIF" (folder) or "TWIM" (message), the store key,
// for a message UIDVALIDITY and UID (4 bytes each, big-endian), then the
// mailbox name.
const QByteArray kFolderMagic = QByteArrayLiteral("TWIF");
const QByteArray kMessageMagic = QByteArrayLiteral("TWIM");

}  // namespace

QByteArray StoreKeyOf(const twksession::TStoreConfig& config) {
  const QByteArray account = "imap\n" + config.Login.toUtf8() + '\n' + config.Host.toLower().toUtf8() + '\n' +
                             QByteArray::number(config.Port);
  return twksession::StoreKeyFrom(account);
}

QString FolderEntryID(const QByteArray& storeKey, const QByteArray& mailbox) {
  return twksession::EntryIDText(kFolderMagic, storeKey, mailbox);
}

QString MessageEntryID(const QByteArray& storeKey, const QByteArray& mailbox, std::uint32_t uidValidity,
                       std::uint32_t uid) {
  using twksession::BigEndian;
  return twksession::EntryIDText(kMessageMagic, storeKey, BigEndian(uidValidity) + BigEndian(uid) + mailbox);
}

std::optional<TImapID> DecodeID(const QString& entryID) {
  const auto record = twksession::ReadEntryID(entryID, kFolderMagic, kMessageMagic);
  if (!record) return std::nullopt;
  TImapID id;
  id.StoreKey = record->StoreKey;
  qsizetype at = 0;
  if (record->IsMessage) {
    if (record->Fields.size() < 8 + 1) return std::nullopt;
    id.IsMessage = true;
    id.UidValidity = twksession::FromBigEndian<std::uint32_t>(record->Fields, 0);
    id.Uid = twksession::FromBigEndian<std::uint32_t>(record->Fields, 4);
    at = 8;
    if (id.Uid == 0) return std::nullopt;
  }
  id.Mailbox = record->Fields.mid(at);
  // A name with a NUL or a line break could smuggle a command to the server.
  if (id.Mailbox.contains('\0') || id.Mailbox.contains('\r') || id.Mailbox.contains('\n')) return std::nullopt;
  return id;
}

}  // namespace twkimap
