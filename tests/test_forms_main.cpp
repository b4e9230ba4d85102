// The main job dialog on real widgets, a real store (a copy of the sample
// Maildir) and the real engine: the template list and its separator,
// loading, saving and deleting templates, the enabling rules, the source
// folder picker, START with progress, Cancel and the results window.
#include "addin/forms/FrmMain.h"
#include "addin/forms/FrmPickFolder.h"
#include "addin/forms/FrmResults.h"
#include "core/ExportIndex.h"
#include "core/OutlookTools.h"
#include "core/RedemptionTools.h"
#include "tests/forms/FormsTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Each test gets cleared options with the global template directory inside scratch, a folder
// picker on the store's session (removed again in the destructor), and one main dialog wired to
// that session and options.
class FormMain : public ::testing::Test {
protected:
  FormMain() {
    // The options are cleared before the global path is set, so every other setting, including the
    // local template directory, keeps its default.
    FOptions.Clear();
    FOptions.SetGlobalJobDefPath(Store.Scratch().Path() + QStringLiteral("/global"));
    Store.Session()->SetFolderPicker(MakeFolderPicker(Store.Session()));
    Form.SetRDOSession(&Store.RDOSession());
    Form.SetOptions(FOptions);
  }
  ~FormMain() override { Store.Session()->SetFolderPicker(nullptr); }

  QString GlobalDir() const { return FOptions.GlobalJobDefPath(); }
  QString LocalDir() const { return FOptions.LocalJobDefPath(); }
  QString Export() const { return Store.Scratch().Path() + QStringLiteral("/export"); }

  // A job on a folder of the store, exporting its e-mails as .eml files.
  TJobDef_Manual ExportJob(const QString& folder, bool subFolders = false) {
    // Clearing the job first leaves every task but e-mail export unticked. Folder names use
    // backslashes between levels, as in "Inbox\\Projects".
    TJobDef_Manual job;
    job.Clear();
    const TwkPtr<IRDOFolder> f = Store.Folder(folder);
    job.SourceFilter().SetProcessFolder(true);
    job.SourceFilter().SetFolderEntryID(f->EntryID());
    job.SourceFilter().SetFolderStoreID(f->StoreID());
    job.SourceFilter().SetInclSubFolders(subFolders);
    job.SetExportEmails(true);
    job.JobDef_ExportEmails().SetDestFolder(Export());
    return job;
  }
  static void Save(const TJobDef_Manual& job, const QString& dir, const QString& name) {
    // Template directories may not exist yet in a fresh scratch directory, so the directory is
    // created before the file name is derived from the template name.
    QDir().mkpath(dir);
    job.SaveToFile(TOptions::GetFilenameFromJobDefName(dir, name));
  }
  static TJobDef_Manual Load(const QString& file) {
    TJobDef_Manual job;
    job.LoadFromFile(file);
    return job;
  }

