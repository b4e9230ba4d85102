/*
 * Edits the export-emails part. The format combo also drives a hint label, shown for formats that
 * append one file per directory, and an "embed original" box, enabled for PDF only. Below it come
 * the destination group, shared with the other export editor, and options for saving attachments,
 * a log directory and a subject prefix. UpdateEnabling follows the format and the two option tick
 * boxes. ControlsToPart carries the RemoteImages option across Clear, refills the part, checks it,
 * then accepts the destination directory and, if logging is on, the log directory.
 */
#include "addin/forms/FrmEditExportEmails.h"

#include "addin/forms/FormTools.h"
#include "core/CheckJobDef.h"
#include "core/EmailFormats.h"
#include "core/FilenameTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormEditExportEmails::TFormEditExportEmails(QWidget* owner)
    : TFormEditBase(owner, QStringLiteral("Export emails"), QStringLiteral("exportemails.htm")) {
  QGroupBox* format = AddGroup(QStringLiteral(" Save emails in the following format "), QStringLiteral("GroupBox1"));
  FComboSaveFormat = new QComboBox(format);
  // Item i is the format of ordinal i.
  for (const TEmailFormatRow& row : EmailFormats()) FComboSaveFormat->addItem(QString::fromLatin1(row.Caption));
  Name(FComboSaveFormat, QStringLiteral("Save emails in the following format"), QStringLiteral("ComboSaveFormat"));
  auto* formatLayout = new QVBoxLayout(format);
  formatLayout->addWidget(FComboSaveFormat);
  // The text refers to the mask's filename part and the "leave what was exported" mode, which are
  // the controls that behave differently for one-file formats.
  FLabelOneFile = new QLabel(QStringLiteral("The e-mails of one directory are appended to one mbox file named after it "
                                            "([OR]\\[B]: one per folder); the filename part of the mask is not used. "
                                            "\"Leave what was exported\" appends only the e-mails not in it yet."),
                             format);
  FLabelOneFile->setWordWrap(true);
  // Shown for the mbox format only: the dialog's height is taken without it.
  FLabelOneFile->setVisible(false);
  Name(FLabelOneFile, FLabelOneFile->text(), QStringLiteral("LabelOneFile"));
  formatLayout->addWidget(FLabelOneFile);
  FCheckEmbedOriginal =
      new QCheckBox(QStringLiteral("embed the original e-mail in the PDF (.eml; the job is then saved as JSON only)"),
                    format);
  Name(FCheckEmbedOriginal, FCheckEmbedOriginal->text(), QStringLiteral("CheckEmbedOriginal"));
  formatLayout->addWidget(FCheckEmbedOriginal);

  QGroupBox* dest = AddGroup(QStringLiteral(" Destination directory "), QStringLiteral("GroupBox2"));
  auto* grid = new QGridLayout(dest);
  FEditDestPath = AddDestPath(dest, grid, 0, QStringLiteral("Save emails in the following disk directory:"));
  FEditSubFolderMask =
      AddMask(dest, grid, 2, QStringLiteral("Mask for auto-creation of subdirectories and filename:"), false);
  FComboExistMode = AddExistMode(dest, grid, 4);
  AddKeepIndex(dest, grid, 5, FEditDestPath);

  QGroupBox* options = AddGroup(QStringLiteral(" Options "), QStringLiteral("GroupBox3"));
  auto* opt = new QGridLayout(options);
  FCheckAttsAlso = new QCheckBox(QStringLiteral("additionally save attachments in subdirectory \"Attachments\""), options);
  Name(FCheckAttsAlso, FCheckAttsAlso->text(), QStringLiteral("CheckAttsAlso"));
  opt->addWidget(FCheckAttsAlso, 0, 0, 1, 3);
  FCheckLogExport = new QCheckBox(QStringLiteral("Log the export in directory:"), options);
  Name(FCheckLogExport, FCheckLogExport->text(), QStringLiteral("CheckLogExport"));
  opt->addWidget(FCheckLogExport, 1, 0);
  FEditLogPath = new QLineEdit(options);
  Name(FEditLogPath, QStringLiteral("Log directory"), QStringLiteral("EditLogPath"));
  opt->addWidget(FEditLogPath, 1, 1);
  FButtonLogPath = MakeBrowseButton(options, FEditLogPath, QStringLiteral("Choose log directory"),
                                    QStringLiteral("ButtonBrowseForLogPath"));
  opt->addWidget(FButtonLogPath, 1, 2);
  FCheckPrefixSubject = new QCheckBox(QStringLiteral("after saving, prefix the field \"Subject\" with:"), options);
  Name(FCheckPrefixSubject, FCheckPrefixSubject->text(), QStringLiteral("CheckPrefixSubject"));
  opt->addWidget(FCheckPrefixSubject, 2, 0);
  FEditSubjectPrefix = new QLineEdit(options);
  Name(FEditSubjectPrefix, QStringLiteral("Subject prefix"), QStringLiteral("EditSubjectPrefix"));
  opt->addWidget(FEditSubjectPrefix, 2, 1);

  // A format change updates the hint label's visibility and the PDF-only box.
  connect(FComboSaveFormat, &QComboBox::currentIndexChanged, this, &TFormEditExportEmails::UpdateEnabling);
  connect(FCheckLogExport, &QCheckBox::toggled, this, &TFormEditExportEmails::UpdateEnabling);
  connect(FCheckPrefixSubject, &QCheckBox::toggled, this, &TFormEditExportEmails::UpdateEnabling);
  AddButtons();
  resize(560, sizeHint().height());
}

