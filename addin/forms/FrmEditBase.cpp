/*
 * A base dialog for the task editors. The constructor installs a vertical body layout. A subclass
 * stacks groups into it with AddGroup and the Add/Make helpers, then calls AddButtons last.
 * Execute fills the controls through PartToControls and runs the dialog modally. OK goes through
 * ButtonOKClick, which calls ControlsToPart; Fail throws ECheckFailed, and the handler moves the
 * focus, shows the message and keeps the dialog open. The keep-index box uses three fields
 * together: the box, the destination edit it watches, and a flag recording whether the user has
 * clicked the box.
 */
#include "addin/forms/FrmEditBase.h"

#include "addin/forms/FormTools.h"
#include "addin/forms/FrmPickFolder.h"
#include "addin/forms/PlaceholderMenu.h"
#include "addin/forms/Help.h"
#include "addin/forms/IndexChoice.h"
#include "addin/forms/MsgBox.h"
#include "core/Exception.h"
#include "core/FilenameTools.h"
#include "core/ListMatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A failed check: the message and the control that gets the focus.
class ECheckFailed : public Exception {
public:
  // The control may be null; ButtonOKClick then shows the message without moving the focus.
  ECheckFailed(QWidget* control, const QString& message) : Exception(message), FControl(control) {}
  QWidget* Control() const { return FControl; }

private:
  QWidget* FControl;
};

}  // namespace

TFormEditBase::TFormEditBase(QWidget* owner, const QString& caption, const QString& helpPage, bool helpOwned)
    : QDialog(owner), FHelpPage(helpPage), FHelpOwned(helpOwned) {
  setWindowTitle(caption);
  // Every group and the button row are added to this layout in call order, so the order of the
  // calls sets the order on screen.
  FBody = new QVBoxLayout(this);
}

QGroupBox* TFormEditBase::AddGroup(const QString& caption, const QString& controlName) {
  auto* group = new QGroupBox(caption, this);
  Name(group, caption.trimmed(), controlName);
  FBody->addWidget(group);
  return group;
}