  QStringList ComboItems() {
    // Lists the combo's texts in order, including the empty separator entry.
    QStringList items;
    auto* combo = Control<QComboBox>(&Form, QStringLiteral("ComboJobDefNames"));
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  // Runs the dialog; `inside` acts on it while it is open and must close it.
  void RunForm(std::function<void()> inside) {
    // The step is keyed to the main dialog, so inside runs once Execute shows it; Execute blocks
    // until then.
    Steps.Add("TFormMain", [inside](QWidget*) { inside(); });
    Form.Execute();
  }
  // The form's handler is called directly after the index is set, as a user's choice would trigger
  // it. findText on an empty string lands on the separator.
  void Choose(const QString& name) {
    auto* combo = Control<QComboBox>(&Form, QStringLiteral("ComboJobDefNames"));
    combo->setCurrentIndex(combo->findText(name));
    Form.ComboJobDefNamesClick();
  }
  template <class T>
  T* C(const char* name) {
    return Control<T>(&Form, QString::fromLatin1(name));
  }

  TFormsStore Store;
  TOptions FOptions;
  TMsgBoxes Boxes;
  TModalSteps Steps;
  TFormMain Form;
};

TEST_F(FormMain, TemplateListPutsGlobalTemplatesFirstAndSeparatesOnlyWhenBothExist) {
  // Names are sorted without regard to case ("b","A" gives "A","b"). Global names come first, and
  // the empty separator appears only when both lists are non-empty.
  const struct {
    QStringList Global, Local, Expected;
  } cases[] = {
      {{}, {}, {}},
      {{"b", "A"}, {}, {"A", "b"}},
      {{}, {"y", "X"}, {"X", "y"}},
      {{"Shared"}, {"mine", "Other"}, {"Shared", "", "mine", "Other"}},
  };
  for (const auto& c : cases) {
    // Both directories are wiped for each case so files from earlier cases do not carry over.
    QDir(GlobalDir()).removeRecursively();
    QDir(LocalDir()).removeRecursively();
    TJobDef_Manual job;
    job.Clear();
    for (const QString& n : c.Global) Save(job, GlobalDir(), n);
    for (const QString& n : c.Local) Save(job, LocalDir(), n);
    Form.FillJobDefNames();
    EXPECT_EQ(ComboItems(), c.Expected) << c.Expected.join(',').toStdString();
  }
}

TEST_F(FormMain, TemplatesLoadWithDeleteOnlyForLocalOnesAndTheSeparatorGivesAnEmptyJob) {
  const TJobDef_Manual job = ExportJob(QStringLiteral("Inbox"));
  Save(job, GlobalDir(), QStringLiteral("Shared"));
  Save(job, LocalDir(), QStringLiteral("Mine"));
  Form.FillJobDefNames();
  auto* del = C<QPushButton>("ButtonDeleteJobDef");

  Choose(QStringLiteral("Shared"));
  // The loaded job equals the saved one. Delete stays off because the template is global.
  EXPECT_EQ(Form.CurJobDef(), job);
  EXPECT_FALSE(del->isEnabled());
  EXPECT_TRUE(C<QRadioButton>("RadioFolder")->isChecked());
  // The folder edit shows the store path of the job's source folder.
  EXPECT_EQ(C<QLineEdit>("EditOLFolderName")->text(), Store.StorePath(QStringLiteral("Inbox")));

  Choose(QStringLiteral("Mine"));
  EXPECT_EQ(Form.CurJobDef(), job);
  EXPECT_TRUE(del->isEnabled());

  // Choosing the separator loads a cleared job and switches the source to the selected e-mails.
  Choose(QString());  // the separator
  TJobDef_Manual empty;
  empty.Clear();
  EXPECT_EQ(Form.CurJobDef(), empty);
  EXPECT_FALSE(del->isEnabled());
  EXPECT_TRUE(C<QRadioButton>("RadioSelected")->isChecked());

  // A damaged template gives an empty job without a message.
  WriteTestFile(TOptions::GetFilenameFromJobDefName(LocalDir(), QStringLiteral("Broken")), "TWKOAD5");
  Form.FillJobDefNames();
  Choose(QStringLiteral("Broken"));
  EXPECT_EQ(Form.CurJobDef(), empty);
  EXPECT_TRUE(Boxes.Boxes.isEmpty());
}

TEST_F(FormMain, DeleteRemovesTheLocalTemplateAndItsSeparator) {
  TJobDef_Manual job;
  job.Clear();
  Save(job, GlobalDir(), QStringLiteral("Shared"));
  Save(job, LocalDir(), QStringLiteral("Mine"));
  Form.FillJobDefNames();
  Choose(QStringLiteral("Mine"));
  // After deleting the only local template, the separator goes too and nothing stays selected
  // (index -1).
  Form.ButtonDeleteJobDefClick();
  EXPECT_FALSE(QFile::exists(TOptions::GetFilenameFromJobDefName(LocalDir(), QStringLiteral("Mine"))));
  EXPECT_EQ(ComboItems(), QStringList{QStringLiteral("Shared")});
  EXPECT_EQ(C<QComboBox>("ComboJobDefNames")->currentIndex(), -1);
  // A global template is never deleted.
  Choose(QStringLiteral("Shared"));
  Form.ButtonDeleteJobDefClick();
  EXPECT_TRUE(QFile::exists(TOptions::GetFilenameFromJobDefName(GlobalDir(), QStringLiteral("Shared"))));
}

TEST_F(FormMain, EnablingFollowsTheSourceChoiceAndTheTicks) {
  struct TCase {
    bool Folder, Filter, Emails, Atts, Copy, Move;
  };
  const TCase cases[] = {
      {false, false, false, false, false, false},
      {true, true, false, true, false, true},
      {true, false, true, false, true, false},
  };
  // Every case overwrites the same local template "Case" and reloads it. The editor buttons follow
  // their task's tick, and Browse and the subfolder box follow the folder source.
  for (const TCase& c : cases) {
    TJobDef_Manual job;
    job.Clear();
    job.SourceFilter().SetProcessFolder(c.Folder);
    job.SetUseEmailFilter(c.Filter);
    job.SetExportEmails(c.Emails);
    job.SetExportAtts(c.Atts);
    job.SetCopyEmails(c.Copy);
    job.SetMoveEmails(c.Move);
    Save(job, LocalDir(), QStringLiteral("Case"));
    Form.FillJobDefNames();
    Choose(QStringLiteral("Case"));
    EXPECT_EQ(C<QPushButton>("ButtonBrowseForOLFolder")->isEnabled(), c.Folder);
    EXPECT_EQ(C<QCheckBox>("CheckSubFolders")->isEnabled(), c.Folder);
    EXPECT_EQ(C<QPushButton>("ButtonFilter")->isEnabled(), c.Filter);
    EXPECT_EQ(C<QPushButton>("ButtonExportEmails")->isEnabled(), c.Emails);
    EXPECT_EQ(C<QPushButton>("ButtonExportAtts")->isEnabled(), c.Atts);
    EXPECT_EQ(C<QPushButton>("ButtonCopyEmails")->isEnabled(), c.Copy);
    EXPECT_EQ(C<QPushButton>("ButtonMoveEmails")->isEnabled(), c.Move);
    EXPECT_EQ(C<QCheckBox>("CheckExportAtts")->isChecked(), c.Atts);
  }
  // Clicking a radio button changes the enabling at once.
  C<QRadioButton>("RadioSelected")->click();
  EXPECT_FALSE(C<QPushButton>("ButtonBrowseForOLFolder")->isEnabled());
}

TEST_F(FormMain, CancelledFolderPickerLeavesNoSourceAndStartNamesIt) {
  QStringList pickerTitles;
  QString focusName;
  RunForm([&] {
    Steps.Add("TFormPickFolder", [&](QWidget* w) {
      pickerTitles << w->windowTitle();
      static_cast<QDialog*>(w)->reject();
    });
    // The picker step is queued first because clicking Folder opens the picker at once. Its
    // rejection leaves no source folder, although the Folder radio stays checked and focus moves
    // to RadioSelected.
    C<QRadioButton>("RadioFolder")->click();
    focusName = Form.focusWidget() ? Form.focusWidget()->objectName() : QString();
    C<QCheckBox>("CheckSubFolders")->setChecked(true);
    // setChecked emits no clicked signal, so the copy editor never opens. Start then reports only
    // the missing source folder.
    C<QCheckBox>("CheckCopyEmails")->setChecked(true);  // no editor: not a click
    C<QPushButton>("ButtonStart")->click();
    // Rejecting the dialog ends Execute, so RunForm returns.
    Form.reject();
  });
  EXPECT_EQ(pickerTitles, QStringList{QStringLiteral("Choose folder")});
  EXPECT_EQ(focusName, QStringLiteral("RadioSelected"));
  EXPECT_TRUE(C<QRadioButton>("RadioFolder")->isChecked());
  EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Outlook source folder not specified")});
  EXPECT_FALSE(QFile::exists(TOptions::GetLastUsedFilename()));  // only a START that passed writes it
}

TEST_F(FormMain, FolderPickerStartsAtTheJobsFolderAndShowsTheChosenPath) {
  Save(ExportJob(QStringLiteral("Inbox\\Projects")), LocalDir(), QStringLiteral("Projects"));
  QString preselected;
  RunForm([&] {
    Form.FillJobDefNames();
    Choose(QStringLiteral("Projects"));
    Steps.Add("TFormPickFolder", [&](QWidget* w) {
      auto* tree = Control<QTreeWidget>(w, QStringLiteral("TreeFolders"));
      preselected = tree->currentItem()->text(0);
      // The picker preselects the job's folder, Projects.
      tree->setCurrentItem(tree->currentItem()->child(0));  // Harbour
      static_cast<QDialog*>(w)->accept();
    });
    C<QPushButton>("ButtonBrowseForOLFolder")->click();
    Form.reject();
  });
  EXPECT_EQ(preselected, QStringLiteral("Projects"));
  // The chosen folder changes both the edit and the job's source entry ID.
  EXPECT_EQ(C<QLineEdit>("EditOLFolderName")->text(), Store.StorePath(QStringLiteral("Inbox\\Projects\\Harbour")));
  EXPECT_EQ(Form.CurJobDef().SourceFilter().FolderEntryID(),
            Store.Folder(QStringLiteral("Inbox\\Projects\\Harbour"))->EntryID());
}

TEST_F(FormMain, SavingDropsTheSettingsOfAnUntickedTaskAndAsksBeforeOverwriting) {
  TJobDef_Manual job = ExportJob(QStringLiteral("Inbox"));
  job.JobDef_ExportEmails().SetEmailFormat(efMSG);
  job.SetExportAtts(true);
  job.JobDef_ExportAtts().SetDestFolder(Export());
  Save(job, LocalDir(), QStringLiteral("Both"));
  const QString file = TOptions::GetFilenameFromJobDefName(LocalDir(), QStringLiteral("Both"));
  Form.FillJobDefNames();
  Choose(QStringLiteral("Both"));
  // The box was ticked by the template, so this click unticks it.
  C<QCheckBox>("CheckExportEmails")->click();  // unticked: no editor opens

  // The name proposed is the local template's; No leaves the file alone.
  QString proposed;
  // Read takes a path relative to the scratch root. The snapshot lets the test prove that a No
  // answer leaves the file's bytes untouched.
  const QByteArray before = Store.Scratch().Read(QDir(Store.Scratch().Path()).relativeFilePath(file));
  // OK keeps the proposed name, which is the existing file's, so the overwrite question follows.
  // Boxes.Answers is still empty here, and the question gets No.
  Steps.Add("TFormEditJobDefName", [&](QWidget* w) {
    proposed = Control<QLineEdit>(w, QStringLiteral("EditJobDefName"))->text();
    Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
  });
  Form.ButtonSaveAsClick();
  EXPECT_EQ(proposed, QStringLiteral("Both"));
  EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("File %1 already exists.\n\nOverwrite?").arg(file)});
  EXPECT_EQ(Store.Scratch().Read(QDir(Store.Scratch().Path()).relativeFilePath(file)), before);

  // Yes writes it: the unticked task holds its defaults.
  Boxes.Answers.push_back(true);
  Steps.Add("TFormEditJobDefName", [&](QWidget* w) { Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click(); });
  Form.ButtonSaveAsClick();
  // The unticked export-e-mails part equals a cleared one, so the efMSG format set above is
  // dropped. The ticked attachment part is saved as it was.
  const TJobDef_Manual saved = Load(file);
  TJobDef_ExportEmails defaults;
  defaults.Clear();
  EXPECT_FALSE(saved.ExportEmails());
  EXPECT_EQ(saved.JobDef_ExportEmails(), defaults);
  EXPECT_TRUE(saved.ExportAtts());
  EXPECT_EQ(saved.JobDef_ExportAtts(), job.JobDef_ExportAtts());
}