void TFormEditExportEmails::UpdateEnabling() {
  // One file per directory is appended to: no file name.
  FLabelOneFile->setVisible(EmailFormatRow(TEmailFormat(FComboSaveFormat->currentIndex())).OneFilePerDirectory);
  // The box keeps its tick while disabled, but ControlsToPart stores it only for PDF.
  FCheckEmbedOriginal->setEnabled(FComboSaveFormat->currentIndex() == efPDF);
  // The log edit and its browse button follow the log tick together.
  FEditLogPath->setEnabled(FCheckLogExport->isChecked());
  FButtonLogPath->setEnabled(FCheckLogExport->isChecked());
  FEditSubjectPrefix->setEnabled(FCheckPrefixSubject->isChecked());
}

void TFormEditExportEmails::PartToControls() {
  const TJobDef_ExportEmails& d = FJobDef_ExportEmails;
  // The index comes from the row that EmailFormatRow returns for the stored format, not from the
  // stored value itself.
  FComboSaveFormat->setCurrentIndex(int(EmailFormatRow(d.EmailFormat()).Format));
  FEditDestPath->setText(d.DestFolder());
  ShowKeepIndex();
  FEditSubFolderMask->setText(d.SubFolderMask());
  FComboExistMode->setCurrentIndex(ExistModeIndex(d.ExistMode()));
  FCheckAttsAlso->setChecked(d.AttsAlso());
  FCheckLogExport->setChecked(d.LogExport());
  // The log directory and subject prefix are loaded even when their option is off, and stay
  // visible in the disabled edits.
  FEditLogPath->setText(d.LogFolder());
  FCheckPrefixSubject->setChecked(d.PrefixSubject());
  FEditSubjectPrefix->setText(d.SubjectPrefix());
  FCheckEmbedOriginal->setChecked(d.EmbedOriginal());
  // Called directly because setting values that are unchanged emits no signal.
  UpdateEnabling();
}

bool TFormEditExportEmails::ControlsToPart() {
  TJobDef_ExportEmails& d = FJobDef_ExportEmails;
  // No control of its own (a JSON job's option): kept as the job has it.
  const bool remoteImages = d.RemoteImages();
  // Everything set below starts from what Clear leaves, so fields written only under a condition
  // keep that state otherwise.
  d.Clear();
  d.SetRemoteImages(remoteImages);
  d.SetEmailFormat(TEmailFormat(FComboSaveFormat->currentIndex()));
  d.SetDestFolder(TrimStr(FEditDestPath->text()));
  d.SetSubFolderMask(TrimStr(FEditSubFolderMask->text()));
  d.SetExistMode(TExistMode(FComboExistMode->currentIndex()));
  d.SetAttsAlso(FCheckAttsAlso->isChecked());
  d.SetLogExport(FCheckLogExport->isChecked());
  // The log directory is stored only when logging is ticked, and then it must not be empty.
  if (d.LogExport()) d.SetLogFolder(TrimStr(FEditLogPath->text()));
  d.SetPrefixSubject(FCheckPrefixSubject->isChecked());
  // TrimLeftStr is used here rather than TrimStr, as for the paths.
  if (d.PrefixSubject()) d.SetSubjectPrefix(TrimLeftStr(FEditSubjectPrefix->text()));
  // Only a PDF holds it: another format leaves the job as Windows reads it.
  d.SetEmbedOriginal(d.EmailFormat() == efPDF && FCheckEmbedOriginal->isChecked());

  // The checks run in order: destination, mask, mask validity, then the log directory. The first
  // failure ends the OK with the focus on its control.
  if (d.DestFolder().isEmpty()) Fail(FEditDestPath, QStringLiteral("Destination directory not specified"));
  if (d.SubFolderMask().isEmpty()) Fail(FEditSubFolderMask, QStringLiteral("Mask not specified"));
  if (!IsValidMask(d.SubFolderMask(), false)) Fail(FEditSubFolderMask, QStringLiteral("Mask is invalid"));
  if (d.LogExport() && d.LogFolder().isEmpty()) Fail(FEditLogPath, QStringLiteral("Log-directory not specified"));

  QString destFolder = d.DestFolder();
  // The destination is accepted first. Declining to create it ends the OK before the log directory
  // is looked at.
  if (!AcceptDirectory(FEditDestPath, destFolder)) return false;
  d.SetDestFolder(destFolder);
  if (d.LogExport()) {
    QString logFolder = d.LogFolder();
    // The log directory gets the same expansion and creation prompt, and the part keeps its
    // absolute form.
    if (!AcceptDirectory(FEditLogPath, logFolder)) return false;
    d.SetLogFolder(logFolder);
  }
  return true;
}
