// The task editors on real widgets: what each shows of its job part, what
// OK takes back, the checks on OK (message, focus, dialog stays open), the
// directory question, the placeholder menus and the help buttons.
#include "addin/forms/FrmEditCopyMoveEmails.h"
#include "addin/forms/FrmEditEmailFilter.h"
#include "addin/forms/FrmEditExportAtts.h"
#include "addin/forms/FrmEditExportEmails.h"
#include "addin/forms/FrmEditJobDefName.h"
#include "addin/forms/FrmPickFolder.h"
#include "addin/forms/Help.h"
#include "addin/forms/PlaceholderMenu.h"
#include "core/DateTimeUtils.h"
#include "core/Exception.h"
#include "core/ExportIndex.h"
#include "tests/forms/FormsTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Each test gets its own scratch directory, message-box recorder and modal-step queue. PressOK
// passes the last two to the shared helper, so an outcome can report the message texts, the
// answers given and the control left with focus.
class Editors : public ::testing::Test {
protected:
  using TOutcome = TOkOutcome;
  // PressOK runs fill on the form as its own type F, so the lambda can reach that editor's
  // controls. It then presses OK and returns Accepted, the texts of every message box raised, and
  // the object name of the control that ends up focused.
  template <class F>
  TOutcome PressOK(F& form, const std::function<void(F&)>& fill) {
    return ::PressOK<F>(Steps, Boxes, form, fill);
  }
  // C finds a child control by type and object name. The name is read as Latin-1 because every
  // call passes an ASCII literal.
  template <class T>
  static T* C(QWidget* form, const char* name) {
    return Control<T>(form, QString::fromLatin1(name));
  }
  // Day gives local midnight of the date as a TDateTime, the value the filter editor stores for a
  // ticked date picker. The expected parts below compare against it directly.
  static TDateTime Day(int y, int m, int d) { return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(0, 0))); }

  // This directory exists, so a destination set to it passes the destination checks without the
  // create-directory question.
  TScratchDir Scratch;
  // Boxes records each box's text and focus, and answers questions from Answers in turn. With
  // Answers empty, a question counts as no, as the first block of the directory test shows.
  TMsgBoxes Boxes;
  // Actions are queued by dialog class name and run when such a modal dialog opens during a fill;
  // see the folder picker test.
  TModalSteps Steps;
};

TEST_F(Editors, FilterListsComeBackTrimmedWithoutBlankLines) {
  TFormEditEmailFilter form;
  // The stored list carries padding and an empty entry, so 'shown' proves the editor trims and
  // drops blanks when it fills the memo, not only on OK.
  form.JobDef_EmailFilter1().SetSenderIncludeList({"  *@example.org ", "", "boss*"});
  QString shown;
  const TOutcome out = PressOK<TFormEditEmailFilter>(form, [&](TFormEditEmailFilter& f) {
    shown = C<QPlainTextEdit>(&f, "MemoSenderIncludeList")->toPlainText();
    // Blank lines, a tab-indented line and a line of spaces: only "[SPAM]*" and "*offer*" survive,
    // trimmed on both sides.
    C<QPlainTextEdit>(&f, "MemoSubjectExcludeList")->setPlainText("\n  [SPAM]*  \n\n\t*offer*\n   \n");
    C<QPlainTextEdit>(&f, "MemoAttIncludeList")->setPlainText("*.pdf");
  });
  EXPECT_TRUE(out.Accepted);
  EXPECT_EQ(shown, QStringLiteral("*@example.org\nboss*"));
  const TJobDef_EmailFilter1& f1 = form.JobDef_EmailFilter1();
  EXPECT_EQ(f1.SenderIncludeList(), (QStringList{"*@example.org", "boss*"}));
  EXPECT_EQ(f1.SubjectExcludeList(), (QStringList{"[SPAM]*", "*offer*"}));
  EXPECT_EQ(f1.AttIncludeList(), QStringList{"*.pdf"});
  // A memo left empty gives an empty list, not a list holding one empty entry.
  EXPECT_TRUE(f1.RecipientIncludeList().isEmpty());
}