TEST_F(FormMain, SavedTemplateIsSelectedAmongLocalOnesEvenWhenAGlobalOneHasItsName) {
  TJobDef_Manual job = ExportJob(QStringLiteral("Inbox"));
  Save(job, GlobalDir(), QStringLiteral("Weekly"));
  Form.FillJobDefNames();
  Choose(QStringLiteral("Weekly"));
  // A global template proposes no name; the name typed is cleaned like a file name.
  QString proposed = QStringLiteral("unset");
  Steps.Add("TFormEditJobDefName", [&](QWidget* w) {
    auto* edit = Control<QLineEdit>(w, QStringLiteral("EditJobDefName"));
    proposed = edit->text();
    // Cleaning trims the spaces and removes "?", giving "weekly". Case is kept, so the file sits
    // beside the global "Weekly".
    edit->setText(QStringLiteral("  wee?kly  "));
    Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
  });
  Form.ButtonSaveAsClick();
  EXPECT_EQ(proposed, QString());
  EXPECT_TRUE(QFile::exists(TOptions::GetFilenameFromJobDefName(LocalDir(), QStringLiteral("weekly"))));
  auto* combo = C<QComboBox>("ComboJobDefNames");
  // The combo is rebuilt: global "Weekly", the separator, then local "weekly". Index 2 selects the
  // local one, so Delete is enabled.
  EXPECT_EQ(ComboItems(), (QStringList{QStringLiteral("Weekly"), QString(), QStringLiteral("weekly")}));
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_TRUE(C<QPushButton>("ButtonDeleteJobDef")->isEnabled());

  // Save with a name that cleaning reduces to nothing: nothing is written.
  Steps.Add("TFormEditJobDefName", [&](QWidget* w) {
    // Cleaning reduces " ?*. " to nothing, so no file is written and the local directory still
    // holds only weekly.
    Control<QLineEdit>(w, QStringLiteral("EditJobDefName"))->setText(QStringLiteral(" ?*. "));
    Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
  });
  Form.ButtonSaveAsClick();
  EXPECT_EQ(QDir(LocalDir()).entryList(QDir::Files).size(), 1);
}

