#include "addin/hosting/AccessibleControls.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// What a caption reads without its mnemonic marks ("&&" is one ampersand).
QString WithoutMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

QString MnemonicKey(const QString& text) { return QKeySequence::mnemonic(text).toString(QKeySequence::NativeText); }

// Runs f from the event loop, after the caller's request has been answered;
// dropped when the object is gone by then.
template <class F>
void Later(QObject* context, F f) {
  QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

QMenu* MenuOf(QAbstractButton* button) {
  if (auto* tool = qobject_cast<QToolButton*>(button)) return tool->menu();
  if (auto* push = qobject_cast<QPushButton*>(button)) return push->menu();
  return nullptr;
}

// A button whose only action is its menu: a push button with a menu, a
// tool button that pops its menu up at once.
bool MenuOnly(QAbstractButton* button) {
  if (!MenuOf(button)) return false;
  auto* tool = qobject_cast<QToolButton*>(button);
  return !tool || tool->popupMode() == QToolButton::InstantPopup;
}

void ShowMenuOf(QAbstractButton* button) {
  if (auto* tool = qobject_cast<QToolButton*>(button))
    tool->showMenu();
  else if (auto* push = qobject_cast<QPushButton*>(button))
    push->showMenu();
}

// Closes the open pop-up menus (innermost first), as choosing an item with
// the mouse does before the item acts.
void CloseOpenPopups() {
  for (int guard = 0; guard < 32; ++guard) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    popup->close();
  }
}

class TAccessibleButton final : public QAccessibleWidget {
public:
  explicit TAccessibleButton(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(object()); }

  QAccessible::Role role() const override {
    QAbstractButton* b = Button();
    if (MenuOf(b)) return QAccessible::ButtonMenu;
    if (b->isCheckable()) return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    return QAccessible::Button;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    QAbstractButton* b = Button();
    s.checkable = b->isCheckable();
    s.checked = b->isChecked();
    if (auto* check = qobject_cast<QCheckBox*>(b)) s.checkStateMixed = check->checkState() == Qt::PartiallyChecked;
    s.pressed = b->isDown();
    if (auto* push = qobject_cast<QPushButton*>(b)) s.defaultButton = push->isDefault();
    if (auto* tool = qobject_cast<QToolButton*>(b)) s.hotTracked = tool->autoRaise();
    s.hasPopup = MenuOf(b) != nullptr;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    QString s;
    if (t == QAccessible::Name) {
      s = widget()->accessibleName();
      if (s.isEmpty()) s = WithoutMnemonic(Button()->text());
    } else if (t == QAccessible::Accelerator) {
      auto* push = qobject_cast<QPushButton*>(Button());
      s = push && push->isDefault() ? QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText)
                                    : MnemonicKey(Button()->text());
    }
    return s.isEmpty() ? QAccessibleWidget::text(t) : s;
  }

  // A button's menu is its one child, open or not.
  int childCount() const override { return MenuOf(Button()) ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    QMenu* menu = MenuOf(Button());
    return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    QMenu* menu = MenuOf(Button());
    return menu && child && child->object() == menu ? 0 : -1;
  }

  QStringList actionNames() const override {
    QStringList names;
    QAbstractButton* b = Button();
    if (b->isEnabled()) {
      if (MenuOf(b)) names << showMenuAction();
      if (!MenuOnly(b)) names << (b->isCheckable() ? toggleAction() : pressAction());
    }
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    QAbstractButton* b = Button();
    if (name != showMenuAction() && name != pressAction() && name != toggleAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    if (!b->isEnabled()) return;
    // A toggle is a click too: the handlers that a click runs run.
    if (MenuOf(b) && (name == showMenuAction() || MenuOnly(b)))
      Later(b, [b] { ShowMenuOf(b); });
    else
      Later(b, [b] { b->click(); });
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    if (name != pressAction() && name != toggleAction()) return {};
    const QString key = Button()->shortcut().isEmpty() ? MnemonicKey(Button()->text())
                                                       : Button()->shortcut().toString(QKeySequence::NativeText);
    return key.isEmpty() ? QStringList() : QStringList{key};
  }
};

// The widget an item is shown in: a pop-up menu or a menu bar, which answer
// alike but share no base class.
QAction* ActiveAction(QWidget* owner) {
  if (auto* menu = qobject_cast<QMenu*>(owner)) return menu->activeAction();
  if (auto* bar = qobject_cast<QMenuBar*>(owner)) return bar->activeAction();
  return nullptr;
}

QRect ActionGeometry(QWidget* owner, QAction* action) {
  if (auto* menu = qobject_cast<QMenu*>(owner)) return menu->actionGeometry(action);
  if (auto* bar = qobject_cast<QMenuBar*>(owner)) return bar->actionGeometry(action);
  return {};
}

// Opens the item's menu as the mouse does: a bar's entry drops its menu
// down, a menu's item opens its submenu.
void OpenFrom(QWidget* owner, QAction* action) {
  if (auto* menu = qobject_cast<QMenu*>(owner)) menu->setActiveAction(action);
  if (auto* bar = qobject_cast<QMenuBar*>(owner)) bar->setActiveAction(action);
}

