// The re-import and relocation dialogs on real widgets over a real store:
// the folder chosen in the picker, the checks, the question, the run with
// its status bar, Cancel during a run, and the results window.
#include "addin/forms/FrmPickFolder.h"
#include "addin/forms/FrmReimport.h"
#include "addin/forms/FrmRelocate.h"
#include "core/FilenameTools.h"
#include "tests/LinkFixture.h"
#include "tests/forms/FormsTest.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

template <class T>
T* C(QWidget* form, const char* name) {
  return Control<T>(form, QString::fromLatin1(name));
}

class LinkDialogs : public TLinkStoreTest {
protected:
  // Only a picker that PickPreselected installed is removed from the session, so tests that never
  // browse leave the session's picker setting alone.
  ~LinkDialogs() override {
    if (FPicker) Session()->SetFolderPicker(nullptr);
  }
  // Builds an absolute path under the scratch directory; for example, S("export") gives the
  // scratch path followed by "/export".
  QString S(const QString& relative) const { return Scratch.Path() + QLatin1Char('/') + relative; }
  // The picker answered with the folder it preselects.
  void PickPreselected(QWidget* form, QString* pickerTitle = nullptr) {
    // The picker is installed only once per test; later calls just queue another step and click
    // Browse again.
    if (!FPicker) Session()->SetFolderPicker(MakeFolderPicker(Session()));
    FPicker = true;
    // The step clicks OK without moving the tree selection, so the form gets whatever folder the
    // picker preselects. The title is captured before the picker closes, and only when the caller
    // asks for it.
    Steps.Add("TFormPickFolder", [pickerTitle](QWidget* w) {
      if (pickerTitle) *pickerTitle = w->windowTitle();
      Control<QPushButton>(w, QStringLiteral("ButtonOK"))->click();
    });
    // The step has to be queued before this click, because the picker opens modally inside click()
    // and takes the step as it appears.
    C<QPushButton>(form, "ButtonBrowseForOLFolder")->click();
  }
  // The results window's text, closed.
  void ExpectResults(QString& text) {
    // The text is captured by reference, so the caller's string must outlive the run. Accepting
    // the results window lets the run's call return.
    Steps.Add("TFormResults", [&text](QWidget* w) {
      text = Control<QPlainTextEdit>(w, QStringLiteral("MemoResults"))->toPlainText();
      static_cast<QDialog*>(w)->accept();
    });
  }
  // Hands the form the fixture's session and runs it modally on the Inbox, named by its entry and
  // store IDs. The tests expect true after a completed run and false after Cancel on an idle
  // dialog.
  bool Open(TFormLinkTask& form) {
    form.SetRDOSession(&RDOSession());
    const TwkPtr<IRDOFolder> inbox = Folder();
    return form.Execute(inbox->EntryID(), inbox->StoreID());
  }

  // Boxes records each message box and answers it from Answers. Steps holds the actions that run
  // as each named dialog opens; both are shared by everything a test does.
  TMsgBoxes Boxes;
  TModalSteps Steps;

private:
  // Set by PickPreselected and read by the destructor.
  bool FPicker = false;
};

