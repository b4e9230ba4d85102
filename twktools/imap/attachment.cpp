/*
 * Wraps a message's outline attachments so that cheap properties (type, hidden flag, names, MIME
 * type, content ID) come from the outline, while size, position, data, saving, deletion, embedded
 * message and part headers go to the matching attachment of the whole message, reached through the
 * TImapMessage. Every change made through Delete, SetPartHeader or Add calls the message's
 * Changed. TOutlineAttachments builds a new TOutlineAttachment on each Item call. In whole mode
 * each item gets index -1, so the wrapped attachment answers every call itself.
 */
#include "twktools/imap/attachment.h"

namespace twkimap {

namespace {

class TOutlineAttachment final : public twktools::TComObject<IRDOAttachment> {
public:
  TOutlineAttachment(TwkPtr<TImapMessage> message, TwkPtr<IRDOAttachment> outline, int index)
      : FMessage(std::move(message)), FOutline(std::move(outline)), FIndex(index) {}

  int Type() override { return FOutline->Type(); }
  bool Hidden() override { return FOutline->Hidden(); }
  QString FileName() override { return FOutline->FileName(); }
  QString DisplayName() override {
    // An embedded message without a file name is named by its subject, which
    // the outline does not hold.
    const QString name = FOutline->FileName();
    // The subject fallback applies only to outline items (index 0 or more); for index -1 Whole()
    // is the outline itself, so both branches would give the same name.
    return FIndex >= 0 && name.isEmpty() && FOutline->Type() == olEmbeddeditem ? Whole()->DisplayName()
                                                                                : FOutline->DisplayName();
  }
  QString MimeType() override { return FOutline->MimeType(); }
  QString ContentID() override { return FOutline->ContentID(); }
  std::int64_t Size() override { return Whole()->Size(); }
  int Position() override { return Whole()->Position(); }
  void SaveAsFile(const QString& path) override { Whole()->SaveAsFile(path); }
  QByteArray Data() override { return Whole()->Data(); }
  void Delete() override {
    Whole()->Delete();
    FMessage->Changed();
  }
  TwkPtr<IRDOMail> EmbeddedMsg() override { return Whole()->EmbeddedMsg(); }
  QString PartHeader(const QString& name) override { return Whole()->PartHeader(name); }
  void SetPartHeader(const QString& name, const QString& value) override {
    Whole()->SetPartHeader(name, value);
    FMessage->Changed();
  }

private:
  // Index -1: the attachment is the whole message's own.
  IRDOAttachment* Whole() { return FIndex < 0 ? FOutline.get() : FMessage->WholeAttachment(FIndex); }

  TwkPtr<TImapMessage> FMessage;
  TwkPtr<IRDOAttachment> FOutline;
  int FIndex;
};

class TOutlineAttachments final : public twktools::TComObject<IRDOAttachments> {
public:
  TOutlineAttachments(TwkPtr<TImapMessage> message, TwkPtr<IRDOAttachments> outline, bool whole)
      : FMessage(std::move(message)), FOutline(std::move(outline)), FWhole(whole) {}

  int Count() override { return FOutline->Count(); }
  TwkPtr<IRDOAttachment> Item(int index) override {
    // The wrapper's index is one less than Item's, so Item(1) leads to WholeAttachment(0).
    return TwkPtr<IRDOAttachment>::Adopt(new TOutlineAttachment(FMessage, FOutline->Item(index), FWhole ? -1 : index - 1));
  }
  TwkPtr<IRDOAttachment> Add(const QString& sourcePath, int type, int position, const QString& displayName) override {
    // New attachments always go to the whole message's collection, whichever mode this collection
    // is in.
    TwkPtr<IRDOAttachment> added = FMessage->Whole()->Attachments()->Add(sourcePath, type, position, displayName);
    FMessage->Changed();
    return added;
  }

private:
  TwkPtr<TImapMessage> FMessage;
  TwkPtr<IRDOAttachments> FOutline;
  bool FWhole;
};

}  // namespace

// Outline items map to the whole message's attachments by position, one below their Item index.
TwkPtr<IRDOAttachments> NewOutlineAttachments(TwkPtr<TImapMessage> message, TwkPtr<IRDOAttachments> outline) {
  return TwkPtr<IRDOAttachments>::Adopt(new TOutlineAttachments(std::move(message), std::move(outline), false));
}

TwkPtr<IRDOAttachments> NewWholeAttachments(TwkPtr<TImapMessage> message, TwkPtr<IRDOAttachments> whole) {
  return TwkPtr<IRDOAttachments>::Adopt(new TOutlineAttachments(std::move(message), std::move(whole), true));
}

}  // namespace twkimap
