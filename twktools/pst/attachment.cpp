/*
 * Gives a read-only attachment view of a store item through libpff. TPstAttachments takes the
 * attachment infos read into the message's fields and builds one TPstAttachment per 1-based index.
 * Each TPstAttachment reopens the library attachment by its stored index whenever bytes are
 * needed, always under the file's lock. Plain attachments are read in 1 MiB chunks by ReadData,
 * either streamed into a file or collected into a QByteArray by AttachmentData. Attached items
 * become nested TPstMessage objects through AttachedItem, which stops at a fixed depth, and every
 * change request ends in the message's RaiseReadOnly.
 */
#include "twktools/pst/attachment.h"

#include "twktools/formats/FileWrite.h"
#include "twktools/mime/attachment.h"

#include <cstdio>

namespace twkpst {

namespace {

// Bytes asked for per library read: 1 MiB, so saving a large attachment to a file never needs it
// whole in memory.
constexpr size_t kChunk = 1 << 20;

// The library's attachment item of info (the file's lock held by the caller).
TItem OpenAttachment(TPstMessage* message, const TAttachmentInfo& info) {
  TItem att;
  libpff_error_t* error = nullptr;
  // A call that reports success but yields no item is handled like a failure, and the library's
  // error text goes into the thrown message.
  if (libpff_message_get_attachment(message->Item(), info.Index, att.out(), &error) != 1 || !att) {
    const QString why = TakeError(error);
    throw EComError(MAPI_E_CORRUPT_DATA, QStringLiteral("The attachment \"%1\" in \"%2\" cannot be read: %3")
                                             .arg(info.FileName, message->File()->Path(), why));
  }
  return att;
}

// Reads the attachment's bytes in chunks into sink.
void ReadData(TPstMessage* message, const TAttachmentInfo& info, const std::function<void(const char*, qint64)>& sink) {
  std::lock_guard lock(message->File()->Lock());
  TItem att = OpenAttachment(message, info);
  libpff_error_t* error = nullptr;
  auto fail = [&] {
    const QString why = TakeError(error);
    return EComError(MAPI_E_CORRUPT_DATA, QStringLiteral("The attachment \"%1\" in \"%2\" cannot be read: %3")
                                              .arg(info.FileName, message->File()->Path(), why));
  };
  // Seeks to offset 0 so that the read covers the data from its first byte.
  if (libpff_attachment_data_seek_offset(att.get(), 0, SEEK_SET, &error) < 0) throw fail();
  std::vector<std::uint8_t> buffer(kChunk);
  // The loop counts down the size recorded when the fields were read, not an end-of-data mark. A
  // read of 0 or less throws rather than looping. For example, 2.5 MiB gives reads of 1 MiB, 1 MiB
  // and 0.5 MiB.
  std::int64_t left = info.DataSize;
  while (left > 0) {
    const ssize_t n = libpff_attachment_data_read_buffer(att.get(), buffer.data(), size_t(std::min<std::int64_t>(left, kChunk)), &error);
    if (n <= 0) throw fail();
    // sink is called while the file's lock is still held.
    sink(reinterpret_cast<const char*>(buffer.data()), n);
    left -= n;
  }
}

class TPstAttachment final : public twktools::TComObject<IRDOAttachment> {
public:
  TPstAttachment(TwkPtr<TPstMessage> message, TAttachmentInfo info, int position)
      : FMessage(std::move(message)), FInfo(std::move(info)), FPosition(position) {}

