// Screen pages, monitors, wallpapers and message displays, on the offscreen platform.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <set>

#include "base/config.h"
#include "base/types.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/screens/garage.h"
#include "gui/screens/message_display.h"
#include "gui/screens/monitors.h"
#include "gui/screens/outline.h"
#include "gui/screens/screen_manager.h"
#include "gui/screens/screen_page.h"
#include "gui/screens/wallpapers.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

namespace cfg = kd::config;
using kd::screens::ScreenOutline;

// A panel with nothing but a size, so the grid tests do not depend on the measures of any real
// module's panel.
class GridPanel : public TMod_GUI {
 public:
  GridPanel(TModule& module, const kd::CoreCallback& host, uint32_t width, uint32_t height)
      : TMod_GUI(module, host) {
    SetUnits(width, height);
  }
};

// A module with a panel of a size in cells.
struct PanelledModule {
  // The size goes both into the module's identity and into the panel's own units, so the two agree
  // whichever of them is read.
  PanelledModule(const kd::CoreCallback& host, uint32_t uid, uint32_t width, uint32_t height) : module(host) {
    module.identity.uniqueId = uid;
    module.identity.panelWidth = width;
    module.identity.panelHeight = height;
    panel = new GridPanel(module, host, width, height);
    // From here the module owns the panel.
    module.panel.reset(panel);
  }
  TModule module;
  // Not an owner: valid as long as the module above keeps its panel, also after a page that held
  // it is gone.
  GridPanel* panel;
};

class ScreenGrid : public testing::Test {
 protected:
  // Tests start on the maximised grid, 9 columns at 1920 pixels; those that need the 8-column grid
  // switch it off themselves, and TearDown switches it on again.
  void SetUp() override { kd::Config().Set(cfg::GUI_MaximizedScreenGrid, true); }
  void TearDown() override { kd::Config().Set(cfg::GUI_MaximizedScreenGrid, true); }

  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
};

// The origin is half of what the cells leave over. For 1920 x 1080 not maximised, 1920 / 197 = 9
// goes down to 8 columns, which take 1576 pixels; half of the other 344 is 172. The 25 rows take
// 1050, and half of 30 is 15. Maximised, 9 columns take 1773, and half of 147, rounded down, is
// 73.
TEST_F(ScreenGrid, TheGridIsCentredAndFollowsTheMaximisedSetting) {
  struct Case {
    uint32_t width, height;
    bool maximized;
    uint32_t columns, rows;
    QPoint origin;
  };
  // Columns: width / 197, down to a multiple of 4 unless maximised; rows: height / 42; the rest shared.
  const Case cases[] = {
      {1920, 1080, false, 8, 25, {172, 15}},
      {1920, 1080, true, 9, 25, {73, 15}},
      {800, 600, true, 4, 14, {6, 6}},
      {6000, 5000, true, 25, 100, {537, 400}},  // limited to the grid's capacity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.maximized ? " maximised" : ""));
    // Set before the page is made, so that its grid is laid out under this case's setting.
    kd::Config().Set(cfg::GUI_MaximizedScreenGrid, c.maximized);
    TZNGUI_Screen container(ZN_NONE, c.width, c.height, 0);
    TZNGUI_Screen page(0, c.width, c.height, 0, &container);
    EXPECT_EQ(page.Columns(), c.columns);
    EXPECT_EQ(page.Rows(), c.rows);
    EXPECT_EQ(page.Origin(), c.origin);
    // Two columns of 197 make 394 and three rows of 42 make 126; the next check takes the same
    // point back to its cell.
    EXPECT_EQ(page.CellToPixel({2, 3}), c.origin + QPoint(394, 126));
    EXPECT_EQ(page.PixelToCell(c.origin + QPoint(394, 126)), (GRID_CELL{2, 3}));
  }
}