void TFormEditBase::AddButtons() {
  // Bolds only the group boxes that exist at this point, including nested ones. A group added
  // after AddButtons keeps a plain caption.
  for (QGroupBox* group : findChildren<QGroupBox*>()) BoldGroupCaption(group);
  auto* row = new QHBoxLayout;
  row->addStretch();
  FButtonOK = new QPushButton(QStringLiteral("OK"), this);
  FButtonOK->setDefault(true);
  Name(FButtonOK, QStringLiteral("OK"), QStringLiteral("ButtonOK"));
  FButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  // Without auto-default, focusing Cancel does not take the default role away from OK, so Enter
  // still runs the checks.
  FButtonCancel->setAutoDefault(false);
  Name(FButtonCancel, QStringLiteral("Cancel"), QStringLiteral("ButtonCancel"));
  row->addWidget(FButtonOK);
  row->addWidget(FButtonCancel);
  // With no help page, FButtonHelp stays null and ButtonHelp() returns nullptr.
  if (!FHelpPage.isEmpty()) {
    FButtonHelp = new QPushButton(QStringLiteral("Help"), this);
    FButtonHelp->setAutoDefault(false);
    Name(FButtonHelp, QStringLiteral("Help"), QStringLiteral("ButtonHelp"));
    connect(FButtonHelp, &QPushButton::clicked, this, [this] {
      // With helpOwned false, the page is opened with a null owner instead of this dialog.
      TryOrShowError(this, [this] { OpenHelpPage(FHelpOwned ? this : nullptr, FHelpPage); });
    });
    row->addWidget(FButtonHelp);
  }
  FBody->addLayout(row);
  connect(FButtonOK, &QPushButton::clicked, this, &TFormEditBase::ButtonOKClick);
  // Cancel closes without any check and leaves the part as PartToControls left it.
  connect(FButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The exception unwinds out of ControlsToPart, or out of a helper it calls such as
// EnsureDirectoryExists, up to the handler in ButtonOKClick.
void TFormEditBase::Fail(QWidget* control, const QString& message) { throw ECheckFailed(control, message); }

void TFormEditBase::ButtonOKClick() {
  try {
    // False ends the OK with no message. ControlsToPart has either already shown its question or
    // is deliberately silent.
    if (!ControlsToPart()) return;
    // FKeepIndex is written only in editors that called AddKeepIndex, and only after the checks
    // passed. Otherwise it stays empty.
    if (FCheckKeepIndex) FKeepIndex = FCheckKeepIndex->isChecked();
    accept();
  } catch (const ECheckFailed& e) {
    if (e.Control()) e.Control()->setFocus();
    ShowError(this, e.Message());
  } catch (const std::exception& e) {
    // Any other std::exception is reported the same way. accept() was not reached, so the dialog
    // stays open.
    ShowError(this, ErrorMessage(e));
  }
}

bool TFormEditBase::Execute() {
  // The subclass's part must be set before Execute, because it is copied into the controls here.
  PartToControls();
  CenterOnOwner(this);
  return exec() == QDialog::Accepted;
}

bool TFormEditBase::EnsureDirectoryExists(QWidget* control, const QString& path) {
  // An existing directory passes without a question. If the path names an existing file, isDir is
  // false, so the user is asked and mkpath then fails.
  if (QFileInfo(path).isDir()) return true;
  control->setFocus();  // the question is about this edit's directory
  if (!AskYesNo(this, QStringLiteral("The specified directory does not exist.\nWould you like to create it?\n\n%1")
                           .arg(path)))
    return false;
  // mkpath also creates any missing parent directories. A failure goes through Fail, so this
  // function never returns false for it.
  if (!QDir().mkpath(path)) Fail(control, QStringLiteral("Directory could not be created"));
  return true;
}

QPlainTextEdit* TFormEditBase::MakeMemo(QWidget* parent, const QString& accessibleName, const QString& controlName) {
  auto* memo = new QPlainTextEdit(parent);
  // No wrapping, and Tab moves the focus instead of inserting a tab, so each pattern stays on one
  // visible line.
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setTabChangesFocus(true);
  memo->setMinimumHeight(56);
  Name(memo, accessibleName, controlName);
  return memo;
}

void TFormEditBase::SetMemoLines(QPlainTextEdit* memo, QStringList lines) {
  // The list is taken by value, so the cleaning changes only this copy and not the caller's list.
  CleanMaskList(lines);
  memo->setPlainText(lines.join(QLatin1Char('\n')));
}

QStringList TFormEditBase::MemoLines(const QPlainTextEdit* memo) {
  // Empty text splits into a single empty entry, which is then passed through CleanMaskList like
  // any other line.
  QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
  CleanMaskList(lines);
  return lines;
}

QPushButton* TFormEditBase::MakeBrowseButton(QWidget* parent, QLineEdit* edit, const QString& accessibleName,
                                             const QString& controlName) {
  QPushButton* button = MakeEllipsisButton(parent, accessibleName, controlName);
  connect(button, &QPushButton::clicked, this, [this, edit] {
    QString path = TrimStr(edit->text());
    // path is both input and output: the edit changes only when the chooser returns true.
    if (BrowseForFolder(this, QStringLiteral("Choose directory"), path)) edit->setText(path);
  });
  return button;
}

QLineEdit* TFormEditBase::AddDestPath(QWidget* parent, QGridLayout* grid, int row, const QString& label) {
  auto* edit = new QLineEdit(parent);
  Name(edit, QString(), QStringLiteral("EditDestPath"));
  // Example with row 0: the label spans row 0, the edit takes columns 0 and 1 of row 1, and the
  // button sits in column 2 of row 1. The caller's next free row is therefore 2.
  grid->addWidget(MakeLabel(parent, label, edit, QString()), row, 0, 1, 3);
  grid->addWidget(edit, row + 1, 0, 1, 2);
  QPushButton* browse = MakeBrowseButton(parent, edit, QStringLiteral("Choose destination directory"),
                                         QStringLiteral("ButtonBrowseForDestPath"));
  grid->addWidget(browse, row + 1, 2);
  return edit;
}

// A relative path is resolved against the current working directory, and cleanPath removes "." and
// ".." segments. For example, "out/../exp" run from C:/work gives C:/work/exp.
QString ExpandDirectory(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool TFormEditBase::AcceptDirectory(QLineEdit* edit, QString& path) {
  path = ExpandDirectory(path);
  // The edit shows the expanded path even when the user then declines to create the directory.
  edit->setText(path);
  return EnsureDirectoryExists(edit, path);
}

QCheckBox* TFormEditBase::AddKeepIndex(QWidget* parent, QGridLayout* grid, int row, QLineEdit* destEdit) {
  FCheckKeepIndex = new QCheckBox(QStringLiteral("Keep an index of this destination (index.html, index.csv)"), parent);
  Name(FCheckKeepIndex, FCheckKeepIndex->text(), QStringLiteral("CheckKeepIndex"));
  grid->addWidget(FCheckKeepIndex, row, 0, 1, 3);
  FKeepIndexDest = destEdit;
  // clicked fires only on user action, not on setChecked. So only a deliberate choice stops later
  // destination edits from overriding the box.
  connect(FCheckKeepIndex, &QCheckBox::clicked, this, [this] { FKeepIndexClicked = true; });
  connect(destEdit, &QLineEdit::editingFinished, this, [this] {
    // editingFinished fires on Return or when the edit loses focus. The box then re-reads the new
    // directory unless the user has already clicked it.
    if (!FKeepIndexClicked) ShowKeepIndex();
  });
  return FCheckKeepIndex;
}

void TFormEditBase::ShowKeepIndex() {
  // Clearing the flag makes the box follow the destination again after each fill.
  FKeepIndexClicked = false;
  const QString dest = TrimStr(FKeepIndexDest->text());
  // An empty destination unchecks the box without asking DestKeepsIndex. Otherwise the path is
  // expanded the same way AcceptDirectory expands it at OK.
  FCheckKeepIndex->setChecked(!dest.isEmpty() && DestKeepsIndex(ExpandDirectory(dest)));
}

QComboBox* TFormEditBase::AddExistMode(QWidget* parent, QGridLayout* grid, int row) {
  auto* combo = new QComboBox(parent);
  // In the order of the ordinals.
  combo->addItems({QStringLiteral("Append a number to the filename"), QStringLiteral("Overwrite the existing file"),
                   QStringLiteral("Leave what was exported, add what is new")});
  Name(combo, QString(), QStringLiteral("ComboExistMode"));
  grid->addWidget(MakeLabel(parent, QStringLiteral("If filename already exists:"), combo, QString()), row, 0);
  grid->addWidget(combo, row, 1, 1, 2);
  return combo;
}

int TFormEditBase::ExistModeIndex(TExistMode mode) {
  // Any value outside emSuffix..emKeep selects the "append a number" entry, so a stray stored
  // value still shows a valid choice.
  return mode >= emSuffix && mode <= emKeep ? int(mode) : int(emSuffix);
}

QLineEdit* TFormEditBase::AddMask(QWidget* parent, QGridLayout* grid, int row, const QString& label,
                                  bool attachments) {
  auto* edit = new QLineEdit(parent);
  Name(edit, QString(), QStringLiteral("EditSubFolderMask"));
  auto* caption = MakeLabel(parent, label, edit, QString());
  auto* placeholders = new TPlaceholderButton(parent, edit, attachments);
  // The placeholder button now comes directly before the edit in the tab order.
  QWidget::setTabOrder(placeholders, edit);  // the link stands above the edit
  auto* line = new QHBoxLayout;
  line->addWidget(caption);
  line->addStretch();
  line->addWidget(placeholders);
  // The caption and the placeholder button share the row, with a stretch between them. The edit
  // spans all three columns of row + 1.
  grid->addLayout(line, row, 0, 1, 3);
  grid->addWidget(edit, row + 1, 0, 1, 3);
  return edit;
}