// Inbox holds "First" and "Links" and Inbox/Sub holds "Below". "Links" carries two link
// attachments: one to report.pdf, which exists, and one to gone.doc, which was never written.
TEST_F(LinkDialogs, ReimportThroughTheDialog) {
  Trust(S("export"));
  const QByteArray pdf("%PDF-1.4 report bytes\n");
  const QString report = PutFile(QStringLiteral("export/Inbox/report.pdf"), pdf);
  const QString gone = S("export/Inbox/gone.doc");
  WriteStore({{QStringLiteral("Inbox"),
               {BuildMime(QStringLiteral("First"), {}),
                BuildMime(QStringLiteral("Links"), {{QStringLiteral("report-pdf.twk"), LinkBytes(report)},
                                                    {QStringLiteral("gone-doc.twk"), LinkBytes(gone)}})}},
              {QStringLiteral("Inbox/Sub"), {BuildMime(QStringLiteral("Below"), {})}}});
  TFormReimport form;
  QStringList seen;
  QString pickerTitle, results;
  // The whole dialog session runs inside this step, once the reimport dialog is shown. It ends
  // when the last Start's results window is accepted.
  Steps.Add("TFormReimport", [&](QWidget*) {
    seen << form.windowTitle() << C<QLabel>(&form, "LabelInfo")->text().left(40);
    // With no folder chosen, Start only shows the first message box. Its focus goes to the Browse
    // button, as checked below.
    C<QPushButton>(&form, "ButtonStart")->click();  // no folder yet
    PickPreselected(&form, &pickerTitle);
    seen << C<QLineEdit>(&form, "EditOLFolderName")->text();
    C<QCheckBox>(&form, "CheckSubFolders")->setChecked(true);
    // The next box is answered No, so nothing runs and the form stays visible; that is the "1"
    // recorded next.
    Boxes.Answers = {false};
    C<QPushButton>(&form, "ButtonStart")->click();  // No to the question: nothing runs
    seen << QString::number(form.isVisible());
    Boxes.Answers = {true};
    ExpectResults(results);
    C<QPushButton>(&form, "ButtonStart")->click();
  });
  EXPECT_TRUE(Open(form));
  // The third entry is the Inbox's path, because the picker preselects the folder the form was
  // opened on.
  EXPECT_EQ(seen, (QStringList{"Reimport attachments - Tarnwick", "This task \"reimports\" email attachments,",
                               Folder()->FolderPath(), "1"}));
  EXPECT_EQ(pickerTitle, "Choose folder");
  EXPECT_EQ(Boxes.Texts(),
            (QStringList{"Outlook folder to process not specified", "Start reimport?", "Start reimport?"}));
  EXPECT_EQ(Boxes.Boxes.value(0).Focus ? Boxes.Boxes.value(0).Focus->objectName() : QString(), "ButtonBrowseForOLFolder");
  // The results window names the link left, as twk reimport prints it.
  EXPECT_EQ(results, "Folders inspected: 2\nItems inspected: 3\nEmails processed: 3\nAttachments reimported: 1\n"
                     "Affected emails: 1\nLinks left, file missing: 1\n\"Links\" in " +
                         Folder()->FolderPath() + ": " + gone);
  // The second Inbox message keeps the gone-doc link, and the report link is replaced by
  // report.pdf with the bytes written above.
  EXPECT_EQ(Atts().value(1), (QStringList{Att("gone-doc.twk", LinkBytes(gone)), Att("report.pdf", pdf)}));
}

TEST_F(LinkDialogs, CancelDuringARunStopsAtTheNextItemAndIdleCancelCloses) {
  WriteStore({{QStringLiteral("Inbox"), {BuildMime("a", {}), BuildMime("b", {}), BuildMime("c", {})}}});
  TFormReimport form;
  QStringList during;
  QString results;
  Steps.Add("TFormReimport", [&](QWidget*) {
    PickPreselected(&form);
    Boxes.Answers = {true};
    ExpectResults(results);
    // Runs inside the first progress call, which lets pending events through.
    QTimer::singleShot(0, &form, [&] {
      during << C<QLabel>(&form, "StatusBarPanel0")->text();
      for (const char* name : {"ButtonStart", "ButtonBrowseForOLFolder", "CheckSubFolders", "ButtonCancel"})
        during << QString::number(C<QWidget>(&form, name)->isEnabled());
      // Both close() and reject() are refused while the run is going, so visibility is still
      // recorded as "1".
      form.close();
      form.reject();  // Esc
      during << QString::number(form.isVisible());
      // Cancel during the run asks it to stop at the next item, so the results report 0 items
      // inspected.
      C<QPushButton>(&form, "ButtonCancel")->click();
    });
    C<QPushButton>(&form, "ButtonStart")->click();
    // Read after the run has returned: the status panel is empty again, giving the last "" entry.
    during << C<QLabel>(&form, "StatusBarPanel0")->text();
  });
  EXPECT_TRUE(Open(form));
  const QString path = Folder()->FolderPath();
  // Status text, then Start, Browse and the subfolder box disabled ("0"), Cancel enabled ("1"),
  // the form still visible ("1"), and the empty status after the run.
  EXPECT_EQ(during, (QStringList{"3/3 - " + path, "0", "0", "0", "1", "1", ""}));
  EXPECT_TRUE(results.startsWith("User cancelled\n")) << results.toStdString();
  EXPECT_TRUE(results.contains("Items inspected: 0")) << results.toStdString();

  // Idle, Cancel closes the dialog without a run.
  TFormReimport idle;
  // On an idle dialog, Cancel closes it without a run, so Execute returns false.
  Steps.Add("TFormReimport", [&](QWidget*) { C<QPushButton>(&idle, "ButtonCancel")->click(); });
  EXPECT_FALSE(Open(idle));
}

