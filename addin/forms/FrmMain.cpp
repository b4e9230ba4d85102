/*
 * Runs the main dialog that builds a manual job: which emails to process (the selected ones or an
 * Outlook folder, with an optional filter) and up to four tasks (export emails, export
 * attachments, copy, move). The job lives in FCurJobDef. LoadJobDef fills it from a file and
 * JobDefToControls shows it, each task's editor edits its own part, and ControlsToJobDef takes the
 * controls back, clears what is unticked and checks the rest. One combo lists the global job
 * templates first and then the local ones; only local ones can be deleted or are proposed as the
 * next save name. START saves the job as the last used one when it fits the job file, runs the
 * email processor with progress in the status bar, shows the results and closes; during the run
 * closing is blocked and Close becomes Cancel.
 */
#include "addin/forms/FrmMain.h"

#include "addin/forms/DM.h"
#include "addin/forms/FormTools.h"
#include "addin/forms/FrmAbout.h"
#include "addin/forms/FrmEditCopyMoveEmails.h"
#include "addin/forms/FrmEditEmailFilter.h"
#include "addin/forms/FrmEditExportAtts.h"
#include "addin/forms/FrmEditExportEmails.h"
#include "addin/forms/IndexChoice.h"
#include "addin/forms/FrmEditJobDefName.h"
#include "addin/forms/FrmResults.h"
#include "addin/forms/Help.h"
#include "addin/forms/MsgBox.h"
#include "core/CheckJobDef.h"
#include "core/EmailProcessor.h"
#include "core/OutlookTools.h"
#include "core/RDOSession.h"
#include "core/RedemptionTools.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Case-insensitive order of the template names, as the user reads them.
void SortNames(QStringList& names) {
  // Both names are uppercased before the locale-aware compare, so names that differ only in case
  // compare equal, and their order relative to each other is not fixed.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return QString::localeAwareCompare(a.toUpper(), b.toUpper()) < 0; });
}

// Uses the system locale's uppercasing, so names that differ only in case count as the same
// template when SelectLocalJobDef looks one up.
bool SameTextIgnoringCase(const QString& a, const QString& b) {
  const QLocale locale = QLocale::system();
  return locale.toUpper(a) == locale.toUpper(b);
}

// Creates every missing folder above fileName before the file is saved there.
void MakeFileDirectory(const QString& fileName) { QDir().mkpath(QFileInfo(fileName).absolutePath()); }

}  // namespace

TFormMain::TFormMain(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Tarnwick"));
  setWindowIcon(ProductIcon());
  CreateControls();
  // Starts with an empty job; Execute then loads the last used one.
  FCurJobDef.Clear();
}

TFormMain::~TFormMain() = default;

// Creates a task tick and, through the button parameter, its "..." button; the caller places both
// and connects them.
QCheckBox* TFormMain::MakeTask(QWidget* parent, const QString& caption, const QString& controlName,
                               QPushButton*& button, const QString& buttonName, const QString& opens) {
  auto* check = new QCheckBox(caption, parent);
  Name(check, caption, controlName);
  button = MakeEllipsisButton(parent, opens, buttonName);
  return check;
}

