// The main window held still while a step that pumps messages runs. GUI thread only.
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "gui/patchbay/patch_bay.h"

#include <QAction>

// Counts nested scopes in busy_depth_, so only the outermost one disables the menus and patch bay
// popups and, in reverse order, restores them. ApplyGUIEnabled reads the count, which must
// therefore change first.
TZNGUI_MainMenu::BusyScope::BusyScope(TZNGUI_MainMenu& window) : window_(window) {
  if (window_.busy_depth_++ == 0) {
    window_.messages_->SetBusy(true);
    window_.ApplyGUIEnabled();
  }
}

TZNGUI_MainMenu::BusyScope::~BusyScope() {
  if (--window_.busy_depth_ == 0) {
    window_.ApplyGUIEnabled();
    window_.messages_->SetBusy(false);
  }
}

void TZNGUI_MainMenu::ApplyGUIEnabled() {
  const bool enabled = gui_enabled_ && busy_depth_ == 0;
  // The File menu stands for the whole bar, so shortcuts are refreshed only on a change.
  if (items_->operator[]("mit_TOP_FILE").isEnabled() != enabled) {
    for (QAction* top : items_->TopItems()) top->setEnabled(enabled);
    items_->RefreshShortcuts();
  }
  PatchBay().SetPopupsEnabled(enabled);
}
