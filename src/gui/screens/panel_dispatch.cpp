/*
 * Moves module panels between the garage and the cells of the screen pages. Requests from the
 * core, the dispatch dialog, drops and the live file all come down to PlaceGUI or ReleaseGUI,
 * except that a drop calls the page itself. The global GUIDispatchState ties the steps of a
 * dispatch by hand together: 0 is idle, 1 is a dispatch started from the dialog, which opens again
 * after each drop, and 2 is the move of one panel, which ends with its drop. Panels are built on
 * demand, and a panel without a place ends in the garage.
 */
#include "gui/screens/panel_dispatch.h"

#include <QCursor>
#include <algorithm>
#include <stdexcept>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/types.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/panels/vst/vst_editor_panel.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/garage.h"
#include "gui/screens/monitors.h"
#include "gui/screens/outline.h"
#include "gui/screens/screen_manager.h"
#include "modules/masters/master.h"

namespace {

// Null for a panel whose parent is not a screen page, which is how the code below tells that a
// panel is off the screens.
TZNGUI_Screen* PageOf(const TMod_GUI& panel) { return dynamic_cast<TZNGUI_Screen*>(panel.parentWidget()); }

bool EngineRunning(const TZarnow* core) { return core && core->Engine() && core->Engine()->IsRunning(); }

// The document uses sound-card inputs when its grid marks one or a link takes the master's input, as the
// engine is told: the file's grid alone need not say so.
bool UsesInputChannels(const TZarnow& core) {
  const CONNECTION_GRID grid = core.EngineGrid();
  return std::find(grid.input_flags.begin(), grid.input_flags.end(), kGridUsed) != grid.input_flags.end();
}

// The master's panel or input panel, built on the first call.
TMod_GUI* MasterPanelOf(TMaster& master, bool input) {
  return dynamic_cast<TMod_GUI*>(input ? master.GetInputGUI() : master.GetGUI());
}

// The master's two panels are its own and take no wrapper; any other module's panel is the one its wrapper
// type gives.
TMod_GUI* PanelOf(TModule& module, bool input) {
  if (auto* master = dynamic_cast<TMaster*>(&module)) return MasterPanelOf(*master, input);
  return input ? nullptr : CreateWrapperGUI(&module);
}

}  // namespace

TZNGUI_PanelDispatch::TZNGUI_PanelDispatch(TZNGUI_MetaScrSelect& screens, PanelDispatchHost& host,
                                           kd::CoreCallback& core)
    : screens_(screens), host_(host), core_(core) {}