// The link points to export/Inbox/a.pdf, which is never written. The file exists only under
// archive/Inbox, and relocating export to archive rewrites the link.
TEST_F(LinkDialogs, RelocateThroughTheDialog) {
  const QByteArray bytes("moved file");
  PutFile(QStringLiteral("archive/Inbox/a.pdf"), bytes);
  const QString oldTarget = S("export/Inbox/a.pdf");
  WriteStore({{QStringLiteral("Inbox"), {BuildMime(QStringLiteral("One"), {{"a-pdf.twk", LinkBytes(oldTarget)}})}}});
  TFormRelocate form;
  QStringList seen;
  QString results;
  Steps.Add("TFormRelocate", [&](QWidget*) {
    seen << form.windowTitle();
    PickPreselected(&form);
    auto* org = C<QLineEdit>(&form, "EditOrgPath");
    auto* moved = C<QLineEdit>(&form, "EditNewPath");
    // Both path edits are empty here, so the first message asks for the original directory, with
    // focus on EditOrgPath.
    C<QPushButton>(&form, "ButtonStart")->click();  // no original directory
    // The surrounding spaces are trimmed and a trailing slash is added, as the recorded
    // S("export/") shows. The "nowhere" directory does not exist, so the second message puts focus
    // on EditNewPath.
    org->setText("  " + S("export") + "  ");
    moved->setText(S("nowhere"));
    C<QPushButton>(&form, "ButtonStart")->click();  // the new directory is missing
    seen << org->text();
    moved->setText(S("archive"));
    Boxes.Answers = {true};
    ExpectResults(results);
    C<QPushButton>(&form, "ButtonStart")->click();
  });
  EXPECT_TRUE(Open(form));
  EXPECT_EQ(seen, (QStringList{"Relocate links - Tarnwick", S("export/")}));
  QStringList focus;
  for (const auto& box : Boxes.Boxes) focus << (box.Focus ? box.Focus->objectName() : QString());
  EXPECT_EQ(Boxes.Texts(), (QStringList{"Please enter the original directory", "The new directory does not exist",
                                        "Start relocate links?\n\nOld directory: " + S("export/") +
                                            "\n\nNew directory: " + S("archive/")}));
  EXPECT_EQ(focus.mid(0, 2), (QStringList{"EditOrgPath", "EditNewPath"}));
  // No original file is found because export/Inbox/a.pdf was never written. The one link is
  // changed to the archive path, where the file exists.
  EXPECT_EQ(results, "Folders inspected: 1\nItems inspected: 1\nEmails processed: 1\nLinks found: 1\n"
                     "Original files found: 0\nFiles not found: 0\nLinks changed: 1\nAffected emails: 1");
  const QString newTarget = S("archive/Inbox/a.pdf");
  // The message's only attachment is now a link to the new target, named by LinkFileNameFor, in
  // place of a-pdf.twk.
  EXPECT_EQ(Atts().value(0), QStringList{Att(LinkFileNameFor(newTarget), LinkBytes(newTarget))});
}

}  // namespace