void TFormMain::CreateControls() {
  auto* layout = new QVBoxLayout(this);

  // Heading with the help link.
  auto* top = new QHBoxLayout;
  FLabelTWK = new QLabel(QStringLiteral("Tarnwick"), this);
  QFont heading = FLabelTWK->font();
  heading.setBold(true);
  // The heading is bold and 1.6 times the normal point size.
  heading.setPointSizeF(heading.pointSizeF() * 1.6);
  FLabelTWK->setFont(heading);
  Name(FLabelTWK, QStringLiteral("Tarnwick"), QStringLiteral("LabelTWK"));
  auto* icon = new QLabel(this);
  icon->setPixmap(ProductIcon().pixmap(32, 32));
  top->addWidget(icon);
  top->addWidget(FLabelTWK);
  top->addStretch();
  FLabelHelp = new QToolButton(this);
  FLabelHelp->setText(QStringLiteral("Help"));
  SetLinkStyle(FLabelHelp);
  Name(FLabelHelp, QStringLiteral("Help"), QStringLiteral("LabelHelp"));
  // The Help link opens this menu just below itself; the connection is made at the end of
  // CreateControls.
  FPopupMenuHelp = new QMenu(this);
  FPopupMenuHelp->setObjectName(QStringLiteral("PopupMenuHelp"));
  QAction* menHelp = FPopupMenuHelp->addAction(QStringLiteral("Help"));
  menHelp->setObjectName(QStringLiteral("MenHelp"));
  FPopupMenuHelp->addSeparator();
  QAction* menAbout = FPopupMenuHelp->addAction(QStringLiteral("Info..."));
  menAbout->setObjectName(QStringLiteral("MenAbout"));
  top->addWidget(FLabelHelp);
  layout->addLayout(top);

  // Template list.
  auto* templates = new QHBoxLayout;
  FComboJobDefNames = new QComboBox(this);
  FComboJobDefNames->setMinimumContentsLength(24);
  Name(FComboJobDefNames, QString(), QStringLiteral("ComboJobDefNames"));
  templates->addWidget(MakeLabel(this, QStringLiteral("Job-Template:"), FComboJobDefNames, QStringLiteral("Label1")));
  templates->addWidget(FComboJobDefNames, 1);
  FButtonDeleteJobDef = new QPushButton(QStringLiteral("Delete"), this);
  FButtonDeleteJobDef->setAutoDefault(false);
  Name(FButtonDeleteJobDef, QStringLiteral("Delete"), QStringLiteral("ButtonDeleteJobDef"));
  templates->addWidget(FButtonDeleteJobDef);
  layout->addLayout(templates);

  // Source.
  FGroupBox1 = new QGroupBox(QStringLiteral(" Emails to process "), this);
  Name(FGroupBox1, QStringLiteral("Emails to process"), QStringLiteral("GroupBox1"));
  auto* source = new QGridLayout(FGroupBox1);
  FRadioSelected = new QRadioButton(QStringLiteral("Selected emails"), FGroupBox1);
  Name(FRadioSelected, FRadioSelected->text(), QStringLiteral("RadioSelected"));
  // Spans three columns because the folder row below uses columns 1 and 2 for the edit and its
  // "..." button.
  source->addWidget(FRadioSelected, 0, 0, 1, 3);
  FRadioFolder = new QRadioButton(QStringLiteral("Outlook folder:"), FGroupBox1);
  Name(FRadioFolder, FRadioFolder->text(), QStringLiteral("RadioFolder"));
  source->addWidget(FRadioFolder, 1, 0);
  FEditOLFolderName = new QLineEdit(FGroupBox1);
  // Read-only: a folder is chosen only with the picker, which stores its IDs in the job.
  FEditOLFolderName->setReadOnly(true);
  FEditOLFolderName->setMinimumWidth(240);
  Name(FEditOLFolderName, QStringLiteral("Outlook folder:"), QStringLiteral("EditOLFolderName"));
  source->addWidget(FEditOLFolderName, 1, 1);
  FButtonBrowseForOLFolder =
      MakeEllipsisButton(FGroupBox1, QStringLiteral("Choose source folder"), QStringLiteral("ButtonBrowseForOLFolder"));
  source->addWidget(FButtonBrowseForOLFolder, 1, 2);
  FCheckSubFolders = new QCheckBox(QStringLiteral("incl. subfolders"), FGroupBox1);
  Name(FCheckSubFolders, FCheckSubFolders->text(), QStringLiteral("CheckSubFolders"));
  source->addWidget(FCheckSubFolders, 2, 1);
  FCheckFilter = MakeTask(FGroupBox1, QStringLiteral("Use filter"), QStringLiteral("CheckFilter"), FButtonFilter,
                          QStringLiteral("ButtonFilter"), QStringLiteral("Edit email filter"));
  source->addWidget(FCheckFilter, 3, 0, 1, 2);
  source->addWidget(FButtonFilter, 3, 2);
  source->setColumnStretch(1, 1);
  BoldGroupCaption(FGroupBox1);
  layout->addWidget(FGroupBox1);

  // Tasks.
  FGroupBox2 = new QGroupBox(QStringLiteral(" Tasks "), this);
  Name(FGroupBox2, QStringLiteral("Tasks"), QStringLiteral("GroupBox2"));
  auto* tasks = new QGridLayout(FGroupBox2);
  FCheckExportEmails =
      MakeTask(FGroupBox2, QStringLiteral("Export emails to disk"), QStringLiteral("CheckExportEmails"),
               FButtonExportEmails, QStringLiteral("ButtonExportEmails"), QStringLiteral("Edit email export"));
  FCheckExportAtts =
      MakeTask(FGroupBox2, QStringLiteral("Export attachments to disk"), QStringLiteral("CheckExportAtts"),
               FButtonExportAtts, QStringLiteral("ButtonExportAtts"), QStringLiteral("Edit attachment export"));
  FCheckCopyEmails =
      MakeTask(FGroupBox2, QStringLiteral("Copy emails to another Outlook folder"), QStringLiteral("CheckCopyEmails"),
               FButtonCopyEmails, QStringLiteral("ButtonCopyEmails"), QStringLiteral("Edit copy task"));
  FCheckMoveEmails =
      MakeTask(FGroupBox2, QStringLiteral("Move emails to another Outlook folder"), QStringLiteral("CheckMoveEmails"),
               FButtonMoveEmails, QStringLiteral("ButtonMoveEmails"), QStringLiteral("Edit move task"));
  const std::pair<QCheckBox*, QPushButton*> rows[] = {{FCheckExportEmails, FButtonExportEmails},
                                                      {FCheckExportAtts, FButtonExportAtts},
                                                      {FCheckCopyEmails, FButtonCopyEmails},
                                                      {FCheckMoveEmails, FButtonMoveEmails}};
  // Row i holds the tick in column 0 and its "..." button in column 1.
  for (int i = 0; i < 4; ++i) {
    tasks->addWidget(rows[i].first, i, 0);
    tasks->addWidget(rows[i].second, i, 1);
  }
  tasks->setColumnStretch(0, 1);
  BoldGroupCaption(FGroupBox2);
  layout->addWidget(FGroupBox2);

  // Buttons.
  auto* buttons = new QHBoxLayout;
  FButtonSaveAs = new QPushButton(QStringLiteral("Save as job-template..."), this);
  Name(FButtonSaveAs, FButtonSaveAs->text(), QStringLiteral("ButtonSaveAs"));
  FButtonReset = new QPushButton(QStringLiteral("Reset"), this);
  Name(FButtonReset, FButtonReset->text(), QStringLiteral("ButtonReset"));
  FButtonStart = new QPushButton(QStringLiteral("START"), this);
  QFont bold = FButtonStart->font();
  bold.setBold(true);
  FButtonStart->setFont(bold);
  Name(FButtonStart, FButtonStart->text(), QStringLiteral("ButtonStart"));
  FButtonCancel = new QPushButton(QStringLiteral("Close"), this);
  Name(FButtonCancel, FButtonCancel->text(), QStringLiteral("ButtonCancel"));
  for (QPushButton* b : {FButtonSaveAs, FButtonReset, FButtonStart, FButtonCancel}) b->setAutoDefault(false);
  buttons->addWidget(FButtonSaveAs);
  buttons->addWidget(FButtonReset);
  buttons->addStretch();
  buttons->addWidget(FButtonStart);
  buttons->addWidget(FButtonCancel);
  layout->addLayout(buttons);

  // Status: folder, "%d / %d", action.
  FStatusBar = new QStatusBar(this);
  FStatusBar->setSizeGripEnabled(false);
  Name(FStatusBar, QStringLiteral("Status"), QStringLiteral("StatusBar"));
  const char* panels[3] = {"Folder", "Progress", "Action"};
  for (int i = 0; i < 3; ++i) {
    FStatusPanels[i] = new QLabel(FStatusBar);
    // Long folder names are cut, never widen the dialog during a run.
    FStatusPanels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Name(FStatusPanels[i], QString::fromLatin1(panels[i]), QStringLiteral("StatusBarPanel%1").arg(i));
    // The folder and action panels stretch equally; the progress panel keeps its own width of at
    // least 80.
    FStatusBar->addWidget(FStatusPanels[i], i == 1 ? 0 : 1);
  }
  FStatusPanels[1]->setMinimumWidth(80);
  layout->addWidget(FStatusBar);
  // The dialog size is fixed by the layout, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Handlers on clicks only, so filling the controls opens no editor.
  const auto guarded = [this](void (TFormMain::*handler)()) {
    return [this, handler] { TryOrShowError(this, [this, handler] { (this->*handler)(); }); };
  };
  connect(FLabelHelp, &QToolButton::clicked, this,
          [this] { FPopupMenuHelp->exec(FLabelHelp->mapToGlobal(FLabelHelp->rect().bottomLeft())); });
  connect(menHelp, &QAction::triggered, this,
          [this] { TryOrShowError(this, [this] { OpenHelpPage(this, QStringLiteral("index.htm")); }); });
  connect(menAbout, &QAction::triggered, this, [this] { ShowAbout(this); });
  // activated fires only on the user's choice, including choosing the current item again, so
  // picking a template reloads it, while setCurrentIndex in code loads nothing.
  connect(FComboJobDefNames, &QComboBox::activated, this, guarded(&TFormMain::ComboJobDefNamesClick));
  connect(FButtonDeleteJobDef, &QPushButton::clicked, this, guarded(&TFormMain::ButtonDeleteJobDefClick));
  connect(FRadioSelected, &QRadioButton::clicked, this, guarded(&TFormMain::UpdateEnabling));
  connect(FRadioFolder, &QRadioButton::clicked, this, guarded(&TFormMain::RadioFolderClick));
  connect(FButtonBrowseForOLFolder, &QPushButton::clicked, this, guarded(&TFormMain::ButtonBrowseForOLFolderClick));
  connect(FCheckSubFolders, &QCheckBox::clicked, this, guarded(&TFormMain::UpdateEnabling));
  // Ticks that open their editor at once; copy and move are connected further down, because their
  // editor takes a flag.
  const std::pair<QCheckBox*, void (TFormMain::*)()> editors[] = {{FCheckFilter, &TFormMain::EditFilter},
                                                                  {FCheckExportEmails, &TFormMain::EditExportEmails},
                                                                  {FCheckExportAtts, &TFormMain::EditExportAtts}};
  for (const auto& [check, edit] : editors) {
    connect(check, &QCheckBox::clicked, this, [this, check, edit, guarded] {
      // Enabling is updated before the editor opens, so the "..." button follows the tick even
      // when the editor is cancelled; an unticked part is cleared only later, in ControlsToJobDef.
      UpdateEnabling();
      if (check->isChecked()) guarded(edit)();
    });
  }
  connect(FButtonFilter, &QPushButton::clicked, this, guarded(&TFormMain::EditFilter));
  connect(FButtonExportEmails, &QPushButton::clicked, this, guarded(&TFormMain::EditExportEmails));
  connect(FButtonExportAtts, &QPushButton::clicked, this, guarded(&TFormMain::EditExportAtts));
  // false connects the copy tick and button, true the move ones, and each calls EditCopyMove with
  // that flag.
  for (bool move : {false, true}) {
    QCheckBox* check = move ? FCheckMoveEmails : FCheckCopyEmails;
    QPushButton* button = move ? FButtonMoveEmails : FButtonCopyEmails;
    const auto edit = [this, move] { TryOrShowError(this, [this, move] { EditCopyMove(move); }); };
    connect(check, &QCheckBox::clicked, this, [this, check, edit] {
      UpdateEnabling();
      if (check->isChecked()) edit();
    });
    connect(button, &QPushButton::clicked, this, edit);
  }
  connect(FButtonSaveAs, &QPushButton::clicked, this, guarded(&TFormMain::ButtonSaveAsClick));
  connect(FButtonReset, &QPushButton::clicked, this, guarded(&TFormMain::ButtonResetClick));
  connect(FButtonStart, &QPushButton::clicked, this, guarded(&TFormMain::ButtonStartClick));
  connect(FButtonCancel, &QPushButton::clicked, this, guarded(&TFormMain::ButtonCancelClick));
}