TEST_F(ScreenGrid, PlacingRefusesWhatLeavesTheGridOrCoversAPanelAndSearchesTopToBottom) {
  // Gives 8 columns with the origin at (172, 15), on which the cells and pixels below are based.
  kd::Config().Set(cfg::GUI_MaximizedScreenGrid, false);
  TZNGUI_Screen container(ZN_NONE, 1920, 1080, 0);
  TZNGUI_Screen page(0, 1920, 1080, 0, &container);
  PanelledModule wide(host.callback, 7, 4, 2), small(host.callback, 8, 1, 1), square(host.callback, 9, 2, 2);

  EXPECT_EQ(page.PlaceGUI(*wide.panel, 6, 0), 1);  // columns 6..9 of an 8-column grid
  EXPECT_TRUE(page.Panels().empty());
  // A refused panel leaves no trace: the list stays empty and its cells stay free.
  EXPECT_EQ(page.FindFreePlace(2, 2), (GRID_CELL{0, 0}));

  ASSERT_EQ(page.PlaceGUI(*small.panel, 0, 0), 0);
  EXPECT_EQ(small.panel->parentWidget(), &page);
  EXPECT_EQ(small.panel->pos(), QPoint(172, 15));
  // The search goes along a row before it tries the next one, so the place right beside the small
  // panel wins over the one below it.
  EXPECT_EQ(page.FindFreePlace(2, 2), (GRID_CELL{1, 0}));
  EXPECT_EQ(page.PlaceGUI(*square.panel, 0, 0), 1);  // covers the small one

  ASSERT_EQ(page.PlaceGUI(*wide.panel, 4, 0), 0);
  // The small panel holds column 0 and the wide one columns 4 to 7, which leaves 1 to 3. In rows 1
  // and 2 columns 0 to 3 are free.
  EXPECT_EQ(page.FindFreePlace(4, 2), (GRID_CELL{0, 1}));  // row 0 has no four free columns left
  // Wider than the whole grid, so no place exists even on an empty page.
  EXPECT_EQ(page.FindFreePlace(9, 1), std::nullopt);

  // Removing a panel frees its cells at once, so the corner is found again.
  page.RemoveGUI(small.panel);
  EXPECT_EQ(page.FindFreePlace(2, 2), (GRID_CELL{0, 0}));
  EXPECT_THAT(page.Panels(), testing::ElementsAre(wide.panel));
}

TEST_F(ScreenGrid, TheOutlineStaysInsideTheGridAndShowsWhetherThePlaceIsFree) {
  TZNGUI_Screen container(ZN_NONE, 1920, 1080, 0);
  TZNGUI_Screen page(0, 1920, 1080, 0, &container);
  ScreenOutline outline(&kd::screens::Garage()), frame(&kd::screens::Garage());
  TZNGUI_Screen::InitSharedResources({}, &outline, &frame);
  outline.setParent(&page);
  // Two cells by one make 2 x 197 = 394 by 42 pixels; the third argument comes back as the tag.
  outline.SetFrameSize(2, 1, 5);
  EXPECT_EQ(outline.size(), QSize(394, 42));
  EXPECT_EQ(outline.Tag(), 5u);
  PanelledModule blocker(host.callback, 3, 1, 1);
  // Takes one cell, column 3 of row 2, for the outline to meet further down.
  ASSERT_EQ(page.PlaceGUI(*blocker.panel, 3, 2), 0);

  page.TrackOutline({10, 10});  // left of and above the origin (73, 15)
  EXPECT_EQ(outline.column, 0u);
  EXPECT_EQ(outline.row, 0u);
  EXPECT_TRUE(outline.Active());
  page.TrackOutline({1919, 1079});  // the far corner: the outline's whole width stays in the grid
  // Of 9 columns, 7 is the last at which an outline two cells wide still fits; the row stops at
  // 24, the last of 25.
  EXPECT_EQ(outline.column, 9u - 2u);
  EXPECT_EQ(outline.row, 24u);
  // The pointer is at the outline's centre: column (x - origin) / 197 - width / 2.
  page.TrackOutline(page.CellToPixel({4, 2}) + QPoint(5, 5));
  // The pointer is in column 4, and 4 - 2 / 2 = 3, so the outline covers columns 3 and 4.
  EXPECT_EQ(outline.column, 3u);
  EXPECT_FALSE(outline.Active());  // the blocker's cell lies under it
  outline.SetFrameSize(0, 4, 6);   // a width of 0 changes nothing else
  EXPECT_EQ(outline.size(), QSize(394, 42));
  EXPECT_EQ(outline.Tag(), 5u);
  // Taken off the page and out of the shared resources while page, outline and frame all still
  // exist.
  kd::screens::Park(outline);
  TZNGUI_Screen::ReleaseSharedResources();
}