TEST_F(Editors, FilterDateModesAndTheRangeCheck) {
  struct TCase {
    const char* Radio;
    bool FromTicked, ToTicked;
    QDate From, To;
    bool Accepted;
    TJobDef_EmailFilter2 Expected;
  };
  // part builds an expected EmailFilter2 field by field; 0 stands for a date left unticked.
  const auto part = [](TDateMode mode, int days, TDateTime from, TDateTime to) {
    TJobDef_EmailFilter2 p;
    p.SetDateMode(mode);
    p.SetDays(days);
    p.SetFromDate(from);
    p.SetToDate(to);
    return p;
  };
  const QDate may1(2024, 5, 1), apr30(2024, 4, 30);
  // "Any" ignores the pickers even with From after To. From/To keeps only the ticked date, and
  // equal dates pass. From (May 1) after To (Apr 30) with both ticked fails, and so does From/To
  // with neither box ticked.
  const TCase cases[] = {
      {"RadioDateAny", true, true, may1, apr30, true, part(dmAny, 0, 0, 0)},
      {"RadioDateFromTo", false, true, may1, apr30, true, part(dmFromTo, 0, 0, Day(2024, 4, 30))},
      {"RadioDateFromTo", true, false, may1, apr30, true, part(dmFromTo, 0, Day(2024, 5, 1), 0)},
      {"RadioDateFromTo", true, true, may1, may1, true, part(dmFromTo, 0, Day(2024, 5, 1), Day(2024, 5, 1))},
      {"RadioDateFromTo", true, true, may1, apr30, false, {}},
      {"RadioDateFromTo", false, false, may1, apr30, false, {}},
  };
  // A fresh form per case, so no case inherits the previous one's controls.
  for (const TCase& c : cases) {
    TFormEditEmailFilter form;
    const TOutcome out = PressOK<TFormEditEmailFilter>(form, [&](TFormEditEmailFilter& f) {
      C<QRadioButton>(&f, c.Radio)->setChecked(true);
      C<QCheckBox>(&f, "CheckDateTimePickerFrom")->setChecked(c.FromTicked);
      C<QDateEdit>(&f, "DateTimePickerFrom")->setDate(c.From);
      C<QCheckBox>(&f, "CheckDateTimePickerTo")->setChecked(c.ToTicked);
      C<QDateEdit>(&f, "DateTimePickerTo")->setDate(c.To);
    });
    EXPECT_EQ(out.Accepted, c.Accepted) << c.Radio << c.FromTicked << c.ToTicked;
    if (c.Accepted) {
      EXPECT_TRUE(out.Messages.isEmpty());
      // The whole part is compared, so Days must also stay 0 in every accepted case.
      EXPECT_EQ(form.JobDef_EmailFilter2(), c.Expected);
    } else {
      EXPECT_EQ(out.Messages, QStringList{QStringLiteral("Invalid date range")});
      // On a failed range, focus goes to the From/To radio, not to either picker.
      EXPECT_EQ(out.Focus, QStringLiteral("RadioDateFromTo"));
    }
  }
}

TEST_F(Editors, FilterShowsItsDateConditionAndEnablesOnlyWhatTheModeUses) {
  TFormEditEmailFilter form;
  // Only FromDate is set. The To box therefore shows unticked while its picker holds today's date,
  // as the fourth entry of 'seen' expects.
  form.JobDef_EmailFilter2().SetDateMode(dmFromTo);
  form.JobDef_EmailFilter2().SetFromDate(Day(2023, 1, 2));
  QStringList seen;
  const TOutcome out = PressOK<TFormEditEmailFilter>(form, [&](TFormEditEmailFilter& f) {
    auto* days = C<QSpinBox>(&f, "EditDays");
    // First reading under dmFromTo: From ticked at 2023-01-02, To unticked, the days spin
    // disabled, the From picker enabled.
    seen << QString::number(C<QCheckBox>(&f, "CheckDateTimePickerFrom")->isChecked())
         << C<QDateEdit>(&f, "DateTimePickerFrom")->date().toString(Qt::ISODate)
         << QString::number(C<QCheckBox>(&f, "CheckDateTimePickerTo")->isChecked())
         << C<QDateEdit>(&f, "DateTimePickerTo")->date().toString(Qt::ISODate)
         << QString::number(days->isEnabled()) << QString::number(C<QDateEdit>(&f, "DateTimePickerFrom")->isEnabled());
    // Choosing "older than" switches enabling at once, without OK: days on, From picker off,
    // giving "1","0" at the end of 'seen'.
    C<QRadioButton>(&f, "RadioDateOlderThan")->setChecked(true);
    seen << QString::number(days->isEnabled()) << QString::number(C<QDateEdit>(&f, "DateTimePickerFrom")->isEnabled());
    // 20000 is clamped by the spin box, so Days comes back as 10000.
    days->setValue(20000);  // the counter stops at 10000
  });
  EXPECT_TRUE(out.Accepted);
  EXPECT_EQ(seen, (QStringList{"1", "2023-01-02", "0", QDate::currentDate().toString(Qt::ISODate), "0", "1", "1",
                               "0"}));
  EXPECT_EQ(form.JobDef_EmailFilter2().DateMode(), dmOlderThan);
  EXPECT_EQ(form.JobDef_EmailFilter2().Days(), 10000);
  // The From date shown earlier is not kept under "older than"; it comes back as 0.
  EXPECT_EQ(form.JobDef_EmailFilter2().FromDate(), 0);
}

// "Newer than" has days of its own: the days of "older than" stay apart.
TEST_F(Editors, FilterNewerThanShowsAndTakesItsOwnDays) {
  TFormEditEmailFilter form;
  form.JobDef_EmailFilter2().SetDateMode(dmNewerThan);
  // Under dmNewerThan the stored Days (7) appears in EditDaysNewerThan, while EditDays stays
  // disabled.
  form.JobDef_EmailFilter2().SetDays(7);
  QStringList seen;
  const TOutcome out = PressOK<TFormEditEmailFilter>(form, [&](TFormEditEmailFilter& f) {
    auto* newer = C<QSpinBox>(&f, "EditDaysNewerThan");
    seen << QString::number(C<QRadioButton>(&f, "RadioDateNewerThan")->isChecked()) << QString::number(newer->value())
         << QString::number(newer->isEnabled()) << QString::number(C<QSpinBox>(&f, "EditDays")->isEnabled());
    // EditDays is given 90 while disabled. The saved Days is 2 from the newer-than spin, so the
    // other mode's value never reaches this one.
    C<QSpinBox>(&f, "EditDays")->setValue(90);
    newer->setValue(2);
  });
  EXPECT_TRUE(out.Accepted);
  EXPECT_EQ(seen, (QStringList{"1", "7", "1", "0"}));
  EXPECT_EQ(form.JobDef_EmailFilter2().DateMode(), dmNewerThan);
  EXPECT_EQ(form.JobDef_EmailFilter2().Days(), 2);
}

