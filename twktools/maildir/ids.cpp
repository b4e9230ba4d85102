/*
 * Encodes and decodes the entry IDs of Maildir folders and messages, and decodes store IDs. Folder
 * and message IDs share one record format through the twksession helpers and are told apart by
 * their magic. DecodeEntryID rejects any record whose parts are not valid UTF-8 or whose folder
 * key could leave the store.
 */
#include "twktools/maildir/ids.h"

#include "twktools/session/EntryIDs.h"

#include <QStringList>

namespace twkmaildir {

namespace {

// Record layout: magic "TWF1" (folder) or "TWM1" (message), the store key,
// the folder key in UTF-8, and for a message a NUL and the unique name.
const QByteArray kFolderMagic = QByteArrayLiteral("TWF1");
const QByteArray kMessageMagic = QByteArrayLiteral("TWM1");

// The bytes count as valid only when decoding and encoding again gives the same bytes, which
// catches sequences that decoding replaced.
bool ValidUtf8(const QByteArray& bytes, QString& out) {
  out = QString::fromUtf8(bytes);
  return out.toUtf8() == bytes;
}

}  // namespace

QByteArray StoreKeyOf(const QString& storePath) {
  return twksession::StoreKeyFrom(storePath.toUtf8());
}

QString FolderEntryID(const QByteArray& storeKey, const QString& folderKey) {
  return twksession::EntryIDText(kFolderMagic, storeKey, folderKey.toUtf8());
}

QString MessageEntryIDOf(const QByteArray& storeKey, const QString& folderKey, const QString& uniqueName) {
  // The NUL separates the folder key from the unique name. Key "a/b" with name "x" gives the
  // fields "a/b", NUL, "x", so a folder key may never contain a NUL.
  return twksession::EntryIDText(kMessageMagic, storeKey, folderKey.toUtf8() + '\0' + uniqueName.toUtf8());
}

std::optional<TDecodedID> DecodeEntryID(const QString& entryID) {
  const auto record = twksession::ReadEntryID(entryID, kFolderMagic, kMessageMagic);
  if (!record) return std::nullopt;
  TDecodedID id;
  id.IsMessage = record->IsMessage;
  id.StoreKey = record->StoreKey;
  QByteArray rest = record->Fields;
  if (id.IsMessage) {
    const qsizetype nul = rest.indexOf('\0');
    if (nul < 0 || !ValidUtf8(rest.mid(nul + 1), id.UniqueName) || id.UniqueName.isEmpty()) return std::nullopt;
    rest = rest.left(nul);
  }
  if (rest.contains('\0') || !ValidUtf8(rest, id.FolderKey)) return std::nullopt;
  // A key never climbs out of its store.
  for (const QString& part : id.FolderKey.split(QLatin1Char('/')))
    if (part == QStringLiteral("..") || part == QStringLiteral(".") || (part.isEmpty() && !id.FolderKey.isEmpty()))
      return std::nullopt;
  // A unique name holding a slash would point outside the folder's directories.
  if (id.UniqueName.contains(QLatin1Char('/'))) return std::nullopt;
  return id;
}

QByteArray DecodeStoreID(const QString& storeID) {
  const auto raw = twksession::Unhex(storeID);
  // Bad hex or any length other than kStoreKeySize gives an empty key.
  if (!raw || raw->size() != twksession::kStoreKeySize) return {};
  return *raw;
}

}  // namespace twkmaildir