TEST_F(ScreenGrid, APageThatGoesParksItsPanelsInTheGarage) {
  PanelledModule placed(host.callback, 4, 2, 2);
  {
    TZNGUI_Screen container(ZN_NONE, 800, 600, 0);
    // Made with new so that it can be deleted while its container still stands; the panel must be
    // in the garage right then and not only once the container has gone too.
    auto* page = new TZNGUI_Screen(0, 800, 600, 0, &container);
    ASSERT_EQ(page->PlaceGUI(*placed.panel, 1, 1), 0);
    delete page;
    EXPECT_TRUE(kd::screens::InGarage(*placed.panel));
  }
  EXPECT_TRUE(kd::screens::InGarage(*placed.panel));  // alive: the module still owns it
  EXPECT_FALSE(placed.panel->isVisible());
}

// The filter works in place: usable records move to the front, and the count shrinks to match. In
// the first case 3 becomes 2, and the second record keeps desktop index 2, so it still names the
// right monitor of the desktop.
TEST_F(ScreenGrid, UsableMonitorsArePackedWithTheirDesktopIndex) {
  using Records = kd::screens::MonitorRecords;
  struct Case {
    const char* name;
    std::vector<MONITOR_INFO> given;
    bool usable;
    std::vector<uint32_t> kept;  // desktop indices
  };
  const Case cases[] = {
      {"a small second monitor is skipped", {{1920, 1080, 0}, {640, 480, 1}, {1280, 1024, 2}}, true, {0, 2}},
      {"a small first monitor stops the start", {{640, 480, 0}, {1920, 1080, 1}}, false, {}},
      {"799 wide is too small", {{1920, 1080, 0}, {799, 600, 1}}, true, {0}},
      {"four of four", {{1024, 768, 0}, {1024, 768, 1}, {1024, 768, 2}, {1024, 768, 3}}, true, {0, 1, 2, 3}},
      {"no monitor", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records table{};
    for (size_t i = 0; i < c.given.size(); ++i) table[i] = c.given[i];
    auto count = static_cast<uint32_t>(c.given.size());
    ASSERT_EQ(kd::screens::FilterUsableMonitors(table, count), c.usable);
    // After a refusal neither the records nor the count are looked at.
    if (!c.usable) continue;
    ASSERT_EQ(count, c.kept.size());
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(table[i].desktop_index, c.kept[i]);
  }
}

TEST_F(ScreenGrid, APointIsOnAMonitorUpToBothOfItsFarEdgesAndACentreIsRoundedDown) {
  MonitorTable& table = kd::Config().RunTime().monitors;
  // The table is shared by the process, so it is copied here and restored as the last step.
  const MonitorTable saved = table;
  table.count = 1;
  table.monitors[0] = {800, 600, 0};
  const QRect r = kd::screens::DesktopMonitorRect(0);
  struct Case {
    QPoint point;
    uint32_t monitor;
  } cases[] = {
      {r.topLeft(), 0},
      {QPoint(r.left() + r.width(), r.top() + r.height()), 0},  // both edges inclusive
      {QPoint(r.left() + r.width() + 1, r.top()), ZN_NONE},
      {QPoint(r.left(), r.top() + r.height() + 1), ZN_NONE},
      {QPoint(r.left() - 1, r.top()), ZN_NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kd::screens::MonitorIndexFromPoint(c.point, ZN_NONE), c.monitor)
        << c.point.x() << "," << c.point.y();
    EXPECT_EQ(kd::screens::IsPointOnMonitor(c.point), c.monitor != ZN_NONE);
  }
  // A form of 301 x 201 goes to left + width / 2 - 150, top + height / 2 - 100 (halves rounded down).
  QWidget form;
  form.resize(301, 201);
  kd::screens::CenterFormOnMonitor(form, 0);
  EXPECT_EQ(form.pos(), QPoint(r.left() + r.width() / 2 - 150, r.top() + r.height() / 2 - 100));
  table = saved;
}

// The interval is 1000 ms divided by the rate, rounded up: 1000 / 60 = 16.7 gives 17, 1000 / 50 is
// exactly 20, and 1000 / 2000 = 0.5 gives 1, so the result does not drop to 0.
TEST_F(ScreenGrid, TheRefreshIntervalRoundsUp) {
  EXPECT_EQ(kd::screens::RefreshIntervalFor(60), 17);  // 16 x 60 = 960
  EXPECT_EQ(kd::screens::RefreshIntervalFor(50), 20);
  EXPECT_EQ(kd::screens::RefreshIntervalFor(0), 1);  // a stored 0 must not stop the start
  EXPECT_EQ(kd::screens::RefreshIntervalFor(2000), 1);
}

TEST_F(ScreenGrid, OnlyAnEngineWithMoreWholeBlocksASecondThanTheDisplayLeavesTheRefreshToTheTimer) {
  struct Case {
    uint32_t rate, frames, display;
    bool timer;
  };
  // The cases around 60 pin down the rounding and the strict comparison: 48000 / 793 = 60.5 counts
  // as 60 and does not exceed the display, while 48000 / 786 = 61.07 counts as 61 and does. A
  // block size of 0 has to be answered without dividing by it.
  for (const Case& c : {Case{44100, 256, 60, true},     // 172 blocks a second
                        Case{44100, 2048, 60, false},   // 21: the engine drives the refresh
                        Case{44100, 0, 60, false},      // no block size
                        Case{48000, 800, 60, false},    // 60: at the display rate, not above it
                        Case{48000, 793, 60, false},    // 60.5 blocks: whole blocks count
                        Case{48000, 786, 60, true},     // 61
                        Case{96000, 64, 144, true}}) {  // 1500
    EXPECT_EQ(kd::screens::BlocksOutpaceDisplay(c.rate, c.frames, c.display), c.timer)
        << c.rate << " Hz, " << c.frames << " frames, " << c.display << " Hz display";
  }
}

TEST_F(ScreenGrid, EveryWallpaperIsDrawnAndAnUnreadableFileFallsBackToTheSmallLightLogo) {
  // Sets drop duplicates, so their sizes below show how many names and resources are distinct.
  std::set<std::string> names, resources;
  for (uint32_t type = 0; type < kd::screens::kWallpaperTypeCount; ++type) {
    names.insert(kd::screens::WallpaperName(type));
    resources.insert(kd::screens::WallpaperResource(type));
    const QPixmap picture = kd::screens::WallpaperPixmap(type, 2.0);
    EXPECT_FALSE(picture.isNull()) << type;
    // The picture carries the scale it was asked for, so Qt draws it at its logical size.
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
  }
  EXPECT_EQ(names.size(), 24u);
  EXPECT_EQ(resources.size(), 23u);  // "(none)" shows the small light logo once
  EXPECT_EQ(kd::screens::WallpaperName(ZN_NONE), "Custom...");
  // A type outside the table gets a resource too, instead of an error.
  EXPECT_EQ(kd::screens::WallpaperResource(99), "BMP_SCR_WALLPAPER_LIGHT_SMALL");

  kd::Config().Set(cfg::GUI_ScreenWallPaperType, ZN_NONE);
  kd::Config().Set(cfg::GUI_ScreenWallpaperFilename, std::string("/no/such/picture.bmp"));
  const QPixmap fallback = kd::screens::LoadConfiguredWallpaper(1.0);
  // The fallback is also written to the configuration: the custom type is replaced by 2 and not
  // tried again at the next load.
  EXPECT_EQ(kd::Config().Get(cfg::GUI_ScreenWallPaperType), 2u);
  EXPECT_EQ(fallback.size(), kd::screens::WallpaperPixmap(2, 1.0).size());
  // File name and type are both reset, so later tests do not start from the custom picture.
  kd::Config().Set(cfg::GUI_ScreenWallpaperFilename, std::string());
  kd::Config().Set(cfg::GUI_ScreenWallPaperType, 4u);
}

TEST_F(ScreenGrid, TilesStartHalfATileOutsideTheCorner) {
  // Type 5 is a 24 x 24 tile: across = (1918 / 24) + 1 = 80, and 80 x 24 - 12 = 1908 < 1920 asks one more.
  kd::Config().Set(cfg::GUI_ScreenWallPaperType, 5u);
  TZNGUI_Screen::InitSharedResources({}, nullptr, nullptr);
  TZNGUI_Screen container(ZN_NONE, 1920, 1080, 0);
  TZNGUI_Screen page(0, 1920, 1080, 0, &container);
  // The first tile starts at -12, so 81 tiles reach 81 x 24 - 12 = 1932 and cover the width, where
  // 80 would leave the last 12 pixels bare.
  EXPECT_EQ(page.TilesAcross(), 81u);
  EXPECT_EQ(page.TilesDown(), 46u);  // 1078 / 24 + 1 = 45; 45 x 24 - 12 = 1068 < 1080
  TZNGUI_Screen::ReleaseSharedResources();
  kd::Config().Set(cfg::GUI_ScreenWallPaperType, 4u);
}

TEST_F(ScreenGrid, TheMessageBarKeepsItsWidthRuleAndHidesAfterOneOrTwoPeriods) {
  // The offscreen monitor is 800 pixels wide: at most 700, at least 476.
  const int monitor = kd::screens::DesktopMonitorRect(0).width();
  TZNGUI_MUD bar(0);
  bar.ShowText("x");
  // One letter needs far less, so the lower limit decides.
  EXPECT_EQ(bar.width(), 476);
  EXPECT_EQ(bar.x(), kd::screens::DesktopMonitorRect(0).left() + monitor / 2 - 476 / 2);
  bar.ShowText(std::string(300, 'W'));
  // 300 wide letters exceed any room there is, so the upper limit decides: 800 - 100 = 700. The
  // maximum covers a monitor so narrow that this falls below 476.
  EXPECT_EQ(bar.width(), std::max(476, monitor - 100));
  EXPECT_TRUE(bar.isVisible());
  EXPECT_TRUE(bar.Timer().isActive());

  // A second text while the bar is up keeps it one more period.
  bar.TimerTimer();
  EXPECT_TRUE(bar.isVisible());
  bar.TimerTimer();
  EXPECT_FALSE(bar.isVisible());
  EXPECT_FALSE(bar.Timer().isActive());

  // Persistent text runs without the timer, so the bar stays until HideDisplay is called.
  bar.ShowPersistent("Scanning");
  EXPECT_FALSE(bar.Timer().isActive());
  EXPECT_TRUE(bar.isVisible());
  bar.HideDisplay();
  EXPECT_FALSE(bar.isVisible());
}

TEST_F(ScreenGrid, TheMasterPlaceTakesItsShapeAndClosingTheGarageOnlyHidesIt) {
  TZNGUI_GarageScreen place;
  place.ApplyRegion();  // nothing loaded: nothing happens
  EXPECT_TRUE(place.mask().isEmpty());
  place.LoadRegion();
  place.LoadRegion();  // the second replaces the first
  ASSERT_TRUE(place.HasRegion());
  // QRect of two points includes both, so the shape is 445 pixels wide and 52 high.
  EXPECT_EQ(place.Region().boundingRect(), QRect(QPoint(11, 53), QPoint(455, 104)));
  // Made large enough to hold the whole shape, which ends at (455, 104).
  place.resize(480, 150);
  place.ApplyRegion();
  EXPECT_FALSE(place.mask().isEmpty());
  place.show();
  place.close();
  EXPECT_FALSE(place.isVisible());
  // The widget is a local here, so deletion on close would destroy it a second time.
  EXPECT_FALSE(place.testAttribute(Qt::WA_DeleteOnClose));
}

}  // namespace