// The session interface, or null when no session object was set; every caller checks it before
// use.
IRDOSession* TFormMain::Session() const { return FRDOSession ? FRDOSession->Intf() : nullptr; }

void TFormMain::Execute() {
  FInAction = false;
  FCancelPressed = false;
  // Cleared first, so a folder from an earlier showing is never proposed.
  FCurExplorerFolderEntryID.clear();
  FCurExplorerFolderStoreID.clear();
  // The explorer's folder only proposes a start for the picker: failures are ignored.
  try {
    QString eid, sid;
    // The IDs are taken only when Outlook, a session, the explorer's folder IDs and a mail folder
    // all line up; otherwise nothing is proposed to the picker.
    if (FOutlook && Session() && GetExplorerFolderIDs(FOutlook, eid, sid) && IsMailFolderByID(Session(), eid, sid)) {
      FCurExplorerFolderEntryID = eid;
      FCurExplorerFolderStoreID = sid;
    }
  } catch (const std::exception&) {
  }
  try {
    FillJobDefNames();
  } catch (const std::exception&) {  // an unreadable template folder lists nothing
  }
  try {
    // Delete is off because the last used job is not a template in the combo.
    LoadJobDef(TOptions::GetLastUsedFilename(), false);
  } catch (const std::exception&) {  // a damaged last-used job gives an empty one
    // The fallback runs through TryOrShowError, so a failure there is shown instead of leaving
    // Execute.
    TryOrShowError(this, [this] { LoadJobDef(QString(), false); });
  }
  SetInAction(false);
  FButtonDeleteJobDef->setEnabled(false);
  CenterOnOwner(this);
  // Blocks until the dialog closes; done refuses to close while a run is in progress.
  exec();
}

