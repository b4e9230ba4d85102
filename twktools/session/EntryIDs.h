// Entry IDs of every backend: upper-case hexadecimal text of a small record,
// a four-byte magic that tells a folder from a message and the store's kind,
// the eight bytes of the store key, then what the backend needs to find the
// object again. This is the record's shape; each backend's ids.cpp keeps its
// own magics and fields.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QtEndian>
#include <optional>

namespace twksession {

constexpr qsizetype kStoreKeySize = 8;

// The eight bytes that name a store: the start of the SHA-1 of what identifies it.
inline QByteArray StoreKeyFrom(const QByteArray& identity) {
  return QCryptographicHash::hash(identity, QCryptographicHash::Sha1).left(kStoreKeySize);
}

template <class T>
QByteArray BigEndian(T v) {
  char b[sizeof(T)];
  qToBigEndian(v, b);
  return QByteArray(b, sizeof(T));
}

template <class T>
T FromBigEndian(const QByteArray& bytes, qsizetype at) {
  return qFromBigEndian<T>(bytes.constData() + at);
}

// The text of a record.
inline QString EntryIDText(const QByteArray& magic, const QByteArray& storeKey, const QByteArray& fields) {
  return QString::fromLatin1((magic + storeKey + fields).toHex().toUpper());
}

// Hexadecimal text back to bytes; none when it is not.
std::optional<QByteArray> Unhex(const QString& text);

// A record read back: which of the two magics it carries, its store key and
// the backend's fields after them.
struct TEntryIDRecord {
  bool IsMessage = false;
  QByteArray StoreKey;
  QByteArray Fields;
};
// None when entryID is no record with one of these magics.
std::optional<TEntryIDRecord> ReadEntryID(const QString& entryID, const QByteArray& folderMagic,
                                          const QByteArray& messageMagic);

}  // namespace twksession
