// The mail object over one MIME message: a file or loose bytes; a store
// that keeps its messages as files derives its stored message from it.
// Parsing is lazy: the header block first (fields, recipients), the
// whole structure only when the class needs it or attachments or bodies are
// asked; every value is read once and served from the object.
#pragma once

#include "twktools/comobject.h"
#include "twktools/mime/lightread.h"
#include "twktools/mime/mimeparts.h"
#include "twktools/mime/mimesupport.h"
#include "twktools/mime/prepared.h"

#include <QFile>
#include <memory>
#include <optional>

namespace twkmime {

// Embedded messages deeper than this are not opened (endless nesting).
constexpr int kMaxEmbeddedDepth = 32;

class TMessage : public twktools::TComObject<IRDOMail> {
public:
  // A message file that belongs to no store (read lazily from the file).
  static TwkPtr<IRDOMail> OpenFile(const QString& filePath);
  // From now on GMime's parse and converted saves are noted in hints.
  void ReportNeedsTo(std::shared_ptr<TReadAheadHints> hints) { FHints = std::move(hints); }
  // Converts the message for a later SaveAs in format, here and now (on a
  // worker); a failure is left for SaveAs to meet and report.
  void PrepareSaveAs(int format);
  // Decodes the light reader's base64 attachments for their saves (on a worker).
  void PrepareAttachments();
  // The decoded bytes PrepareAttachments made for light attachment index; null when none.
  const QByteArray* DecodedAhead(int index) const;
  void DropDecodedAhead(int index);
  // An attachment was saved: the next messages' are decoded ahead.
  void NoteAttachmentSaved();
  static TwkPtr<IRDOMail> OpenLoose(const QByteArray& mime, const QString& originPath, int depth);
  ~TMessage() override;

  QString EntryID() override;
  QString StoreID() override;
  TwkPtr<IRDOFolder> Parent() override;
  QString MessageClass() override;
  QString Subject() override;
  void SetSubject(const QString& subject) override;
  bool Sent() override;
  bool UnRead() override;
  TwkPtr<IRDOAddressEntry> Sender() override;
  TwkPtr<IRDOAddressEntry> SentOnBehalfOf() override;
  TDateTimeValue SentOn() override;
  TDateTimeValue ReceivedTime() override;
  TDateTimeValue LastModificationTime() override;
  TDateTimeValue CreationTime() override;
  QVariant Fields(std::uint32_t propTag) override;
  TwkPtr<IRDORecipients> Recipients() override;
  TwkPtr<IRDOAttachments> Attachments() override;
  QString Body() override;
  QString HTMLBody() override;
  QByteArray MimeContent() override;
  void Save() override;
  void SaveAs(const QString& path, int format) override;
  TwkPtr<IRDOMail> CopyTo(IRDOFolder* folder) override;
  TwkPtr<IRDOMail> Move(IRDOFolder* folder) override;

  // For the attachment objects.
  const TMimeLayout& Layout();
  // The index of part among the attachments; -1 when it is not (or no longer) one.
  int IndexOfAttachment(GMimeObject* part);
  void DeleteAttachment(GMimeObject* part);
  GMimeObject* AddFileAttachment(const QString& sourcePath, const QString& displayName);
  // A header of an attachment's own part; none for one carried inside a container.
  QString AttachmentHeader(GMimeObject* part, const QString& name);
  void SetAttachmentHeader(GMimeObject* part, const QString& name, const QString& value);
  int Depth() const { return FDepth; }
  // The light reader's answers while the message is only read: none once
  // GMime has parsed it, or when the light reader leaves it to GMime.
  const TLightMessage* Light();
  // The part of light attachment `index` (the order before any change).
  GMimeObject* InitialAttachmentPart(int index);
  // The encoded content of light attachment `index` when it is base64, from
  // the bytes the light reader read (no parse); empty otherwise.
  QByteArrayView LightBase64Content(int index);