void TFormMain::FillJobDefNames() {
  FComboJobDefNames->clear();
  QStringList globalNames, localNames;
  FOptions.ReadGlobalJobDefNames(globalNames);
  FOptions.ReadLocalJobDefNames(localNames);
  SortNames(globalNames);
  SortNames(localNames);
  FComboJobDefNames->addItems(globalNames);
  // Items below this index are global, and GetSelectedJobDef and SelectLocalJobDef rely on it. For
  // example, 3 global and 2 local names give global items 0 to 2, the empty separator at 3, and
  // local items 4 and 5.
  FGlobalJobDefCount = int(globalNames.size());
  if (!localNames.isEmpty()) {
    // The separator appears only when both lists have names.
    if (!globalNames.isEmpty()) FComboJobDefNames->addItem(QString());  // the separator
    FComboJobDefNames->addItems(localNames);
  }
  // No item is chosen after filling, so the job shown is not tied to any template.
  FComboJobDefNames->setCurrentIndex(-1);
}

void TFormMain::GetSelectedJobDef(QString& name, bool& isGlobal, QString& fileName) const {
  const int index = FComboJobDefNames->currentIndex();
  name = index < 0 ? QString() : FComboJobDefNames->itemText(index);
  // The separator's text is empty, so choosing it gives no name, not global, and an empty file
  // name.
  isGlobal = !name.isEmpty() && index < FGlobalJobDefCount;
  fileName.clear();
  // The file name is built from the folder of the list the item came from.
  if (!name.isEmpty())
    fileName = TOptions::GetFilenameFromJobDefName(isGlobal ? FOptions.GlobalJobDefPath() : FOptions.LocalJobDefPath(),
                                                   name);
}

