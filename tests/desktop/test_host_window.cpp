// The host with the real TWK.so loaded from its registration, on a real
// store: which of ribbon tab and command bar each host version builds, the
// controls' captions, names and states, the application object's explorer
// (current folder, selection), new mail appearing in the list, and a
// registered library that cannot be loaded; the menu bar's entries as
// assistive tools meet them.
#include "addin/hosting/AccessibleControls.h"
#include "addin/hosting/AddinRegistry.h"
#include "core/OutlookTools.h"
#include "core/RDOSession.h"
#include "core/uRedemptionLoader.h"
#include "host/AddinManager.h"
#include "host/ComposeWindow.h"
#include "host/ExplorerWindow.h"
#include "host/HostApplication.h"
#include "tests/desktop/QtEnvironment.h"
#include "tests/test_engine_fixture.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// Every test gets a store with three Inbox messages from Alice and an empty Archive, a logged-on
// session in FSession, and a configuration directory under the scratch area.
class HostWindow : public TEngineTest {
protected:
  void SetUp() override {
    // These variables are set before the session connects below; TearDown unsets only
    // TARNWICK_SYSCONFDIR.
    qputenv("MAILDIR", Store().toUtf8());
    qunsetenv("TWK_PROFILE");
    qputenv("TARNWICK_SYSCONFDIR", (Scratch.Path() + QStringLiteral("/etc")).toUtf8());
    QJsonArray inbox;
    for (const char* subject : {"first", "second", "third"})
      inbox.append(QJsonObject{{"subject", subject}, {"from", "Alice <alice@example.org>"}});
    // The subjects first, second and third make three rows, which later tests wait for.
    WriteStore(QJsonObject{{"Inbox", inbox}, {"Archive", QJsonArray()}});
    GlobalRedemptionLoader().UseComponentBesideProgram();
    FSession.ConnectTo(GlobalRedemptionLoader().new_RDOSession());
    FSession.Logon();
  }
  // Registration runs the tarnwick program with --register on TWK.so as a child process, with the
  // same configuration directory as SetUp and without DISPLAY or WAYLAND_DISPLAY; a non-zero exit
  // stops the test and shows its error output.
  void TearDown() override { qunsetenv("TARNWICK_SYSCONFDIR"); }

