// Writes a PNG of every dialog from the real widgets (offscreen platform):
// each dialog is opened as the add-in opens it, grabbed once it is shown,
// and closed. Run by scripts/screenshots.sh on a copy of the sample store.
//
// Usage: twkscreenshots OUTPUT-DIR   (MAILDIR: the store; HOME: a scratch home)
#include "addin/forms/FrmAbout.h"
#include "addin/forms/FrmAskForDeleteLink.h"
#include "addin/forms/FrmAskForReplace.h"
#include "addin/forms/FrmEditInboxJob.h"
#include "addin/forms/FrmEditInboxList.h"
#include "addin/forms/FrmEditMeNames.h"
#include "addin/forms/FrmEditOptions.h"
#include "addin/forms/FrmReimport.h"
#include "addin/forms/FrmRelocate.h"
#include "addin/forms/FrmEditCopyMoveEmails.h"
#include "addin/forms/FrmEditEmailFilter.h"
#include "addin/forms/FrmEditExportAtts.h"
#include "addin/forms/FrmEditExportEmails.h"
#include "addin/forms/FrmEditJobDefName.h"
#include "addin/forms/FrmMain.h"
#include "addin/forms/FrmPickFolder.h"
#include "addin/forms/FrmResults.h"
#include "addin/forms/PlaceholderMenu.h"
#include "core/DateTimeUtils.h"
#include "core/RDOSession.h"
#include "core/RedemptionTools.h"
#include "core/uRedemptionLoader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// Output directory, set in main before any shot. ShootNextModal's timer reads it when it saves.
QString gOutput;

// Waits for the next modal window (of className, when given), saves its
// picture (the window itself unless picture draws another) as name.png and
// closes it.
void ShootNextModal(const QString& name, const std::function<QPixmap(QWidget*)>& picture = {},
                    const char* className = nullptr) {
  // Call this before the Execute that opens the dialog: Execute blocks in a modal loop, and this
  // timer polls every 20 ms from inside that loop. The timer has no parent and deletes itself via
  // deleteLater once it has shot. The lambda captures by value because it outlives this call.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, name, picture, className] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    // Used where another modal window is already active (the main dialog during a run). It keeps
    // polling until a window of that class is the active modal one.
    if (className && qstrcmp(w->metaObject()->className(), className) != 0) return;
    timer->stop();
    timer->deleteLater();
    // Lets pending layout and paint events finish before the grab.
    QCoreApplication::processEvents();
    const QString file = gOutput + QLatin1Char('/') + name + QStringLiteral(".png");
    // A failed save is only reported on stderr. The path is printed on stdout either way.
    if (!(picture ? picture(w) : w->grab()).save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
    // Every window shot here is taken to be a QDialog. Rejecting it ends its modal loop, so the
    // Execute that opened it returns and main goes on to the next dialog.
    static_cast<QDialog*>(w)->reject();
  });
  timer->start(20);
}

// Sets the text of the line edit named control inside w (a picture of what a
// user would have typed or chosen).
void Type(QWidget* w, const char* control, const QString& text) {
  // Does nothing when w has no line edit of that object name.
  if (auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(control))) edit->setText(text);
}

