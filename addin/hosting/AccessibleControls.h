// How buttons and pop-up menus answer assistive tools (AT-SPI on the
// desktop), installed once per process that shows the window or dialogs.
//
// - Every action returns at once: a press or toggle clicks the control from
//   the event loop, as a mouse click would, so a control that opens a modal
//   window does not hold the caller until that window closes.
// - The toggle action of a check box or radio button is a click: what a
//   click opens opens (the widget's own toggle changes the state only).
// - A button with a menu shows it through ShowMenu (also an instant pop-up
//   one) and has the menu as its child; a menu item's press closes the open
//   menus and then triggers the item, as choosing it with the mouse does.
// - A menu bar's entry is the bar's child and opens its menu by ShowMenu,
//   also after it has been in the bar's overflow menu.
// - Every open pop-up menu is a child of the application, so a context menu
//   is reachable while it is open.
// - The keyboard focus returns to the window that opened a dialog when the
//   dialog closes.
#pragma once

// Installs the accessibility factory; repeated calls do nothing.
void InstallAccessibleControls();
