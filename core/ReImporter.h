// The re-import: every link attachment whose file exists, in every e-mail of
// a folder (and its subfolders), is replaced by that file, under the name
// the attachment had before. Only links into the directories the system
// itself wrote links for are trusted; any other link stays and is reported
// in the mail errors. A link whose file is missing stays and is named in the
// results.
#pragma once

#include "core/LinkRoots.h"
#include "core/LinkWalker.h"

class TReImporter final : public TLinkWalker {
public:
  int CountFolders() const { return FCountFolders; }
  int CountItems() const { return FCountItems; }
  int CountEmails() const { return FCountEmails; }
  int CountEmailsAffected() const { return FCountEmailsAffected; }
  int CountReplaced() const { return FCountReplaced; }
  int LinksLeft() const override { return int(FMissing.size()); }

protected:
  void StartRun() override;
  bool HandleLink(IRDOMail* mail, IRDOAttachment* link, const QString& target) override;
  void CommitItem() override;
  void DropItem() override {
    FItemReplaced = 0;
    FItemMissing.clear();
  }
  QString TaskName() const override { return QStringLiteral("Re-import"); }
  QStringList StatisticsLines() const override;

private:
  int FCountReplaced = 0;
  int FItemReplaced = 0;
  // One line per link left because its file is missing: the run's, the e-mail's.
  QStringList FMissing;
  QStringList FItemMissing;
  TLinkRoots FLinkRoots;
};

// The confirmation asked before a re-import.
QString ReimportQuestion();