void TFormMain::LoadJobDef(const QString& fileName, bool deleteAllowed) {
  // Every load starts from an empty job and drops the index choices, which belong to the previous
  // job's export edits.
  FCurJobDef.Clear();
  FKeepIndexEmails.reset();
  FKeepIndexAtts.reset();
  if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
    try {
      FCurJobDef.LoadFromFile(fileName);
    } catch (...) {
      // On a failed load the controls show the cleared job before the error passes to the caller;
      // Delete keeps its earlier state.
      FCurJobDef.Clear();
      JobDefToControls();
      UpdateEnabling();
      throw;
    }
  } else {
    // With no file, a missing or empty name never enables Delete.
    deleteAllowed = false;
  }
  JobDefToControls();
  FButtonDeleteJobDef->setEnabled(deleteAllowed);
  UpdateEnabling();
}

void TFormMain::ComboJobDefNamesClick() {
  FNextSaveAsName.clear();
  QString name, fileName;
  bool isGlobal = false;
  GetSelectedJobDef(name, isGlobal, fileName);
  // Only a local template's name is proposed for the next Save as; a global one leaves it empty.
  if (!isGlobal) FNextSaveAsName = name;
  try {
    // Delete is allowed only for local templates.
    LoadJobDef(fileName, !isGlobal);
  } catch (const std::exception&) {  // an unreadable template gives an empty job, without a message
    // Falls back to an empty job, with Delete off.
    LoadJobDef(QString(), false);
  }
}

void TFormMain::ButtonDeleteJobDefClick() {
  QString name, fileName;
  bool isGlobal = false;
  GetSelectedJobDef(name, isGlobal, fileName);
  // Global templates and the separator are never deleted; in every case the dialog is reset to an
  // empty job below.
  if (!isGlobal && !fileName.isEmpty()) {
    QFile::remove(fileName);  // a file that cannot be removed simply stays listed next time
    // Listed again, so no separator is left without local templates below it.
    FillJobDefNames();
    FComboJobDefNames->setCurrentIndex(-1);
  }
  LoadJobDef(QString(), false);
}

void TFormMain::JobDefToControls() {
  const TJobDef_SourceFilter& source = FCurJobDef.SourceFilter();
  FRadioSelected->setChecked(!source.ProcessFolder());
  FRadioFolder->setChecked(source.ProcessFolder());
  // The path is looked up from the stored IDs; without a session the field stays empty, but the
  // job keeps the IDs.
  FEditOLFolderName->setText(Session() ? GetFolderPathByID(Session(), source.FolderEntryID(), source.FolderStoreID())
                                       : QString());
  FCheckSubFolders->setChecked(source.InclSubFolders());
  FCheckFilter->setChecked(FCurJobDef.UseEmailFilter());
  FCheckExportEmails->setChecked(FCurJobDef.ExportEmails());
  FCheckExportAtts->setChecked(FCurJobDef.ExportAtts());
  FCheckCopyEmails->setChecked(FCurJobDef.CopyEmails());
  FCheckMoveEmails->setChecked(FCurJobDef.MoveEmails());
}