void TZNGUI_PanelDispatch::ServeRequests() {
  // Only the current document's master gets an input panel here. Any other request builds a
  // wrapper panel, and only when the module has none yet; otherwise the panel stays null and
  // nothing is parked.
  core_.Serve(kd::CCB_CREATE_MODULE_GUI, [this](TModule* module, bool input_panel) {
    if (!module) return;
    TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
    TMod_GUI* panel = nullptr;
    if (auto* master = dynamic_cast<TMaster*>(module);
        master && input_panel && document && document->master == master) {
      panel = MasterPanelOf(*master, true);
    } else if (!module->panel) {
      panel = CreateWrapperGUI(module);
    }
    // A master's input panel that already stands on a page is left there; one without a page goes
    // to the garage.
    if (panel && !PageOf(*panel)) kd::screens::Park(*panel);
  });
  core_.Serve(kd::CCB_RELEASE_MODULE_GUI, [this](TMod_GUI& panel) { ReleaseModuleGUI(panel); });
  core_.Serve(kd::CCB_MOVE_MODULE_GUI, [this](TMod_GUI& panel) {
    // One panel at a time: while a dispatch runs, the panel stays where it is.
    if (GUIDispatchState != 0) return;
    // The place, the position and the input mark are read before the release, because the release
    // takes the panel off its page and the new outline has to start where the panel stood.
    const std::optional<GUI_PLACE> place = screens_.GetGUIPlace(panel);
    const uint32_t monitor = place ? place->monitor : 0;
    const QPoint at = panel.pos();
    const auto* master = dynamic_cast<const TMaster*>(&panel.Module());
    const bool input = master && master->inputPanel.get() == static_cast<ModulePanel*>(&panel);
    ReleaseModuleGUI(panel);
    GUIDispatchState = 2;
    // The mark 1 stands for the master's input panel, which shares its module with the main panel;
    // PlaceDispatchedGUI tells the two apart by it.
    screens_.StartGUIDispatch(monitor, panel.Module(), input ? 1 : panel.Module().identity.uniqueId, at);
    host_.CloseMenuWindow();
  });
  core_.Serve(kd::CCB_GET_GUI_SCREEN, [this](TMod_GUI& panel) { return screens_.GetGUIPlace(panel); });
  // A panel that cannot be placed goes back to the garage, as its Hide command sends it.
  core_.Serve(kd::CCB_PLACE_GUI, [this](TMod_GUI& panel, GUI_PLACE place) {
    // Starts as a failure, so a monitor without a selector answers 1 and the panel is released
    // below.
    int placed = 1;
    try {
      // A screen of the monitor that does not exist yet is made for it.
      TZNGUI_ScrSelect* selector =
          place.monitor < screens_.MonitorCount() ? screens_.Selector(place.monitor) : nullptr;
      if (selector && place.screen < kScreenCount && !selector->Page(place.screen))
        CreateScreen(place.monitor, place.screen);
      if (selector) placed = PlaceGUI(panel, place);
    } catch (...) {
      // The panel is put away before the exception goes on, so a failed request does not leave it
      // half placed on a page.
      ReleaseModuleGUI(panel);
      throw;  // the callback's guard logs it and answers the failure
    }
    // PlaceGUI has already parked a panel it could not place. This second release also covers the
    // case where PlaceGUI was not called, and drops the module's focus, which ReleaseGUI leaves
    // alone.
    if (placed != 0) ReleaseModuleGUI(panel);
    return placed;
  });
  core_.Serve(kd::CCB_GET_GARAGE_HANDLE, [] { return static_cast<uint64_t>(kd::screens::Garage().winId()); });
}

void TZNGUI_PanelDispatch::ReleaseModuleGUI(TMod_GUI& panel) {
  // A hidden panel takes its module's focus with it.
  TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
  // Focus goes while the panel is still on its page; only then is the editor closed and the panel
  // parked.
  if (document && document->focused == &panel.Module()) host_.ReleaseFocusedModule();
  // Before it hides: an editor closes only while the window it draws into is shown.
  if (auto* plugin = dynamic_cast<TModule_VST_WGUI*>(&panel)) plugin->CloseEditor();
  ReleaseGUI(panel);
}

// Can be called for a panel that is already off the screens: without a page the removal is skipped
// and the panel is just parked. The module's focus is not touched, so callers that need it gone
// release it themselves.
void TZNGUI_PanelDispatch::ReleaseGUI(TMod_GUI& panel) {
  if (TZNGUI_Screen* page = PageOf(panel)) page->RemoveGUI(&panel);
  if (screens_.FramedPanel() == &panel) screens_.HideDispatchSelector();
  kd::screens::Park(panel);
}

int TZNGUI_PanelDispatch::PlaceGUI(TMod_GUI& panel, const GUI_PLACE& place) {
  TZNGUI_ScrSelect* selector = screens_.Selector(place.monitor);
  TZNGUI_Screen* page = selector ? selector->Page(place.screen) : nullptr;
  TZNGUI_Screen* was = PageOf(panel);
  // A panel leaves its old page before it enters another, so two pages do not list it at once. A
  // move within one page skips this and is left to the page's own PlaceGUI.
  if (was && was != page) was->RemoveGUI(&panel);
  // On failure the panel goes to the garage and not back to its former cell.
  if (!page || page->PlaceGUI(panel, place.cell_x, place.cell_y) != 0) {
    ReleaseGUI(panel);
    return 1;
  }
  return 0;
}

