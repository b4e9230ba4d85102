// A message stored in a maildir: the MIME mail object over its file in cur/
// or new/, with what the file's place tells (folder, entry ID, flags,
// delivery time) and what changes it (saving, copying, moving).
#pragma once

#include "twktools/maildir/Backend.h"
#include "twktools/mime/message.h"

namespace twkmaildir {

class TMaildirMessage final : public twkmime::TMessage {
public:
  // ahead: the file as a worker already read it.
  static TwkPtr<IRDOMail> OpenStored(MailFolder* folder, const QString& filePath,
                                     std::unique_ptr<twkmime::TReadAheadResult> ahead = nullptr);

  QString EntryID() override;
  QString StoreID() override;
  TwkPtr<IRDOFolder> Parent() override;
  bool Sent() override;
  bool UnRead() override;
  TwkPtr<IRDOMail> CopyTo(IRDOFolder* folder) override;
  TwkPtr<IRDOMail> Move(IRDOFolder* folder) override;

protected:
  bool FollowRename(int attempt) override;
  std::int64_t DeliverySeconds() override;
  QByteArray ReadFile() override;
  void StoreSaved(const QByteArray& bytes) override;

private:
  TMaildirMessage() = default;

  TwkPtr<MailFolder> FFolder;
};

}  // namespace twkmaildir
