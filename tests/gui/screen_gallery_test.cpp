// Pictures of the screens for the gallery: a full 1920 x 1080 screen of real module panels with the selector,
// the message bar and the live console docked at the bottom, a dispatch in progress, and every wallpaper.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <memory>
#include <vector>

#include "base/config.h"
#include "base/master_requests.h"
#include "base/types.h"
#include "framework/control_port.h"
#include "gui/console/live_console.h"
#include "gui/forms/form_style.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/garage.h"
#include "gui/screens/message_display.h"
#include "gui/screens/outline.h"
#include "gui/screens/screen_page.h"
#include "gui/screens/screen_selector.h"
#include "gui/screens/wallpapers.h"
#include "modules/module_catalogue.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "transport_rig.h"

namespace {

namespace cfg = kd::config;

// Real panels, one per catalogue class that has one, in catalogue order.
struct PanelShelf {
  // A catalogue row whose maker returns nothing, or whose panel cannot be made, is skipped and its
  // module dies with the loop pass. Only kept modules count towards the next id, so ids run 10,
  // 11, 12 without gaps.
  PanelShelf() {
    InstallPanelMakers();
    for (const MODULE_CLASS& row : ModuleCatalogue()) {
      std::unique_ptr<TModule> module = row.make(host.callback, row.variant);
      if (!module) continue;
      module->identity.uniqueId = static_cast<uint32_t>(modules.size() + 10);
      module->guiWrapperType = kWrapperOwnPanel;
      if (!CreateWrapperGUI(module.get())) continue;
      modules.push_back(std::move(module));
    }
  }
  // Runs before the members are destroyed, so each panel is parked while its module still owns it.
  // In the full-screen test the shelves are declared after the page and go first, with their
  // panels still standing on it.
  ~PanelShelf() {
    for (auto& module : modules) {
      if (auto* panel = dynamic_cast<TMod_GUI*>(module->panel.get())) kd::screens::Park(*panel);
    }
  }
  // Declared before the modules so that it outlives them: they were made with its callback.
  kd::test::HostRig host;
  std::vector<std::unique_ptr<TModule>> modules;
};

// Fills the page as the room search would, powered panels showing their lit faces.
uint32_t Fill(TZNGUI_Screen& page, PanelShelf& shelf) {
  uint32_t placed = 0;
  for (auto& module : shelf.modules) {
    auto* panel = dynamic_cast<TMod_GUI*>(module->panel.get());
    if (!panel) continue;
    // A panel that finds no place is passed over instead of ending the loop, because a smaller one
    // further on may still fit.
    const std::optional<GRID_CELL> cell = page.FindFreePlace(panel->WidthUnits(), panel->HeightUnits());
    // PlaceGUI returns 0 when it has placed the panel; a refused one is neither powered nor
    // counted.
    if (!cell || page.PlaceGUI(*panel, cell->column, cell->row) != 0) continue;
    panel->PowerOn();
    ++placed;
  }
  return placed;
}

// The image starts with undefined pixels, so it is filled first: whatever the widget leaves
// unpainted comes out black. Rendering needs no window on the display and takes the visible
// children along.
QImage Shot(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  widget.render(&image);
  return image;
}

class ScreenGallery : public testing::Test {
 protected:
  void TearDown() override {
    TZNGUI_Screen::ReleaseSharedResources();
    // The configuration is shared by the tests of the process, so the type that a test chose is
    // put back here.
    kd::Config().Set(cfg::GUI_ScreenWallPaperType, 4u);
  }
  // Initialised before a test body runs, since Qt allows no widget before the application exists.
  QApplication& application = kd::test::TestApplication();
};

TEST_F(ScreenGallery, AFullScreenOfPanels) {
  kd::Config().Set(cfg::GUI_ScreenWallPaperType, 4u);
  kd::screens::ScreenOutline outline(&kd::screens::Garage()), frame(&kd::screens::Garage());
  TZNGUI_Screen::InitSharedResources({}, &outline, &frame);
  TZNGUI_Screen container(ZN_NONE, 1920, 1080, 0);
  // Declared after its container, so the page is destroyed first and never outlives the widget it
  // was given.
  TZNGUI_Screen page(0, 1920, 1080, 0, &container);
  PanelShelf shelf, more;
  // The second shelf goes into the cells that the first leaves free. Both hold the same classes in
  // the same order, so it does not matter which operand the compiler evaluates first.
  ASSERT_GT(Fill(page, shelf) + Fill(page, more), 40u);
  // The panels cover the grid but its last rows: a dispatch outline over a free place of the bottom row.
  page.SetDispatchTargetFlag(true);
  // A static flag that outlives this page; it is cleared again at the end of the test.
  TZNGUI_Screen::SetDispatchRunning(true);
  outline.setParent(&page);
  outline.SetFrameSize(2, 1, 1);
  // The point lies one cell width (197) right of column 1, thus in column 2. Half the outline's
  // width of 2 is taken off, which puts it at column 1 of the last row.
  page.TrackOutline(page.CellToPixel({1, page.Rows() - 1}) + QPoint(197, 20));
  // Setting a new parent hides a widget, so it has to be shown again before the page is rendered.
  outline.show();
  QImage picture = Shot(page);
  // The selectors and the message bar as they sit on the monitor.
  TZNGUI_MUD bar(0);
  // The persistent form starts no timer, so nothing hides the bar before its picture is taken.
  bar.ShowPersistent("LIVE FILE LOADED: Saturday set");
  QPainter painter(&picture);
  painter.drawImage(QPoint(1920 / 2 - bar.width() / 2, 1080 / 2 - bar.height() / 2), Shot(bar));
  for (uint32_t position : {0u, 1u, 2u}) {
    const QPixmap strip = kd::screens::DrawSelectorStrip(0, position == 2 ? QSize(40, 40) : QSize(34, 29),
                                                         position != 2, 0x0b, 1.0);
    // The side strips keep the same margin: the left one starts at x = 3, and 34 pixels from 1920
    // - 37 = 1883 end at 1917, three short of the edge.
    const QPoint at = position == 0   ? QPoint(3, 540 - 118)
                      : position == 1 ? QPoint(1920 - 37, 540 - 118)
                                      : QPoint(800, 1080 - 184);
    painter.drawPixmap(at, strip);
  }
  // The live console, pinned and powered, across the bottom of the monitor.
  kd::forms::ApplyProgramStyle(application);
  kd::test::TransportRig rig;
  // A fixed answer keeps the picture independent of the load of the machine that runs the test.
  rig.master.Serve(kd::MCB_SAMPLE_CPU_LOAD, []() -> std::optional<uint32_t> { return 37; });
  // The console gets its own monitor count and rectangle, so it is laid out for 1920 x 1080
  // whatever the desktop of the test platform measures.
  TZNGUI_LiveConsole console(
      rig.host.callback, rig.master,
      {[] { return 1u; }, [](uint32_t) { return QRect(0, 0, 1920, 1080); }});
  rig.Place(rig.Musical(11, 2.5f), true);
  rig.clock->Port(CLOCK_TEMPO).SetValue(kd::ControlValue::FromFloat(120.0f));
  rig.clock->Port(CLOCK_TIME_SIGNATURE).SetValue(kd::ControlValue::FromUInt(PackSignature(4, 4)));
  console.PlaceOnMonitor(0);
  console.BindClock();
  console.PowerOn();
  // Called by hand because the test runs no event loop before the shot, so a timer would not fire
  // in time.
  console.TransportBar().OnRefreshTimer();
  painter.drawImage(QPoint(0, 1080 - console.height()), Shot(console));
  console.PowerOff();
  console.UnbindClock();
  painter.end();
  kd::test::SaveToGallery(picture, "screen_full_of_panels");
  TZNGUI_Screen::SetDispatchRunning(false);
  // The outline is a local declared before the page, so the page is destroyed first. A Qt parent
  // deletes its children, and this one was not allocated with new, so it must leave the page
  // before that.
  kd::screens::Park(outline);
}

TEST_F(ScreenGallery, EveryWallpaper) {
  // One shelf serves all the passes; its panels move from page to page.
  PanelShelf shelf;
  for (uint32_t type = 0; type < kd::screens::kWallpaperTypeCount; ++type) {
    kd::Config().Set(cfg::GUI_ScreenWallPaperType, type);
    TZNGUI_Screen::InitSharedResources({}, nullptr, nullptr);
    TZNGUI_Screen container(ZN_NONE, 960, 540, 0);
    TZNGUI_Screen page(0, 960, 540, 0, &container);
    // Two panels, so that the picture shows how they stand on it.
    uint32_t placed = 0;
    for (auto& module : shelf.modules) {
      auto* panel = dynamic_cast<TMod_GUI*>(module->panel.get());
      if (!panel || panel->WidthUnits() > 2 || placed == 2) continue;
      // The columns are 1 and 3. The page has 960 / 197 = 4 columns, so at column 3 a panel two
      // units wide is refused and the loop goes on until a narrower one fits.
      if (page.PlaceGUI(*panel, 1 + 2 * placed, 2) == 0) ++placed;
    }
    const std::string name = "screen_wallpaper_" + std::to_string(type);
    kd::test::SaveToGallery(Shot(page), name);
    // Walks a copy, because RemoveGUI changes the page's own list during the loop.
    for (TMod_GUI* panel : std::vector<TMod_GUI*>(page.Panels())) {
      page.RemoveGUI(panel);
      kd::screens::Park(*panel);
    }
  }
}

TEST_F(ScreenGallery, TheSelectorsInTheirThreeLayoutsAndTheMessageBar) {
  kd::CoreCallback core;
  MonitorTable& table = kd::Config().RunTime().monitors;
  // The monitor table belongs to the whole process; the copy is written back at the end of the
  // test.
  const MonitorTable saved = table;
  table.count = 1;
  table.monitors[0] = {1920, 1080, 0};
  SCREEN_SELECT_STATE state;
  auto port = TMod_CPORT::ConstructUInt(core, CPT_SYSTEM_UNSIGNED, TIMING_BLOCK, "Screen Select 1", "", 0, 0,
                                        7, UNIT_NONE, false);
  for (uint32_t position : {0u, 1u, 2u}) {
    kd::Config().Set(cfg::ScrSelectCollapsedKey(0), false);
    TZNGUI_ScrSelect selector(position == 2 ? 3 : 0, *port, state, position, 1920, 1080, 0, core);
    selector.CreateScreen(1);
    selector.CreateScreen(4);
    selector.SetStripEnabled(true);
    // With screens 1 and 4 created and 4 selected, the strip shows a created screen that is
    // current beside one that is not.
    selector.SwitchToScreen(4);
    kd::test::SaveToGallery(selector, "screen_selector_" + std::to_string(position));
    if (position == 0) {
      selector.SetCollapsed(true);
      kd::test::SaveToGallery(selector, "screen_selector_collapsed");
      selector.SetCollapsed(false);
    }
  }
  TZNGUI_MUD bar(0);
  bar.ShowText("KEYBOARD MAP: Drums");
  kd::test::SaveToGallery(bar, "screen_message_bar");
  TZNGUI_GarageScreen place;
  place.resize(480, 150);
  place.LoadRegion();
  // The region must be loaded before this call, which does nothing without one.
  place.ApplyRegion();
  kd::test::SaveToGallery(place, "screen_master_place");
  table = saved;
}

}  // namespace