  void Register() {
    QProcessEnvironment env = Env();
    env.insert(QStringLiteral("TARNWICK_SYSCONFDIR"), Scratch.Path() + QStringLiteral("/etc"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const TRunResult r = RunProgram(BinPath(QStringLiteral("tarnwick")), {QStringLiteral("--register"), BinPath(QStringLiteral("TWK.so"))}, {}, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  }

  TRDOSession FSession;
};

// For each host version the add-ins registered for Outlook are loaded and asked to build their
// interface.
TEST_F(HostWindow, HostVersionBuildsRibbonTabOrCommandBar) {
  Register();
  const struct {
    const char* Version;
    bool Ribbon;
    bool CommandBar;
  } cases[] = {{"16.0.0.0", true, false}, {"12.0", false, true}, {"9.0", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    // Each case builds its own application, explorer and manager and shuts the add-ins down at the
    // end, so no case sees another's controls.
    THostApplication app(QString::fromLatin1(c.Version), &FSession);
    TExplorerWindow window(&FSession);
    app.SetExplorer(&window);
    window.ShowInbox();
    TAddinManager addins(&app, &window);
    addins.LoadRegistered(QStringLiteral("Outlook"));
    EXPECT_EQ(addins.Errors(), QStringList());
    QList<QWidget*> tabs;
    QList<QToolBar*> bars;
    addins.BuildUserInterface(QString::fromLatin1(c.Version).section(QLatin1Char('.'), 0, 0).toInt() > 12,
                              [&](QWidget* tab, const QString&) { tabs.append(tab); window.AddRibbonTab(tab, tab->accessibleName()); },
                              [&](QToolBar* bar) { bars.append(bar); window.AddCommandBar(bar); });
    ASSERT_EQ(tabs.size(), c.Ribbon ? 1 : 0);
    ASSERT_EQ(bars.size(), c.CommandBar ? 1 : 0);
    if (c.Ribbon) {
      // Buttons are found by object name, and the accessible description must carry that same
      // name.
      QToolButton* main = tabs[0]->findChild<QToolButton*>(QStringLiteral("adxRibbonButton14360E9EF43F479992E352AC17B2E0FC"));
      ASSERT_TRUE(main);
      EXPECT_EQ(main->accessibleName(), "Tarnwick");
      EXPECT_EQ(main->accessibleDescription(), "adxRibbonButton14360E9EF43F479992E352AC17B2E0FC");
      EXPECT_FALSE(main->icon().isNull()) << "image 0 of the shared list";
      EXPECT_TRUE(main->isEnabled());
      QToolButton* menuButton = tabs[0]->findChild<QToolButton*>(QStringLiteral("adxRibbonMenu7247D1181E2A4C9E985135E1C7FC5C54"));
      ASSERT_TRUE(menuButton && menuButton->menu());
      QStringList items;
      // Separators are written as "--" plus their text and disabled items get " (off)", so the
      // expected list also requires that every listed item be enabled.
      for (QAction* a : menuButton->menu()->actions())
        items << (a->isSeparator() ? QStringLiteral("--%1").arg(a->text()) : a->text() + (a->isEnabled() ? "" : " (off)"));
      EXPECT_EQ(items, QStringList({"--Settings", "Options", "Own email addresses", "Settings for Inbox", "--Tools",
                                    "Reimport attachments", "Relocate links"}));
    }
    if (c.CommandBar) {
      EXPECT_EQ(bars[0]->windowTitle(), "Tarnwick 5.5");
      // The bar must be visible because the window shows the Inbox, a mail folder.
      EXPECT_TRUE(bars[0]->isVisibleTo(&window)) << "shown on a mail folder";
      QStringList items;
      for (QAction* a : bars[0]->actions()) items << (a->isSeparator() ? QStringLiteral("|") : a->text());
      EXPECT_EQ(items.first(), "Tarnwick");
      // The first entry is the Tarnwick button and the second a separator.
      EXPECT_EQ(items.mid(1, 1), QStringList({"|"}));
    }
    addins.Shutdown(osNormal);
  }
}

TEST_F(HostWindow, ApplicationObjectShowsFolderAndSelectionAndNewMailAppears) {
  THostApplication app(QStringLiteral("16.0.0.0"), &FSession);
  // The application reports no explorer until SetExplorer is called.
  EXPECT_EQ(app.ActiveExplorer(), nullptr) << "no window yet";
  TExplorerWindow window(&FSession);
  app.SetExplorer(&window);
  window.ShowInbox();
  const auto explorer = app.ActiveExplorer();
  ASSERT_TRUE(explorer);
  const auto folder = explorer->CurrentFolder();
  ASSERT_TRUE(folder);
  const TwkPtr<IRDOFolder> inbox = FSession->GetDefaultFolder(olFolderInbox);
  // The current folder must match the default Inbox in both entry and store IDs.
  EXPECT_EQ(folder->EntryID(), inbox->EntryID());
  EXPECT_EQ(folder->StoreID(), inbox->StoreID());
  EXPECT_EQ(explorer->Selection()->Count(), 0);

  auto* view = window.findChild<QTableView*>();
  ASSERT_TRUE(view);
  QAbstractItemModel* model = view->model();
  // The list reads its rows as the view asks for them.
  window.show();
  // Waits up to 5000 ms for the three rows.
  ASSERT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == 3; }, 5000)) << model->rowCount();
  // Rows 0 and 2 are selected as whole rows; the explorer's selection must report both.
  view->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const auto selection = app.ActiveExplorer()->Selection();
  ASSERT_EQ(selection->Count(), 2);
  QStringList subjects;
  for (int i = 1; i <= 2; ++i) {
    QString entryID, storeID;
    // The IDs from each selected item are used to load the message again and read its subject.
    GetItemIDs(selection->Item(i).get(), entryID, storeID);
    EXPECT_EQ(storeID, inbox->StoreID());
    EXPECT_EQ(selection->Item(i)->MessageClass(), "IPM.Note");
    subjects << FSession->GetMessageFromID(entryID, storeID)->Subject();
  }
  // Both lists are sorted, so the order of the selection need not match the order of the rows;
  // column 2 is compared with the subjects.
  subjects.sort();
  QStringList shown{model->index(0, 2).data().toString(), model->index(2, 2).data().toString()};
  shown.sort();
  EXPECT_EQ(subjects, shown);

  // A delivery while the window is open shows up in the list.
  QString inboxDir;
  // Walks the store for directories named new; the last one whose path contains Inbox, in any
  // case, gives the folder, the parent of new.
  for (QDirIterator it(Store(), {QStringLiteral("new")}, QDir::Dirs, QDirIterator::Subdirectories); it.hasNext();) {
    const QString dir = it.next();
    if (dir.contains(QLatin1String("Inbox"), Qt::CaseInsensitive)) inboxDir = QFileInfo(dir).path();
  }
  ASSERT_FALSE(inboxDir.isEmpty());
  // The message is written into tmp and then renamed into new, so it appears in new complete in
  // one step, as maildir delivery requires.
  WriteTestFile(inboxDir + QStringLiteral("/tmp/1790000001.late.test"),
                "From: Bob <bob@example.org>\r\nSubject: late\r\nDate: Thu, 10 Dec 2026 10:00:00 +0000\r\n\r\nhi\r\n");
  ASSERT_TRUE(QFile::rename(inboxDir + QStringLiteral("/tmp/1790000001.late.test"), inboxDir + QStringLiteral("/new/1790000001.late.test")));
  // Waits up to 10000 ms for the fourth row.
  EXPECT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == 4; }, 10000));
  EXPECT_EQ(app.ActiveExplorer()->Selection()->Count(), 2) << "the selection survives the refresh";
}

