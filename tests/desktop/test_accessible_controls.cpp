// What assistive tools get from the window's buttons and pop-up menus once
// the accessibility factory is installed: actions that return before the
// click runs (so a modal window opened by it holds no caller), a toggle that
// runs the click handlers, the add-in's menus opened by ShowMenu and listed
// under the application while open, their items picked by name; a menu
// bar's entries the bar's own; the keyboard focus back on the owner when a
// dialog closes.
#include "addin/TWK_Commands.h"
#include "addin/hosting/AccessibleControls.h"
#include "host/AddinUI.h"
#include "tests/desktop/QtEnvironment.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace {

QAccessibleActionInterface* Actions(QObject* object) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
  return a ? a->actionInterface() : nullptr;
}

// Runs the event loop until done() holds or 5 s have passed.
bool RunUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class AccessibleControls : public ::testing::Test {
protected:
  void SetUp() override { InstallAccessibleControls(); }
};

TEST_F(AccessibleControls, ButtonActionsReturnAtOnceThenClickAsTheMouseDoes) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* push = new QPushButton(QStringLiteral("Save as job-template..."));
  auto* check = new QCheckBox(QStringLiteral("Export emails to disk"));
  auto* radio = new QRadioButton(QStringLiteral("Outlook folder:"));
  auto* tool = new QToolButton;
  tool->setText(QStringLiteral("Tarnwick"));
  const struct {
    QAbstractButton* Button;
    QString Action;
    QAccessible::Role Role;
    bool CheckedAfter;
  } cases[] = {
      {push, QAccessibleActionInterface::pressAction(), QAccessible::Button, false},
      {check, QAccessibleActionInterface::toggleAction(), QAccessible::CheckBox, true},
      {radio, QAccessibleActionInterface::toggleAction(), QAccessible::RadioButton, true},
      {tool, QAccessibleActionInterface::pressAction(), QAccessible::Button, false},
  };
  for (const auto& c : cases) layout->addWidget(c.Button);
  window.show();
  for (const auto& c : cases) {
    const std::string name = c.Button->text().toStdString();
    // Each click opens a modal window, as "Save as job-template..." or a
    // task box does; a timer answers it.
    int clicks = 0;
    bool modalSeen = false;
    const QMetaObject::Connection conn = QObject::connect(c.Button, &QAbstractButton::clicked, [&] {
      ++clicks;
      QDialog dialog(&window);
      QTimer::singleShot(0, &dialog, [&] {
        modalSeen = QApplication::activeModalWidget() == &dialog;
        dialog.reject();
      });
      dialog.exec();
    });
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.Button);
    EXPECT_EQ(a->role(), c.Role) << name;
    EXPECT_EQ(a->text(QAccessible::Name), c.Button->text()) << name;
    ASSERT_TRUE(Actions(c.Button)->actionNames().contains(c.Action)) << name;
    Actions(c.Button)->doAction(c.Action);
    EXPECT_EQ(clicks, 0) << name << ": the action waited for the click";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << name;
    EXPECT_TRUE(RunUntil([&] { return clicks == 1 && !QApplication::activeModalWidget(); })) << name;
    EXPECT_TRUE(modalSeen) << name;
    EXPECT_EQ(c.Button->isChecked(), c.CheckedAfter) << name;
    QObject::disconnect(conn);
  }
  // A disabled button does nothing.
  push->setEnabled(false);
  int clicks = 0;
  QObject::connect(push, &QAbstractButton::clicked, [&] { ++clicks; });
  Actions(push)->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 0);
}

// Without a window manager nothing gives the keyboard back to the window
// that opened a dialog; the keys would reach no window.
TEST_F(AccessibleControls, KeyboardFocusReturnsToTheOwnerWhenTheDialogCloses) {
  QWidget window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == &window; }));
  QDialog dialog(&window);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == &dialog; }));
  dialog.hide();
  EXPECT_TRUE(RunUntil([&] { return QApplication::activeWindow() == &window; }));
}

QStringList ItemNames(QAccessibleInterface* menu, QAccessible::Role role) {
  QStringList names;
  for (int i = 0; i < menu->childCount(); ++i)
    if (menu->child(i)->role() == role) names << menu->child(i)->text(QAccessible::Name);
  return names;
}

bool ApplicationListsMenu(QMenu* menu) {
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  for (int i = 0; i < app->childCount(); ++i)
    if (app->child(i) && app->child(i)->object() == menu) return app->indexOfChild(app->child(i)) == i;
  return false;
}