// Reads the panels the master already has and builds none, unlike MasterPanelOf. Null when there
// is no document, no master or no such panel yet.
TMod_GUI* TZNGUI_PanelDispatch::MasterPanel(bool input) const {
  TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
  if (!document || !document->master) return nullptr;
  return dynamic_cast<TMod_GUI*>(input ? document->master->inputPanel.get() : document->master->panel.get());
}

// Visits the master's main and input panels first, then those of the other modules. The master is
// skipped in the module list so that its panel is not visited twice. Modules without a panel are
// passed over.
void TZNGUI_PanelDispatch::ForEachPanel(const std::function<void(TMod_GUI&)>& action) const {
  TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
  if (!document) return;
  for (bool input : {false, true}) {
    if (TMod_GUI* panel = MasterPanel(input)) action(*panel);
  }
  for (const auto& element : document->modules) {
    if (!element->module || element->module == document->master) continue;
    if (auto* panel = dynamic_cast<TMod_GUI*>(element->module->panel.get())) action(*panel);
  }
}

void TZNGUI_PanelDispatch::ManualGUIDispatch() {
  TZarnow* core = host_.Core();
  TZN_Document* document = core ? core->Document() : nullptr;
  if (!document) return;
  try {
    TZNGUI_DispatchScreen dialog(screens_, document->modules, core_);
    // A result other than 0 before the dialog is shown means that it has nothing to offer. After a
    // drop (state 1) this quietly ends the series; when the user opened the dispatch from rest, a
    // message says so.
    if (dialog.ResultUID() != 0) {
      if (GUIDispatchState != 0) {
        GUIDispatchState = 0;
      } else {
        host_.Inform("There is nothing to dispatch.", "Dispatch");
      }
      host_.LeaveModalToEdit();
      return;
    }
    // The focus and its frame go before the dialog opens. From here on, the ways out of this
    // method go through LeaveModalToEdit.
    host_.ReleaseFocusedModule();
    host_.EnterModal();
    kd::forms::ModalResult result = kd::forms::kModalNone;
    do {
      // The dialog can ask to be shown again, so only another result ends the loop.
      result = dialog.ShowModal();
    } while (result == TZNGUI_DispatchScreen::kShowAgain);
    if (result != kd::forms::kModalOk) {
      screens_.CancelGUIDispatch();
      GUIDispatchState = 0;
      host_.LeaveModalToEdit();
      return;
    }
    GUIDispatchState = 1;
    const uint32_t selection = dialog.ResultUID();
    // Mark 1, the master's input panel, is looked up as module 0, while another mark is the
    // module's own id: 1 finds module 0 and 7 finds module 7. The mark itself is passed on
    // unchanged, so the drop still knows which panel was meant.
    TModule* module = document->modules.FindModuleByUID(selection == 1 ? 0 : selection);
    TZNGUI_Screen* page = screens_.CurrentPage(DispatchMonitor);
    if (module && page) {
      const QPoint pointer = page->mapFromGlobal(QCursor::pos());
      screens_.StartGUIDispatch(DispatchMonitor, *module, selection,
                                page->CellToPixel(page->PixelToCell(pointer)));
    } else {
      // Without a module or a current page no outline was started, so no drop would come to clear
      // the state.
      GUIDispatchState = 0;
    }
    host_.LeaveModalToEdit();
  } catch (const std::exception& error) {
    // The details go to the log and the modal mode is left before a general error is thrown to the
    // caller, so a failure does not keep the window modal.
    kd::LogFailure("[GUI] DISPATCH", error);
    host_.LeaveModalToEdit();
    throw std::runtime_error("GUI dispatch unexpected error");
  }
}