class TAccessibleMenuItem final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  TAccessibleMenuItem(QWidget* owner, QAction* action) : FOwner(owner), FAction(action) {}

  bool isValid() const override { return FOwner && FAction; }
  QObject* object() const override { return FAction; }
  QWindow* window() const override {
    if (!FOwner) return nullptr;
    if (QWindow* w = FOwner->windowHandle()) return w;
    const QWidget* nativeParent = FOwner->nativeParentWidget();
    return nativeParent ? nativeParent->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FOwner); }
  QAccessibleInterface* child(int index) const override {
    QMenu* sub = QMenu::menuInAction(FAction);
    return index == 0 && sub ? QAccessible::queryAccessibleInterface(sub) : nullptr;
  }
  int childCount() const override { return QMenu::menuInAction(FAction) ? 1 : 0; }
  int indexOfChild(const QAccessibleInterface* child) const override {
    QMenu* sub = QMenu::menuInAction(FAction);
    return sub && child && child->object() == sub ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return WithoutMnemonic(FAction->text());
    if (t == QAccessible::Accelerator)
      return FAction->shortcut().isEmpty() ? MnemonicKey(FAction->text())
                                           : FAction->shortcut().toString(QKeySequence::NativeText);
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!FOwner) return {};
    return ActionGeometry(FOwner, FAction).translated(FOwner->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override { return FAction->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.invisible = !FOwner || !FOwner->isVisible() || !FAction->isVisible();
    s.focused = FOwner && ActiveAction(FOwner) == FAction;
    s.disabled = FAction->isSeparator() || !FAction->isEnabled();
    s.checkable = FAction->isCheckable();
    s.checked = FAction->isChecked();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    if (FAction->isSeparator() || !FAction->isEnabled()) return {};
    return {QMenu::menuInAction(FAction) ? showMenuAction() : pressAction()};
  }
  void doAction(const QString& name) override {
    if (!isValid() || !FAction->isEnabled()) return;
    QAction* action = FAction;
    if (name == pressAction()) {
      Later(action, [action] {
        CloseOpenPopups();
        action->trigger();
      });
    } else if (name == showMenuAction()) {
      QPointer<QWidget> owner = FOwner;
      Later(action, [owner, action] {
        QMenu* sub = QMenu::menuInAction(action);
        if (sub && sub->isVisible())
          sub->hide();
        else if (owner)
          OpenFrom(owner, action);
      });
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  QPointer<QWidget> FOwner;
  QPointer<QAction> FAction;
};

QList<QMenu*> OpenMenus() {
  QList<QMenu*> menus;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) menus << menu;
  return menus;
}

// The application's windows, and the pop-up menus while they are open.
class TAccessibleApplication final : public QAccessibleApplication {
public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(OpenMenus().size()); }
  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = OpenMenus();
    index -= windows;
    return index < menus.size() ? QAccessible::queryAccessibleInterface(menus[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int window = QAccessibleApplication::indexOfChild(child);
    if (window >= 0 || !child) return window;
    const qsizetype menu = OpenMenus().indexOf(qobject_cast<QMenu*>(child->object()));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + int(menu);
  }
};

// The keyboard focus goes back to the window that opened a dialog when the
// active dialog closes; without a window manager that does so, the keys
// would reach no window.
class TFocusReturn final : public QObject {
public:
  // Owned by the application, so it goes with it.
  using QObject::QObject;

protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Hide || !object->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(object);
    // Qt has let go of the active window by the time the hide event comes.
    QWidget* active = QApplication::activeWindow();
    if (!w->isWindow() || w->windowType() == Qt::Popup || !w->parentWidget() || (active && active != w))
      return false;
    QWidget* owner = w->parentWidget()->window();
    QTimer::singleShot(0, owner, [owner] {
      if (owner->isVisible() && !QApplication::activeWindow()) owner->activateWindow();
    });
    return false;
  }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (object == qApp) return className == QLatin1String("QApplication") ? new TAccessibleApplication : nullptr;
  if (auto* button = qobject_cast<QAbstractButton*>(object)) return new TAccessibleButton(button);
  if (auto* action = qobject_cast<QAction*>(object)) {
    // An entry of a menu bar is the bar's, also while the bar's overflow
    // menu lists it too (that menu keeps its entries when it is hidden):
    // bound to that menu, it would read as hidden and open nothing.
    const QObjectList owners = action->associatedObjects();
    for (QObject* owner : owners)
      if (auto* bar = qobject_cast<QMenuBar*>(owner)) return new TAccessibleMenuItem(bar, action);
    for (QObject* owner : owners)
      if (auto* menu = qobject_cast<QMenu*>(owner)) return new TAccessibleMenuItem(menu, action);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleControls() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
  qApp->installEventFilter(new TFocusReturn(qApp));
  // An application interface made before the factory is replaced by ours.
  if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
      root && !dynamic_cast<TAccessibleApplication*>(root))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
}