// Each exist mode has its choice in both export editors and comes back as
// it was; a value without a name is shown and saved as "append a number".
TEST_F(Editors, ExistModeChoicesAreTheModes) {
  // Each case holds the mode stored, the combo index expected, and the mode saved back. 7 has no
  // name, so it shows as index 0 and saves as emSuffix.
  const struct {
    TExistMode Mode;
    int Shown;
    TExistMode Saved;
  } cases[] = {{emSuffix, 0, emSuffix}, {emOverwrite, 1, emOverwrite}, {emKeep, 2, emKeep},
               {static_cast<TExistMode>(7), 0, emSuffix}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    TFormEditExportEmails emails;
    // Clear first, so only the exist mode differs from a default job; the same mode goes into both
    // editors.
    emails.JobDef_ExportEmails().Clear();
    emails.JobDef_ExportEmails().SetExistMode(c.Mode);
    TFormEditExportAtts atts;
    atts.JobDef_ExportAtts().Clear();
    atts.JobDef_ExportAtts().SetExistMode(c.Mode);
    // -1 marks an editor whose fill never ran.
    int shown[2] = {-1, -1};
    const TOutcome a = PressOK<TFormEditExportEmails>(emails, [&](TFormEditExportEmails& f) {
      shown[0] = C<QComboBox>(&f, "ComboExistMode")->currentIndex();
      C<QLineEdit>(&f, "EditDestPath")->setText(Scratch.Path());
    });
    const TOutcome b = PressOK<TFormEditExportAtts>(atts, [&](TFormEditExportAtts& f) {
      shown[1] = C<QComboBox>(&f, "ComboExistMode")->currentIndex();
      C<QLineEdit>(&f, "EditDestPath")->setText(Scratch.Path());
    });
    // ASSERT prints both editors' messages when either OK is refused, before the index checks run.
    ASSERT_TRUE(a.Accepted && b.Accepted) << a.Messages.join(' ').toStdString() << b.Messages.join(' ').toStdString();
    EXPECT_EQ(shown[0], c.Shown);
    EXPECT_EQ(shown[1], c.Shown);
    EXPECT_EQ(emails.JobDef_ExportEmails().ExistMode(), c.Saved);
    EXPECT_EQ(atts.JobDef_ExportAtts().ExistMode(), c.Saved);
  }
}

// The email export's checks, in their order, each with its focus.
TEST_F(Editors, ExportEmailsChecksInOrderWithFocus) {
  const QString dest = Scratch.Path();
  // Each case fails exactly one check. The order is destination, then mask, then log directory.
  // "[FE]", an attachment placeholder, is refused by the e-mail export.
  const struct {
    QString Dest, Mask;
    bool Log;
    QString LogPath, Message, Focus;
  } cases[] = {
      {"  ", "[B]", false, "", "Destination directory not specified", "EditDestPath"},
      {dest, " ", false, "", "Mask not specified", "EditSubFolderMask"},
      {dest, "[FE]", false, "", "Mask is invalid", "EditSubFolderMask"},
      {dest, "a\\\\b", true, "", "Mask is invalid", "EditSubFolderMask"},  // the mask before the log
      {dest, "[B]", true, "  ", "Log-directory not specified", "EditLogPath"},
  };
  // The fourth case has an invalid mask and an empty log path together; only the mask's message
  // appears.
  for (const auto& c : cases) {
    TFormEditExportEmails form;
    const TOutcome out = PressOK<TFormEditExportEmails>(form, [&](TFormEditExportEmails& f) {
      C<QLineEdit>(&f, "EditDestPath")->setText(c.Dest);
      C<QLineEdit>(&f, "EditSubFolderMask")->setText(c.Mask);
      C<QCheckBox>(&f, "CheckLogExport")->setChecked(c.Log);
      C<QLineEdit>(&f, "EditLogPath")->setText(c.LogPath);
    });
    EXPECT_FALSE(out.Accepted) << c.Message.toStdString();
    // One message only: OK stops at the first check that fails and focuses its control.
    EXPECT_EQ(out.Messages, QStringList{c.Message});
    EXPECT_EQ(out.Focus, c.Focus) << c.Message.toStdString();
  }
}

