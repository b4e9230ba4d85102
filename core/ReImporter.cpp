/*
 * Turns link attachments back into the files they name, as the link walker's handler. StartRun
 * resets the counts and loads the trusted link roots, and HandleLink replaces one link. Each
 * e-mail's replacements and missing-file lines are staged until CommitItem adds them to the run's
 * totals or DropItem discards them. StatisticsLines then reports the totals, followed by one line
 * for each link left because its file was missing.
 */
#include "core/ReImporter.h"

#include "core/LnkTools.h"

void TReImporter::StartRun() {
  FCountReplaced = FItemReplaced = 0;
  FMissing.clear();
  FItemMissing.clear();
  // Loaded at the start of each run, so the roots are re-read before any link of the run is
  // judged.
  FLinkRoots.Load();
}

bool TReImporter::HandleLink(IRDOMail* mail, IRDOAttachment* link, const QString& target) {
  if (!LinkTargetFileExists(target)) {
    // The link stays, as it was; the user learns which e-mail still holds it.
    FItemMissing << QStringLiteral("\"%1\" in %2: %3").arg(CurSubject(), CurFolderPath(), target);
    return false;
  }
  if (!FLinkRoots.Covers(target)) {
    AddMailError(QStringLiteral("The link to \"%1\" was left in the e-mail: the file lies outside every directory "
                                "that Tarnwick wrote links for, so the link may be forged")
                     .arg(target));
    return false;
  }
  // The file is attached before the link is deleted, so a failing add leaves the link where it
  // was.
  mail->Attachments()->Add(target, olByValue, 0, LinkOriginalName(link, target));
  link->Delete();
  ++FItemReplaced;
  return true;
}

void TReImporter::CommitItem() {
  FCountReplaced += FItemReplaced;
  FItemReplaced = 0;
  FMissing += FItemMissing;
  FItemMissing.clear();
}

QStringList TReImporter::StatisticsLines() const {
  QStringList lines{QStringLiteral("Folders inspected: %1").arg(FCountFolders),
                    QStringLiteral("Items inspected: %1").arg(FCountItems),
                    QStringLiteral("Emails processed: %1").arg(FCountEmails),
                    QStringLiteral("Attachments reimported: %1").arg(FCountReplaced),
                    QStringLiteral("Affected emails: %1").arg(FCountEmailsAffected)};
  if (FMissing.isEmpty()) return lines;
  return lines << QStringLiteral("Links left, file missing: %1").arg(FMissing.size()) << FMissing;
}

QString ReimportQuestion() { return QStringLiteral("Start reimport?"); }
