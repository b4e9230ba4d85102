// "Export emails": format, destination directory, mask, options.
#pragma once

#include "addin/forms/FrmEditBase.h"
#include "core/JobDef.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Export settings are copied into this dialog before Execute and copied back out after OK;
// FrmEditInboxJob and FrmMain use it this way.
class TFormEditExportEmails : public TFormEditBase {
  Q_OBJECT

public:
  explicit TFormEditExportEmails(QWidget* owner = nullptr);

  // The dialog's working copy, returned by reference so callers can Assign into it before Execute
  // and out of it after OK.
  TJobDef_ExportEmails& JobDef_ExportEmails() { return FJobDef_ExportEmails; }

protected:
  void PartToControls() override;
  bool ControlsToPart() override;

private:
  void UpdateEnabling();

  // The caller's settings change only when they copy this back.
  TJobDef_ExportEmails FJobDef_ExportEmails;
  QComboBox* FComboSaveFormat;
  QLabel* FLabelOneFile;
  QCheckBox* FCheckEmbedOriginal;
  QLineEdit* FEditDestPath;
  QLineEdit* FEditSubFolderMask;
  QComboBox* FComboExistMode;
  QCheckBox* FCheckAttsAlso;
  QCheckBox* FCheckLogExport;
  QLineEdit* FEditLogPath;
  QPushButton* FButtonLogPath;
  QCheckBox* FCheckPrefixSubject;
  QLineEdit* FEditSubjectPrefix;
};