// The settings dialogs, the send questions and the two link tools.
void ShootSettingsAndLinkTools(TRDOSession& session, const QString& folderPath, const QString& shownHome) {
  // Clears the options first, so only the shared template path and soAsk differ from the cleared
  // state in the picture.
  TFormEditOptions options;
  options.Options().Clear();
  options.Options().SetGlobalJobDefPath(QStringLiteral("/srv/shared/tarnwick-templates"));
  options.Options().SetSendOptions(soAsk);
  ShootNextModal(QStringLiteral("options"));
  options.Execute();

  // Three entries for the list the own-names dialog shows.
  TFormEditMeNames meNames;
  meNames.GetMeNames() = {QStringLiteral("alex@harbour-project.example"), QStringLiteral("alex.morgan@*"),
                          QStringLiteral("Alex Morgan")};
  ShootNextModal(QStringLiteral("menames"));
  meNames.Execute();

  // Two inbox tasks in the scratch home's inbox file.
  TJobDefList_Inbox list;
  // The inbox list dialog's Execute takes a file path, so the list is built and saved to the
  // options' inbox file first. Its directory is created because the scratch home may not have it
  // yet.
  list.SetActive(true);
  TJobDef_Inbox task;
  task.Clear();
  task.InboxFilter().SetSenderMasks(QStringLiteral("*@harbour-project.example"));
  task.InboxFilter().SetAttNameMasks(QStringLiteral("*.pdf;*.xlsx"));
  task.SetExportAtts(true);
  task.JobDef_ExportAtts().SetDestFolder(shownHome + QStringLiteral("/Export/Attachments"));
  list.Insert(0, task);
  // Resets the definition so the second task does not keep the first's sender and attachment masks
  // or its attachment export.
  task.Clear();
  task.InboxFilter().SetSubjectMask(QStringLiteral("Invoice*"));
  task.SetExportEmails(true);
  task.JobDef_ExportEmails().SetDestFolder(shownHome + QStringLiteral("/Export/Invoices"));
  list.Insert(1, task);
  const QString inboxFile = TOptions::GetInboxDefFilename();
  QDir().mkpath(QFileInfo(inboxFile).absolutePath());
  list.SaveToFile(inboxFile);
  TFormEditInboxList inbox;
  ShootNextModal(QStringLiteral("inboxlist"));
  inbox.Execute(inboxFile);

  TFormEditInboxJob inboxJob;
  // The task editor is shown on the first task of the saved list.
  inboxJob.InboxJob().Assign(list.Items(0));
  ShootNextModal(QStringLiteral("inboxjob"));
  inboxJob.Execute();

  // Each question runs its own modal loop, so a shot is armed before each call. The two replace
  // questions differ only in their paths and last argument.
  ShootNextModal(QStringLiteral("askreplace"));
  AskForReplace(nullptr, QStringLiteral("offer.pdf.twk"), shownHome + QStringLiteral("/Export/Attachments/offer.pdf"),
                true);
  ShootNextModal(QStringLiteral("askreplace-untrusted"));
  AskForReplace(nullptr, QStringLiteral("report.pdf.twk"), shownHome + QStringLiteral("/.ssh/id_ed25519"), false);
  ShootNextModal(QStringLiteral("askdeletelink"));
  AskForDeleteLink(nullptr, QStringLiteral("old-plan.pdf.twk"),
                   shownHome + QStringLiteral("/Export/Attachments/old-plan.pdf"));

  // The folder as the picker would have filled it in.
  TFormReimport reimport;
  reimport.SetRDOSession(&session);
  // Execute is given empty strings, so the callback fills the folder field and ticks
  // CheckSubFolders in the shown dialog before grabbing it. A control of that name must exist,
  // since findChild's result is used unchecked.
  ShootNextModal(QStringLiteral("reimport"), [&](QWidget* w) {
    Type(w, "EditOLFolderName", folderPath);
    w->findChild<QCheckBox*>(QStringLiteral("CheckSubFolders"))->setChecked(true);
    QCoreApplication::processEvents();
    return w->grab();
  });
  reimport.Execute(QString(), QString());

  TFormRelocate relocate;
  relocate.SetRDOSession(&session);
  // Fills the folder and the old and new path prefixes before the grab, as a user would have done.
  ShootNextModal(QStringLiteral("relocate"), [&](QWidget* w) {
    Type(w, "EditOLFolderName", folderPath);
    Type(w, "EditOrgPath", shownHome + QStringLiteral("/Export/"));
    Type(w, "EditNewPath", QStringLiteral("/srv/archive/Export/"));
    QCoreApplication::processEvents();
    return w->grab();
  });
  relocate.Execute(QString(), QString());
}