void TFormMain::UpdateEnabling() {
  // The picker and the subfolder tick work only for a folder source, and each "..." button only
  // while its task is ticked.
  FButtonBrowseForOLFolder->setEnabled(FRadioFolder->isChecked());
  FCheckSubFolders->setEnabled(FRadioFolder->isChecked());
  FButtonFilter->setEnabled(FCheckFilter->isChecked());
  FButtonExportEmails->setEnabled(FCheckExportEmails->isChecked());
  FButtonExportAtts->setEnabled(FCheckExportAtts->isChecked());
  FButtonCopyEmails->setEnabled(FCheckCopyEmails->isChecked());
  FButtonMoveEmails->setEnabled(FCheckMoveEmails->isChecked());
}

void TFormMain::RadioFolderClick() {
  UpdateEnabling();
  if (!FRadioFolder->isChecked()) return;
  // Choosing folder mode opens the picker at once.
  ButtonBrowseForOLFolderClick();
  // If there is still no folder after the picker, the focus moves to "Selected emails", while the
  // radio stays on folder mode.
  if (FCurJobDef.SourceFilter().FolderEntryID().isEmpty()) FRadioSelected->setFocus();
}

void TFormMain::ButtonBrowseForOLFolderClick() {
  TJobDef_SourceFilter& source = FCurJobDef.SourceFilter();
  QString eid = source.FolderEntryID(), sid = source.FolderStoreID();
  // Without a folder in the job, the explorer folder that Execute found is proposed.
  if (eid.isEmpty()) {
    eid = FCurExplorerFolderEntryID;
    sid = FCurExplorerFolderStoreID;
  }
  // With no session or a cancelled picker, the job keeps its current folder.
  if (!Session() || !PickOutlookFolder(this, QStringLiteral("Choose folder"), Session(), eid, sid)) return;
  source.SetFolderEntryID(eid);
  source.SetFolderStoreID(sid);
  FEditOLFolderName->setText(GetFolderPathByID(Session(), eid, sid));
}

void TFormMain::EditFilter() {
  TFormEditEmailFilter form(this);
  form.JobDef_EmailFilter1().Assign(FCurJobDef.EmailFilter1());
  form.JobDef_EmailFilter2().Assign(FCurJobDef.EmailFilter2());
  // Both filter parts are taken only on OK.
  if (!form.Execute()) return;
  FCurJobDef.EmailFilter1().Assign(form.JobDef_EmailFilter1());
  FCurJobDef.EmailFilter2().Assign(form.JobDef_EmailFilter2());
}

void TFormMain::EditExportEmails() {
  TFormEditExportEmails form(this);
  form.JobDef_ExportEmails().Assign(FCurJobDef.JobDef_ExportEmails());
  if (!form.Execute()) return;
  FCurJobDef.JobDef_ExportEmails().Assign(form.JobDef_ExportEmails());
  // Kept for ApplyIndexChoices; each LoadJobDef resets it.
  FKeepIndexEmails = form.KeepIndex();
}

void TFormMain::EditExportAtts() {
  TFormEditExportAtts form(this);
  form.JobDef_ExportAtts().Assign(FCurJobDef.JobDef_ExportAtts());
  if (!form.Execute()) return;
  FCurJobDef.JobDef_ExportAtts().Assign(form.JobDef_ExportAtts());
  FKeepIndexAtts = form.KeepIndex();
}

// Applies the choices from the current job's confirmed export edits; called after a template is
// saved and before a run.
void TFormMain::ApplyIndexChoices() {
  ::ApplyIndexChoices(IndexChoicesOf(FCurJobDef, FKeepIndexEmails, FKeepIndexAtts));
}

void TFormMain::EditCopyMove(bool move) {
  // A reference to the part inside FCurJobDef, so OK writes directly into the job.
  TJobDef_CopyMove& part = move ? FCurJobDef.JobDef_Move() : FCurJobDef.JobDef_Copy();
  TFormEditCopyMoveEmails form(this, Session(), move);
  form.JobDef_CopyMove().Assign(part);
  if (form.Execute()) part.Assign(form.JobDef_CopyMove());
}