TEST_F(Editors, ExportEmailsTakesTheControlsBack) {
  TFormEditExportEmails form;
  form.JobDef_ExportEmails().Clear();
  form.JobDef_ExportEmails().SetLogFolder(QStringLiteral("/kept/only/while/logging"));
  form.JobDef_ExportEmails().SetRemoteImages(true);  // a JSON job's option without a control
  QStringList shown;
  const TOutcome out = PressOK<TFormEditExportEmails>(form, [&](TFormEditExportEmails& f) {
    // Read before any change: format ".EML", default mask "[OR]\\[BX50]", log path and subject
    // prefix both disabled.
    shown << C<QComboBox>(&f, "ComboSaveFormat")->currentText() << C<QLineEdit>(&f, "EditSubFolderMask")->text()
          << QString::number(C<QLineEdit>(&f, "EditLogPath")->isEnabled())
          << QString::number(C<QLineEdit>(&f, "EditSubjectPrefix")->isEnabled());
    // Index 6 of the format combo comes back as efMSGunicode.
    C<QComboBox>(&f, "ComboSaveFormat")->setCurrentIndex(6);
    // Padding plus "/./out/..": trimmed, made absolute and cleaned to Scratch.Path() itself. That
    // directory exists, so no question comes.
    C<QLineEdit>(&f, "EditDestPath")->setText("  " + Scratch.Path() + "/./out/.. ");
    // The mask is trimmed on both sides and otherwise saved as typed.
    C<QLineEdit>(&f, "EditSubFolderMask")->setText(" [EYYYY]\\[B] ");
    C<QComboBox>(&f, "ComboExistMode")->setCurrentIndex(1);
    C<QCheckBox>(&f, "CheckAttsAlso")->setChecked(true);
    C<QCheckBox>(&f, "CheckPrefixSubject")->setChecked(true);
    // Ticking the prefix box enables its edit immediately, giving the fifth entry "1".
    shown << QString::number(C<QLineEdit>(&f, "EditSubjectPrefix")->isEnabled());
    // "  [saved] " saves as "[saved] ": only the leading spaces come off the prefix, unlike the
    // trimmed destination and mask.
    C<QLineEdit>(&f, "EditSubjectPrefix")->setText("  [saved] ");
  });
  ASSERT_TRUE(out.Accepted) << out.Messages.join(' ').toStdString();
  EXPECT_EQ(shown, (QStringList{".EML", "[OR]\\[BX50]", "0", "0", "1"}));
  const TJobDef_ExportEmails& d = form.JobDef_ExportEmails();
  EXPECT_EQ(d.EmailFormat(), efMSGunicode);
  EXPECT_EQ(d.DestFolder(), Scratch.Path());  // absolute and clean
  EXPECT_EQ(d.SubFolderMask(), QStringLiteral("[EYYYY]\\[B]"));
  EXPECT_EQ(d.ExistMode(), emOverwrite);
  EXPECT_TRUE(d.AttsAlso());
  EXPECT_FALSE(d.LogExport());
  EXPECT_EQ(d.LogFolder(), QString());
  EXPECT_TRUE(d.PrefixSubject());
  EXPECT_EQ(d.SubjectPrefix(), QStringLiteral("[saved] "));
  // A field with no control on the form survives OK unchanged.
  EXPECT_TRUE(d.RemoteImages());
}

// The mbox row of the list: one file per directory, so the note on the
// mask's file name shows; "leave what was exported" appends what is new.
TEST_F(Editors, ExportEmailsSaysTheMboxFormatUsesNoFileName) {
  TFormEditExportEmails form;
  form.JobDef_ExportEmails().Clear();
  QStringList shown;
  const TOutcome out = PressOK<TFormEditExportEmails>(form, [&](TFormEditExportEmails& f) {
    auto* combo = C<QComboBox>(&f, "ComboSaveFormat");
    // Visits MBOX, then EML. For each it records the combo text, whether the one-file note is
    // visible and whether the exist-mode combo is enabled.
    for (const int index : {int(efMBOX), int(efEML)}) {
      combo->setCurrentIndex(index);
      shown << combo->currentText() + QStringLiteral(" note %1 exist mode %2")
                                          .arg(!C<QLabel>(&f, "LabelOneFile")->isHidden())
                                          .arg(C<QComboBox>(&f, "ComboExistMode")->isEnabled());
    }
    // Combo indexes equal the enum values here, as the int casts assume. MBOX with emKeep is
    // accepted.
    combo->setCurrentIndex(int(efMBOX));
    C<QComboBox>(&f, "ComboExistMode")->setCurrentIndex(int(emKeep));
    C<QLineEdit>(&f, "EditDestPath")->setText(Scratch.Path());
  });
  ASSERT_TRUE(out.Accepted) << out.Messages.join(' ').toStdString();
  // The note shows only for MBOX; the exist-mode combo stays enabled for both formats.
  EXPECT_EQ(shown, (QStringList{"MBOX (one file per directory, appended) note 1 exist mode 1", ".EML note 0 exist mode 1"}));
  EXPECT_EQ(form.JobDef_ExportEmails().EmailFormat(), efMBOX);
  EXPECT_EQ(form.JobDef_ExportEmails().ExistMode(), emKeep);
}