  int Type() override { return FInfo.Embedded ? olEmbeddeditem : olByValue; }
  bool Hidden() override { return FInfo.Hidden; }
  QString FileName() override { return AttachmentFileName(FMessage.get(), FInfo); }
  // When there is no display name, the file name is used, with that name's own fallbacks.
  QString DisplayName() override { return FInfo.DisplayName.isEmpty() ? FileName() : FInfo.DisplayName; }
  QString MimeType() override {
    if (FInfo.Embedded) return QStringLiteral("message/rfc822");
    return FInfo.MimeTag.isEmpty() ? QStringLiteral("application/octet-stream") : FInfo.MimeTag;
  }
  QString ContentID() override { return FInfo.ContentID; }
  // For an attached item, the size is that of its MIME text, which is built again on each call.
  std::int64_t Size() override { return FInfo.Embedded ? Data().size() : FInfo.DataSize; }
  int Position() override { return FPosition; }
  // An attached item is written as its MIME bytes in one go. A plain attachment is streamed chunk
  // by chunk into the open file.
  void SaveAsFile(const QString& path) override {
    if (FInfo.Embedded) {
      const QByteArray bytes = Data();
      twkformats::WriteFile(path, twkformats::TWriteRule::Plain, QStringLiteral("write"), [&](QFile& file) {
        twkformats::WriteAllTo(file, bytes.constData(), bytes.size(), QStringLiteral("write"), path);
      });
      return;
    }
    twkformats::WriteFile(path, twkformats::TWriteRule::Plain, QStringLiteral("write"), [&](QFile& file) {
      ReadData(FMessage.get(), FInfo, [&](const char* data, qint64 size) {
        twkformats::WriteAllTo(file, data, size, QStringLiteral("write"), path);
      });
    });
  }
  QByteArray Data() override {
    if (!FInfo.Embedded) return AttachmentData(FMessage.get(), FInfo);
    const TwkPtr<TPstMessage> item = AttachedItem(FMessage.get(), FInfo);
    // An attached item that cannot be opened (too deep or unreadable) gives empty bytes.
    return item ? item->MimeContent() : QByteArray();
  }
  void Delete() override { FMessage->RaiseReadOnly(); }
  TwkPtr<IRDOMail> EmbeddedMsg() override {
    if (!FInfo.Embedded) return {};
    const TwkPtr<TPstMessage> item = AttachedItem(FMessage.get(), FInfo);
    // A null item gives an empty pointer.
    return TwkPtr<IRDOMail>(item.get());
  }
  // Its attachments are property objects, without MIME headers.
  QString PartHeader(const QString&) override { return {}; }
  void SetPartHeader(const QString&, const QString&) override { FMessage->RaiseReadOnly(); }

private:
  TwkPtr<TPstMessage> FMessage;
  TAttachmentInfo FInfo;
  int FPosition;
};

class TPstAttachments final : public twktools::TComObject<IRDOAttachments> {
public:
  explicit TPstAttachments(TwkPtr<TPstMessage> message) : FMessage(std::move(message)) {}
  int Count() override { return int(FMessage->Values().Attachments.size()); }
  // Indexes start at 1: with 3 attachments, 1..3 are valid and 0 or 4 throws E_INVALIDARG.
  TwkPtr<IRDOAttachment> Item(int index) override {
    if (index < 1 || index > Count())
      throw EComError(E_INVALIDARG, QStringLiteral("Attachment index %1 out of range (1..%2)").arg(index).arg(Count()));
    // Each call makes a new object holding a copy of the info, a reference to the message and the
    // index as its position.
    return TwkPtr<IRDOAttachment>::Adopt(
        new TPstAttachment(FMessage, FMessage->Values().Attachments[size_t(index - 1)], index));
  }
  TwkPtr<IRDOAttachment> Add(const QString&, int, int, const QString&) override { FMessage->RaiseReadOnly(); }

private:
  TwkPtr<TPstMessage> FMessage;
};

}  // namespace

// The up-front reservation is capped at 64 MiB, so a damaged size field cannot force a huge
// allocation at once; appending still grows the array past the cap for larger data.
QByteArray AttachmentData(TPstMessage* message, const TAttachmentInfo& info) {
  QByteArray data;
  data.reserve(qsizetype(std::min<std::int64_t>(info.DataSize, 64 << 20)));
  ReadData(message, info, [&](const char* bytes, qint64 size) { data.append(bytes, qsizetype(size)); });
  return data;
}

TwkPtr<TPstMessage> AttachedItem(TPstMessage* message, const TAttachmentInfo& info) {
  // A stored item has depth 0. At depth kMaxAttachedDepth (8), nested items are no longer opened
  // and an empty pointer is returned, which ends a loop of items inside a damaged file.
  if (message->Depth() >= kMaxAttachedDepth) return {};
  TItem att, item;
  {
    std::lock_guard lock(message->File()->Lock());
    att = OpenAttachment(message, info);
    libpff_error_t* error = nullptr;
    if (libpff_attachment_get_item(att.get(), item.out(), &error) != 1 || !item) {
      TakeError(error);
      // The attachment handle is released here, inside the lock, like every other library handle
      // in this code.
      att = TItem();
      return {};
    }
  }
  // The attachment handle moves into the new message so it stays open as long as the item drawn
  // from it.
  return TPstMessage::OpenEmbedded(TwkPtr<TPstMessage>(message), std::move(att), std::move(item));
}

// The order is: the stored file name; for a plain attachment, its display name (possibly empty);
// for an attached item, a name built from its display name or, failing that, from the opened
// item's subject (empty when it cannot be opened).
QString AttachmentFileName(TPstMessage* message, const TAttachmentInfo& info) {
  if (!info.FileName.isEmpty()) return info.FileName;
  if (!info.Embedded) return info.DisplayName;
  if (!info.DisplayName.isEmpty()) return twkmime::EmbeddedMailFileName(info.DisplayName);
  const TwkPtr<TPstMessage> item = AttachedItem(message, info);
  return twkmime::EmbeddedMailFileName(item ? item->Subject() : QString());
}

TwkPtr<IRDOAttachments> NewAttachments(TwkPtr<TPstMessage> message) {
  return TwkPtr<IRDOAttachments>::Adopt(new TPstAttachments(std::move(message)));
}

}  // namespace twkpst