TEST_F(HostWindow, MessageMenuFollowsTheSelectionAndReplyAddressesTheSender) {
  TExplorerWindow window(&FSession);
  window.ShowInbox();
  window.show();
  auto* view = window.findChild<QTableView*>();
  QAbstractItemModel* model = view->model();
  ASSERT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == 3; }, 5000));
  // Actions are matched on their full text, mnemonic ampersand included; the cast gives both
  // returns the type QAction*.
  auto action = [&window](const char* text) {
    for (QAction* a : window.findChildren<QAction*>())
      if (a->text() == QLatin1String(text)) return a;
    return static_cast<QAction*>(nullptr);
  };
  QAction* reply = action("&Reply");
  QAction* forward = action("&Forward");
  QAction* send = action("&Send");
  ASSERT_TRUE(reply && forward && send);
  const struct {
    const char* Name;
    QList<int> Rows;
    bool One;
  } cases[] = {{"none selected", {}, false}, {"one", {1}, true}, {"two", {0, 2}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    view->clearSelection();
    for (int row : c.Rows) view->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(reply->isEnabled(), c.One);
    EXPECT_EQ(forward->isEnabled(), c.One);
    EXPECT_FALSE(send->isEnabled()) << "Send is for a message of the Drafts folder";
    // Reply returns a compose window only when exactly one row is selected.
    EXPECT_EQ(window.Reply() != nullptr, c.One);
  }
  view->clearSelection();
  // With row 0 selected, the reply must address Alice, start its subject with "RE: " and carry no
  // attachments.
  view->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  TComposeWindow* compose = window.Reply();
  ASSERT_TRUE(compose);
  EXPECT_EQ(compose->Mail().To, "Alice <alice@example.org>");
  EXPECT_TRUE(compose->Mail().Subject.startsWith(QLatin1String("RE: "))) << compose->Mail().Subject.toStdString();
  EXPECT_TRUE(compose->Mail().Attachments.isEmpty());
  // SendDraft returns false when the selected message is in the Inbox.
  EXPECT_FALSE(window.SendDraft());
}

