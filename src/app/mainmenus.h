#pragma once

// The main window's menus as a table: names, captions with their access keys, separators and
// start states. Every item is a QAction whose objectName is its name; a submenu's menuAction
// carries the submenu's name.

class QMenuBar;

namespace kx7 {

void buildMainMenus(QMenuBar* bar);

} // namespace kx7