// Reads its whole input from the outline: the parent is the target page, the tag the panel, and
// column and row the cell. It returns null when nothing was placed. A failed placement parks the
// panel.
TMod_GUI* TZNGUI_PanelDispatch::PlaceDispatchedGUI() {
  TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
  kd::screens::ScreenOutline& outline = screens_.DispatchOutline();
  auto* page = dynamic_cast<TZNGUI_Screen*>(outline.parentWidget());
  if (!document || !page) return nullptr;
  const uint32_t selection = outline.Tag();
  TMod_GUI* panel = nullptr;
  bool created = false;
  if (selection == 1) {
    if (!document->master) return nullptr;
    // Noted before the next line, which builds the panel if it is missing; afterwards a new panel
    // could not be told from an old one.
    created = !document->master->inputPanel;
    panel = MasterPanelOf(*document->master, true);
  } else {
    TModule* module = document->modules.FindModuleByUID(selection);
    if (!module) return nullptr;
    created = !module->panel;
    panel = PanelOf(*module, false);
  }
  if (!panel) return nullptr;
  if (TZNGUI_Screen* was = PageOf(*panel); was && was != page) was->RemoveGUI(panel);
  if (page->PlaceGUI(*panel, outline.column, outline.row) != 0) {
    ReleaseGUI(*panel);
    return nullptr;
  }
  // Only a panel built by this drop is powered on here, and only while the engine runs and its
  // module is powered. A panel that was merely moved does not get a second PowerOn.
  if (created && EngineRunning(host_.Core()) && panel->Module().powered.load()) panel->PowerOn();
  return panel;
}

void TZNGUI_PanelDispatch::OnDrop() {
  // Placing comes before the cancel because it reads the outline's page, cell and tag, which
  // belong to the running dispatch.
  TMod_GUI* panel = PlaceDispatchedGUI();
  screens_.CancelGUIDispatch();
  // The move of a single panel ends here, and the panel takes the focus if it found its place.
  if (GUIDispatchState == 2 || GUIDispatchState == 3) {
    GUIDispatchState = 0;
    if (panel) host_.FocusPanel(*panel);
    return;
  }
  // The state stays 1 while the dialog opens again, so a series goes on drop by drop until the
  // dialog is cancelled or has nothing left to offer.
  if (GUIDispatchState == 1) ManualGUIDispatch();
}

void TZNGUI_PanelDispatch::PlaceGUIAutomatically(TMod_GUI* panel, bool power_on) {
  if (!panel) return;
  const std::optional<GUI_PLACE> place = screens_.FindPlaceForGUI(panel->WidthUnits(), panel->HeightUnits());
  if (!place) {
    ReleaseGUI(*panel);
    return;
  }
  if (PlaceGUI(*panel, *place) != 0) return;
  // In patch mode the panel is placed all the same, but the visible screen is not switched. The
  // selector needs no null check, since PlaceGUI has just found a page through it.
  if (!host_.InPatchMode()) screens_.Selector(place->monitor)->SwitchToScreen(place->screen);
  if (power_on) panel->PowerOn();
}

void TZNGUI_PanelDispatch::ShowNewModuleGUI(TModule& module) {
  // A module of kind 0 gets no panel here, and one that already has a panel keeps it as it is.
  if (module.identity.kind == 0 || module.panel) return;
  TMod_GUI* panel = CreateWrapperGUI(&module);
  if (!panel) return;
  const bool power_on = EngineRunning(host_.Core()) && module.powered.load();
  // Looks only at the page each monitor shows now, so the panel appears without switching a
  // screen. If none of them has room, the search over the screens below takes over.
  for (uint32_t m = 0; m < screens_.MonitorCount(); ++m) {
    TZNGUI_ScrSelect* selector = screens_.Selector(m);
    TZNGUI_Screen* page = selector ? selector->CurrentPage() : nullptr;
    if (!page) continue;
    if (const std::optional<GRID_CELL> cell =
            page->FindFreePlace(panel->WidthUnits(), panel->HeightUnits())) {
      if (PlaceGUI(*panel, GUI_PLACE{m, selector->Current(), cell->column, cell->row}) == 0 && power_on)
        panel->PowerOn();
      return;
    }
  }
  PlaceGUIAutomatically(panel, power_on);
}