void TFormMain::ControlsToJobDef() {
  TJobDef_SourceFilter& source = FCurJobDef.SourceFilter();
  // Selected emails drop the folder IDs and the subfolder flag; folder mode keeps the IDs the
  // picker stored.
  if (FRadioSelected->isChecked()) {
    source.SetProcessFolder(false);
    source.SetFolderEntryID(QString());
    source.SetFolderStoreID(QString());
    source.SetInclSubFolders(false);
  } else {
    source.SetProcessFolder(true);
    source.SetInclSubFolders(FCheckSubFolders->isChecked());
  }
  // Each unticked part is cleared right after its flag is set, so neither a saved template nor a
  // run carries settings for a task it will not do.
  FCurJobDef.SetUseEmailFilter(FCheckFilter->isChecked());
  if (!FCurJobDef.UseEmailFilter()) {
    FCurJobDef.EmailFilter1().Clear();
    FCurJobDef.EmailFilter2().Clear();
  }
  FCurJobDef.SetExportEmails(FCheckExportEmails->isChecked());
  if (!FCurJobDef.ExportEmails()) FCurJobDef.JobDef_ExportEmails().Clear();
  FCurJobDef.SetExportAtts(FCheckExportAtts->isChecked());
  if (!FCurJobDef.ExportAtts()) FCurJobDef.JobDef_ExportAtts().Clear();
  FCurJobDef.SetCopyEmails(FCheckCopyEmails->isChecked());
  if (!FCurJobDef.CopyEmails()) FCurJobDef.JobDef_Copy().Clear();
  FCurJobDef.SetMoveEmails(FCheckMoveEmails->isChecked());
  if (!FCurJobDef.MoveEmails()) FCurJobDef.JobDef_Move().Clear();

  // Checks run only after every part is taken from the controls; the first failing check throws
  // and leaves FCurJobDef already updated.
  CheckJobDef_SourceFilter(source);
  if (FCurJobDef.UseEmailFilter()) {
    CheckJobDef_EmailFilter1(FCurJobDef.EmailFilter1());
    CheckJobDef_EmailFilter2(FCurJobDef.EmailFilter2());
  }
  if (FCurJobDef.ExportEmails()) CheckJobDef_ExportEmails(FCurJobDef.JobDef_ExportEmails());
  if (FCurJobDef.ExportAtts()) CheckJobDef_ExportAtts(FCurJobDef.JobDef_ExportAtts());
  if (FCurJobDef.CopyEmails()) CheckJobDef_Copy(FCurJobDef.JobDef_Copy());
  if (FCurJobDef.MoveEmails()) CheckJobDef_Move(FCurJobDef.JobDef_Move());
  // A source and a filter alone are no job: at least one of the four tasks must be ticked.
  if (!FCurJobDef.ExportEmails() && !FCurJobDef.ExportAtts() && !FCurJobDef.CopyEmails() && !FCurJobDef.MoveEmails())
    throw Exception(QStringLiteral("No task defined"));
}

void TFormMain::ButtonResetClick() {
  FNextSaveAsName.clear();
  FComboJobDefNames->setCurrentIndex(-1);
  // Gives an empty job, with no template selected and no save name proposed.
  LoadJobDef(QString(), false);
}

void TFormMain::ButtonSaveAsClick() {
  // The controls are taken and checked first, so an invalid job raises before any name is asked
  // for.
  ControlsToJobDef();
  TFormEditJobDefName form(this);
  form.SetJobDefName(FNextSaveAsName);
  if (!form.Execute()) return;
  const QString name = form.JobDefName();
  // Always saved in the local folder, so a job loaded from a global template is saved as a local
  // copy.
  const QString fileName = TOptions::GetFilenameFromJobDefName(FOptions.LocalJobDefPath(), name);
  if (QFileInfo::exists(fileName) &&
      !AskYesNo(this, QStringLiteral("File %1 already exists.\n\nOverwrite?").arg(fileName)))
    return;
  try {
    // A job the job file cannot hold is refused with a message and not saved.
    FCurJobDef.RequireBinaryJobFile();
  } catch (const Exception& e) {
    ShowError(this, e.Message());
    return;
  }
  MakeFileDirectory(fileName);
  FCurJobDef.SaveToFile(fileName);
  // After the save, the list is refilled and the saved name selected, which reloads the job from
  // its new file.
  ApplyIndexChoices();
  FillJobDefNames();
  SelectLocalJobDef(name);
}

void TFormMain::SelectLocalJobDef(const QString& name) {
  int found = -1;
  // Searches from the last item back to the separator, so only local names can match. With 2
  // global names, the separator at 2 and locals at 3 and 4, it checks 4 and 3, then stops at 2;
  // with no globals it stops at 0.
  for (int i = FComboJobDefNames->count() - 1; i >= FGlobalJobDefCount; --i) {
    const QString text = FComboJobDefNames->itemText(i);
    if (text.isEmpty()) break;  // the separator: the global templates follow
    if (SameTextIgnoringCase(text, name)) {
      found = i;
      break;
    }
  }
  // found stays -1 when there is no match; the click handler then loads an empty job.
  FComboJobDefNames->setCurrentIndex(found);
  ComboJobDefNamesClick();
}

