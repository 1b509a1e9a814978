/*
 * Builds the patch bay's four context popups and the menus that list creatable modules, and
 * carries out the commands chosen from them. Static tables describe the items; the constructor
 * turns them into Qt actions, and BuildMenus or BuildPluginMenus later fill the module menus from
 * the core's catalogues. A chosen module travels as a catalogue address through a posted message
 * and is looked up again on arrival, while a master is created directly. Before a popup is shown,
 * PreparePopup stores the clicked module and adapts the items to performance mode, and the popup's
 * commands read that stored module or the bay's selection. Menu leaves refer to catalogue entries
 * in place, so the menus have to be rebuilt whenever a catalogue is refilled.
 */
#include "gui/main/patch_menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <algorithm>
#include <filesystem>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/patch_actions.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/dialogs/execution_order_dialog.h"
#include "gui/dialogs/wrapper_selection_dialog.h"
#include "gui/forms/guarded_slot.h"
#include "gui/forms/item_rename_dialog.h"
#include "gui/main/main_window.h"
#include "gui/main/modules_tree.h"
#include "gui/panels/panel.h"
#include "gui/patchbay/editing/patch_operations.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "gui/screens/screen_page.h"
#include "modules/masters/master.h"

namespace cfg = kd::config;
namespace fs = std::filesystem;