TEST_F(FormMain, ValidationErrorsOfSaveAndStartKeepTheDialogAsItWas) {
  const struct {
    const char* Tick;
    QString Message;
  } cases[] = {
      {nullptr, QStringLiteral("No task defined")},
      {"CheckExportEmails", QStringLiteral("Export emails: Destination directory not specified")},
      {"CheckMoveEmails", QStringLiteral("Move emails: Destination Outlook-folder not specified")},
  };
  for (const auto& c : cases) {
    // Reset starts each case from an empty job, and clearing the boxes means each case counts only
    // its own two messages.
    Form.ButtonResetClick();
    if (c.Tick) C<QCheckBox>(c.Tick)->setChecked(true);
    Boxes.Boxes.clear();
    // Save As and Start check the same thing, so each gives the same message once, hence the
    // message twice in the expected list.
    for (auto* button : {"ButtonSaveAs", "ButtonStart"}) C<QPushButton>(button)->click();
    EXPECT_EQ(Boxes.Texts(), QStringList(2, c.Message));
  }
  EXPECT_FALSE(QFile::exists(TOptions::GetLastUsedFilename()));
}

TEST_F(FormMain, StartRunsTheJobWritesLastUsedShowsResultsAndCloses) {
  TJobDef_Manual job = ExportJob(QStringLiteral("Inbox\\Projects"), true);
  Save(job, LocalDir(), QStringLiteral("Projects"));
  QString results;
  QString resultsTitle;
  RunForm([&] {
    Form.FillJobDefNames();
    Choose(QStringLiteral("Projects"));
    Steps.Add("TFormResults", [&](QWidget* w) {
      resultsTitle = w->windowTitle();
      results = Control<QPlainTextEdit>(w, QStringLiteral("MemoResults"))->toPlainText();
      Control<QPushButton>(w, QStringLiteral("ButtonClose"))->click();
    });
    // Start runs the job, writes the last used file, and shows the results; closing them closes
    // the main dialog with Accepted.
    C<QPushButton>("ButtonStart")->click();
  });
  EXPECT_FALSE(Form.isVisible());
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  EXPECT_EQ(Load(TOptions::GetLastUsedFilename()), job);
  QStringList files;
  QDirIterator it(Export(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(Export()).relativeFilePath(it.next());
  EXPECT_EQ(files.size(), 10) << files.join(QLatin1Char('\n')).toStdString();  // 6 in Projects, 4 in Harbour
  // The Harbour subfolder is exported into a subdirectory of the destination.
  EXPECT_TRUE(files.filter(QRegularExpression(QStringLiteral("^Harbour/.*\\.eml$"))).size() == 4);
  EXPECT_EQ(resultsTitle, QStringLiteral("Tarnwick"));
  EXPECT_FALSE(results.isEmpty());
  EXPECT_FALSE(results.startsWith(QLatin1Char('\n')));
  // The count of 10 exported e-mails is expected somewhere in the results text.
  EXPECT_TRUE(results.contains(QStringLiteral("10"))) << results.toStdString();
  EXPECT_TRUE(Boxes.Boxes.isEmpty());
}

// An mbox export chosen in the editor: Save As says by name that the job
// file cannot hold it and writes nothing; START runs it all the same and
// leaves the last used job file as it was.
TEST_F(FormMain, AnMboxExportRunsButIsNotSavedAsAJobFile) {
  Save(ExportJob(QStringLiteral("Inbox\\Projects"), true), LocalDir(), QStringLiteral("Projects"));
  QString results;
  RunForm([&] {
    Form.FillJobDefNames();
    Choose(QStringLiteral("Projects"));
    QDir().mkpath(Export());
    Steps.Add("TFormEditExportEmails", [&](QWidget* w) {
      // The combo index is the enum value itself, so the list order must match the e-mail format
      // enum.
      Control<QComboBox>(w, QStringLiteral("ComboSaveFormat"))->setCurrentIndex(int(efMBOX));
      Control<QLineEdit>(w, QStringLiteral("EditSubFolderMask"))->setText(QStringLiteral("[OR]\\[B]"));
      Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
    });
    C<QPushButton>("ButtonExportEmails")->click();
    Steps.Add("TFormEditJobDefName", [&](QWidget* w) {
      Control<QLineEdit>(w, QStringLiteral("EditJobDefName"))->setText(QStringLiteral("Mbox"));
      Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
    });
    // Save As fails with the message checked below and leaves no "Mbox" file; Start still runs the
    // edited job afterward.
    C<QPushButton>("ButtonSaveAs")->click();
    Steps.Add("TFormResults", [&](QWidget* w) {
      results = Control<QPlainTextEdit>(w, QStringLiteral("MemoResults"))->toPlainText();
      static_cast<QDialog*>(w)->accept();
    });
    C<QPushButton>("ButtonStart")->click();
  });
  EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("The e-mail format efMBOX cannot be saved in a job file of "
                                                      "Tarnwick for Windows (.twc, inbox.twx); save the job as JSON instead")});
  EXPECT_FALSE(QFile::exists(TOptions::GetFilenameFromJobDefName(LocalDir(), QStringLiteral("Mbox"))));
  EXPECT_FALSE(QFile::exists(TOptions::GetLastUsedFilename()));
  EXPECT_TRUE(results.contains(QStringLiteral("Emails exported: 10"))) << results.toStdString();
  // The source folder's own e-mails ([OR] is empty for it: the destination
  // directory is theirs, so the file is named after it) and its subfolder's.
  QStringList files;
  QDirIterator it(Export(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(Export()).relativeFilePath(it.next());
  files.sort();
  // One mbox file for the source folder, named after the destination directory, and one for the
  // Harbour subfolder.
  EXPECT_EQ(files, (QStringList{QStringLiteral("Harbour"), QStringLiteral("export")}));
}

// The index is the destination's, not the job's: the editor's box shows
// whether the destination keeps one; ticked, the destination gets it only
// when the job starts (a cancelled dialog changes nothing), and the run
// adds its rows; unticked, the index stops being kept and its files stay
// as they were.
TEST_F(FormMain, TheEditorsIndexBoxIsTheDestinationsAndTakesEffectWhenTheJobStarts) {
  Save(ExportJob(QStringLiteral("Inbox\\Projects"), true), LocalDir(), QStringLiteral("Projects"));
  QDir().mkpath(Export());
  const QString csv = Export() + QStringLiteral("/index.csv"), html = Export() + QStringLiteral("/index.html");
  const auto readAll = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  struct TStep {
    const char* Name;
    bool Start;      // START, else Cancel
    bool Shown, Set;  // the box as the editor shows it, then as it is left
    // Whether the destination keeps an index after the step.
    bool KeptAfter;
  } steps[] = {
      {"ticked, then the dialog cancelled", false, false, true, false},
      {"ticked, then started", true, false, true, true},
      {"shown ticked, unticked, then started", true, true, false, false},
  };
  // Set by the step that starts with the box ticked. The later unticked step compares the files
  // against these bytes.
  QByteArray csvKept, htmlKept;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    // Starts as the opposite of the expected value, so the check fails if the editor step never
    // runs.
    bool shown = !step.Shown;
    // A dialog of its own for each opening, as the add-in makes one.
    TFormMain form;
    form.SetRDOSession(&Store.RDOSession());
    form.SetOptions(FOptions);
    Steps.Add("TFormMain", [&](QWidget*) {
      form.FillJobDefNames();
      auto* combo = Control<QComboBox>(&form, QStringLiteral("ComboJobDefNames"));
      combo->setCurrentIndex(combo->findText(QStringLiteral("Projects")));
      form.ComboJobDefNamesClick();
      // Queued before the Export Emails button is clicked, since that click opens the editor
      // modally.
      Steps.Add("TFormEditExportEmails", [&](QWidget* w) {
        auto* box = Control<QCheckBox>(w, QStringLiteral("CheckKeepIndex"));
        shown = box->isChecked();
        // Each click toggles the box: the first two rows tick it, and the third clears it.
        box->click();
        EXPECT_EQ(box->isChecked(), step.Set);
        Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
      });
      Control<QPushButton>(&form, QStringLiteral("ButtonExportEmails"))->click();
      // Cancel discards the editor's change, so the first row leaves the destination with no index
      // and no csv file.
      if (!step.Start) {
        Control<QPushButton>(&form, QStringLiteral("ButtonCancel"))->click();
        return;
      }
      Steps.Add("TFormResults", [&](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
      Control<QPushButton>(&form, QStringLiteral("ButtonStart"))->click();
    });
    form.Execute();
    EXPECT_EQ(shown, step.Shown);
    EXPECT_EQ(TExportIndex(Export()).Kept(), step.KeptAfter);
    if (step.KeptAfter) {
      // Begun and then filled by the run: a row per exported e-mail.
      EXPECT_EQ(TExportIndex(Export()).Read().size(), 10);
      csvKept = readAll(csv);
      htmlKept = readAll(html);
    } else if (!csvKept.isEmpty()) {
      // Stopped: the run (its e-mails numbered anew) added no row.
      EXPECT_EQ(readAll(csv), csvKept);
      EXPECT_EQ(readAll(html), htmlKept);
    } else {
      // First row: no index was ever begun, so the csv file does not exist.
      EXPECT_FALSE(QFileInfo::exists(csv));
    }
  }
}

TEST_F(FormMain, CancelDuringTheRunStopsItShowsResultsAndThenCloses) {
  Save(ExportJob(QStringLiteral("Inbox"), true), LocalDir(), QStringLiteral("All"));
  QStringList seen;
  bool refusedClose = false;
  QString results;
  // A zero-interval timer fires on every pass of the event loop. It acts only once: the first time
  // the form is running and nothing has been recorded yet.
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!Form.InAction() || !seen.isEmpty()) return;
    // Panel 0 shows the folder being processed and panel 1 an "n / m" counter. Panel 2 is recorded
    // but not checked.
    for (int i = 0; i < 3; ++i) seen << Control<QLabel>(&Form, QStringLiteral("StatusBarPanel%1").arg(i))->text();
    seen << C<QPushButton>("ButtonCancel")->text();
    seen << (C<QPushButton>("ButtonStart")->isEnabled() ? "start enabled" : "start disabled");
    // Both close() and reject() are refused during the run, so the form stays visible and
    // refusedClose ends up true.
    Form.close();
    Form.reject();
    refusedClose = Form.isVisible();
    // During a run this button reads "Cancel", and clicking it stops the run.
    C<QPushButton>("ButtonCancel")->click();
  });
  RunForm([&] {
    Form.FillJobDefNames();
    Choose(QStringLiteral("All"));
    Steps.Add("TFormResults", [&](QWidget* w) {
      results = Control<QPlainTextEdit>(w, QStringLiteral("MemoResults"))->toPlainText();
      // The results window is rejected here, yet the main dialog still closes afterward.
      static_cast<QDialog*>(w)->reject();
    });
    watcher.start();
    C<QPushButton>("ButtonStart")->click();
  });
  ASSERT_EQ(seen.size(), 5);
  EXPECT_EQ(seen[0], QStringLiteral("Inbox"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ / \\d+$")).match(seen[1]).hasMatch()) << seen[1].toStdString();
  EXPECT_EQ(seen[3], QStringLiteral("Cancel"));
  EXPECT_EQ(seen[4], QStringLiteral("start disabled"));
  EXPECT_TRUE(refusedClose);
  EXPECT_TRUE(results.startsWith(QStringLiteral("User cancelled"))) << results.toStdString();
  EXPECT_FALSE(Form.isVisible());
  // Back to idle: Close, status emptied, Delete off.
  EXPECT_EQ(C<QPushButton>("ButtonCancel")->text(), QStringLiteral("Close"));
  EXPECT_TRUE(C<QLabel>("StatusBarPanel0")->text().isEmpty());
  EXPECT_FALSE(C<QPushButton>("ButtonDeleteJobDef")->isEnabled());
}

// The mail window's selection: START on "Selected emails" runs on exactly
// the selected e-mails; the picker starts at the folder the window shows.
TEST_F(FormMain, SelectedEmailsOfTheMailWindowAndItsFolderForThePicker) {
  const TwkPtr<IRDOFolder> projects = Store.Folder(QStringLiteral("Inbox\\Projects"));
  const TwkPtr<IRDOItems> items = projects->Items();
  // The fake window shows Projects and has two of its items selected.
  TFakeOutlook outlook(projects.get(), {items->Item(1), items->Item(3)});
  Form.SetOutlook(&outlook);
  QString preselected, results;
  RunForm([&] {
    Steps.Add("TFormPickFolder", [&](QWidget* w) {
      auto* tree = Control<QTreeWidget>(w, QStringLiteral("TreeFolders"));
      preselected = tree->currentItem() ? tree->currentItem()->text(0) : QString();
      static_cast<QDialog*>(w)->reject();
    });
    // Clicking Folder opens the picker, which records its preselected item, the folder the window
    // shows. Clicking Selected then switches the source back.
    C<QRadioButton>("RadioFolder")->click();
    C<QRadioButton>("RadioSelected")->click();
    QDir().mkpath(Export());
    Steps.Add("TFormEditExportEmails", [&](QWidget* w) {
      Control<QLineEdit>(w, QStringLiteral("EditDestPath"))->setText(Export());
      Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
    });
    // The editor step sets an existing destination so that Start passes validation.
    C<QCheckBox>("CheckExportEmails")->click();  // ticking opens the editor
    Steps.Add("TFormResults", [&](QWidget* w) {
      results = Control<QPlainTextEdit>(w, QStringLiteral("MemoResults"))->toPlainText();
      static_cast<QDialog*>(w)->accept();
    });
    C<QPushButton>("ButtonStart")->click();
  });
  EXPECT_EQ(preselected, QStringLiteral("Projects"));
  EXPECT_TRUE(results.contains(QStringLiteral("Emails exported: 2"))) << results.toStdString();
  // Exactly the two selected e-mails land in the destination root.
  EXPECT_EQ(QDir(Export()).entryList(QDir::Files).size(), 2);
  // The last used job records the selection as its source, not a folder.
  EXPECT_FALSE(Load(TOptions::GetLastUsedFilename()).SourceFilter().ProcessFolder());
}

TEST_F(FormMain, ExecuteLoadsTheLastUsedJobAndCloseKeepsNothing) {
  const TJobDef_Manual job = ExportJob(QStringLiteral("Sent"));
  // The directory of the last used file may not exist in a fresh scratch directory.
  QDir().mkpath(QFileInfo(TOptions::GetLastUsedFilename()).absolutePath());
  job.SaveToFile(TOptions::GetLastUsedFilename());
  TJobDef_Manual shown;
  RunForm([&] {
    shown = Form.CurJobDef();
    // Unticking and then Cancel must not touch the last used file, which still holds the original
    // job afterward.
    C<QCheckBox>("CheckExportEmails")->setChecked(false);
    C<QPushButton>("ButtonCancel")->click();
  });
  EXPECT_EQ(shown, job);
  EXPECT_EQ(Form.result(), QDialog::Rejected);
  EXPECT_EQ(Load(TOptions::GetLastUsedFilename()), job);
}

TEST_F(FormMain, HelpMenuOpensTheMainPageAndTheAboutBox) {
  TUrlCatcher urls;
  QStringList about;
  Steps.Add("TFormAbout", [&](QWidget* w) {
    about << w->windowTitle();
    for (QLabel* l : w->findChildren<QLabel*>()) about << l->text();
    static_cast<QDialog*>(w)->accept();
  });
  const QList<QAction*> actions = Form.PopupMenuHelp()->actions();
  // Three actions: Help, a separator, and Info....
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Help"));
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("Info..."));
  actions[0]->trigger();
  actions[2]->trigger();
  // Only Help opens a URL, and it is caught by urls. Info opens the About dialog, which the step
  // handles.
  ASSERT_EQ(urls.Opened.size(), 1);
  EXPECT_TRUE(urls.Opened[0].toLocalFile().endsWith(QStringLiteral("/Help/index.htm")));
  // The help page is a local file that must exist.
  EXPECT_TRUE(QFile::exists(urls.Opened[0].toLocalFile()));
  EXPECT_TRUE(about.contains(QStringLiteral("About Tarnwick")));
  EXPECT_TRUE(about.contains(QStringLiteral("Version:")));
  EXPECT_TRUE(about.contains(QStringLiteral("5.5.0.1")));
  // Neither action may raise a message box; any texts are printed if one does.
  EXPECT_TRUE(Boxes.Boxes.isEmpty()) << Boxes.Texts().join(' ').toStdString();
}

}  // namespace
