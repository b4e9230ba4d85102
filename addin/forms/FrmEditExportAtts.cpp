/*
 * Edits the export-attachments part in three groups. The destination group holds the directory,
 * the subdirectory/filename mask, the exists mode and the keep-index box. The second group chooses
 * which attachments: include/exclude patterns, a minimum size and embedded attachments. The
 * options group holds recursion into attached .msg files and what happens to a saved attachment.
 * PartToControls loads the part. ControlsToPart clears the part, refills it, runs the checks in
 * order, and finally makes the destination absolute and offers to create it.
 */
#include "addin/forms/FrmEditExportAtts.h"

#include "addin/forms/FormTools.h"
#include "core/CheckJobDef.h"
#include "core/FilenameTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

TFormEditExportAtts::TFormEditExportAtts(QWidget* owner)
    : TFormEditBase(owner, QStringLiteral("Export attachments"), QStringLiteral("exportatts.htm")) {
  QGroupBox* dest = AddGroup(QStringLiteral(" Destination directory "), QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(dest);
  // The destination uses rows 0 and 1, the mask rows 2 and 3, the exists mode row 4 and the
  // keep-index box row 5. This follows the helpers' two-row layouts.
  FEditDestPath = AddDestPath(dest, grid, 0, QStringLiteral("Save attachments in the following disk directory:"));
  FEditSubFolderMask =
      AddMask(dest, grid, 2, QStringLiteral("Mask for auto-creation of subdirectories and filename:"), true);
  FComboExistMode = AddExistMode(dest, grid, 4);
  AddKeepIndex(dest, grid, 5, FEditDestPath);

  QGroupBox* which = AddGroup(QStringLiteral(" Attachments to export "), QStringLiteral("GroupBox2"));
  auto* lists = new QGridLayout(which);
  FMemoAttIncludeList = MakeMemo(which, QString(), QStringLiteral("MemoAttIncludeList"));
  lists->addWidget(MakeLabel(which, QStringLiteral("Save attachments like:"), FMemoAttIncludeList, QString()), 0, 0);
  lists->addWidget(FMemoAttIncludeList, 1, 0);
  FMemoAttExcludeList = MakeMemo(which, QString(), QStringLiteral("MemoAttExcludeList"));
  lists->addWidget(MakeLabel(which, QStringLiteral("but not:"), FMemoAttExcludeList, QString()), 0, 1);
  lists->addWidget(FMemoAttExcludeList, 1, 1);
  FCheckSize = new QCheckBox(QStringLiteral("Large attachments only:"), which);
  Name(FCheckSize, FCheckSize->text(), QStringLiteral("CheckSize"));
  FEditSize = new QSpinBox(which);
  // Minimum size from 0 to 10000 KB.
  FEditSize->setRange(0, 10000);
  Name(FEditSize, QStringLiteral("Large attachments only: KB"), QStringLiteral("EditSize"));
  auto* size = new QHBoxLayout;
  size->addWidget(FCheckSize);
  size->addWidget(FEditSize);
  size->addWidget(new QLabel(QStringLiteral("KB"), which));
  size->addStretch();
  lists->addLayout(size, 2, 0, 1, 2);
  FCheckHiddenAlso = new QCheckBox(QStringLiteral("Save embedded attachments (e.g. images in the HTML-body)"), which);
  Name(FCheckHiddenAlso, FCheckHiddenAlso->text(), QStringLiteral("CheckHiddenAlso"));
  lists->addWidget(FCheckHiddenAlso, 3, 0, 1, 2);

  QGroupBox* options = AddGroup(QStringLiteral(" Options "), QStringLiteral("GroupBox3"));
  auto* opt = new QGridLayout(options);
  FCheckRecurseMSG = new QCheckBox(QStringLiteral("Inspect attached emails recursively (attached .msg-files)"), options);
  Name(FCheckRecurseMSG, FCheckRecurseMSG->text(), QStringLiteral("CheckRecurseMSG"));
  opt->addWidget(FCheckRecurseMSG, 0, 0, 1, 2);
  FComboShortcutMode = new QComboBox(options);
  // The item order is read as the TShortcutMode value, smNothing through smRemove, by both
  // PartToControls and ControlsToPart.
  FComboShortcutMode->addItems({QStringLiteral("Nothing"),
                                QStringLiteral("Replace the attachment with a link (.twk) to the saved file"),
                                QStringLiteral("Delete the attachment")});
  Name(FComboShortcutMode, QString(), QStringLiteral("ComboShortcutMode"));
  opt->addWidget(MakeLabel(options, QStringLiteral("After saving an attachment:"), FComboShortcutMode, QString()), 1, 0);
  opt->addWidget(FComboShortcutMode, 1, 1);

  // Clicks keep the spin box in step with the tick. The initial state is set directly in
  // PartToControls, because setChecked with an unchanged state emits nothing.
  connect(FCheckSize, &QCheckBox::toggled, FEditSize, &QWidget::setEnabled);
  AddButtons();
  // The width is 560, and the height is taken from the layout once all groups are in place.
  resize(560, sizeHint().height());
}

void TFormEditExportAtts::PartToControls() {
  const TJobDef_ExportAtts& d = FJobDef_ExportAtts;
  FEditDestPath->setText(d.DestFolder());
  // Called after the destination text is set, so the box reflects the loaded directory and the
  // click flag is reset.
  ShowKeepIndex();
  FEditSubFolderMask->setText(d.SubFolderMask());
  FComboExistMode->setCurrentIndex(ExistModeIndex(d.ExistMode()));
  SetMemoLines(FMemoAttIncludeList, d.AttIncludeList());
  SetMemoLines(FMemoAttExcludeList, d.AttExcludeList());
  FCheckSize->setChecked(d.CheckAttSize());
  // The stored size is shown even when size checking is off. ControlsToPart keeps it only when the
  // box is ticked.
  FEditSize->setValue(d.AttMinSizeKB());
  FEditSize->setEnabled(d.CheckAttSize());
  FCheckHiddenAlso->setChecked(d.HiddenAlso());
  FCheckRecurseMSG->setChecked(d.RecurseMsg());
  // A stored mode outside smNothing..smRemove shows as "Nothing".
  FComboShortcutMode->setCurrentIndex(d.ShortcutMode() >= smNothing && d.ShortcutMode() <= smRemove
                                          ? int(d.ShortcutMode())
                                          : int(smNothing));
}

bool TFormEditExportAtts::ControlsToPart() {
  TJobDef_ExportAtts& d = FJobDef_ExportAtts;
  d.Clear();
  d.SetDestFolder(TrimStr(FEditDestPath->text()));
  d.SetSubFolderMask(TrimStr(FEditSubFolderMask->text()));
  d.SetExistMode(TExistMode(FComboExistMode->currentIndex()));
  d.SetAttIncludeList(MemoLines(FMemoAttIncludeList));
  d.SetAttExcludeList(MemoLines(FMemoAttExcludeList));
  d.SetCheckAttSize(FCheckSize->isChecked());
  // When unticked, the minimum size keeps whatever Clear leaves.
  if (d.CheckAttSize()) d.SetAttMinSizeKB(FEditSize->value());
  d.SetHiddenAlso(FCheckHiddenAlso->isChecked());
  d.SetRecurseMsg(FCheckRecurseMSG->isChecked());
  d.SetShortcutMode(TShortcutMode(FComboShortcutMode->currentIndex()));

  // The checks run in order and the first failure wins. For example, an empty destination and an
  // empty mask report only the destination, with the focus on its edit.
  if (d.DestFolder().isEmpty()) Fail(FEditDestPath, QStringLiteral("Destination directory not specified"));
  if (d.SubFolderMask().isEmpty()) Fail(FEditSubFolderMask, QStringLiteral("Mask not specified"));
  if (!IsValidMask(d.SubFolderMask(), true)) Fail(FEditSubFolderMask, QStringLiteral("Mask is invalid"));
  QString destFolder = d.DestFolder();
  // If the user declines to create the directory, the OK ends silently and the dialog stays open,
  // with the edit already showing the expanded path.
  if (!AcceptDirectory(FEditDestPath, destFolder)) return false;
  // The part stores the absolute path that AcceptDirectory produced.
  d.SetDestFolder(destFolder);
  return true;
}