namespace {

// An entry with this exact path gets no menu item but stays in its catalogue.
constexpr char kHidden[] = "#HIDDEN#";

// The six new-module menus of the Patch menu and their twins in the empty-space popup.
struct NewModuleMenu {
  // Both names must be known to MenuOf, which looks in the window's menus first and in the popups
  // second.
  const char* patch_item;
  const char* popup_item;
  // Read only when the popup twin is made, where '&' marks the accelerator letter.
  const char* caption;
  uint32_t category;
  uint32_t kind;
};
// SelectCatalogue turns category and kind into a list: CATEGORY_SOURCE with CATALOGUE_PLUGIN gives
// the VST instruments, CATEGORY_REMOTE with CATALOGUE_INTERNAL gives the remotes. The row order is
// also the order of the menus in the empty-space popup.
constexpr NewModuleMenu kNewModuleMenus[] = {
    {"mit_PATCH_NEW_MASTER", "mit_PB_NEW_MASTER", "KD &master", CATEGORY_MASTER, CATALOGUE_MASTER},
    {"mit_PATCH_NEW_RBC", "mit_PB_NEW_RBC", "KD &controller", CATEGORY_REMOTE, CATALOGUE_INTERNAL},
    {"mit_PATCH_NEW_INST", "mit_PB_NEW_INST", "KD &generator", CATEGORY_SOURCE, CATALOGUE_INTERNAL},
    {"mit_PATCH_NEW_FX", "mit_PB_NEW_FX", "KD &processor", CATEGORY_PROCESSOR, CATALOGUE_INTERNAL},
    {"mit_PATCH_NEW_VSTI", "mit_PB_NEW_VSTI", "&VST instrument", CATEGORY_SOURCE, CATALOGUE_PLUGIN},
    {"mit_PATCH_NEW_VST", "mit_PB_NEW_VST", "VST e&ffect", CATEGORY_PROCESSOR, CATALOGUE_PLUGIN},
};

// What a view option does besides storing its check.
enum ViewFollowUp { FOLLOW_NONE, FOLLOW_REDRAW, FOLLOW_TREE, FOLLOW_EXTENT, FOLLOW_HORIZONTAL };

// Ties a checkable menu item to the boolean setting it stores and to the work needed after a
// change.
struct ViewOption {
  const char* item;
  cfg::Key<cfg::Kind::Bool> key;
  ViewFollowUp follow_up;
};
// The click handlers keep references to these rows, which works because the table has static
// storage and outlives them.
constexpr ViewOption kViewOptions[] = {
    {"mit_PATCH_SHOW_GRID", cfg::GUI_PatcherShowGrid, FOLLOW_REDRAW},
    {"mit_PATCH_SHOW_CLIP", cfg::GUI_PatcherShowClipPoints, FOLLOW_REDRAW},
    {"mit_PATCH_SHOW_LATENCIES", cfg::GUI_PatcherShowLatencies, FOLLOW_REDRAW},
    {"mit_PATCH_SHOW_NAMES", cfg::GUI_PatcherShowModuleNames, FOLLOW_REDRAW},
    {"mit_PATCH_SHOW_TREE", cfg::GUI_PatcherShowModulesTree, FOLLOW_TREE},
    {"mit_PATCH_SHOW_ZONES", cfg::GUI_PatcherShowZones, FOLLOW_REDRAW},
    {"mit_PATCH_SHRINK", cfg::GUI_PatcherAutoShrink, FOLLOW_EXTENT},
    {"mit_PATCH_HORIZONTAL", cfg::GUI_PatcherHorizontal, FOLLOW_HORIZONTAL},
    {"mit_PATCH_ANIMATIONS", cfg::GUI_PatcherAnimations, FOLLOW_NONE},
    {"mit_PATCH_INVERTED", cfg::GUI_PatcherInvertedMouseZoom, FOLLOW_NONE},
    {"mit_PATCH_CENTRIC", cfg::GUI_PatcherMouseCentricZoom, FOLLOW_NONE},
    {"mit_PATCH_MAGNETIC", cfg::GUI_PatcherMagneticLinking, FOLLOW_NONE},
};

// The patch modes: the Patch menu's item and the popup's, by mode.
constexpr const char* kModeItems[][2] = {
    {"mit_PATCH_MODE_AUDIO", "mit_PB_MODE_AUDIO"},
    {"mit_PATCH_MODE_CLOCK", "mit_PB_MODE_CLOCK"},
    {"mit_PATCH_MODE_SEQUENCER", "mit_PB_MODE_SEQUENCER"},
};

// The bay's four popups, item by item; a sub-menu's items follow it and name it as their parent.
enum PopupFlags : uint8_t {
  // The flags are bits, tested one by one; a row with 0 is a plain command.
  POPUP_DEFAULT = 0x01,
  POPUP_SEPARATOR = 0x02,
  POPUP_SUBMENU = 0x04,
  POPUP_CHECK = 0x08,
  POPUP_NEW_MODULE_MENUS = 0x10,  // the six new-module menus
};
// Indexed by the numeric value of PatchPopup, so the order here must follow that enum.
constexpr const char* kPopupNames[] = {"popup_PATCHBAY", "popup_PATCH_OBJECT", "popup_PATCH_LINK",
                                       "popup_MASTER_OBJECT"};
// One popup item. The name is both the action's object name and its key in popup_items_, so it
// must be unique across the four popups.
struct PopupRow {
  PatchPopup popup;
  const char* name;
  const char* caption;
  uint8_t flags;
  // Null puts the item directly into its popup; otherwise this names a POPUP_SUBMENU row that has
  // already been built.
  const char* parent = nullptr;
};
// Rows are built from top to bottom, so their order is the order on screen, and a sub-menu's row
// must come before the rows that name it. The row with empty strings only marks where the
// new-module menus go and registers no item under its own name.
const PopupRow kPopupRows[] = {
    {PatchPopup::Module, "mit_PB_OBJECT_DISPATCH", "&Dispatch GUI...", POPUP_DEFAULT},
    {PatchPopup::Module, "mit_PB_OBJECT_GUI_WRAPPER", "Select &GUI wrapper...", 0},
    {PatchPopup::Module, "mit_PB_OBJECT_RENAME", "Re&name...", 0},
    {PatchPopup::Module, "mit_PB_OBJECT_SEP1", "", POPUP_SEPARATOR},
    {PatchPopup::Module, "mit_PB_OBJECT_COPY", "&Copy", 0},
    {PatchPopup::Module, "mit_PB_OBJECT_CUT", "Cu&t", 0},
    {PatchPopup::Module, "mit_PB_OBJECT_SEP2", "", POPUP_SEPARATOR},
    {PatchPopup::Module, "mit_PB_OBJECT_SWAP", "&Swap", 0},
    {PatchPopup::Module, "mit_PB_OBJECT_DISCONNECT", "D&isconnect", 0},
    {PatchPopup::Module, "mit_PB_OBJECT_SEP3", "", POPUP_SEPARATOR},
    {PatchPopup::Module, "mit_PB_OBJECT_DELETE", "&Delete", 0},
    {PatchPopup::Master, "mit_PB_MASTER_ENABLE_POWER", "Enable power", POPUP_DEFAULT},
    {PatchPopup::Master, "mit_PB_MASTER_DELETE", "Delete", 0},
    {PatchPopup::Link, "mit_PB_LINK_DELETE", "Delete", 0},
    {PatchPopup::Background, "mit_PB_EDIT_MODE", "&Edit mode", POPUP_DEFAULT},
    {PatchPopup::Background, "mit_PB_UNLOCK", "Unlock (exit perform mode)", 0},
    {PatchPopup::Background, "mit_PB_SEP1", "", POPUP_SEPARATOR},
    {PatchPopup::Background, "", "", POPUP_NEW_MODULE_MENUS},
    {PatchPopup::Background, "mit_PB_SEP2", "", POPUP_SEPARATOR},
    {PatchPopup::Background, "mit_PB_PASTE", "&Paste", 0},
    {PatchPopup::Background, "mit_PB_SEP3", "", POPUP_SEPARATOR},
    {PatchPopup::Background, "mit_PB_MODE", "&Patch mode", POPUP_SUBMENU},
    {PatchPopup::Background, "mit_PB_MODE_AUDIO", "&Audio", POPUP_CHECK, "mit_PB_MODE"},
    {PatchPopup::Background, "mit_PB_MODE_CLOCK", "&Clock", POPUP_CHECK, "mit_PB_MODE"},
    {PatchPopup::Background, "mit_PB_MODE_SEQUENCER", "&Sequencer", POPUP_CHECK, "mit_PB_MODE"},
};

// Removes every '&', doubled ones too, so the result serves for comparing captions and not for
// display.
QString WithoutMarks(QString caption) { return caption.remove(QLatin1Char('&')); }

// Compares without regard to letter case. The size test comes first because std::equal reads as
// many characters of b as a has, and the casts keep negative char values away from tolower, for
// which they are undefined.
bool SameClass(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The sub-menu of `parent` that carries the folder's name, letter case and accelerator marks aside; made at
// the end when there is none.
QMenu& FolderMenu(QMenu& parent, const QString& name) {
  // Both sides lose their marks before the comparison: a folder "Q&A" has the caption "Q&&A", and
  // both the wanted name and the existing text become "QA".
  const QString wanted = WithoutMarks(MenuCaption(name.toStdString()));
  for (QAction* action : parent.actions()) {
    // A leaf has no menu, so a module that shares the folder's name is never taken for the folder.
    if (action->menu() && WithoutMarks(action->text()).compare(wanted, Qt::CaseInsensitive) == 0)
      return *action->menu();
  }
  // The first spelling met becomes the caption; a later "DELAY" lands in an existing "Delay".
  auto* folder = new QMenu(MenuCaption(name.toStdString()), &parent);
  parent.addMenu(folder);
  return *folder;
}

// Goes down one level per folder name and creates what is missing, so calling it again for the
// same entry returns the same menu. An entry without folders stays at the root.
QMenu& WalkFolders(QMenu& root, const PLUGLIST_ELEM& entry) {
  QMenu* menu = &root;
  for (const std::string& folder : EntryFolders(entry))
    menu = &FolderMenu(*menu, QString::fromStdString(folder));
  return *menu;
}

// The folders of a library below a base folder, or nothing when it does not lie below it. An empty base
// holds nothing.
std::optional<std::vector<std::string>> FoldersBelow(const fs::path& library, const fs::path& base) {
  if (base.empty()) return std::nullopt;
  // Works on the path text alone and does not touch the disk. A library outside the base gives a
  // result that starts with "..", and one under a different root gives an empty path.
  const fs::path relative = library.lexically_normal().lexically_relative(base.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::vector<std::string> folders;
  // parent_path drops the library's file name: for base "/vst" and library "/vst/fx/Delay/Echo.so"
  // the relative path is "fx/Delay/Echo.so" and the folders are "fx" and "Delay". A library
  // directly in the base gives an empty list, which still counts as found, unlike nullopt.
  for (const fs::path& part : relative.parent_path()) {
    if (!part.empty() && part != ".") folders.push_back(part.string());
  }
  return folders;
}

}  // namespace

// The returned pointer refers to a list inside the core and is not owned by the caller. The
// category is ignored for masters.
const TZN_PluginList* SelectCatalogue(const TZarnow& core, uint32_t category, uint32_t kind) {
  switch (kind) {
    case CATALOGUE_MASTER:
      return &core.masters;
    case CATALOGUE_INTERNAL:
      if (category == CATEGORY_SOURCE) return &core.sources;
      if (category == CATEGORY_REMOTE) return &core.remotes;
      // Any category other than source or remote ends up here, so processors are the fallback for
      // internal modules.
      return &core.processors;
    case CATALOGUE_PLUGIN:
      return category == CATEGORY_SOURCE ? &core.vst_instruments : &core.vst_effects;
    // An unknown kind gives null, which the callers test before they walk the list.
    default:
      return nullptr;
  }
}

// Gives the folder names from the outermost inwards. For a plug-in they come from its place on
// disk, for other kinds from the category path stored in the entry.
std::vector<std::string> EntryFolders(const PLUGLIST_ELEM& entry) {
  if (entry.kind == CATALOGUE_PLUGIN) {
    const fs::path library(entry.path);
    // The instruments folder is tried before the effects folders and the first base that contains
    // the library wins, so with nested bases the order decides how many folder levels appear.
    if (auto folders = FoldersBelow(library, TZN_VSTScanner::InstrumentsFolder())) return *folders;
    for (const fs::path& base : TZN_VSTScanner::EffectsFolders()) {
      if (auto folders = FoldersBelow(library, base)) return *folders;
    }
    // A plug-in outside the known bases has no folders and is listed at the root of its menu.
    return {};
  }
  // A category path: "\Folder\Sub folder\"; a folder's name may hold a slash.
  std::string_view rest = entry.path;
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  std::vector<std::string> folders;
  // Takes only names closed by a backslash: "\Delay\Tape\" gives "Delay" and "Tape", while
  // "\Delay\Tape" gives only "Delay". Empty names between doubled backslashes are skipped.
  for (size_t slash = rest.find('\\'); slash != std::string_view::npos; slash = rest.find('\\')) {
    if (slash > 0) folders.emplace_back(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  return folders;
}

// Doubles each '&' so that Qt shows the character instead of reading it as an accelerator mark:
// "R&B" becomes "R&&B" and appears as "R&B".
QString MenuCaption(std::string_view text) {
  QString caption = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return caption;
}

// The popups must be built first, because BindPatchModes fetches popup items by name and PopupItem
// expects them to exist.
PatchMenus::PatchMenus(TZNGUI_MainMenu& window) : window_(window) {
  BuildPopups();
  BindViewOptions();
  BindPatchModes();
  MenuItems& items = window_.Items();
  connect(&items["mit_PATCH_EXEC_ORDER"], &QAction::triggered, this,
          kd::forms::Guarded([this] { ExecutionOrderCinematic(); }));
  kd::MasterCallback& master = window_.Master();
  // Only posts a message, so the module is not created while the menu's click is still being
  // handled. The entry travels as a bare address, which CreatePostedModule checks against the
  // catalogues.
  master.Serve(kd::MCB_POST_CREATE_MODULE, [this](uint32_t kind, const PLUGLIST_ELEM* entry) {
    window_.PostMessage(MSG_MODULE_CREATE, kind, reinterpret_cast<uintptr_t>(entry));
  });
  master.Serve(kd::MCB_UPDATE_PATCH_VIEW_CHECKS, [this](uint32_t mode) { UpdatePatchViewChecks(mode); });
  window_.CoreCallback().Serve(kd::CCB_RENAME_DIALOG,
                               [this](ITEM_RENAME_PARAMS& rename) { ItemRenameCinematic(rename, &window_); });
}

// The three served handlers capture this object, so they have to be withdrawn before it goes. The
// popups are children of the window and are left to it.
PatchMenus::~PatchMenus() {
  window_.Master().Withdraw(kd::MCB_POST_CREATE_MODULE);
  window_.Master().Withdraw(kd::MCB_UPDATE_PATCH_VIEW_CHECKS);
  window_.CoreCallback().Withdraw(kd::CCB_RENAME_DIALOG);
}

TZarnow* PatchMenus::Core() const { return window_.Core(); }

QMenu& PatchMenus::MenuOf(std::string_view item) const {
  if (QMenu* menu = window_.Items().Submenu(item)) return *menu;
  // The name must belong to one of the two sets of menus; the lookup result is used without a
  // test.
  return *popup_menus_.find(item)->second;
}

// ---- The new-module menus ----

void PatchMenus::BuildMenus() {
  for (const NewModuleMenu& menu : kNewModuleMenus) {
    // With automatic scanning on, the start-up scan builds the plug-in menus itself.
    if (menu.kind == CATALOGUE_PLUGIN &&
        (!kd::Config().Get(cfg::CORE_VSTSupport) || kd::Config().Get(cfg::VST_AutoScanPlugins)))
      continue;
    for (const char* item : {menu.patch_item, menu.popup_item})
      BuildNewModuleMenu(MenuOf(item), menu.category, menu.kind);
  }
  for (const ViewOption& option : kViewOptions) {
    // Brings the checks in line with the stored settings. The horizontal item is left out, so its
    // check is not touched here.
    if (option.key.id != cfg::GUI_PatcherHorizontal.id)
      window_.Items().SetChecked(option.item, kd::Config().Get(option.key));
  }
  window_.Items().SetEnabled("mit_PATCH_SHOW_LATENCIES", kd::Config().Get(cfg::CORE_PatchDelayCompensation));
}

// Refills both plug-in menus and their popup twins without consulting the settings that BuildMenus
// tests, so it can run right after a scan.
void PatchMenus::BuildPluginMenus() {
  for (const NewModuleMenu& menu : kNewModuleMenus) {
    if (menu.kind != CATALOGUE_PLUGIN) continue;
    for (const char* item : {menu.patch_item, menu.popup_item})
      BuildNewModuleMenu(MenuOf(item), menu.category, menu.kind);
  }
}

// Empties the menu and fills it again from the catalogue. Without a core or a matching catalogue
// the menu stays empty.
void PatchMenus::BuildNewModuleMenu(QMenu& menu, uint32_t category, uint32_t kind) {
  // The sub-menus are children of the menu, and clear() removes their actions but not the QMenu
  // objects, so they are deleted first. findChildren returns a list of its own, which the
  // deletions do not disturb.
  for (QMenu* folder : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete folder;
  menu.clear();
  const TZN_PluginList* catalogue = Core() ? SelectCatalogue(*Core(), category, kind) : nullptr;
  if (!catalogue) return;
  menu.menuAction()->setEnabled(catalogue->Count() > 0);

  const auto add_leaf = [this, kind](QMenu& parent, const PLUGLIST_ELEM& entry) {
    // In the master catalogue an entry named "-" stands for a separator line and gets no command.
    if (kind == CATALOGUE_MASTER && entry.pname == "-") {
      parent.addSeparator();
      return;
    }
    QAction* leaf = parent.addAction(MenuCaption(entry.pname));
    // The handler holds a reference to the entry inside the catalogue, not a copy, so the leaf
    // must not be triggered after its catalogue has been refilled.
    connect(leaf, &QAction::triggered, this, kd::forms::Guarded([this, kind, &entry] {
              if (kind == CATALOGUE_MASTER) {
                CreateMaster(entry);
              } else {
                CreateFromCatalogue(kind, entry);
              }
            }));
  };

  const uint32_t group_size = kd::Config().Get(cfg::VST_ListingGroupsSize);
  // A group size of 0 could take no plug-in: such a folder lists its plug-ins directly.
  if (kind != CATALOGUE_PLUGIN || !kd::Config().Get(cfg::VST_GroupModuleListings) || group_size == 0) {
    for (const PLUGLIST_ELEM& entry : *catalogue) {
      if (entry.path != kHidden) add_leaf(WalkFolders(menu, entry), entry);
    }
    menu.menuAction()->setEnabled(catalogue->Count() > 0);
    return;
  }
  // Folders first, each counting the plug-ins it will list; then the plug-ins, in numbered groups of
  // `group_size` where a folder holds more.
  std::map<const QMenu*, uint32_t> counts;
  // Walking the folders here creates them before any leaf is added, which puts sub-folders above
  // the plug-ins. Only plug-ins listed directly in a folder are counted, not those of its
  // sub-folders.
  for (const PLUGLIST_ELEM& entry : *catalogue) {
    if (entry.path != kHidden) ++counts[&WalkFolders(menu, entry)];
  }
  std::map<const QMenu*, uint32_t> group_counts;
  for (const PLUGLIST_ELEM& entry : *catalogue) {
    if (entry.path == kHidden) continue;
    QMenu* folder = &WalkFolders(menu, entry);
    // A folder that holds exactly group_size plug-ins is still listed flat.
    if (counts[folder] > group_size) {
      // Takes the first group with room. With a group size of 20 and 45 plug-ins, groups "1" and
      // "2" get 20 each and "3" gets 5. The loop ends because a new group starts at zero and
      // group_size is at least 1 here.
      for (uint32_t n = 1;; ++n) {
        QMenu& group = FolderMenu(*folder, QString::number(n));
        if (group_counts[&group] < group_size) {
          ++group_counts[&group];
          folder = &group;
          break;
        }
      }
    }
    add_leaf(*folder, entry);
  }
}

void PatchMenus::CreateFromCatalogue(uint32_t kind, const PLUGLIST_ELEM& entry) {
  window_.Master()(kd::MCB_POST_CREATE_MODULE, kind, &entry);
}

// Second half of the route begun by CreateFromCatalogue; both arguments are what the posted
// message carried.
void PatchMenus::CreatePostedModule(uintptr_t kind, uintptr_t address) {
  TZarnow* core = Core();
  if (!core || !core->Document()) return;
  // The catalogues may have been refilled since the message left: only a listed entry is used.
  const auto* wanted = reinterpret_cast<const PLUGLIST_ELEM*>(address);
  // The message does not carry the category, so each list the kind can mean is searched. For
  // plug-ins the last two categories both select the effects list.
  for (uint32_t category : {CATEGORY_SOURCE, CATEGORY_PROCESSOR, CATEGORY_REMOTE}) {
    const TZN_PluginList* catalogue = SelectCatalogue(*core, category, static_cast<uint32_t>(kind));
    // Null depends on the kind alone, so trying the remaining categories would not help.
    if (!catalogue) return;
    for (const PLUGLIST_ELEM& entry : *catalogue) {
      if (&entry == wanted) {
        window_.Master()(kd::MCB_CREATE_MODULE, static_cast<uint32_t>(kind), entry);
        return;
      }
    }
  }
}

// Unlike other modules, a master is requested at once, without a posted message. The question
// appears only when the new master has the class of the current one; a different class goes
// straight through.
void PatchMenus::CreateMaster(const PLUGLIST_ELEM& entry) {
  TZarnow* core = Core();
  TZN_Document* document = core ? core->Document() : nullptr;
  if (!document) return;
  // The current master is looked up under UID 0.
  const MODLIST_ELEM* current = document->modules.FindElemByUID(0);
  if (current && SameClass(current->className, entry.cname)) {
    // No is the preselected button, and any answer other than Yes leaves the current master in
    // place.
    const int32_t answer = window_.Ask(MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_2,
                                       "You are trying to create the same master.\r\n\r\nDelete previous one "
                                       "and replace with new?",
                                       "Confirmation", MBA_NO);
    if (answer != MBA_YES) return;
  }
  window_.Master()(kd::MCB_CREATE_MASTER, entry.cname, true);
}

// ---- The plug-in scan ----

int PatchMenus::ScanVSTPlugins(bool show_notice) {
  TZarnow* core = Core();
  if (!core) return 1;
  TDELWIN::LogInfo("[CORE] SCANNING VST MODULES...");
  // Remembered so that a caller who had already disabled the GUI does not find it enabled
  // afterwards.
  const bool gui_was_enabled = window_.GUIEnabled();
  window_.EnableGUI(false);
  TDELWIN::LogInfo("-TRACE07-");
  TZNGUI_ScreenDesk* desk = window_.ScreenDesk();
  if (show_notice && desk) desk->Screens().ShowPersistentMessage("SCANNING VST PLUG-INS, PLEASE WAIT...");
  window_.ShowProgressBar();
  // Lets Qt handle pending events, such as painting the message and the progress bar, before the
  // scan occupies this thread.
  QCoreApplication::processEvents();
  const int result = core->ScanVSTPlugins([this](uint32_t count) { window_.SetProgress(count); });
  if (result != 0) TDELWIN::LogError("VST PLUGIN SCAN PROBLEM");
  // Done after a failed scan too: the leaves refer to catalogue entries, so they must match
  // whatever the lists hold now.
  BuildPluginMenus();
  if (ModulesTree* tree = window_.ModulesTreePanel()) tree->BuildPluginBranches();
  window_.HideProgress();
  if (window_.Mode() == GM_PATCH) window_.PatchBay().SetRenderingActive(true);
  if (show_notice && desk) desk->Screens().HideMessages();
  if (gui_was_enabled) window_.EnableGUI(true);
  return result;
}

// ---- View options and patch modes ----

void PatchMenus::BindViewOptions() {
  MenuItems& items = window_.Items();
  for (const ViewOption& option : kViewOptions) {
    QAction& action = items[option.item];
    // The triggered signal comes from the user's action and not from setChecked, so loading the
    // stored checks in BuildMenus does not run this handler.
    connect(&action, &QAction::triggered, this, kd::forms::Guarded([this, &option, &action] {
      // The item has inverted its own check; the setting follows it.
      const bool on = action.isChecked();
      // Stored before the follow-up work, so code that reads the setting during a redraw already
      // finds the new value.
      kd::Config().Set(option.key, on);
      TZNGUI_PatchBayGL& bay = window_.PatchBay();
      switch (option.follow_up) {
        case FOLLOW_REDRAW:
          bay.Redraw(true);
          break;
        case FOLLOW_TREE:
          window_.ShowModulesTree(on);
          break;
        case FOLLOW_EXTENT:
          // The module zone is recalculated before the redraw so that the picture uses the new
          // extent.
          bay.UpdateModuleZone(true);
          bay.Redraw(true);
          break;
        case FOLLOW_HORIZONTAL:
          bay.SetHorizontalLayout(on);
          bay.Redraw(true);
          break;
        case FOLLOW_NONE:
          break;
      }
    }));
  }
}

void PatchMenus::BindPatchModes() {
  // The row number is the view mode itself: it is compared with VIEW_AUDIO here and with the bay's
  // ViewMode in UpdatePatchViewChecks, so the table's order must match those values.
  for (uint32_t mode = 0; mode < std::size(kModeItems); ++mode) {
    for (QAction* action : {&window_.Items()[kModeItems[mode][0]], &PopupItem(kModeItems[mode][1])}) {
      connect(action, &QAction::triggered, this, kd::forms::Guarded([this, mode] {
                // The check marks follow the bay's report; of the three, only the audio view can be chosen.
                TZNGUI_PatchBayGL& bay = window_.PatchBay();
                if (mode == VIEW_AUDIO && bay.ViewMode() != VIEW_AUDIO) bay.SetViewMode(VIEW_AUDIO);
                // Needed even when the mode did not change: clicking the checked Audio item clears
                // its own check, and this call sets it again.
                UpdatePatchViewChecks(bay.ViewMode());
              }));
    }
  }
}

// Sets exactly the reported mode in both menus and clears the others; a mode beyond the table
// clears all three. Setting a popup check this way emits toggled, not triggered, so the mode
// handlers do not run again.
void PatchMenus::UpdatePatchViewChecks(uint32_t mode) {
  MenuItems& items = window_.Items();
  for (uint32_t m = 0; m < std::size(kModeItems); ++m) {
    items.SetChecked(kModeItems[m][0], m == mode);
    PopupItem(kModeItems[m][1]).setChecked(m == mode);
  }
}

// ---- The popups ----

void PatchMenus::BuildPopups() {
  for (const PopupRow& row : kPopupRows) {
    // A reference to the map's slot: it is null on the first row of a popup, and the new menu is
    // stored through it.
    QMenu*& popup = popups_[row.popup];
    if (!popup) {
      popup = new QMenu(&window_);
      popup->setObjectName(QString::fromLatin1(kPopupNames[static_cast<size_t>(row.popup)]));
    }
    QMenu& parent = row.parent ? *popup_menus_.at(row.parent) : *popup;
    if (row.flags & POPUP_NEW_MODULE_MENUS) {
      for (const NewModuleMenu& entry : kNewModuleMenus) {
        auto* menu = new QMenu(QString::fromLatin1(entry.caption), &parent);
        menu->menuAction()->setObjectName(QString::fromLatin1(entry.popup_item));
        parent.addMenu(menu);
        // Registered twice because the two maps serve different callers: MenuOf needs the menu to
        // fill it, ShowPatchBayEditItems needs its action to hide it.
        popup_menus_[entry.popup_item] = menu;
        popup_items_[entry.popup_item] = menu->menuAction();
      }
      continue;
    }
    QAction* action = nullptr;
    if (row.flags & POPUP_SEPARATOR) {
      action = parent.addSeparator();
    } else if (row.flags & POPUP_SUBMENU) {
      auto* menu = new QMenu(QString::fromLatin1(row.caption), &parent);
      parent.addMenu(menu);
      popup_menus_[row.name] = menu;
      action = menu->menuAction();
    } else {
      action = parent.addAction(QString::fromLatin1(row.caption));
    }
    action->setObjectName(QString::fromLatin1(row.name));
    action->setCheckable(row.flags & POPUP_CHECK);
    if (row.flags & POPUP_DEFAULT) parent.setDefaultAction(action);
    popup_items_[row.name] = action;
  }
  popup_items_.at("mit_PB_MODE_AUDIO")->setChecked(true);
  // Only the audio view can be chosen; the other two are shown when the bay reports them.
  for (const char* name : {"mit_PB_MODE_CLOCK", "mit_PB_MODE_SEQUENCER"})
    popup_items_.at(name)->setEnabled(false);

  const auto on = [this](const char* name, auto&& command) {
    connect(popup_items_.at(name), &QAction::triggered, this,
            kd::forms::Guarded(std::forward<decltype(command)>(command)));
  };
  // The module is read when the command runs, not when it is connected, so it is the one from the
  // latest PreparePopup.
  on("mit_PB_OBJECT_DISPATCH", [this] { DispatchGUI(popup_module_); });
  on("mit_PB_OBJECT_GUI_WRAPPER", [this] { SelectGUIWrapper(popup_module_); });
  on("mit_PB_OBJECT_RENAME", [this] { RenameSelection(); });
  on("mit_PB_OBJECT_COPY", [this] { RunSelectionCommand(&ZN_SELECTION::CopyAction); });
  on("mit_PB_OBJECT_CUT", [this] { RunSelectionCommand(&ZN_SELECTION::CutAction); });
  on("mit_PB_OBJECT_DELETE", [this] { RunSelectionCommand(&ZN_SELECTION::DeleteAction); });
  on("mit_PB_MASTER_DELETE", [this] { RunSelectionCommand(&ZN_SELECTION::DeleteAction); });
  on("mit_PB_LINK_DELETE", [this] { RunSelectionCommand(&ZN_SELECTION::DeleteAction); });
  on("mit_PB_PASTE", [this] { RunSelectionCommand(&ZN_SELECTION::PasteAction); });
  on("mit_PB_OBJECT_SWAP", [this] { window_.SwapSelectedBoxes(); });
  on("mit_PB_OBJECT_DISCONNECT", [this] { window_.DisconnectSelectedBoxes(); });
  // Triggers the main menu's own item, so both run the same command and an item that is disabled
  // there does nothing from here either.
  on("mit_PB_MASTER_ENABLE_POWER", [this] { window_.Items()["mit_ENABLE_POWER"].trigger(); });
  on("mit_PB_EDIT_MODE", [this] {
    if (Core() && Core()->Document()) window_.EnterEditMode();
  });
  on("mit_PB_UNLOCK", [this] { window_.ExitPerformMode(false); });
  ShowPatchBayEditItems(true);
}

// Swaps the empty-space popup between editing and performing. The edit-mode and patch-mode items
// stay visible in both, while the unlock item appears only when performing.
void PatchMenus::ShowPatchBayEditItems(bool editing) {
  popup_items_.at("mit_PB_UNLOCK")->setVisible(!editing);
  for (const char* name :
       {"mit_PB_SEP1", "mit_PB_NEW_MASTER", "mit_PB_NEW_RBC", "mit_PB_NEW_INST", "mit_PB_NEW_FX",
        "mit_PB_NEW_VSTI", "mit_PB_NEW_VST", "mit_PB_SEP2", "mit_PB_PASTE"}) {
    popup_items_.at(name)->setVisible(editing);
  }
}

QMenu& PatchMenus::Popup(PatchPopup which) const { return *popups_.at(which); }

// The name must come from the popup tables; an unknown one is not caught here.
QAction& PatchMenus::PopupItem(std::string_view name) const { return *popup_items_.find(name)->second; }

// The selection carries its commands as optional functions; an empty one means the command is not
// available at the moment, and nothing happens.
void PatchMenus::RunSelectionCommand(std::function<void()> ZN_SELECTION::*action) {
  const ZN_SELECTION& selection = window_.PatchBay().Selection();
  if (selection.*action) (selection.*action)();
}

// Has to run before a popup is shown. It is separate from ShowPopup, so the prepared menu can also
// be had without opening it.
QMenu& PatchMenus::PreparePopup(const PATCH_POPUP_REQUEST& request) {
  popup_module_ = request.module;
  const bool performing = Core() && Core()->InPerformanceMode();
  switch (request.which) {
    case PatchPopup::Module:
      // Enabling and visibility are set independently: the request decides whether swapping is
      // possible, and performance mode hides the item regardless.
      PopupItem("mit_PB_OBJECT_SWAP").setEnabled(request.swap_enabled);
      for (const char* name :
           {"mit_PB_OBJECT_GUI_WRAPPER", "mit_PB_OBJECT_RENAME", "mit_PB_OBJECT_COPY", "mit_PB_OBJECT_CUT",
            "mit_PB_OBJECT_SWAP", "mit_PB_OBJECT_DISCONNECT", "mit_PB_OBJECT_DELETE"}) {
        // In performance mode only the dispatch command remains; the separators left around it
        // collapse under QMenu's default behaviour.
        PopupItem(name).setVisible(!performing);
      }
      break;
    case PatchPopup::Background:
      PopupItem("mit_PB_PASTE").setEnabled(request.paste_enabled);
      ShowPatchBayEditItems(!performing);
      break;
    case PatchPopup::Master:
      PopupItem("mit_PB_MASTER_DELETE").setVisible(!performing);
      break;
    case PatchPopup::Link:
      break;
  }
  return Popup(request.which);
}

void PatchMenus::ShowPopup(const PATCH_POPUP_REQUEST& request) {
  // popup() returns at once, unlike exec(), so popup_module_ has to keep its value until the user
  // picks a command.
  PreparePopup(request).popup(request.global);
}

// ---- The module popup's commands ----

void PatchMenus::DispatchGUI(TModule* module) {
  const ZN_SELECTION& selection = window_.PatchBay().Selection();
  TZNGUI_ScreenDesk* desk = window_.ScreenDesk();
  if (selection.Kind != SELECTION_MODULES || !desk) return;
  if (selection.Boxes().size() != 1 || !module) {
    window_.EnterEditMode();
    desk->Dispatch().ManualGUIDispatch();
    return;
  }
  TZNGUI_MetaScrSelect& screens = desk->Screens();
  // Null when the module has no panel or one of another type; both cases continue with the search
  // for a place.
  auto* panel = dynamic_cast<TMod_GUI*>(module->panel.get());
  if (panel && panel->isVisible() && screens.GetGUIMonitor(panel) != ZN_NONE) {
    window_.EnterEditMode();
    screens.SwitchToGUIScreen(*module);
    desk->FocusModule(*module);
    return;
  }
  // Searched before edit mode is entered, so a refusal for lack of space leaves the current mode
  // as it was.
  const std::optional<GUI_PLACE> place =
      screens.FindPlaceForGUI(module->identity.panelWidth, module->identity.panelHeight);
  if (!place) {
    window_.Ask(
        MBF_OK | MBF_ICON_INFORMATION,
        "There is not enough space, GUI is too big!\r\n\r\nPlease select another GUI wrapper.\r\n\r\nIf "
        "the problem persists, either increase your monitor(s) resolution(s) or consider using the "
        "'maximized screen grid' option in the config.",
        "No room for module");
    return;
  }
  window_.EnterEditMode();
  screens.ShowScreenSelectors(true);
  // The screen is switched before the page is fetched, so that CurrentPage returns the page on
  // which the place was found.
  desk->Dispatch().SwitchToScreen(place->monitor, place->screen);
  GUIDispatchState = 3;
  TZNGUI_Screen* page = screens.CurrentPage(place->monitor);
  QPoint at;
  // Converting the pointer position to a cell and back snaps it to that cell's pixel position.
  // Without a page the point stays at 0, 0.
  if (page) at = page->CellToPixel(page->PixelToCell(page->mapFromGlobal(QCursor::pos())));
  screens.StartGUIDispatch(place->monitor, *module, module->identity.uniqueId, at);
}

void PatchMenus::SelectGUIWrapper(TModule* module) {
  TZarnow* core = Core();
  TZN_Document* document = core ? core->Document() : nullptr;
  if (!module || !document) return;
  try {
    const MODLIST_ELEM* element = document->modules.FindElemByUID(module->identity.uniqueId);
    // A module that is no longer in the document's list is ignored without a message.
    if (!element) return;
    if (module->identity.kind == MODULE_MISSING) {
      window_.Ask(MBF_OK | MBF_ICON_INFORMATION,
                  "This module is missing, changing GUI wrapper is not possible.", "Missing module");
      return;
    }
    TZNGUI_GUIwrapperSelectionDlg dialog(*module, element->type);
    kd::forms::ModalResult result = kd::forms::kModalNone;
    {
      const kd::forms::ModalModeScope scope(&window_);
      TDELWIN::LogInfo("[GUI] GUI WRAPPER SELECTION CINEMATIC");
      kd::forms::CenterOnPointerScreen(dialog);
      result = dialog.ShowModal();
    }
    if (result != kd::forms::kModalOk) return;
    // Reached only after OK, so cancelling changes neither the default nor the module.
    dialog.CommitDefault();
    window_.Master()(kd::MCB_CHANGE_GUI_WRAPPER, *module, dialog.GetSelectedWrapper());
  } catch (const std::exception& error) {
    kd::LogFailure("GUI WRAPPER SELECTION", error);
  }
}

// Gives one entered name to all selected modules, made unique for each of them, and records every
// rename as a user action.
void PatchMenus::RenameSelection() {
  TZarnow* core = Core();
  TZN_Document* document = core ? core->Document() : nullptr;
  const ZN_SELECTION& selection = window_.PatchBay().Selection();
  if (!document || selection.Kind != SELECTION_MODULES) return;
  // The boxes may go while the dialog runs; their modules are taken first.
  std::vector<TModule*> modules;
  for (TZNGUI_PatchObjectGL* box : selection.Boxes()) {
    if (box && box->Module) modules.push_back(box->Module);
  }
  if (modules.empty()) return;
  // The present name is offered only for a single module; for several the field starts empty. The
  // false is the changed flag, which must come back true for the rename to go on.
  ITEM_RENAME_PARAMS rename{"module", modules.size() == 1 ? modules.front()->identity.name : std::string(),
                            false};
  // Served by the handler from the constructor. The result is read on the next line, so the call
  // has to return after the dialog is finished.
  window_.CoreCallback()(kd::CCB_RENAME_DIALOG, rename);
  if (!rename.changed || rename.name.empty()) return;
  const std::string name = TZN_ModuleList::SanitizeName(rename.name);
  kd::MasterCallback& master = window_.Master();
  PatchActions& actions = window_.PatchEdits().Actions();
  const bool group = modules.size() > 1;
  // Several renames are bracketed as one group; a single rename is pushed on its own. The matching
  // end call below depends on the same flag.
  if (group) master(kd::MCB_BEGIN_ACTION_GROUP, actions.Group(PA_RENAME_MODULES), std::optional<bool>());
  for (TModule* module : modules) {
    // A module may have been removed during the dialog, so its pointer is checked against the list
    // before it is used.
    if (!document->modules.Contains(module)) continue;
    // Copied before the name is overwritten, because the recorded action needs both the old and
    // the new name.
    std::string old_name = module->identity.name;
    std::string new_name = document->modules.MakeUniqueName(module, name);
    module->identity.name = new_name;
    // Sent after the name is set, so that listeners read the new one.
    if (core) core->NotifyModuleEvent(kd::MODULE_RENAMED, *module);
    TZNGUI_PatchBayGL& bay = window_.PatchBay();
    // A module may have no box in the bay; the rename still takes effect and is recorded.
    if (TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(module)) bay.RefreshObjectCaption(box);
    master(kd::MCB_PUSH_USER_ACTION, actions.RenameModule(*module, std::move(old_name), std::move(new_name)));
  }
  if (group) master(kd::MCB_END_ACTION_GROUP, false);
}

// ---- Execution order ----

void PatchMenus::ExecutionOrderCinematic() {
  TZarnow* core = Core();
  if (!core || !core->Document()) return;
  TDELWIN::LogInfo("[GUI] PATCH EXEC ORDER CINEMATIC");
  // Covers all passes of the loop, so the window does not leave modal mode between two dialogs.
  const kd::forms::ModalModeScope scope(&window_);
  bool reopen = false;
  do {
    reopen = false;
    try {
      // Read again on each pass, since powering on or restarting the engine happens between two
      // dialogs and the master may have changed.
      TMaster* master = core->Document() ? core->Document()->master : nullptr;
      if (!master) return;
      TZNGUI_PatchOrderDlg dialog(*master, window_.Master());
      kd::forms::CenterOnPointerScreen(dialog);
      const kd::forms::ModalResult result = dialog.ShowModal();
      if (result == TZNGUI_PatchOrderDlg::kModalEnableAudio) {
        window_.Master()(kd::MCB_POWER_ON);
        // Set after the power-on call, so an exception thrown by that call is logged and ends the
        // loop instead of opening the dialog again.
        reopen = true;
      }
      // Weights are in force even after Escape: the patch is built again from them.
      if (dialog.Modified()) window_.RestartWaveEngineReported(false, true);
    } catch (const std::exception& error) {
      kd::LogFailure("EXEC ORDER DIALOG CINEMATIC", error);
    }
  } while (reopen);
}