void TZNGUI_PanelDispatch::ShowMasterGUIs() {
  TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
  if (!document || !document->master) return;
  const bool running = EngineRunning(host_.Core());
  PlaceGUIAutomatically(MasterPanelOf(*document->master, false), running);
  // The input panel is built only when the document takes sound-card inputs, because MasterPanelOf
  // would create it just by being called.
  if (UsesInputChannels(*host_.Core()))
    PlaceGUIAutomatically(MasterPanelOf(*document->master, true), running);
}

void TZNGUI_PanelDispatch::AutoDispatchGUIs() {
  TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
  if (!document) return;
  host_.ReleaseFocusedModule();
  const bool running = EngineRunning(host_.Core());
  // A panel counts as missing when it does not exist, is hidden or lies in the garage. Panels
  // already on a page keep their places, so running the dispatch again only fills in the rest.
  auto missing = [](const ModulePanel* panel) {
    const auto* widget = dynamic_cast<const TMod_GUI*>(panel);
    return !widget || widget->isHidden() || kd::screens::InGarage(*widget);
  };
  if (TMaster* master = document->master) {
    if (missing(master->panel.get())) PlaceGUIAutomatically(MasterPanelOf(*master, false), running);
    if (UsesInputChannels(*host_.Core()) && missing(master->inputPanel.get()))
      PlaceGUIAutomatically(MasterPanelOf(*master, true), running);
    // Power is traced before the loop below reads the marks.
    master->TracePower(true);
  }
  for (const auto& element : document->modules) {
    TModule* module = element->module;
    if (!module || module == document->master || !missing(module->panel.get())) continue;
    // Modules with mark 0 are the ones HideInactiveGUIs takes off the screens, so they are not
    // brought back here.
    if (element->mark == 0 || module->identity.kind == 0) continue;
    if (TMod_GUI* panel = CreateWrapperGUI(module))
      PlaceGUIAutomatically(panel, running && module->powered.load());
  }
  screens_.EnableScreenSelectors();
}

void TZNGUI_PanelDispatch::HideAllGUIs() {
  if (!host_.Core() || !host_.Core()->Document()) return;
  host_.ReleaseFocusedModule();
  // The walk follows the document's modules and not the pages' lists, which ReleaseGUI shortens on
  // the way.
  ForEachPanel([this](TMod_GUI& panel) { ReleaseGUI(panel); });
  screens_.ResetScreenSelectors();
}

uint32_t TZNGUI_PanelDispatch::HideInactiveGUIs() {
  TZN_Document* document = host_.Core() ? host_.Core()->Document() : nullptr;
  if (!document) return 0;
  host_.ReleaseFocusedModule();
  // As in AutoDispatchGUIs, the trace comes before the marks are read.
  if (document->master) document->master->TracePower(true);
  uint32_t count = 0;
  for (const auto& element : document->modules) {
    TModule* module = element->module;
    auto* panel = module ? dynamic_cast<TMod_GUI*>(module->panel.get()) : nullptr;
    // Only panels standing on a page are released and counted. With three modules of mark 0, one
    // of them already in the garage, the count is 2.
    if (!panel || module == document->master || element->mark != 0 || !PageOf(*panel)) continue;
    ReleaseGUI(*panel);
    ++count;
  }
  host_.Inform(count > 0 ? std::to_string(count) + " inactive module(s) found."
                         : std::string("There is no inactive module on screens."),
               "Dispatch");
  return count;
}

void TZNGUI_PanelDispatch::LockAllGUIs() {
  ForEachPanel([](TMod_GUI& panel) { panel.Lock(); });
}

void TZNGUI_PanelDispatch::UnlockAllGUIs() {
  ForEachPanel([](TMod_GUI& panel) { panel.Unlock(); });
}

