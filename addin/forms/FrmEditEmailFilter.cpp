/*
 * Edits two filter parts. The first is four include/exclude pattern-list pairs, for sender,
 * recipients, subject and attachments. The second is a date condition with four modes chosen by
 * radio buttons: any, older than N days, a range with optional ends, and newer than N days. The
 * caller fills both parts through the accessors, then calls Execute. PartToControls copies them
 * into the memos and date controls. ControlsToPart clears both parts and rebuilds them, rejecting
 * an empty or reversed range. UpdateEnabling keeps only the inputs of the chosen date mode
 * enabled.
 */
#include "addin/forms/FrmEditEmailFilter.h"

#include "addin/forms/FormTools.h"
#include "core/DateTimeUtils.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// One row per memo pair: the visible label and the control names of the include memo and the
// exclude memo.
struct TListPair {
  const char* Label;
  const char* IncludeName;
  const char* ExcludeName;
};
// The order sender, recipient, subject, attachment is shared with the first index of FMemos and
// with the list tables in PartToControls and ControlsToPart.
const TListPair kPairs[4] = {
    {"Sender is:", "MemoSenderIncludeList", "MemoSenderExcludeList"},
    {"One of the recipients is:", "MemoRecipientIncludeList", "MemoRecipientExcludeList"},
    {"Subject is:", "MemoSubjectIncludeList", "MemoSubjectExcludeList"},
    {"One of the attachments is:", "MemoAttIncludeList", "MemoAttExcludeList"},
};

}  // namespace

