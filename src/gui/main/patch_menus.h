// The patch bay's menus in the main window: the twelve new-module menus built from the core's catalogues
// (the Patch menu's six and the bay popup's six), the Patch menu's view options and patch modes, the
// execution-order command, the plug-in rescan with its progress, and the bay's four popup menus (module box,
// master box, link, empty space) with their commands: dispatch a panel, choose a panel wrapper, rename.
// GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/patchbay/patch_bay_host.h"

class QAction;
class QMenu;
class TModule;
class TZN_PluginList;
class TZNGUI_MainMenu;
class TZarnow;
struct PLUGLIST_ELEM;
struct ZN_SELECTION;

// Category codes of the new-module menus and tree branches.
enum ModuleCategory : uint32_t {
  CATEGORY_MASTER = 1,
  CATEGORY_SOURCE = 2,
  CATEGORY_PROCESSOR = 3,
  CATEGORY_REMOTE = 5,
};

// The catalogue that a menu or a tree branch lists; null for a kind that has none.
const TZN_PluginList* SelectCatalogue(const TZarnow& core, uint32_t category, uint32_t kind);
// The folders an entry is filed under: the category path of a built-in module, or the folders of a plug-in
// library below the instruments or effects folder it lies in (none outside them).
std::vector<std::string> EntryFolders(const PLUGLIST_ELEM& entry);
// A caption as a menu shows it: "&" doubled, so that names keep their ampersands.
QString MenuCaption(std::string_view text);

class PatchMenus : public QObject {
 public:
  explicit PatchMenus(TZNGUI_MainMenu& window);
  ~PatchMenus() override;

  // Start-up: every new-module menu from the catalogues, the view checks from the configuration.
  void BuildMenus();
  // Empties the menu and fills it from the catalogue of that category and kind.
  void BuildNewModuleMenu(QMenu& menu, uint32_t category, uint32_t kind);
  void BuildPluginMenus();

  // Rescans the plug-in folders with the progress bar and rebuilds what lists plug-ins; the notice goes on
  // every monitor's display.
  int ScanVSTPlugins(bool show_notice);

  // A leaf of a new-module menu or of the modules tree was chosen.
  void CreateFromCatalogue(uint32_t kind, const PLUGLIST_ELEM& entry);
  // A master: asks first when the document's master is of that class already.
  void CreateMaster(const PLUGLIST_ELEM& entry);

  // The check marks of the two patch-mode menus.
  void UpdatePatchViewChecks(uint32_t mode);

  // The bay's popups.
  void ShowPopup(const PATCH_POPUP_REQUEST& request);
  QMenu& Popup(PatchPopup which) const;
  QAction& PopupItem(std::string_view name) const;
  // Builds the popup's state for a request without opening it (what ShowPopup shows).
  QMenu& PreparePopup(const PATCH_POPUP_REQUEST& request);
  // Which of the empty-space popup's items performance mode leaves.
  void ShowPatchBayEditItems(bool editing);

  // The commands of the module popup.
  void DispatchGUI(TModule* module);
  void SelectGUIWrapper(TModule* module);
  void RenameSelection();
  void ExecutionOrderCinematic();

  // The module-create message: the entry is checked against the catalogues before it is used.
  void CreatePostedModule(uintptr_t kind, uintptr_t entry);

 private:
  void BuildPopups();
  void BindViewOptions();
  void BindPatchModes();
  void RunSelectionCommand(std::function<void()> ZN_SELECTION::*action);
  QMenu& MenuOf(std::string_view item) const;
  TZarnow* Core() const;

  TZNGUI_MainMenu& window_;
  std::map<PatchPopup, QMenu*> popups_;
  std::map<std::string, QAction*, std::less<>> popup_items_;
  std::map<std::string, QMenu*, std::less<>> popup_menus_;
  TModule* popup_module_ = nullptr;  // the module under the pointer when the module popup opened
};
