/*
 * Builds the menu bar's items from one static table and keeps their keyboard shortcuts in step
 * with their state. The constructor walks the table once, makes a Qt action or submenu per row,
 * and files each under its name in lookup maps that the accessors read later. Shortcuts are held
 * apart from the actions: a key is put on an action only while the item and the menus above it are
 * visible and enabled. The setters for visibility, enabling and shortcuts recompute this
 * themselves, whereas code that changes an action directly through the index operator has to call
 * RefreshShortcuts afterwards, as BindCommands does.
 */
#include "gui/main/menu_items.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <stdexcept>

namespace {

// Short aliases keep the table rows in narrow columns; a row joins them with |, so S | D is a
// submenu that starts out disabled.
constexpr uint8_t S = MI_SUBMENU;
constexpr uint8_t L = MI_SEPARATOR;
constexpr uint8_t C = MI_CHECK;
// Hidden and disabled are set together, so bringing such an item back takes both SetVisible and
// SetEnabled; after just one of them its shortcut stays off.
constexpr uint8_t H = MI_HIDDEN | MI_DISABLED;
constexpr uint8_t D = MI_DISABLED;

// Each row gives name, parent, caption, shortcut and flags, and rows under one parent appear in
// the menu in table order. A parent has to stand above its children and carry S, because the
// constructor looks it up among the submenus made so far. Names have to be unique, separators
// included: a repeated name would replace the earlier map entry, leaving the first action in its
// menu but out of reach of lookups and shortcut updates.
constexpr MenuItemRow kRows[] = {
    // The menu bar.
    {"mit_TOP_FILE", "", "&File", "", S},
    {"mit_TOP_EDIT", "", "&Edit", "", S},
    {"mit_TOP_VIEW", "", "&View", "", S},
    {"mit_TOP_MODE", "", "&Mode", "", S},
    {"mit_TOP_ENABLE", "", "E&nable", "", S},
    {"mit_TOP_PATCH", "", "&Patch", "", S},
    {"mit_TOP_DISPATCH", "", "&Dispatch", "", S},
    {"mit_TOP_LIVE", "", "&Live", "", S},
    {"mit_TOP_CONFIG", "", "&Config", "", S},
    {"mit_TOP_HELP", "", "&Help", "", S},
    {"mit_TOP_NEW_VERSION", "", "New version available!", "", MI_HIDDEN | MI_DEFAULT},

    {"mit_FILE_NEW", "mit_TOP_FILE", "&New...", "Ctrl+N", 0},
    {"mit_FILE_NEW_SET", "mit_TOP_FILE", "New &live-set...", "", 0},
    {"mit_FILE_OPEN", "mit_TOP_FILE", "&Open...", "Ctrl+O", 0},
    {"mit_FILE_RECENT", "mit_TOP_FILE", "O&pen recent", "", S | D},
    {"mit_FILE_RELOAD", "mit_TOP_FILE", "&Reload", "", D},
    {"mit_FILE_SEP1", "mit_TOP_FILE", "", "", L},
    {"mit_FILE_SAVE", "mit_TOP_FILE", "&Save", "Ctrl+S", D},
    {"mit_FILE_SAVE_AS", "mit_TOP_FILE", "Save &as...", "Ctrl+Alt+S", D},
    {"mit_FILE_CLOSE", "mit_TOP_FILE", "&Close", "", D},
    {"mit_FILE_SEP2", "mit_TOP_FILE", "", "", L},
    {"mit_FILE_TUTORIALS", "mit_TOP_FILE", "&Tutorials", "", S},
    {"mit_FILE_TUTORIALS_F", "mit_FILE_TUTORIALS", "&Files...", "", D},
    {"mit_FILE_TUTORIALS_A", "mit_FILE_TUTORIALS", "&Articles (www)", "", 0},
    {"mit_FILE_TUTORIALS_V", "mit_FILE_TUTORIALS", "&Videos (www)", "", 0},
    {"mit_FILE_SEP3", "mit_TOP_FILE", "", "", L},
    {"mit_FILE_MINIMIZE", "mit_TOP_FILE", "&Minimize", "Ctrl+Alt+W", 0},
    {"mit_FILE_QUIT", "mit_TOP_FILE", "&Quit", "", 0},

    {"mit_EDIT_UNDO", "mit_TOP_EDIT", "&Undo", "Ctrl+Z", D},
    {"mit_EDIT_REDO", "mit_TOP_EDIT", "&Redo", "Ctrl+Alt+Z", D},
    {"mit_EDIT_SEP1", "mit_TOP_EDIT", "", "", L},
    {"mit_EDIT_COPY", "mit_TOP_EDIT", "&Copy", "Ctrl+C", D},
    {"mit_EDIT_CUT", "mit_TOP_EDIT", "C&ut", "Ctrl+X", D},
    {"mit_EDIT_PASTE", "mit_TOP_EDIT", "&Paste", "Ctrl+V", D},
    {"mit_EDIT_DELETE", "mit_TOP_EDIT", "&Delete", "Del", D},
    {"mit_EDIT_SEP2", "mit_TOP_EDIT", "", "", L},
    {"mit_EDIT_SELECT_ALL", "mit_TOP_EDIT", "Select &all", "Ctrl+A", D},

    {"mit_VIEW_SCREENS", "mit_TOP_VIEW", "&Screens", "Ctrl+Alt+V", C},
    {"mit_VIEW_SNAPSHOTS", "mit_TOP_VIEW", "Scene Snapshots", "Ctrl+Alt+P", C},
    {"mit_VIEW_VIRTUAL_KBD", "mit_TOP_VIEW", "Virtual Keyboard", "Ctrl+K", C},
    {"mit_VIEW_MONITOR", "mit_TOP_VIEW", "Monitor", "Ctrl+M", C},
    {"mit_VIEW_KBDM", "mit_TOP_VIEW", "&Keyboard Mapper", "Ctrl+Alt+K", C},
    {"mit_VIEW_DELW", "mit_TOP_VIEW", "&Error Log", "", C},
    {"mit_VIEW_PRESETS", "mit_TOP_VIEW", "&Presets", "Ctrl+P", C},
    {"mit_VIEW_METRONOME", "mit_TOP_VIEW", "Metronome", "Ctrl+Alt+T", C},
    {"mit_VIEW_MIDI_MAPPER", "mit_TOP_VIEW", "M&IDI Mapper", "Ctrl+Alt+M", C | H},
    {"mit_VIEW_RECORDER", "mit_TOP_VIEW", "&Recorder", "Ctrl+R", C},
    {"mit_VIEW_SEP1", "mit_TOP_VIEW", "", "", L},
    {"mit_VIEW_TRANSPORT", "mit_TOP_VIEW", "Transport", "Ctrl+Tab", C},
    {"mit_VIEW_LIVE_CONSOLE", "mit_TOP_VIEW", "&Live Console", "Ctrl+Tab", C | D},
    {"mit_VIEW_SHOW_IN_MLC", "mit_TOP_VIEW", "Show in Live Console", "", S},
    {"mit_VIEW_MLC_FREERIDE", "mit_VIEW_SHOW_IN_MLC", "&Freeride Controls", "", C},
    {"mit_VIEW_SEP2", "mit_TOP_VIEW", "", "", L},
    {"mit_VIEW_FREERIDE", "mit_TOP_VIEW", "&Freeride Controls", "Ctrl+F", C | D},
    {"mit_VIEW_META_SEQ", "mit_TOP_VIEW", "&Meta-Sequencer", "Ctrl+Q", C | D},
    {"mit_VIEW_PATTERNS", "mit_TOP_VIEW", "P&atterns", "", C},
    {"mit_VIEW_SEP3", "mit_TOP_VIEW", "", "", L},
    {"mit_VIEW_CPU_WATCH", "mit_TOP_VIEW", "CPU &Watch", "", C},

    {"mit_MODE_PATCH", "mit_TOP_MODE", "&Patch", "", C | MI_CHECKED},
    {"mit_MODE_EDIT", "mit_TOP_MODE", "&Edit", "Tab", C},
    {"mit_MODE_SEP1", "mit_TOP_MODE", "", "", L},
    {"mit_MODE_PERFORM", "mit_TOP_MODE", "Pe&rform", "F11", C},

    {"mit_ENABLE_POWER", "mit_TOP_ENABLE", "&Power (all)", "F12", C},
    {"mit_ENABLE_SEP1", "mit_TOP_ENABLE", "", "", L},
    {"mit_ENABLE_INDIVIDUAL", "mit_TOP_ENABLE", "&Individual", "", S},
    {"mit_ENABLE_AUDIO", "mit_ENABLE_INDIVIDUAL", "&Audio", "", C},
    {"mit_ENABLE_MIDI_IN", "mit_ENABLE_INDIVIDUAL", "MIDI &input", "", C},
    {"mit_ENABLE_MIDI_OUT", "mit_ENABLE_INDIVIDUAL", "MIDI &output", "", C},
    {"mit_ENABLE_MIDI_ROUTING", "mit_ENABLE_INDIVIDUAL", "MIDI &routing", "", C},
    {"mit_ENABLE_MIDI_FEEDBACK", "mit_ENABLE_INDIVIDUAL", "MIDI feed&back", "", C | MI_HIDDEN},
    {"mit_ENABLE_MIDI_FILTERS", "mit_ENABLE_INDIVIDUAL", "MIDI &filters", "", C},
    {"mit_ENABLE_SEP2", "mit_ENABLE_INDIVIDUAL", "", "", L},
    {"mit_ENABLE_CONTROL_IN", "mit_ENABLE_INDIVIDUAL", "&Transport input", "", C},
    {"mit_ENABLE_CONTROL_OUT", "mit_ENABLE_INDIVIDUAL", "Trans&port output", "", C | D},
    {"mit_ENABLE_SYNCH_IN", "mit_ENABLE_INDIVIDUAL", "&Synchro input", "", C},
    {"mit_ENABLE_SYNCH_OUT", "mit_ENABLE_INDIVIDUAL", "S&ynchro output", "", C | D},

    {"mit_PATCH_NEW_MODULE", "mit_TOP_PATCH", "&New module", "", S},
    {"mit_PATCH_NEW_MASTER", "mit_PATCH_NEW_MODULE", "KD &master", "", S},
    {"mit_PATCH_NEW_RBC", "mit_PATCH_NEW_MODULE", "KD &controller", "", S},
    {"mit_PATCH_NEW_INST", "mit_PATCH_NEW_MODULE", "KD &generator", "", S},
    {"mit_PATCH_NEW_FX", "mit_PATCH_NEW_MODULE", "KD &processor", "", S},
    {"mit_PATCH_NEW_VSTI", "mit_PATCH_NEW_MODULE", "&VST instrument", "", S},
    {"mit_PATCH_NEW_VST", "mit_PATCH_NEW_MODULE", "VST e&ffect", "", S},
    {"mit_PATCH_SEP1", "mit_TOP_PATCH", "", "", L},
    {"mit_PATCH_SHOW_GRID", "mit_TOP_PATCH", "Show &grid", "", C},
    {"mit_PATCH_SHOW_NAMES", "mit_TOP_PATCH", "Show &object names", "", C},
    {"mit_PATCH_SHOW_LATENCIES", "mit_TOP_PATCH", "Show &latencies", "", C},
    {"mit_PATCH_SHOW_CLIP", "mit_TOP_PATCH", "Show &clip points", "", C | H},
    {"mit_PATCH_SHOW_ZONES", "mit_TOP_PATCH", "Show &zones", "", C},
    {"mit_PATCH_SHOW_TREE", "mit_TOP_PATCH", "Show modules &tree", "", C},
    {"mit_PATCH_SEP2", "mit_TOP_PATCH", "", "", L},
    {"mit_PATCH_SHRINK", "mit_TOP_PATCH", "Auto &shrink", "", C},
    {"mit_PATCH_HORIZONTAL", "mit_TOP_PATCH", "&Horizontal", "", C | H},
    {"mit_PATCH_ANIMATIONS", "mit_TOP_PATCH", "&Animations", "", C},
    {"mit_PATCH_INVERTED", "mit_TOP_PATCH", "&Inverted mouse zoom", "", C},
    {"mit_PATCH_CENTRIC", "mit_TOP_PATCH", "Mouse &centric zoom", "", C},
    {"mit_PATCH_MAGNETIC", "mit_TOP_PATCH", "&Magnetic linking", "", C},
    {"mit_PATCH_SEP3", "mit_TOP_PATCH", "", "", L},
    {"mit_PATCH_EXEC_ORDER", "mit_TOP_PATCH", "&Execution order...", "", 0},
    {"mit_PATCH_SEP", "mit_TOP_PATCH", "", "", L},
    {"mit_PATCH_MODE", "mit_TOP_PATCH", "&Mode", "", S | H},
    {"mit_PATCH_MODE_AUDIO", "mit_PATCH_MODE", "&Audio", "Ctrl+Alt+A", C | MI_CHECKED},
    {"mit_PATCH_MODE_CLOCK", "mit_PATCH_MODE", "&Clock", "Ctrl+Alt+K", C},
    {"mit_PATCH_MODE_SEQUENCER", "mit_PATCH_MODE", "&Sequencer", "Ctrl+Alt+Q", C},

    {"mit_DISPATCH_AUTO", "mit_TOP_DISPATCH", "&Automatic GUI dispatch", "", 0},
    {"mit_DISPATCH_MANUAL", "mit_TOP_DISPATCH", "&Manual GUI dispatch...", "", 0},
    {"mit_DISPATCH_SEP1", "mit_TOP_DISPATCH", "", "", L},
    {"mit_DISPATCH_HIDE_ALL", "mit_TOP_DISPATCH", "&Hide all GUIs", "", 0},
    {"mit_DISPATCH_HIDE_INACTIVE", "mit_TOP_DISPATCH", "Hide all &inactive GUIs", "", 0},
    {"mit_DISPATCH_SEP2", "mit_TOP_DISPATCH", "", "", L},
    {"mit_DISPATCH_LOCK_ALL", "mit_TOP_DISPATCH", "&Lock all GUIs", "", 0},
    {"mit_DISPATCH_UNLOCK_ALL", "mit_TOP_DISPATCH", "&Unlock all GUIs", "", 0},

    {"mit_LIVE_INFO", "mit_TOP_LIVE", "&Info and latencies...", "", 0},
    {"mit_LIVE_COMMENTS", "mit_TOP_LIVE", "Co&mments...", "", 0},
    {"mit_LIVE_TIMECODE_FORMAT", "mit_TOP_LIVE", "Timecode format", "", S},
    // The format items take the captions of the formats they choose.
    {"mit_LIVE_TC_1", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_2", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_3", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_4", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_5", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_6", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_7", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_8", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_9", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_10", "mit_LIVE_TIMECODE_FORMAT", "", "", C},
    {"mit_LIVE_TC_SEP", "mit_LIVE_TIMECODE_FORMAT", "", "", L},
    {"mit_LIVE_TC_OFFSET", "mit_LIVE_TIMECODE_FORMAT", "&Start offset...", "", 0},
    {"mit_LIVE_TC_DEFAULT", "mit_LIVE_TIMECODE_FORMAT", "Set as &default", "", C},
    {"mit_LIVE_SEP1", "mit_TOP_LIVE", "", "", L},
    {"mit_LIVE_LIVESET", "mit_TOP_LIVE", "&Live-set manager...", "Ctrl+L", 0},
    {"mit_LIVE_SEP2", "mit_TOP_LIVE", "", "", L},
    {"mit_LIVE_MONITOR_GROUPS", "mit_TOP_LIVE", "&Monitor groups...", "", 0},
    {"mit_LIVE_PRESETS_LINKS", "mit_TOP_LIVE", "P&resets links...", "", 0},
    {"mit_LIVE_RECORD_GROUPS", "mit_TOP_LIVE", "&Record groups...", "", 0},
    {"mit_LIVE_SYNOPSIS", "mit_TOP_LIVE", "S&ynopsis...", "", 0},
    {"mit_LIVE_PARAMETER_LINKS", "mit_TOP_LIVE", "&Parameter links...", "", H},
    {"mit_LIVE_QUANTIZATION", "mit_TOP_LIVE", "&Quantization...", "", H},
    {"mit_LIVE_CPU_STATS", "mit_TOP_LIVE", "&CPU stats...", "", H},
    {"mit_LIVE_SAMPLES_RAM", "mit_TOP_LIVE", "&Samples / RAM...", "", H},
    {"mit_LIVE_SYNCHRO", "mit_TOP_LIVE", "&Synchro status...", "", H},
    {"mit_LIVE_SEP3", "mit_TOP_LIVE", "", "", L},
    {"mit_LIVE_MIDI", "mit_TOP_LIVE", "MIDI", "", S},
    {"mit_LIVE_NOTES_OFF_INT", "mit_LIVE_MIDI", "All notes off (internal)", "", 0},
    {"mit_LIVE_NOTES_OFF_EXT", "mit_LIVE_MIDI", "All notes off (external)", "", 0},

    {"mit_CONFIG_ZN", "mit_TOP_CONFIG", "&KD...", "", 0},
    {"mit_CONFIG_KBD", "mit_TOP_CONFIG", "&Keyboard...", "", 0},
    {"mit_CONFIG_UPDATES", "mit_TOP_CONFIG", "&Updates...", "", 0},

    {"mit_HELP_FIRST_STEPS", "mit_TOP_HELP", "QuickStart: first s&teps (www)", "", 0},
    {"mit_HELP_FIRST_PATCH", "mit_TOP_HELP", "QuickStart: first &patch (www)", "", 0},
    {"mit_HELP_SEP1", "mit_TOP_HELP", "", "", L},
    {"mit_HELP_MANUAL", "mit_TOP_HELP", "&User manual", "", 0},
    {"mit_HELP_FAQ", "mit_TOP_HELP", "&FAQ (www)", "", 0},
    {"mit_HELP_FORUMS", "mit_TOP_HELP", "&Support forums (www)", "", 0},
    {"mit_HELP_WEB", "mit_TOP_HELP", "Zarnow &website (www)", "", 0},
    {"mit_HELP_SEP2", "mit_TOP_HELP", "", "", L},
    {"mit_HELP_UPDATE", "mit_TOP_HELP", "Check for &updates...", "", 0},
    {"mit_HELP_SEP3", "mit_TOP_HELP", "", "", L},
    {"mit_HELP_SEND_LOGS", "mit_TOP_HELP", "Send error logs by &mail...", "", 0},
    {"mit_HELP_LOCATE_LOGS", "mit_TOP_HELP", "Locate log files on &disk...", "", 0},
    {"mit_HELP_SEP4", "mit_TOP_HELP", "", "", L},
    {"mit_HELP_LEGAL", "mit_TOP_HELP", "&Credits and legal notice...", "", 0},
    {"mit_HELP_ABOUT", "mit_TOP_HELP", "&About...", "", 0},
};

}  // namespace

// The span views static data, so it stays valid for the whole run. It holds the starting values;
// later changes made through SetShortcut, SetVisible or SetEnabled do not show in it.
std::span<const MenuItemRow> MainMenuRows() { return kRows; }

// Both the menus and the plain actions are created as children of owner, which deletes them; the
// maps here keep plain pointers to them. The object must therefore not be used to reach items once
// owner is gone.
MenuItems::MenuItems(QWidget& owner, QMenuBar& bar) {
  for (const MenuItemRow& row : kRows) {
    const std::string name = row.name;
    const std::string parent = row.parent;
    QAction* action = nullptr;
    // An empty parent means the menu bar itself. A parent that is misspelt, comes later in the
    // table or is not a submenu makes at() throw, so a bad row stops the construction at once.
    QMenu* parent_menu = parent.empty() ? nullptr : menus_.at(parent);
    if (row.flags & MI_SUBMENU) {
      auto* menu = new QMenu(QString::fromUtf8(row.caption), &owner);
      menus_[name] = menu;
      // From here on a submenu is handled through the action that stands for it in its parent
      // menu. Flags, names and lookups thus work alike for submenus and plain items, and hiding
      // this action hides the whole submenu.
      action = menu->menuAction();
      if (parent_menu) {
        parent_menu->addMenu(menu);
      } else {
        bar.addMenu(menu);
        // Top-level entries are collected in bar order, both the menus and the plain action of
        // mit_TOP_NEW_VERSION, which sits on the bar without a submenu.
        top_items_.push_back(action);
      }
    } else {
      action = new QAction(QString::fromUtf8(row.caption), &owner);
      action->setSeparator(row.flags & MI_SEPARATOR);
      if (parent_menu) {
        parent_menu->addAction(action);
      } else {
        bar.addAction(action);
        top_items_.push_back(action);
      }
      // Bold marks the default item. The flag is read in this branch alone, so it has no effect on
      // a submenu row.
      if (row.flags & MI_DEFAULT) {
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
      }
    }
    action->setObjectName(QString::fromUtf8(row.name));
    // Checkable is set before the check mark, since a checked state has no meaning on an action
    // that cannot be checked.
    action->setCheckable(row.flags & MI_CHECK);
    action->setChecked(row.flags & MI_CHECKED);
    action->setVisible(!(row.flags & MI_HIDDEN));
    action->setEnabled(!(row.flags & MI_DISABLED));
    // One binding for the whole program, whichever menu carries the item at the moment.
    action->setShortcutContext(Qt::ApplicationShortcut);
    // The action is attached to the owner window as well as to its menu, so its shortcut does not
    // depend on the menu that shows it.
    owner.addAction(action);
    // A row with an empty shortcut string gets no entry. The key is stored here and not yet set on
    // the action; RefreshShortcuts does that at the end. Portable text makes "Ctrl+Alt+S" read the
    // same whatever the user's language.
    if (*row.shortcut)
      shortcuts_[action] = QKeySequence(QString::fromUtf8(row.shortcut), QKeySequence::PortableText);
    // Records the way up for Reachable. Top-level items store null, which ends its climb, and for
    // the others the parent's action is already in the map because parents come first.
    parents_[action] = parent.empty() ? nullptr : actions_.at(parent);
    actions_[name] = action;
    // Pointing into the table is sound because kRows lives as long as the program.
    rows_[name] = &row;
  }
  RefreshShortcuts();
}

// Frees the maps, not the actions and menus, which belong to the owner window.
MenuItems::~MenuItems() = default;

// Throws on an unknown name instead of returning null, so a misspelt name fails at its first use.
// The caller gets the live action and may change it, but a change of visibility or enabling made
// this way leaves the shortcuts as they were until RefreshShortcuts runs.
QAction& MenuItems::operator[](std::string_view name) const {
  auto found = actions_.find(std::string(name));
  if (found == actions_.end()) throw std::logic_error("no menu item " + std::string(name));
  return *found->second;
}

// Returns null for an unknown name and also for an item that is not a submenu, so callers have to
// test the result, unlike with the index operator.
QMenu* MenuItems::Submenu(std::string_view name) const {
  auto found = menus_.find(std::string(name));
  return found == menus_.end() ? nullptr : found->second;
}

// Gives the item's starting row from the table, not its present state; an unknown name throws.
const MenuItemRow& MenuItems::Row(std::string_view name) const { return *rows_.at(std::string(name)); }

void MenuItems::SetVisible(std::string_view name, bool visible) {
  (*this)[name].setVisible(visible);
  // All shortcuts are recomputed, not just this item's, because hiding or showing a submenu
  // changes whether the items beneath it can be reached.
  RefreshShortcuts();
}

void MenuItems::SetEnabled(std::string_view name, bool enabled) {
  (*this)[name].setEnabled(enabled);
  RefreshShortcuts();
}

// No shortcut refresh is needed, as a check mark does not affect reachability. Setting it from
// code emits toggled but not triggered, so commands connected to triggered do not run.
void MenuItems::SetChecked(std::string_view name, bool checked) { (*this)[name].setChecked(checked); }

// Changes the wanted key, not the action's key directly. A key given to a hidden or disabled item
// is remembered and takes effect when the item becomes reachable; an empty sequence removes the
// item's key altogether.
void MenuItems::SetShortcut(std::string_view name, const QKeySequence& shortcut) {
  QAction& action = (*this)[name];
  if (shortcut.isEmpty()) {
    shortcuts_.erase(&action);
  } else {
    shortcuts_[&action] = shortcut;
  }
  RefreshShortcuts();
}

bool MenuItems::Checked(std::string_view name) const { return (*this)[name].isChecked(); }

// Tells whether the user could get to the item through the menus. The climb is needed because an
// action's own flags say nothing of its parents: mit_PATCH_MODE_CLOCK is itself visible and
// enabled, but its parent mit_PATCH_MODE starts hidden, so the second step returns false. The
// action has to be one made by the constructor, otherwise the parent lookup throws.
bool MenuItems::Reachable(const QAction& action) const {
  for (const QAction* item = &action; item; item = parents_.at(item)) {
    if (!item->isVisible() || !item->isEnabled()) return false;
  }
  return true;
}

// Lets two items share a key as long as one of them at most is reachable. At the start Ctrl+Alt+K
// is wanted by mit_VIEW_KBDM and mit_PATCH_MODE_CLOCK; the latter sits in a hidden submenu and
// gets an empty sequence, so the key works for the former. With both reachable Qt would find the
// key ambiguous and trigger neither, so whoever shows or enables one has to hide or disable the
// other.
void MenuItems::RefreshShortcuts() {
  for (auto& [name, action] : actions_) {
    auto shortcut = shortcuts_.find(action);
    // An item without a stored key and an unreachable one both end up with an empty sequence,
    // which clears any key still set on the action. The stored key is untouched, so the next
    // refresh can restore it.
    const QKeySequence wanted =
        shortcut != shortcuts_.end() && Reachable(*action) ? shortcut->second : QKeySequence();
    if (action->shortcut() != wanted) action->setShortcut(wanted);
  }
}
