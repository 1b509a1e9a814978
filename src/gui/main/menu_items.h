// The main window's menu bar as one table: every item with its name, place, caption and shortcut, and the
// application-wide actions built from it. An action is shared by every menu that shows it (the menu bar in
// patch mode, the hover menu window in the screen modes), so a shortcut is bound once, and it carries its
// shortcut only while it is both visible and enabled: a hidden or disabled item takes no key from another.
// GUI thread only.
#pragma once

#include <QKeySequence>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

enum MenuItemFlags : uint8_t {
  MI_SUBMENU = 0x01,    // holds the items that name it as their parent
  MI_SEPARATOR = 0x02,  // a line; the caption is empty
  MI_CHECK = 0x04,      // a check item
  MI_CHECKED = 0x08,    // checked at start
  MI_HIDDEN = 0x10,     // not visible at start
  MI_DISABLED = 0x20,   // disabled at start
  MI_DEFAULT = 0x40,    // drawn as the menu's default item
};

struct MenuItemRow {
  const char* name;    // "mit_FILE_SAVE"
  const char* parent;  // the submenu or top item it belongs to; empty for the menu bar itself
  const char* caption;
  const char* shortcut;  // in the portable text form ("Ctrl+Alt+S"); empty for none
  uint8_t flags;
};

// Every item of the menu bar, in menu order.
std::span<const MenuItemRow> MainMenuRows();

class MenuItems {
 public:
  // Builds the actions and their menus, owned by the window; the menu bar gets the top-level items.
  MenuItems(QWidget& owner, QMenuBar& bar);
  ~MenuItems();

  // The action of an item, by name; a name not in the table is a programming error and throws.
  QAction& operator[](std::string_view name) const;
  QMenu* Submenu(std::string_view name) const;
  const MenuItemRow& Row(std::string_view name) const;
  std::vector<QAction*> TopItems() const { return top_items_; }

  // Visibility and state, through which the shortcut follows.
  void SetVisible(std::string_view name, bool visible);
  void SetEnabled(std::string_view name, bool enabled);
  void SetChecked(std::string_view name, bool checked);
  void SetShortcut(std::string_view name, const QKeySequence& shortcut);
  bool Checked(std::string_view name) const;
  // Binds or drops each item's shortcut from its state (menus hidden or disabled take theirs along).
  void RefreshShortcuts();

 private:
  bool Reachable(const QAction& action) const;

  std::unordered_map<std::string, QAction*> actions_;
  std::unordered_map<std::string, QMenu*> menus_;
  std::unordered_map<std::string, const MenuItemRow*> rows_;
  std::unordered_map<const QAction*, QKeySequence> shortcuts_;
  std::unordered_map<const QAction*, QAction*> parents_;
  std::vector<QAction*> top_items_;
};