// Midnight local time of the given date, converted to TDateTime for the filter's date range.
TDateTime Day(int y, int m, int d) { return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(0, 0))); }

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is constructed, so the environment variable must be
  // set before that. The Fusion style keeps the widgets' look independent of the host's settings.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication app(argc, argv);
  // A wrong argument count exits with 2, while a failure after start-up exits with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: twkscreenshots OUTPUT-DIR\n");
    return 2;
  }
  gOutput = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOutput);

  try {
    // Loads the component beside the program, connects the session and logs on. The folder picker
    // is then installed, since PickFolder reports cancel without one.
    TRedemptionLoader& loader = GlobalRedemptionLoader();
    loader.UseComponentBesideProgram();
    TRDOSession session;
    session.ConnectTo(loader.new_RDOSession());
    session.Logon();
    IRDOSession* s = session.Intf();
    s->SetFolderPicker(MakeFolderPicker(s));
    // Folder paths take the form "\\StoreName\Inbox\Projects", built on the default store's name.
    const QString store = QStringLiteral("\\\\") + s->Stores()->DefaultStore()->Name() + QLatin1Char('\\');
    const TwkPtr<IRDOFolder> projects = FindFolderByPath(s, store + QStringLiteral("Inbox\\Projects"));
    const TwkPtr<IRDOFolder> archive = FindFolderByPath(s, store + QStringLiteral("Sent"));
    // Thrown as an Exception and caught below, which makes the program exit with 1.
    if (!projects || !archive) throw Exception(QStringLiteral("the sample store has no Inbox\\Projects or Sent"));

    // The main dialog shows the last job started and a few templates.
    TOptions options;
    // The job uses the real (scratch) home for its paths. It is saved under two template names and
    // as the last-used file, which the main dialog reads. The directories are created first
    // because SaveToFile writes into them.
    options.Clear();
    TJobDef_Manual job;
    job.Clear();
    job.SourceFilter().SetProcessFolder(true);
    job.SourceFilter().SetFolderEntryID(projects->EntryID());
    job.SourceFilter().SetFolderStoreID(projects->StoreID());
    job.SourceFilter().SetInclSubFolders(true);
    job.SetExportEmails(true);
    job.JobDef_ExportEmails().SetDestFolder(QDir::homePath() + QStringLiteral("/Export/Mail"));
    job.SetExportAtts(true);
    job.JobDef_ExportAtts().SetDestFolder(QDir::homePath() + QStringLiteral("/Export/Attachments"));
    job.JobDef_ExportAtts().SetShortcutMode(smTWK);
    QDir().mkpath(options.LocalJobDefPath());
    for (const char* name : {"Monthly archive", "Project files"})
      job.SaveToFile(TOptions::GetFilenameFromJobDefName(options.LocalJobDefPath(), QString::fromLatin1(name)));
    QDir().mkpath(QFileInfo(TOptions::GetLastUsedFilename()).absolutePath());
    job.SaveToFile(TOptions::GetLastUsedFilename());

    TFormMain main;
    main.SetRDOSession(&session);
    main.SetOptions(options);
    ShootNextModal(QStringLiteral("main"));
    main.Execute();

    TFormEditEmailFilter filter;
    filter.JobDef_EmailFilter1().SetSenderIncludeList({"*@harbour-project.example"});
    filter.JobDef_EmailFilter1().SetSubjectExcludeList({"*newsletter*"});
    filter.JobDef_EmailFilter1().SetAttIncludeList({"*.pdf", "*.xlsx"});
    filter.JobDef_EmailFilter2().SetDateMode(dmFromTo);
    filter.JobDef_EmailFilter2().SetFromDate(Day(2024, 1, 1));
    filter.JobDef_EmailFilter2().SetToDate(Day(2024, 12, 31));
    ShootNextModal(QStringLiteral("emailfilter"));
    filter.Execute();

    // The editors only show their paths: a home as a reader's would be.
    const QString shownHome = QStringLiteral("/home/alex");
    // The editors start from copies of the job's definitions, with the paths swapped for ones
    // under shownHome.
    TFormEditExportEmails emails;
    emails.JobDef_ExportEmails().Assign(job.JobDef_ExportEmails());
    emails.JobDef_ExportEmails().SetDestFolder(shownHome + QStringLiteral("/Export/Mail"));
    emails.JobDef_ExportEmails().SetLogExport(true);
    emails.JobDef_ExportEmails().SetLogFolder(shownHome + QStringLiteral("/Export/Logs"));
    ShootNextModal(QStringLiteral("exportemails"));
    emails.Execute();

    TFormEditExportAtts atts;
    atts.JobDef_ExportAtts().Assign(job.JobDef_ExportAtts());
    atts.JobDef_ExportAtts().SetDestFolder(shownHome + QStringLiteral("/Export/Attachments"));
    atts.JobDef_ExportAtts().SetAttExcludeList({"*.p7s", "image0*"});
    ShootNextModal(QStringLiteral("exportatts"));
    atts.Execute();

    // A second attachment editor, opened only to reach its placeholder button. The callback opens
    // the button's menu and its "Subject" submenu beside it. It renders both side by side into one
    // white pixmap, whose width is the sum of the two and whose height is the larger one. A
    // "Subject" submenu must exist, since sub is used unchecked. Both menus are closed before the
    // dialog is rejected.
    TFormEditExportAtts menuOwner;
    menuOwner.JobDef_ExportAtts().Assign(job.JobDef_ExportAtts());
    ShootNextModal(QStringLiteral("placeholders"), [](QWidget* w) {
      // The menu with its "Subject" group open, drawn into one picture.
      auto* button = w->findChild<TPlaceholderButton*>();
      QMenu* menu = button->PopupMenu();
      menu->popup(button->mapToGlobal(button->rect().bottomLeft()));
      QMenu* sub = nullptr;
      for (QAction* a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Subject")) sub = a->menu();
      sub->popup(menu->geometry().topRight());
      QCoreApplication::processEvents();
      QPixmap picture(menu->width() + sub->width(), std::max(menu->height(), sub->height()));
      picture.fill(Qt::white);
      menu->render(&picture);
      sub->render(&picture, QPoint(menu->width(), 0));
      sub->close();
      menu->close();
      return picture;
    });
    menuOwner.Execute();

    TFormEditCopyMoveEmails move(nullptr, s, true);
    move.JobDef_CopyMove().Clear();
    move.JobDef_CopyMove().SetFolderEntryID(archive->EntryID());
    move.JobDef_CopyMove().SetFolderStoreID(archive->StoreID());
    move.JobDef_CopyMove().SetSubFolderMask(QStringLiteral("[EYYYY]\\[SD]"));
    ShootNextModal(QStringLiteral("moveemails"));
    move.Execute();

    TFormEditJobDefName name;
    name.SetJobDefName(QStringLiteral("Project files"));
    ShootNextModal(QStringLiteral("jobdefname"));
    name.Execute();

    // The picker opens with Projects selected.
    QString eid = projects->EntryID(), sid = projects->StoreID();
    ShootNextModal(QStringLiteral("pickfolder"));
    PickOutlookFolder(nullptr, QStringLiteral("Choose folder"), s, eid, sid);

    // A real run of the last job: START, then the results window.
    TFormMain run;
    run.SetRDOSession(&session);
    run.SetOptions(options);
    // Clicks START 100 ms into the main dialog's modal loop. The shot waits for a window of class
    // TFormResults, so the main dialog, already modal, is not taken in its place.
    QTimer::singleShot(100, &run, [&run] { run.findChild<QPushButton*>(QStringLiteral("ButtonStart"))->click(); });
    ShootNextModal(QStringLiteral("results"), {}, "TFormResults");
    run.Execute();

    ShootNextModal(QStringLiteral("about"));
    ShowAbout(nullptr);

    // Runs last, with the same session, Projects' path for the folder fields and shownHome for the
    // shown paths.
    ShootSettingsAndLinkTools(session, GetFolderPath(projects.get()), shownHome);

    // Removes the picker installed after Logon before the session logs off.
    s->SetFolderPicker(nullptr);
    session.Logoff();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twkscreenshots: %s\n", e.what());
    return 1;
  }
  return 0;
}