// Assistive tools ask for the bar's entries and their places as soon as they
// meet the window, before it is laid out; each entry must still be the bar's
// own, showing, and open its menu by ShowMenu.
TEST_F(HostWindow, EveryMenuBarEntryShowsOnTheBarAndOpensItsMenuByShowMenu) {
  InstallAccessibleControls();
  TExplorerWindow window(&FSession);
  QMenuBar* bar = window.menuBar();
  QAccessibleInterface* barA = QAccessible::queryAccessibleInterface(bar);
  ASSERT_TRUE(barA);
  // Every entry is asked for its rectangle before the window is shown or laid out, as the comment
  // above describes; what follows checks the entries after that early query.
  for (int i = 0; i < barA->childCount(); ++i) barA->child(i)->rect();
  window.ShowInbox();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The narrowest the window goes.
  window.resize(1, window.height());
  const struct {
    const char* Entry;
    QStringList Items;
  } cases[] = {{"File", {"Exit"}}, {"Message", {"Reply", "Forward", "Send"}}};
  // Exactly two entries, in the order of the cases.
  ASSERT_EQ(barA->childCount(), int(std::size(cases)));
  for (int i = 0; i < barA->childCount(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Entry);
    QAccessibleInterface* entry = barA->child(i);
    ASSERT_TRUE(entry && entry->actionInterface());
    EXPECT_EQ(entry->text(QAccessible::Name), c.Entry);
    ASSERT_TRUE(entry->parent());
    EXPECT_EQ(entry->parent()->object(), bar) << "bound to another widget showing the entry";
    EXPECT_FALSE(entry->state().invisible);
    auto* action = qobject_cast<QAction*>(entry->object());
    ASSERT_TRUE(action);
    EXPECT_TRUE(bar->rect().contains(bar->actionGeometry(action))) << "not on the bar";
    EXPECT_EQ(action->associatedObjects(), QObjectList{bar}) << "listed in the bar's overflow menu too";
    QMenu* menu = action->menu<QMenu*>();
    ASSERT_TRUE(menu);
    // ShowMenu must be the entry's only action, and doing it must show the menu within 5000 ms.
    EXPECT_EQ(entry->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    entry->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000)) << "ShowMenu opened nothing";
    QStringList items;
    // The entry's single child must be its menu; the item names read from it carry no ampersands,
    // unlike the action texts used in the previous test.
    QAccessibleInterface* menuA = entry->childCount() == 1 ? entry->child(0) : nullptr;
    ASSERT_TRUE(menuA);
    EXPECT_EQ(menuA->object(), menu);
    for (int k = 0; k < menuA->childCount(); ++k) items << menuA->child(k)->text(QAccessible::Name);
    EXPECT_EQ(items, c.Items);
    // The menu is hidden before the next entry is opened.
    menu->hide();
  }
}

// A registration whose library path does not exist must produce exactly one error, made of the
// friendly name, "Could not load" and the quoted path.
TEST_F(HostWindow, LibraryThatCannotBeLoadedIsReported) {
  TAddinRegistration r;
  r.HostName = QStringLiteral("Outlook");
  r.ProgID = QStringLiteral("Broken.Addin");
  r.ClassID = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
  r.FriendlyName = QStringLiteral("Broken");
  r.LibraryPath = Scratch.Path() + QStringLiteral("/missing.so");
  ASSERT_TRUE(TAddinRegistry::Register(r, true));
  THostApplication app(QStringLiteral("16.0.0.0"), &FSession);
  // No window is given; loading and error reporting run without one here.
  TAddinManager addins(&app, nullptr);
  addins.LoadRegistered(QStringLiteral("Outlook"));
  ASSERT_EQ(addins.Errors().size(), 1);
  EXPECT_TRUE(addins.Errors().first().startsWith(QStringLiteral("Broken: Could not load \"%1\"").arg(r.LibraryPath)))
      << addins.Errors().first().toStdString();
}

}  // namespace