// Both export editors: the index box shows whether the directory in the
// destination edit keeps an index, follows the edit when it is left until
// the user clicks the box, and OK hands the box on (the editor itself
// changes no directory).
TEST_F(Editors, TheIndexBoxFollowsTheDestinationUntilClicked) {
  // kept holds a started index; plain exists but has none.
  const QString kept = Scratch.Path() + "/kept", plain = Scratch.Path() + "/plain";
  QDir().mkpath(plain);
  TExportIndex(kept).Start();
  // story runs one scenario on either export editor through the base class. setDest puts kept into
  // the job before the form is shown.
  const auto story = [&](TFormEditBase& form, const std::function<void(TFormEditBase&)>& setDest) {
    setDest(form);
    QStringList seen;
    const TOutcome out = PressOK<TFormEditBase>(form, [&](TFormEditBase& f) {
      auto* box = C<QCheckBox>(&f, "CheckKeepIndex");
      auto* edit = C<QLineEdit>(&f, "EditDestPath");
      // The initial state comes from the job's destination, kept, so the box starts ticked.
      seen << QString::number(box->isChecked());
      // plain, then kept with a trailing slash, then plain again. Each editingFinished re-checks
      // the directory, giving "0","1","0"; the slash does not stop the match.
      for (const QString& dest : {plain, kept + "/", plain}) {
        edit->setText(dest);
        // setText alone emits no editingFinished. The signal is emitted here to stand for the user
        // leaving the edit.
        Q_EMIT edit->editingFinished();
        seen << QString::number(box->isChecked());
      }
      box->click();  // ticked by the user: the destination no longer decides
      edit->setText(kept);
      Q_EMIT edit->editingFinished();
      // The click ticked the box after plain had unticked it. Setting kept afterwards leaves it as
      // clicked, "1", so the destination no longer decides.
      seen << QString::number(box->isChecked());
    });
    EXPECT_TRUE(out.Accepted) << out.Messages.join(' ').toStdString();
    EXPECT_EQ(seen, (QStringList{"1", "0", "1", "0", "1"}));
    // KeepIndex is an optional that holds the box's final state, true.
    EXPECT_EQ(form.KeepIndex(), std::optional<bool>(true));
  };
  TFormEditExportEmails emails;
  story(emails, [&](TFormEditBase&) {
    emails.JobDef_ExportEmails().Clear();
    emails.JobDef_ExportEmails().SetDestFolder(kept);
  });
  TFormEditExportAtts atts;
  story(atts, [&](TFormEditBase&) {
    atts.JobDef_ExportAtts().Clear();
    atts.JobDef_ExportAtts().SetDestFolder(kept);
  });
  // OK starts no index: plain still has none, because the form only hands the choice on.
  EXPECT_FALSE(TExportIndex(plain).Kept());
}