// Empty for a monitor past the table's count or without a selector, so callers must check before
// they use the size.
std::optional<MONITOR_GRID> TZNGUI_PanelDispatch::MonitorInUse(uint32_t monitor) const {
  const MonitorTable& table = kd::screens::Monitors();
  if (monitor >= table.count || !screens_.Selector(monitor)) return std::nullopt;
  const MONITOR_INFO& info = table.monitors[monitor];
  return MONITOR_GRID{
      kd::screens::ComputeGridColumns(info.width, kd::Config().Get(kd::config::GUI_MaximizedScreenGrid)),
      kd::screens::ComputeGridRows(info.height)};
}

void TZNGUI_PanelDispatch::CreateScreen(uint32_t monitor, uint32_t screen) {
  if (TZNGUI_ScrSelect* selector = screens_.Selector(monitor)) {
    selector->CreateScreen(screen);
    selector->RedrawSelector();
  }
}

void TZNGUI_PanelDispatch::SwitchToScreen(uint32_t monitor, uint32_t screen) {
  if (TZNGUI_ScrSelect* selector = screens_.Selector(monitor)) selector->SwitchToScreen(screen);
}

void TZNGUI_PanelDispatch::PlacePanel(TModule& module, bool input_panel, const GUI_PLACE& place) {
  // The input flag counts only for the master. For another module it is dropped, since PanelOf
  // would answer null with it and the panel would not be placed.
  TMod_GUI* panel = PanelOf(module, input_panel && dynamic_cast<TMaster*>(&module));
  if (!panel) return;
  if (PlaceGUI(*panel, place) == 0 && EngineRunning(host_.Core()) && module.powered.load()) panel->PowerOn();
}

std::vector<MONITOR_LAYOUT> TZNGUI_PanelDispatch::PanelLayout() const {
  std::vector<MONITOR_LAYOUT> layout;
  for (uint32_t m = 0; m < screens_.MonitorCount(); ++m) {
    const TZNGUI_ScrSelect* selector = screens_.Selector(m);
    const std::optional<MONITOR_GRID> size = MonitorInUse(m);
    if (!selector || !size) continue;
    MONITOR_LAYOUT monitor;
    monitor.size = *size;
    monitor.active = selector->Current();
    for (uint32_t s = 0; s < kScreenCount; ++s) {
      const TZNGUI_Screen* page = selector->Page(s);
      if (!page) continue;
      // One bit for each existing screen: pages 0 and 2 add 1 and 4, which gives 5. A screen
      // without panels is thus still recorded.
      monitor.screens = static_cast<uint8_t>(monitor.screens | (1u << s));
      for (const TMod_GUI* panel : page->Panels()) {
        const auto* master = dynamic_cast<const TMaster*>(&panel->Module());
        // Both of the master's panels name the same module, so the input panel is known by
        // comparing pointers.
        const bool input = master && master->inputPanel.get() == static_cast<const ModulePanel*>(panel);
        monitor.panels.push_back({&panel->Module(), input, s, panel->grid_column, panel->grid_row});
      }
    }
    layout.push_back(std::move(monitor));
  }
  return layout;
}

void TZNGUI_PanelDispatch::WithdrawPanels() {
  // The dispatch ends first, so that no later drop puts a panel back on a page being emptied.
  screens_.CancelGUIDispatch();
  screens_.HideDispatchSelector();
  GUIDispatchState = 0;
  for (uint32_t m = 0; m < screens_.MonitorCount(); ++m) {
    if (TZNGUI_ScrSelect* selector = screens_.Selector(m)) {
      for (uint32_t s = 0; s < kScreenCount; ++s) {
        // ReleaseGUI takes the panel out of the list being read, so the loop takes the front one
        // until the list is empty instead of iterating over it.
        if (TZNGUI_Screen* page = selector->Page(s)) {
          while (!page->Panels().empty()) ReleaseGUI(*page->Panels().front());
        }
      }
    }
  }
  screens_.DisableScreenSelectors();
}
