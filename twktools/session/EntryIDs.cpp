#include "twktools/session/EntryIDs.h"

#include <cctype>

namespace twksession {

std::optional<QByteArray> Unhex(const QString& text) {
  if (text.isEmpty() || text.size() % 2 != 0) return std::nullopt;
  for (QChar c : text)
    if (!std::isxdigit(c.unicode() < 128 ? c.unicode() : 'x')) return std::nullopt;
  return QByteArray::fromHex(text.toLatin1());
}

std::optional<TEntryIDRecord> ReadEntryID(const QString& entryID, const QByteArray& folderMagic,
                                          const QByteArray& messageMagic) {
  const auto raw = Unhex(entryID);
  if (!raw || raw->size() < 4 + kStoreKeySize) return std::nullopt;
  TEntryIDRecord record;
  const QByteArray magic = raw->left(4);
  if (magic == messageMagic)
    record.IsMessage = true;
  else if (magic != folderMagic)
    return std::nullopt;
  record.StoreKey = raw->mid(4, kStoreKeySize);
  record.Fields = raw->mid(4 + kStoreKeySize);
  return record;
}

}  // namespace twksession