// The ribbon's "Settings and tools" and the command bar's "?" (older hosts).
TEST_F(AccessibleControls, AddinMenusOpenByShowMenuAndTheirItemsArePickedByName) {
  const auto noImages = [](int) { return QIcon(); };
  const struct {
    const char* Menu;
    std::function<QWidget*(const TClickHandler&)> Build;
    QStringList Items, Separators;
    QString Pick, PickedId;
  } cases[] = {
      {"adxRibbonMenu7247D1181E2A4C9E985135E1C7FC5C54",
       [&](const TClickHandler& click) { return BuildRibbonTab(TWKRibbonTab(), noImages, click); },
       {"Options", "Own email addresses", "Settings for Inbox", "Reimport attachments", "Relocate links"},
       {"Settings", "Tools"},
       "Settings for Inbox",
       "adxRibbonButton525E52AED1114ACAB6D3F6487C1793FC"},
      {"{5AADF0DF-3F22-423D-9F14-AB8E6911A992}",
       [&](const TClickHandler& click) { return BuildCommandBar(TWKExplorerCommandBar(), noImages, click); },
       {"Options...", "Own email addresses...", "Settings for Inbox...", "Reimport attachments...", "Relocate links..."},
       {"", ""},
       "Relocate links...",
       "{311804D3-211D-43D9-B43A-ADD6D7973D61}"},
  };
  for (const auto& c : cases) {
    QStringList clicked;
    std::unique_ptr<QWidget> bar(c.Build([&](const QString& id) { clicked << id; }));
    bar->show();
    auto* button = bar->findChild<QToolButton*>(QString::fromLatin1(c.Menu));
    ASSERT_NE(button, nullptr) << c.Menu;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(a->role(), QAccessible::ButtonMenu) << c.Menu;
    EXPECT_EQ(Actions(button)->actionNames().first(), QAccessibleActionInterface::showMenuAction()) << c.Menu;
    // The menu is the button's child, its items named by their captions.
    ASSERT_EQ(a->childCount(), 1) << c.Menu;
    QAccessibleInterface* menu = a->child(0);
    EXPECT_EQ(menu->object(), button->menu());
    EXPECT_EQ(a->indexOfChild(menu), 0);
    EXPECT_EQ(ItemNames(menu, QAccessible::MenuItem), c.Items) << c.Menu;
    EXPECT_EQ(ItemNames(menu, QAccessible::Separator), c.Separators) << c.Menu;
    EXPECT_FALSE(ApplicationListsMenu(button->menu()));

    Actions(button)->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(button->menu()->isVisible()) << "the action waited for the menu";
    // The menu runs its own loop: what happens while it is open runs from there.
    bool listedWhileOpen = false;
    QTimer::singleShot(50, button, [&] {
      listedWhileOpen = button->menu()->isVisible() && ApplicationListsMenu(button->menu());
      for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->text(QAccessible::Name) == c.Pick)
          menu->child(i)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    ASSERT_TRUE(RunUntil([&] { return !clicked.isEmpty() && !button->menu()->isVisible(); })) << c.Menu;
    EXPECT_TRUE(listedWhileOpen) << c.Menu;
    EXPECT_EQ(clicked, QStringList{c.PickedId});
    EXPECT_FALSE(ApplicationListsMenu(button->menu()));
  }
}

// A bar too narrow for its entries lists the rest in its overflow menu, which
// keeps them after the bar has room again. Met there first by an assistive
// tool, an entry must still be the bar's: showing, opening its menu.
TEST_F(AccessibleControls, MenuBarEntryStaysTheBarsAfterItsOverflowMenuListedIt) {
  QMenuBar bar;
  bar.addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
  QMenu* message = bar.addMenu(QStringLiteral("&Message"));
  message->addAction(QStringLiteral("&Reply"));
  QAction* entry = message->menuAction();
  bar.resize(10, 30);
  bar.show();
  bar.actionGeometry(entry);
  QMenu* overflow = nullptr;
  for (QObject* o : entry->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) overflow = menu;
  ASSERT_TRUE(overflow) << "the narrow bar listed Message in its overflow menu";
  QAccessibleInterface* overflowA = QAccessible::queryAccessibleInterface(overflow);
  for (int i = 0; i < overflowA->childCount(); ++i) overflowA->child(i)->rect();

  bar.resize(600, 30);
  QCoreApplication::processEvents();
  ASSERT_TRUE(bar.rect().contains(bar.actionGeometry(entry)));
  QAccessibleInterface* barA = QAccessible::queryAccessibleInterface(&bar);
  ASSERT_EQ(barA->childCount(), 2);
  QAccessibleInterface* item = barA->child(1);
  EXPECT_EQ(item->object(), entry);
  EXPECT_EQ(item->text(QAccessible::Name), "Message");
  ASSERT_TRUE(item->parent());
  EXPECT_EQ(item->parent()->object(), &bar);
  EXPECT_EQ(barA->indexOfChild(item), 1);
  EXPECT_FALSE(item->state().invisible);
  EXPECT_TRUE(bar.rect().contains(item->rect().translated(-bar.mapToGlobal(QPoint(0, 0)))));
  item->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_FALSE(message->isVisible()) << "the action waited for the menu";
  ASSERT_TRUE(RunUntil([&] { return message->isVisible(); })) << "ShowMenu opened nothing";
  EXPECT_TRUE(ApplicationListsMenu(message));
  item->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_TRUE(RunUntil([&] { return !message->isVisible(); })) << "ShowMenu again closes it";
}

}  // namespace
