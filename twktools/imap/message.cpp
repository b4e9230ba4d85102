/*
 * Reads an IMAP message lazily. Outline takes the header-and-structure outline from the mailbox
 * cache on first use, and OutlineReader parses it. Whole downloads the full message into a
 * temporary file and opens it; from then on Reader answers from that copy. Bodies, the code page
 * and a structure the outline cannot sort force Whole. Outline attachment objects later find their
 * whole-message twin by index through FFirstAttachments, and edits set FChanged so copy and move
 * send the edited bytes.
 */
#include "twktools/imap/message.h"

#include "twktools/formats/SaveAs.h"
#include "twktools/imap/attachment.h"
#include "twktools/imap/folder.h"
#include "twktools/mime/datevalue.h"
#include "twktools/mime/message.h"

#include <QDir>
#include <sys/stat.h>

namespace twkimap {

TwkPtr<IRDOMail> TImapMessage::Open(TwkPtr<TImapFolder> folder, std::shared_ptr<TMailbox> box, std::uint32_t uid,
                                    std::uint32_t uidValidity) {
  auto* m = new TImapMessage;
  m->FFolder = std::move(folder);
  m->FBox = std::move(box);
  m->FUid = uid;
  // 0 takes the mailbox's UIDVALIDITY as last seen.
  m->FUidValidity = uidValidity ? uidValidity : m->FBox->UidValidity();
  return TwkPtr<IRDOMail>::Adopt(m);
}

QString TImapMessage::EntryID() { return FFolder->MessageEntryID(FUidValidity, FUid); }

QString TImapMessage::StoreID() { return FFolder->StoreID(); }

TwkPtr<IRDOFolder> TImapMessage::Parent() { return TwkPtr<IRDOFolder>(FFolder.get()); }

const TOutline& TImapMessage::Outline() {
  // Fetched once and kept; a null outline means the server no longer has the UID, and becomes
  // NOT_FOUND.
  if (!FOutline) {
    FOutline = FBox->OutlineOf(FUid);
    if (!FOutline) throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("The message is no longer on the server: %1").arg(EntryID()));
  }
  return *FOutline;
}

IRDOMail* TImapMessage::OutlineReader() {
  // Parsed once from the outline's MIME, with no file name, then reused.
  if (!FOutlineMail) FOutlineMail = twkmime::OpenLooseMessage(Outline().Mime, QString());
  return FOutlineMail.get();
}

IRDOMail* TImapMessage::Reader() { return FWhole ? FWhole.get() : OutlineReader(); }

IRDOMail* TImapMessage::Whole() {
  if (FWhole) return FWhole.get();
  const TOutline& outline = Outline();
  // The outline is read first so its arrival time can stamp the file.
  std::unique_ptr<QTemporaryFile> file = FBox->WholeFile(FUid);
  if (!file) throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("The message is no longer on the server: %1").arg(EntryID()));
  // The file's time is the server's arrival time, as a stored file's is.
  const timespec times[2] = {{outline.InternalDate, 0}, {outline.InternalDate, 0}};
  ::futimens(file->handle(), times);
  // The temporary file is kept in FFile so it stays on disk for as long as this object.
  FWhole = twkmime::TMessage::OpenFile(file->fileName());
  FFile = std::move(file);
  // Only when outline attachments were handed out: records the whole message's attachments in
  // their first order, so those objects still find theirs by index after later deletions.
  if (FOutlineAttachmentsGiven) {
    const TwkPtr<IRDOAttachments> all = FWhole->Attachments();
    for (int i = 1, n = all->Count(); i <= n; ++i) FFirstAttachments.push_back(all->Item(i));
  }
  return FWhole.get();
}

IRDOAttachment* TImapMessage::WholeAttachment(int index) {
  Whole();
  // Indexes count from 0; an index past the recorded list throws.
  if (index < 0 || size_t(index) >= FFirstAttachments.size())
    throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("The attachment was already deleted"));
  return FFirstAttachments[size_t(index)].get();
}

void TImapMessage::SetSubject(const QString& subject) {
  Whole()->SetSubject(subject);
  // A copy or move within the server now appends these edited bytes instead of using UID COPY or
  // MOVE.
  FChanged = true;
}

TDateTimeValue TImapMessage::ReceivedTime() {
  const TDateTimeValue received = Reader()->ReceivedTime();
  // A received time of 0 falls back to the server's arrival time.
  return received != 0 ? received : LastModificationTime();
}

TDateTimeValue TImapMessage::LastModificationTime() {
  const std::int64_t t = Outline().InternalDate;
  // The internal date is in Unix seconds; 0 or less gives 0.
  return t > 0 ? twkmime::DateValueFromUnix(t) : 0;
}

QVariant TImapMessage::Fields(std::uint32_t propTag) {
  switch (propTag) {
    case PR_TRANSPORT_MESSAGE_HEADERS:
      // Only a delivered message has transport headers; a draft has none.
      if (!Sent()) return {};
      return Reader()->Fields(propTag);
    // Bit 1 is read and bit 8 is unsent (draft), both from the server's flags; only bit 16 (has
    // attachments) comes from the parsed structure. E.g. a seen draft with attachments gives
    // 1|8|16 = 25.
    case PR_MESSAGE_FLAGS: {
      int flags = 0;
      if (!UnRead()) flags |= 1;
      if (!Sent()) flags |= 8;
      // An outline that is not exact cannot decide bit 16, so the whole message is fetched.
      IRDOMail* structure = FWhole || !Outline().Exact ? Whole() : OutlineReader();
      return flags | (structure->Fields(PR_MESSAGE_FLAGS).toInt() & 16);
    }
    case PR_INTERNET_CPID:
      // The code page forces the whole message.
      return Whole()->Fields(propTag);
    default:
      return Reader()->Fields(propTag);
  }
}

TwkPtr<IRDOAttachments> TImapMessage::Attachments() {
  // Whole attachments when the message is already whole or the outline is not exact; otherwise
  // outline attachments, and the flag makes a later Whole record the index map.
  if (FWhole || !Outline().Exact) return NewWholeAttachments(TwkPtr<TImapMessage>(this), Whole()->Attachments());
  FOutlineAttachmentsGiven = true;
  return NewOutlineAttachments(TwkPtr<TImapMessage>(this), OutlineReader()->Attachments());
}

void TImapMessage::SaveAs(const QString& path, int format) { twkformats::SaveMessageAs(this, path, format); }

HRESULT TImapMessage::QueryInterface(const IID& iid, void** object) {
  // The decrypted copy needs the whole message.
  if (object && iid == IID_IRDOEncryptedMessage) {
    *object = nullptr;
    // Only S/MIME message classes answer; the others get E_NOINTERFACE with *object null.
    if (!MessageClass().startsWith(QLatin1String("IPM.Note.SMIME"))) return E_NOINTERFACE;
    return Whole()->QueryInterface(iid, object);
  }
  return twktools::TComObject<IRDOMail>::QueryInterface(iid, object);
}

}  // namespace twkimap