// "embed the original e-mail": enabled only with the PDF row; a job that
// had it and is switched to another format loses it (so the job file can
// hold the job again), and it stays with the PDF.
TEST_F(Editors, ExportEmailsEmbedsTheOriginalOnlyInAPdf) {
  // Each case is the format switched to and whether EmbedOriginal is still set after OK.
  const struct {
    TEmailFormat Format;
    bool Saved;
  } cases[] = {{efPDF, true}, {efEML, false}, {efMBOX, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TFormEditExportEmails form;
    form.JobDef_ExportEmails().Clear();
    form.JobDef_ExportEmails().SetEmailFormat(efPDF);
    form.JobDef_ExportEmails().SetEmbedOriginal(true);
    QList<bool> enabled;
    const TOutcome out = PressOK<TFormEditExportEmails>(form, [&](TFormEditExportEmails& f) {
      auto* check = C<QCheckBox>(&f, "CheckEmbedOriginal");
      // The job starts as PDF with embedding on, so the box is enabled and ticked.
      enabled << (check->isEnabled() && check->isChecked());
      C<QComboBox>(&f, "ComboSaveFormat")->setCurrentIndex(int(c.Format));
      // After the format changes, the box is enabled only for efPDF.
      enabled << check->isEnabled();
      C<QLineEdit>(&f, "EditDestPath")->setText(Scratch.Path());
    });
    ASSERT_TRUE(out.Accepted) << out.Messages.join(' ').toStdString();
    EXPECT_EQ(enabled, (QList<bool>{true, c.Format == efPDF}));
    // Leaving PDF clears the saved flag itself, not only the box's enabled state.
    EXPECT_EQ(form.JobDef_ExportEmails().EmbedOriginal(), c.Saved);
  }
}

TEST_F(Editors, MissingDirectoriesAreCreatedOnlyWhenTheUserSaysYes) {
  const QString dest = Scratch.Path() + QStringLiteral("/new/dest");
  const QString log = Scratch.Path() + QStringLiteral("/new/log");
  const auto fill = [&](TFormEditExportEmails& f) {
    C<QLineEdit>(&f, "EditDestPath")->setText(dest);
    C<QCheckBox>(&f, "CheckLogExport")->setChecked(true);
    C<QLineEdit>(&f, "EditLogPath")->setText(log);
  };
  // The same question text is used for both directories, with the path after a blank line.
  const QString question = QStringLiteral("The specified directory does not exist.\nWould you like to create it?\n\n%1");
  {
    TFormEditExportEmails form;
    form.JobDef_ExportEmails().Clear();
    // No answers are queued, so the first question gets no. OK fails with focus on the
    // destination, nothing is created, and the log question never comes.
    const TOutcome out = PressOK<TFormEditExportEmails>(form, fill);
    EXPECT_FALSE(out.Accepted);
    EXPECT_EQ(out.Messages, QStringList{question.arg(dest)});
    EXPECT_EQ(out.Focus, QStringLiteral("EditDestPath"));
    EXPECT_FALSE(QDir(dest).exists());
  }
  {
    TFormEditExportEmails form;
    form.JobDef_ExportEmails().Clear();
    // Two yeses: the destination is asked first, then the log. Both are created, and LogFolder
    // keeps the typed path.
    Boxes.Answers = {true, true};
    const TOutcome out = PressOK<TFormEditExportEmails>(form, fill);
    EXPECT_TRUE(out.Accepted);
    EXPECT_EQ(out.Messages, (QStringList{question.arg(dest), question.arg(log)}));
    EXPECT_TRUE(QDir(dest).exists());
    EXPECT_TRUE(QDir(log).exists());
    EXPECT_EQ(form.JobDef_ExportEmails().LogFolder(), log);
  }
  {
    // Below a file nothing can be created.
    Scratch.Write(QStringLiteral("file"), "x");
    TFormEditExportAtts form;
    form.JobDef_ExportAtts().Clear();
    // One yes is queued, but creating a directory below a regular file fails. The second box is
    // the error, and the record shows the focus it left on the destination edit.
    Boxes.Answers = {true};
    const TOutcome out = PressOK<TFormEditExportAtts>(
        form, [&](TFormEditExportAtts& f) { C<QLineEdit>(&f, "EditDestPath")->setText(Scratch.Path() + "/file/sub"); });
    EXPECT_FALSE(out.Accepted);
    ASSERT_EQ(out.Messages.size(), 2);
    EXPECT_EQ(out.Messages[1], QStringLiteral("Directory could not be created"));
    EXPECT_EQ(Boxes.Boxes[1].Focus->objectName(), QStringLiteral("EditDestPath"));
  }
}

TEST_F(Editors, ExportAttachmentsAllowsAttachmentPlaceholdersAndTakesTheSizeOnlyWhenTicked) {
  // Attachment placeholders such as [F1] and [FE] pass here. An unknown code is "Mask is invalid",
  // and an empty mask is "Mask not specified".
  const struct {
    QString Mask;
    bool SizeTicked;
    bool Accepted;
  } cases[] = {
      {"[OR]\\[F1]\\[FE]", false, true},
      {"[E]-[F]", true, true},
      {"[XYZ]", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    TFormEditExportAtts form;
    form.JobDef_ExportAtts().Clear();
    // The stored exclude list is padded and carries an empty entry; the memo shows just "*.p7s".
    form.JobDef_ExportAtts().SetAttExcludeList({" *.p7s ", ""});
    QStringList shown;
    const TOutcome out = PressOK<TFormEditExportAtts>(form, [&](TFormEditExportAtts& f) {
      auto* size = C<QSpinBox>(&f, "EditSize");
      shown << C<QPlainTextEdit>(&f, "MemoAttExcludeList")->toPlainText() << QString::number(size->isEnabled());
      C<QLineEdit>(&f, "EditDestPath")->setText(Scratch.Path());
      C<QLineEdit>(&f, "EditSubFolderMask")->setText(c.Mask);
      C<QCheckBox>(&f, "CheckSize")->setChecked(c.SizeTicked);
      // The size spin starts disabled and is enabled only while CheckSize is ticked.
      shown << QString::number(size->isEnabled());
      // The value is set even while the spin is disabled. The saved minimum is 250 only when
      // ticked, otherwise 0.
      size->setValue(250);
      // Index 1 of the shortcut combo saves as smTWK.
      C<QComboBox>(&f, "ComboShortcutMode")->setCurrentIndex(1);
    });
    EXPECT_EQ(out.Accepted, c.Accepted) << c.Mask.toStdString();
    EXPECT_EQ(shown, (QStringList{"*.p7s", "0", c.SizeTicked ? "1" : "0"}));
    if (!c.Accepted) {
      EXPECT_EQ(out.Messages, QStringList{c.Mask.isEmpty() ? "Mask not specified" : "Mask is invalid"});
      EXPECT_EQ(out.Focus, QStringLiteral("EditSubFolderMask"));
      continue;
    }
    const TJobDef_ExportAtts& d = form.JobDef_ExportAtts();
    EXPECT_EQ(d.CheckAttSize(), c.SizeTicked);
    EXPECT_EQ(d.AttMinSizeKB(), c.SizeTicked ? 250 : 0);
    EXPECT_EQ(d.ShortcutMode(), smTWK);
    EXPECT_EQ(d.AttExcludeList(), QStringList{"*.p7s"});
  }
}

// CopyMove adds a store whose session gets a folder picker for the test. The destructor body
// removes it before the Store member is destroyed.
class CopyMove : public Editors {
protected:
  CopyMove() { Store.Session()->SetFolderPicker(MakeFolderPicker(Store.Session())); }
  ~CopyMove() override { Store.Session()->SetFolderPicker(nullptr); }
  TFormsStore Store;
};

TEST_F(CopyMove, ChecksTheFolderAndTheMask) {
  const TwkPtr<IRDOFolder> sent = Store.Folder(QStringLiteral("Sent"));
  const TwkPtr<IRDOFolder> root = Store.Session()->Stores()->DefaultStore()->RootFolder();
  // Both entry ID and store ID are needed; either one empty gives "Destination folder not
  // specified". The store's root is accepted, "[FE]" is refused, and an empty mask passes.
  const struct {
    QString EntryID, StoreID, Mask, Message, Focus;
  } cases[] = {
      {"", sent->StoreID(), "[OR]", "Destination folder not specified", "ButtonBrowseForDestFolder"},
      {sent->EntryID(), "", "[OR]", "Destination folder not specified", "ButtonBrowseForDestFolder"},
      {root->EntryID(), root->StoreID(), "[OR]", "", ""},  // the store's top takes folders
      {sent->EntryID(), sent->StoreID(), "[FE]", "Mask is invalid", "EditSubFolderMask"},
      {sent->EntryID(), sent->StoreID(), "", "", ""},
  };
  // Every case runs for copy and for move; only the window title differs.
  for (bool move : {false, true}) {
    for (const auto& c : cases) {
      TFormEditCopyMoveEmails form(nullptr, Store.Session(), move);
      EXPECT_EQ(form.windowTitle(), move ? QStringLiteral("Move emails") : QStringLiteral("Copy emails"));
      form.JobDef_CopyMove().SetFolderEntryID(c.EntryID);
      form.JobDef_CopyMove().SetFolderStoreID(c.StoreID);
      form.JobDef_CopyMove().SetSubFolderMask(c.Mask);
      // The fill is empty, so OK checks the job exactly as set through JobDef_CopyMove.
      const TOutcome out = PressOK<TFormEditCopyMoveEmails>(form, [](TFormEditCopyMoveEmails&) {});
      EXPECT_EQ(out.Accepted, c.Message.isEmpty()) << c.Message.toStdString();
      EXPECT_EQ(out.Messages, c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
      EXPECT_EQ(out.Focus, c.Focus);
    }
  }
}

TEST_F(CopyMove, PickerChoosesTheDestinationAndShowsItsPath) {
  TFormEditCopyMoveEmails form(nullptr, Store.Session(), false);
  form.JobDef_CopyMove().Clear();
  QString shownBefore, pickerTitle;
  const TOutcome out = PressOK<TFormEditCopyMoveEmails>(form, [&](TFormEditCopyMoveEmails& f) {
    shownBefore = C<QLineEdit>(&f, "EditDestFolder")->text();
    // Queued before the click. When the picker opens modally, the step selects the one "Sent" item
    // and presses the picker's OK.
    Steps.Add("TFormPickFolder", [&](QWidget* w) {
      pickerTitle = w->windowTitle();
      auto* tree = Control<QTreeWidget>(w, QStringLiteral("TreeFolders"));
      const QList<QTreeWidgetItem*> found = tree->findItems(QStringLiteral("Sent"), Qt::MatchRecursive);
      ASSERT_EQ(found.size(), 1);
      tree->setCurrentItem(found[0]);
      Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
    });
    C<QPushButton>(&f, "ButtonBrowseForDestFolder")->click();
  });
  EXPECT_TRUE(out.Accepted) << out.Messages.join(' ').toStdString();
  EXPECT_EQ(shownBefore, QString());
  EXPECT_EQ(pickerTitle, QStringLiteral("Choose folder"));
  // The edit shows the picked folder's store path and the job takes its entry ID. Clear leaves the
  // mask at "[OR]".
  EXPECT_EQ(Control<QLineEdit>(&form, QStringLiteral("EditDestFolder"))->text(), Store.StorePath(QStringLiteral("Sent")));
  EXPECT_EQ(form.JobDef_CopyMove().FolderEntryID(), Store.Folder(QStringLiteral("Sent"))->EntryID());
  EXPECT_EQ(form.JobDef_CopyMove().SubFolderMask(), QStringLiteral("[OR]"));
}

TEST_F(Editors, TemplateNameIsCleanedLikeAFileNameAndNothingLeftIsCancel) {
  // Characters unfit for a file name are removed and spaces trimmed: "  Weekly: export  " becomes
  // "Weekly export". " ?*.. " leaves nothing, so OK acts as cancel with no message.
  const struct {
    QString Typed, Name;
    bool Accepted;
  } cases[] = {
      {"  Weekly: export  ", "Weekly export", true},
      {"a/b\\c", "abc", true},
      {" ?*.. ", "", false},
  };
  for (const auto& c : cases) {
    TFormEditJobDefName form;
    form.SetJobDefName(QStringLiteral("proposed"));
    QString shown;
    const TOutcome out = PressOK<TFormEditJobDefName>(form, [&](TFormEditJobDefName& f) {
      shown = C<QLineEdit>(&f, "EditJobDefName")->text();
      C<QLineEdit>(&f, "EditJobDefName")->setText(c.Typed);
    });
    EXPECT_EQ(shown, QStringLiteral("proposed"));
    EXPECT_EQ(out.Accepted, c.Accepted) << c.Typed.toStdString();
    EXPECT_TRUE(out.Messages.isEmpty());
    if (c.Accepted) {
      EXPECT_EQ(form.JobDefName(), c.Name);
    }
  }
  // The name editor has no help button at all.
  EXPECT_EQ(TFormEditJobDefName().ButtonHelp(), nullptr);
}

TEST_F(Editors, PlaceholderMenusInsertTheirCodeAtTheCaret) {
  TFormEditExportAtts atts;
  TFormEditExportEmails emails;
  // groups lists the popup's top-level entries, skipping separators. A submenu appears as
  // "caption:number of entries".
  const auto groups = [](QWidget* form) {
    QStringList out;
    auto* button = form->findChild<TPlaceholderButton*>();
    for (QAction* a : button->PopupMenu()->actions()) {
      if (a->isSeparator()) continue;
      out << (a->menu() ? a->text() + QStringLiteral(":") + QString::number(a->menu()->actions().size()) : a->text());
    }
    return out;
  };
  const QStringList emailGroups = {"Outlook folder structure:3", "Addresses:10", "Subject:4", "Email's date:7",
                                   "Current date:7", "Other:2"};
  // The attachment editor adds one group, "Attachment filename" with 5 entries, before the
  // backslash entry that both menus end with.
  EXPECT_EQ(groups(&emails), emailGroups + QStringList{"\\\\"});
  EXPECT_EQ(groups(&atts), emailGroups + QStringList({"Attachment filename:5", "\\\\"}));

  // PlaceholderCode takes the code in front of " - " in a caption. The two-backslash caption gives
  // a single backslash.
  const struct {
    QString Caption, Code;
  } codes[] = {
      {"[OR] - Outlook folder structure, starting at source folder", "[OR]"},
      {"[BX50] - Subject without leading RE:, FW:... (first 50 characters)", "[BX50]"},
      {"[E1] - 1st character of extension", "[E1]"},
      {"\\\\", "\\"},
  };
  for (const auto& c : codes) EXPECT_EQ(PlaceholderCode(c.Caption), c.Code);

  // With the focus in the edit the code goes to the caret; without it, to the end.
  auto* button = atts.findChild<TPlaceholderButton*>();
  auto* edit = C<QLineEdit>(&atts, "EditSubFolderMask");
  // The form is shown and activated so that setFocus really puts focus in the edit.
  atts.show();
  atts.activateWindow();
  edit->setText(QStringLiteral("ab"));
  edit->setFocus();
  edit->setCursorPosition(1);
  // Popup runs the menu modally, so the choice is made from a timer 50 ms later: the first Subject
  // entry, then the menu is closed.
  QTimer::singleShot(50, [button] {
    for (QAction* a : button->PopupMenu()->actions())
      if (a->menu() && a->text() == QStringLiteral("Subject")) a->menu()->actions().first()->trigger();
    button->PopupMenu()->close();
  });
  button->Popup();
  // The first Subject entry is "[B]", inserted at caret 1, between 'a' and 'b'.
  EXPECT_EQ(edit->text(), QStringLiteral("a[B]b"));
  // With focus on the button, the code goes to the end even though the caret is at 0.
  button->setFocus();
  edit->setCursorPosition(0);
  button->InsertEntry(QStringLiteral("\\\\"));
  EXPECT_EQ(edit->text(), QStringLiteral("a[B]b\\"));
  atts.hide();
}

TEST_F(Editors, HelpButtonsOpenTheirPagesAndAMissingPageGivesTheSystemsReason) {
  TUrlCatcher urls;
  TFormsStore store;
  TFormEditEmailFilter filter;
  TFormEditExportEmails emails;
  TFormEditExportAtts atts;
  TFormEditCopyMoveEmails copy(nullptr, store.Session(), false), move(nullptr, store.Session(), true);
  // Each editor paired with the help page its button must open.
  const std::pair<TFormEditBase*, QString> cases[] = {{&filter, "emailfilter.htm"},   {&emails, "exportemails.htm"},
                                                      {&atts, "exportatts.htm"},      {&copy, "copyemails.htm"},
                                                      {&move, "moveemails.htm"}};
  for (const auto& [form, page] : cases) {
    urls.Opened.clear();
    form->ButtonHelp()->click();
    ASSERT_EQ(urls.Opened.size(), 1) << page.toStdString();
    // Each page is opened as a local file under HelpDirectory.
    EXPECT_EQ(urls.Opened[0].toLocalFile(), HelpDirectory() + page);
  }
  // Opening existing pages raises no message box.
  EXPECT_TRUE(Boxes.Boxes.isEmpty()) << Boxes.Texts().join(' ').toStdString();
  // A missing page throws EOSError, whose message is the path followed by the system's reason.
  try {
    OpenHelpPage(nullptr, QStringLiteral("nothere.htm"));
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), HelpDirectory() + QStringLiteral("nothere.htm: No such file or directory"));
  }
}

TEST_F(Editors, GroupCaptionsAreBoldAndTheirContentsAreNot) {
  TFormEditExportEmails form;
  const QList<QGroupBox*> groups = form.findChildren<QGroupBox*>();
  // Exactly three group boxes on the e-mail export editor.
  ASSERT_EQ(groups.size(), 3);
  for (QGroupBox* g : groups) {
    EXPECT_TRUE(g->font().bold()) << g->title().toStdString();
    // A group's bold caption font must not pass down to any child widget.
    for (QWidget* w : g->findChildren<QWidget*>()) EXPECT_FALSE(w->font().bold()) << w->objectName().toStdString();
  }
  EXPECT_EQ(groups[0]->title(), QStringLiteral(" Save emails in the following format "));
  // OK is the default button, so Enter presses it.
  EXPECT_TRUE(form.ButtonOK()->isDefault());
}

}  // namespace
