/*
 * Edits the list of inbox tasks kept in one file: a table of the tasks in their order, buttons to
 * add, edit, reorder and remove them, and a tick for watching the inbox. Execute loads the file
 * into FInboxList, and every change works on that copy. After each change, FillRows rebuilds the
 * whole table from the copy and reselects a row, and UpdateButtons enables the buttons from the
 * selection. Each confirmed task edit adds its index choices to FIndexChoices. On OK,
 * ControlsToPart writes the file and then applies those choices.
 */
#include "addin/forms/FrmEditInboxList.h"

#include "addin/forms/DM.h"
#include "addin/forms/FormTools.h"
#include "addin/forms/FrmEditInboxJob.h"
#include "core/Exception.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString YesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

}  // namespace

TFormEditInboxList::TFormEditInboxList(QWidget* owner)
    : TFormEditBase(owner, QStringLiteral("Tarnwick - Tasks for Inbox"), QStringLiteral("inboxlist.htm")) {
  setWindowIcon(ProductIcon());
  QGroupBox* group = AddGroup(QStringLiteral(" Tasks "), QStringLiteral("GroupBox"));
  auto* row = new QHBoxLayout(group);
  FListView = new QTreeWidget(group);
  FListView->setRootIsDecorated(false);
  FListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Only one row can be selected and cells cannot be edited in place: Selected reads only the
  // first selected item, and all changes go through the task editor.
  FListView->setSelectionMode(QAbstractItemView::SingleSelection);
  FListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FListView->setHeaderLabels({QStringLiteral("Sender"), QStringLiteral("Recipient"), QStringLiteral("Subject"),
                              QStringLiteral("Attachments"), QStringLiteral("Export emails"),
                              QStringLiteral("Export atts")});
  FListView->header()->setSectionsClickable(false);
  FListView->header()->setSectionsMovable(false);
  Name(FListView, QStringLiteral("Tasks"), QStringLiteral("ListView"));
  // Lets eventFilter turn the Delete and Insert keys on the list into Remove and Add.
  FListView->installEventFilter(this);
  row->addWidget(FListView, 1);

  auto* buttons = new QVBoxLayout;
  const struct {
    const char* Caption;
    const char* Control;
    QPushButton** Button;
  } defs[] = {{"Add...", "ButtonAdd", &FButtonAdd},  {"Edit...", "ButtonEdit", &FButtonEdit},
              {"Up", "ButtonUp", &FButtonUp},        {"Down", "ButtonDown", &FButtonDown},
              {"Remove", "ButtonDelete", &FButtonDelete}};
  for (const auto& d : defs) {
    auto* button = *d.Button = new QPushButton(QString::fromLatin1(d.Caption), group);
    // Not auto default, so a focused list button does not become the button that Enter presses.
    button->setAutoDefault(false);
    // The second name drops the ellipsis, so "Add..." gives "Add".
    Name(button, QString::fromLatin1(d.Caption).remove(QStringLiteral("...")), QString::fromLatin1(d.Control));
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  row->addLayout(buttons);

  FCheckCheckInbox = new QCheckBox(QStringLiteral("Watch Inbox (local only)"), this);
  Name(FCheckCheckInbox, FCheckCheckInbox->text(), QStringLiteral("CheckCheckInbox"));
  Body()->addWidget(FCheckCheckInbox);
  AddButtons();
  // After AddButtons, which gives group contents the normal font.
  QFont larger = FListView->font();
  // Two points larger than the dialog's own font, not the list's.
  larger.setPointSizeF(font().pointSizeF() + 2);
  FListView->setFont(larger);

  // Wraps a member handler in TryOrShowError, so Add, Edit, Remove and double-click share the same
  // error handling; Up and Down are connected without it.
  auto guarded = [this](void (TFormEditInboxList::*handler)()) {
    return [this, handler] { TryOrShowError(this, [this, handler] { (this->*handler)(); }); };
  };
  connect(FButtonAdd, &QPushButton::clicked, this, guarded(&TFormEditInboxList::ButtonAddClick));
  connect(FButtonEdit, &QPushButton::clicked, this, guarded(&TFormEditInboxList::ButtonEditClick));
  connect(FButtonDelete, &QPushButton::clicked, this, guarded(&TFormEditInboxList::ButtonDeleteClick));
  connect(FButtonUp, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(FButtonDown, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  // A double-click does the same as Edit.
  connect(FListView, &QTreeWidget::itemDoubleClicked, this, guarded(&TFormEditInboxList::ButtonEditClick));
  connect(FListView, &QTreeWidget::itemSelectionChanged, this, &TFormEditInboxList::UpdateButtons);
  resize(840, 400);
}

bool TFormEditInboxList::Execute(const QString& filename) {
  FFilename = filename;
  FInboxList.Clear();
  // Cleared on each call, so choices from an earlier showing are never applied.
  FIndexChoices.clear();
  // A missing file also gives an empty list; OK then creates it.
  if (QFileInfo::exists(filename)) {
    try {
      FInboxList.LoadFromFile(filename);
    } catch (const std::exception&) {
      // An unreadable file is shown as an empty list; OK then overwrites it.
      FInboxList.Clear();
    }
  }
  return TFormEditBase::Execute();
}

void TFormEditInboxList::PartToControls() {
  FCheckCheckInbox->setChecked(FInboxList.Active());
  // -1 selects no row, so Edit, Remove, Up and Down start disabled.
  FillRows(-1);
}

void TFormEditInboxList::FillRows(int select) {
  FListView->clear();
  for (int i = 0; i < FInboxList.Count(); ++i) {
    const TJobDef_Inbox& job = FInboxList.Items(i);
    const TJobDef_InboxFilter& f = job.InboxFilter();
    new QTreeWidgetItem(FListView, {f.SenderMasks(), f.RecipientMasks(), f.SubjectMask(), f.AttNameMasks(),
                                    YesNo(job.ExportEmails()), YesNo(job.ExportAtts())});
  }
  for (int c = 0; c < FListView->columnCount(); ++c) FListView->resizeColumnToContents(c);
  // An out-of-range value selects nothing; removing the only task passes min(0, -1) = -1.
  if (select >= 0 && select < FInboxList.Count()) FListView->setCurrentItem(FListView->topLevelItem(select));
  UpdateButtons();
}

int TFormEditInboxList::Selected() const {
  const QList<QTreeWidgetItem*> items = FListView->selectedItems();
  // Gives -1 when nothing is selected. Rows are built in list order and never sorted, so the row
  // index is also the index into FInboxList.
  return items.isEmpty() ? -1 : FListView->indexOfTopLevelItem(items.first());
}

void TFormEditInboxList::UpdateButtons() {
  const int i = Selected();
  const int n = FInboxList.Count();
  FButtonEdit->setEnabled(i >= 0);
  FButtonDelete->setEnabled(i >= 0);
  FButtonUp->setEnabled(i > 0);
  // Down needs a row below it: with 3 tasks and row 2 selected, 2 < 3 - 1 is false.
  FButtonDown->setEnabled(i >= 0 && i < n - 1);
}

void TFormEditInboxList::ButtonAddClick() {
  TFormEditInboxJob form(this);
  // Cleared so a new task starts from empty settings.
  form.InboxJob().Clear();
  if (!form.Execute()) return;
  // The choices of a confirmed task are gathered now but applied only when the list is saved with
  // OK.
  FIndexChoices += form.IndexChoices();
  // Appended at the end, and that last row is then selected.
  FInboxList.Insert(FInboxList.Count(), form.InboxJob());
  FillRows(FInboxList.Count() - 1);
}

void TFormEditInboxList::ButtonEditClick() {
  const int i = Selected();
  if (i < 0) return;
  TFormEditInboxJob form(this);
  form.InboxJob().Assign(FInboxList.Items(i));
  if (!form.Execute()) return;
  FIndexChoices += form.IndexChoices();
  FInboxList.Items(i).Assign(form.InboxJob());
  FillRows(i);
}

void TFormEditInboxList::ButtonDeleteClick() {
  const int i = Selected();
  if (i < 0) return;
  FInboxList.Delete(i);
  // The selection stays at the same position, or moves to the new last row when the last one was
  // removed; removing the only task selects nothing.
  FillRows(std::min(i, FInboxList.Count() - 1));
}

void TFormEditInboxList::MoveSelected(int step) {
  const int i = Selected();
  const int to = i + step;
  // Does nothing with no selection or at either end: Up on row 0 gives to = -1.
  if (i < 0 || to < 0 || to >= FInboxList.Count()) return;
  FInboxList.Move(i, to);
  FillRows(to);
}

bool TFormEditInboxList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FListView && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Insert) {
      // Insert adds a task even with no selection; Delete with no selection does nothing, because
      // ButtonDeleteClick returns on -1.
      TryOrShowError(this, [this, key] { key == Qt::Key_Delete ? ButtonDeleteClick() : ButtonAddClick(); });
      return true;  // consumed
    }
  }
  return TFormEditBase::eventFilter(watched, event);
}

bool TFormEditInboxList::ControlsToPart() {
  FInboxList.SetActive(FCheckCheckInbox->isChecked());
  // An inactive list may be empty, but an active one needs at least one task; the error is pointed
  // at the Add button.
  if (FInboxList.Active() && FInboxList.Count() == 0) Fail(FButtonAdd, QStringLiteral("Please define at least 1 task"));
  // The file's directory is created first, so saving works when it does not exist yet.
  const QString dir = QFileInfo(FFilename).absolutePath();
  if (!QDir().mkpath(dir)) Fail(nullptr, QStringLiteral("Directory could not be created"));
  FInboxList.SaveToFile(FFilename);
  // Applied after the file is written, in the order the task edits were confirmed.
  ApplyIndexChoices(FIndexChoices);
  return true;
}