TFormEditEmailFilter::TFormEditEmailFilter(QWidget* owner)
    : TFormEditBase(owner, QStringLiteral("Email filter"), QStringLiteral("emailfilter.htm"), false) {
  QGroupBox* group = AddGroup(QStringLiteral(" Filter settings "), QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(group);
  // Pair i uses grid rows 2i (labels) and 2i+1 (memos), with include in column 0 and exclude in
  // column 1. For example, i = 3 uses rows 6 and 7.
  for (int i = 0; i < 4; ++i) {
    const QString label = QString::fromUtf8(kPairs[i].Label);
    QPlainTextEdit* include = MakeMemo(group, label, QString::fromUtf8(kPairs[i].IncludeName));
    grid->addWidget(MakeLabel(group, label, include, QString()), i * 2, 0);
    grid->addWidget(include, i * 2 + 1, 0);
    QPlainTextEdit* exclude =
        MakeMemo(group, label + QStringLiteral(" but not:"), QString::fromUtf8(kPairs[i].ExcludeName));
    grid->addWidget(MakeLabel(group, QStringLiteral("but not:"), nullptr, QString()), i * 2, 1);
    grid->addWidget(exclude, i * 2 + 1, 1);
    FMemos[i][0] = include;
    FMemos[i][1] = exclude;
  }

  // A nested grid: column 0 holds "Date:", column 1 the radio buttons, and column 2 the inputs of
  // each mode. Rows 0 to 3 are any, older than, range and newer than.
  auto* date = new QGridLayout;
  date->addWidget(new QLabel(QStringLiteral("Date:"), group), 0, 0);
  FRadioDateAny = new QRadioButton(QStringLiteral("any"), group);
  Name(FRadioDateAny, QStringLiteral("any"), QStringLiteral("RadioDateAny"));
  date->addWidget(FRadioDateAny, 0, 1);
  FRadioDateOlderThan = new QRadioButton(QStringLiteral("older than"), group);
  Name(FRadioDateOlderThan, QStringLiteral("older than"), QStringLiteral("RadioDateOlderThan"));
  date->addWidget(FRadioDateOlderThan, 1, 1);
  FEditDays = new QSpinBox(group);
  // Up to 10000 days. The spin box cannot go below 0.
  FEditDays->setRange(0, 10000);
  Name(FEditDays, QStringLiteral("older than: days"), QStringLiteral("EditDays"));
  auto* days = new QHBoxLayout;
  days->addWidget(FEditDays);
  days->addWidget(new QLabel(QStringLiteral("days"), group));
  days->addStretch();
  date->addLayout(days, 1, 2);
  FRadioDateFromTo = new QRadioButton(QStringLiteral("range:"), group);
  Name(FRadioDateFromTo, QStringLiteral("range:"), QStringLiteral("RadioDateFromTo"));
  date->addWidget(FRadioDateFromTo, 2, 1);
  FPickerFrom = MakeDatePicker(group, QStringLiteral("range from"), QStringLiteral("DateTimePickerFrom"));
  auto* range = new QHBoxLayout;
  range->addWidget(FPickerFrom.Check);
  range->addWidget(FPickerFrom.Date);
  range->addWidget(new QLabel(QStringLiteral("to"), group));
  FPickerTo = MakeDatePicker(group, QStringLiteral("range to"), QStringLiteral("DateTimePickerTo"));
  range->addWidget(FPickerTo.Check);
  range->addWidget(FPickerTo.Date);
  range->addStretch();
  date->addLayout(range, 2, 2);
  FRadioDateNewerThan = new QRadioButton(QStringLiteral("newer than"), group);
  Name(FRadioDateNewerThan, QStringLiteral("newer than"), QStringLiteral("RadioDateNewerThan"));
  date->addWidget(FRadioDateNewerThan, 3, 1);
  FEditDaysNewerThan = new QSpinBox(group);
  FEditDaysNewerThan->setRange(0, 10000);
  Name(FEditDaysNewerThan, QStringLiteral("newer than: days"), QStringLiteral("EditDaysNewerThan"));
  auto* newer = new QHBoxLayout;
  newer->addWidget(FEditDaysNewerThan);
  newer->addWidget(new QLabel(QStringLiteral("days"), group));
  newer->addStretch();
  date->addLayout(newer, 3, 2);
  // Row 8 is the first row after the four pairs' rows 0 to 7, and the date grid spans both
  // columns.
  grid->addLayout(date, 8, 0, 1, 2);

  // The radios share one parent, so they exclude each other. Any switch re-runs UpdateEnabling.
  for (QRadioButton* radio : {FRadioDateAny, FRadioDateOlderThan, FRadioDateFromTo, FRadioDateNewerThan})
    connect(radio, &QRadioButton::toggled, this, &TFormEditEmailFilter::UpdateEnabling);
  AddButtons();
}

TFormEditEmailFilter::TDatePicker TFormEditEmailFilter::MakeDatePicker(QWidget* parent, const QString& accessibleName,
                                                                       const QString& controlName) {
  TDatePicker picker{new QCheckBox(parent), new QDateEdit(parent)};
  // The tick box's control name is "Check" followed by the picker's name, for example
  // "CheckDateTimePickerFrom".
  Name(picker.Check, accessibleName + QStringLiteral(" ticked"), QStringLiteral("Check") + controlName);
  Name(picker.Date, accessibleName, controlName);
  picker.Date->setCalendarPopup(true);
  // Ticking or unticking an end enables or disables its date edit at once.
  connect(picker.Check, &QCheckBox::toggled, this, &TFormEditEmailFilter::UpdateEnabling);
  return picker;
}

void TFormEditEmailFilter::SetPickerDate(const TDatePicker& picker, double value) {
  // The value 0 means "no date": the end is unticked, and the date edit shows today's date, ready
  // for when the user ticks it.
  picker.Check->setChecked(value != 0);
  picker.Date->setDate(value != 0 ? QDateTimeFromDateTime(value).date() : QDate::currentDate());
}

double TFormEditEmailFilter::PickerDate(const TDatePicker& picker) {
  if (!picker.Check->isChecked()) return 0;
  // The date is taken at midnight at the start of the chosen day. An unticked end yields 0, the
  // same marker SetPickerDate reads.
  return DateTimeFromQDateTime(QDateTime(picker.Date->date(), QTime(0, 0)));
}

void TFormEditEmailFilter::UpdateEnabling() {
  // The pickers are usable only in range mode, and each date edit also needs its tick.
  const bool range = FRadioDateFromTo->isChecked();
  FEditDays->setEnabled(FRadioDateOlderThan->isChecked());
  FEditDaysNewerThan->setEnabled(FRadioDateNewerThan->isChecked());
  for (const TDatePicker* p : {&FPickerFrom, &FPickerTo}) {
    p->Check->setEnabled(range);
    p->Date->setEnabled(range && p->Check->isChecked());
  }
}

void TFormEditEmailFilter::PartToControls() {
  const TJobDef_EmailFilter1& f1 = FJobDef_EmailFilter1;
  // Pointers to the part's lists, indexed like FMemos: [pair][0 include, 1 exclude].
  const QStringList* lists[4][2] = {{&f1.SenderIncludeList(), &f1.SenderExcludeList()},
                                    {&f1.RecipientIncludeList(), &f1.RecipientExcludeList()},
                                    {&f1.SubjectIncludeList(), &f1.SubjectExcludeList()},
                                    {&f1.AttIncludeList(), &f1.AttExcludeList()}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) SetMemoLines(FMemos[i][j], *lists[i][j]);

  const TJobDef_EmailFilter2& f2 = FJobDef_EmailFilter2;
  // Every mode value other than the three named ones, including unknown ones, shows as "any".
  FRadioDateAny->setChecked(f2.DateMode() != dmOlderThan && f2.DateMode() != dmFromTo &&
                            f2.DateMode() != dmNewerThan);
  FRadioDateOlderThan->setChecked(f2.DateMode() == dmOlderThan);
  FRadioDateFromTo->setChecked(f2.DateMode() == dmFromTo);
  FRadioDateNewerThan->setChecked(f2.DateMode() == dmNewerThan);
  // Only the spin box of the active mode receives Days. The other spin box keeps its previous
  // value.
  if (f2.DateMode() == dmOlderThan) FEditDays->setValue(f2.Days());
  if (f2.DateMode() == dmNewerThan) FEditDaysNewerThan->setValue(f2.Days());
  const bool range = f2.DateMode() == dmFromTo;
  // Outside range mode both ends get 0, so they show unticked with today's date.
  SetPickerDate(FPickerFrom, range ? f2.FromDate() : 0);
  SetPickerDate(FPickerTo, range ? f2.ToDate() : 0);
  // Called directly because setChecked emits no toggled signal when the state does not change, so
  // the signal alone could leave the enabling stale.
  UpdateEnabling();
}

bool TFormEditEmailFilter::ControlsToPart() {
  TJobDef_EmailFilter1& f1 = FJobDef_EmailFilter1;
  // The part is cleared first, so any field not written below keeps whatever Clear leaves.
  f1.Clear();
  f1.SetSenderIncludeList(MemoLines(FMemos[0][0]));
  f1.SetSenderExcludeList(MemoLines(FMemos[0][1]));
  f1.SetRecipientIncludeList(MemoLines(FMemos[1][0]));
  f1.SetRecipientExcludeList(MemoLines(FMemos[1][1]));
  f1.SetSubjectIncludeList(MemoLines(FMemos[2][0]));
  f1.SetSubjectExcludeList(MemoLines(FMemos[2][1]));
  f1.SetAttIncludeList(MemoLines(FMemos[3][0]));
  f1.SetAttExcludeList(MemoLines(FMemos[3][1]));

  TJobDef_EmailFilter2& f2 = FJobDef_EmailFilter2;
  f2.Clear();
  // For "any", nothing is set after Clear, so the date mode is whatever Clear leaves.
  if (FRadioDateOlderThan->isChecked()) {
    f2.SetDateMode(dmOlderThan);
    f2.SetDays(FEditDays->value());
  } else if (FRadioDateNewerThan->isChecked()) {
    f2.SetDateMode(dmNewerThan);
    f2.SetDays(FEditDaysNewerThan->value());
  } else if (FRadioDateFromTo->isChecked()) {
    f2.SetDateMode(dmFromTo);
    f2.SetFromDate(PickerDate(FPickerFrom));
    f2.SetToDate(PickerDate(FPickerTo));
    // One ticked end is accepted as an open range. Two ticked ends must satisfy From <= To, so
    // equal dates pass. Example: From ticked and To unticked gives To = 0, which is neither none
    // nor reversed.
    const bool none = f2.FromDate() == 0 && f2.ToDate() == 0;
    const bool reversed = f2.FromDate() != 0 && f2.ToDate() != 0 && f2.FromDate() > f2.ToDate();
    // The focus goes to the range radio. The lists written above stay in the part, and the dialog
    // remains open.
    if (none || reversed) Fail(FRadioDateFromTo, QStringLiteral("Invalid date range"));
  }
  return true;
}