void TFormMain::ButtonStartClick() {
  ControlsToJobDef();
  const QString lastUsed = TOptions::GetLastUsedFilename();
  // A job the job file cannot hold (an mbox export) runs all the same; the
  // last used job file keeps the one before it.
  if (FCurJobDef.FitsBinaryJobFile()) {
    MakeFileDirectory(lastUsed);
    FCurJobDef.SaveToFile(lastUsed);
  }
  // Before the run, whose rows then go into the index.
  ApplyIndexChoices();

  // From here until SetInAction(false), Close and Cancel only set the cancel flag.
  SetInAction(true);
  TEmailProcessor processor;
  processor.SetOutlook(FOutlook);
  processor.SetRDOSession(Session());
  processor.Options().Assign(FOptions);
  // Called by the processor during the run; ProcessingEvent shows the progress and passes on a
  // Cancel click.
  processor.SetOnProcessing([this](TEmailProcessor*, const QString& folder, int items, int cur, const QString& action,
                                   bool& cancel) { ProcessingEvent(folder, items, cur, action, cancel); });
  QString exceptMsg;
  try {
    processor.ExecuteManual(FCurJobDef);
  } catch (const Exception& e) {
    // An Exception ends the run, and its message is shown in the results.
    exceptMsg = e.Message();
  } catch (...) {
    // Not an error of the system's own: the results still show, then it passes on.
    ShowResults(this, exceptMsg, processor.ManualResults().join(QLatin1Char('\n')), processor.MailErrors());
    SetInAction(false);
    throw;
  }
  ShowResults(this, exceptMsg, processor.ManualResults().join(QLatin1Char('\n')), processor.MailErrors());
  SetInAction(false);
  // The dialog closes after every run that reached this point, even one that ended in an
  // Exception; SetInAction(false) must come first because done refuses while in action.
  done(QDialog::Accepted);
}

void TFormMain::ProcessingEvent(const QString& outlookFolder, int itemsInFolder, int curItemNo, const QString& action,
                                bool& cancel) {
  FStatusPanels[0]->setText(outlookFolder);
  // For example, item 5 of 120 shows "5 / 120".
  FStatusPanels[1]->setText(QStringLiteral("%1 / %2").arg(curItemNo).arg(itemsInFolder));
  FStatusPanels[2]->setText(action);
  // Lets repaints and a Cancel click be handled during the run, so the flag they set is passed to
  // the processor in this same call.
  QCoreApplication::processEvents();
  if (FCancelPressed) cancel = true;
}

void TFormMain::SetInAction(bool running) {
  FInAction = running;
  QWidget* const controls[] = {FComboJobDefNames, FButtonDeleteJobDef, FRadioSelected,    FRadioFolder,
                               FEditOLFolderName, FButtonBrowseForOLFolder, FCheckSubFolders, FCheckFilter,
                               FButtonFilter,     FCheckExportEmails, FButtonExportEmails, FCheckExportAtts,
                               FButtonExportAtts, FCheckCopyEmails,   FButtonCopyEmails,   FCheckMoveEmails,
                               FButtonMoveEmails, FButtonSaveAs,      FButtonStart,        FButtonReset,
                               FLabelHelp};
  // The Cancel button is not in the list, so it stays usable to stop a run.
  for (QWidget* control : controls) control->setEnabled(!running);
  if (running) {
    // Each run starts with the cancel flag cleared.
    FCancelPressed = false;
  } else {
    // After a run, Delete stays off whatever template is chosen, and UpdateEnabling turns off the
    // "..." buttons that the loop enabled regardless of their ticks.
    FButtonDeleteJobDef->setEnabled(false);
    UpdateEnabling();
  }
  const QString caption = running ? QStringLiteral("Cancel") : QStringLiteral("Close");
  FButtonCancel->setText(caption);
  FButtonCancel->setAccessibleName(caption);
  // The panels are emptied both at the start and at the end of a run.
  for (QLabel* panel : FStatusPanels) panel->clear();
}

void TFormMain::ButtonCancelClick() {
  // During a run this only sets the flag that ProcessingEvent passes on; otherwise it closes the
  // dialog.
  if (FInAction)
    FCancelPressed = true;
  else
    done(QDialog::Rejected);
}

// Escape and other rejects go through Cancel, so during a run they only cancel it.
void TFormMain::reject() { ButtonCancelClick(); }

void TFormMain::done(int result) {
  if (FInAction) return;  // no closing while a run is in progress
  QDialog::done(result);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // Closing the window is ignored during a run.
  if (FInAction)
    event->ignore();
  else
    QDialog::closeEvent(event);
}