  // A signed or encrypted message also answers IRDOEncryptedMessage.
  HRESULT QueryInterface(const IID& iid, void** object) override;

protected:
  bool AnswersInterface(const IID& iid) override { return iid == IID_IRDOMail; }

  TMessage() = default;
  // What ReadHead and Light would have read and answered themselves: the file as a worker already read it.
  void TakePrepared(std::unique_ptr<TReadAheadResult> ahead);

  // What a store that keeps the message as a file adds. The file was renamed
  // by another program: FPath follows it, false when it is where it was.
  virtual bool FollowRename(int attempt);
  // The arrival time the file's name tells (seconds since 1970); -1 when it tells none.
  virtual std::int64_t DeliverySeconds();
  // The whole file of a message not read whole.
  virtual QByteArray ReadFile();
  // The changed message's bytes made permanent (Save).
  virtual void StoreSaved(const QByteArray& bytes);

  // Runs an operation on the message's file. When the file is not where it
  // was listed, another program renamed it (new flags, new/ to cur/): the
  // operation runs again on its new name. A message that left the folder is
  // MAPI_E_OBJECT_DELETED.
  template <class F>
  auto OnFile(F&& operation) -> decltype(operation()) {
    for (int attempt = 0;; ++attempt) {
      try {
        return operation();
      } catch (const EComError& e) {
        if (e.ErrorCode() != MAPI_E_NOT_FOUND || !FollowRename(attempt)) throw;
      }
    }
  }
  QString FileName() const;
  void ReplaceSource(const QByteArray& bytes);
  // Unix time of the arrival: the file name's delivery time, else the file's time.
  std::int64_t ArrivalSeconds();

  QString FPath;  // the message's file; empty for loose bytes
  bool FStatDone = false;
  bool FChanged = false;

private:
  void LoadHead();
  void ReadHead();
  GMimeMessage* Headers();
  GMimeMessage* Full();
  void HeadersEndFound(gint64 headersEnd);
  void Changed();
  void ReplaceSource(TGPtr<GMimeStream> whole);
  void StatFile();
  TDateTimeValue DeliveryTime();
  // The message bytes (as stored, or as Save would write them) into file.
  void WriteMimeTo(QFile& file, const QString& path);
  std::vector<TAddress> SenderList();
  std::vector<TAddress> FromList();
  std::optional<QString> HeaderValue(const char* name);

  QString FOrigin;  // a loose message's file, if any
  int FDepth = 0;

  TGPtr<GMimeStream> FSource;  // the head of the file, or all of it (FWhole)
  bool FWhole = false;
  gint64 FHeaderEnd = 0;
  qint64 FFileSize = 0;  // of the stored file when its head was read
  std::int64_t FMTime = 0;
  int FMTimeMSec = 0;

  TGPtr<GMimeMessage> FHeadOnly;
  TGPtr<GMimeMessage> FFull;
  TGPtr<GMimeMessage> FParsedAhead;  // a worker's parse of FSource, taken by Full()
  gint64 FParsedAheadHeadersEnd = -1;
  std::shared_ptr<TReadAheadHints> FHints;
  QByteArray FPrepared;  // PrepareSaveAs's bytes, for a SaveAs in FPreparedFormat
  int FPreparedFormat = -1;
  std::vector<QByteArray> FDecodedAhead;  // by light attachment index
  std::optional<TMimeLayout> FLayout;
  std::vector<TGPtr<GMimeObject>> FDerived;  // the parts made for files that containers carry

  std::optional<TLightMessage> FLight;
  bool FLightTried = false;
  QByteArray FLightBytes;  // a file not read whole, kept while light attachments decode from it
  std::vector<TGPtr<GMimeObject>> FInitialParts;  // the attachments when GMime first parsed, for light ones

  std::optional<QString> FClass;
  std::optional<QString> FSubject;
};

}  // namespace twkmime

namespace twkmime {

// A message outside any store (a file, MIME bytes).
TwkPtr<IRDOMail> OpenLooseMessage(const QByteArray& mime, const QString& originPath);

}  // namespace twkmime
