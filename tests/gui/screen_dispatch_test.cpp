// The dispatch screen: what it lists, the master's input panel, the room check and its box, the monitor
// arrows, the screen strip, and its picture.
#include <gmock/gmock.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/types.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "gui/forms/form_style.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/garage.h"
#include "gui/screens/screen_manager.h"
#include "gui/screens/screen_page.h"
#include "gui/screens/screen_selector.h"
#include "modules/masters/master_catalogue.h"
#include "modules/module_catalogue.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

class DispatchScreen : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    saved_ = kd::Config().RunTime().monitors;
    InstallPanelMakers();
    host.callback.Serve(kd::CCB_MESSAGE_BOX,
                        [this](MESSAGE_BOX_PARAMS& box) { boxes.push_back(box.Caption); });
    DispatchMonitor = 0;
  }
  void TearDown() override {
    for (auto& module : owned) {
      if (auto* panel = dynamic_cast<TMod_GUI*>(module->panel.get())) kd::screens::Park(*panel);
    }
    manager.reset();
    kd::Config().RunTime().monitors = saved_;
    DispatchMonitor = 0;
  }
  void Build(uint32_t monitors) {
    MonitorTable& table = kd::Config().RunTime().monitors;
    table.count = monitors;
    for (uint32_t i = 0; i < monitors; ++i) table.monitors[i] = {1920, 1080, i};
    manager = std::make_unique<TZNGUI_MetaScrSelect>(ScreenActivityClosure{}, host.callback, master);
    ASSERT_EQ(manager->CreateMonitorObjects(), 0);
  }
  TModule& Add(std::string_view class_id, uint32_t uid) {
    const MODULE_CLASS* row = FindModuleClass(class_id);
    owned.push_back(row->make(host.callback, row->variant));
    TModule& module = *owned.back();
    module.identity.uniqueId = uid;
    SetModuleGUIWrapper(&module, kWrapperOwnPanel);
    list.AddModule(&module, MODLIST_INTERNAL, class_id, 0);
    return module;
  }
  TModule& AddMaster() {
    owned.push_back(FindMasterClass("MASTMUSE")->make(MASTER_CONSTRUCTION{master, host.callback}));
    TModule& module = *owned.back();
    module.identity.uniqueId = 0;
    list.AddModule(&module, MODLIST_MASTER, "MASTMUSE", 0);
    return module;
  }
  static std::vector<std::string> Entries(const TZNGUI_DispatchScreen& screen) {
    std::vector<std::string> entries;
    for (int i = 0; i < screen.lst_HMODULES->count(); ++i)
      entries.push_back(screen.lst_HMODULES->item(i)->text().toStdString());
    return entries;
  }

  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  kd::MasterCallback master{host.callback};
  std::unique_ptr<TZNGUI_MetaScrSelect> manager;
  TZN_ModuleList list;
  std::vector<std::unique_ptr<TModule>> owned;
  std::vector<std::string> boxes;
  MonitorTable saved_;
};

TEST_F(DispatchScreen, ListsThePanelsOnNoScreenSortedAndTheMastersInput) {
  Build(1);
  AddMaster();
  TModule& placed = Add("DUBDELAY", 3);
  Add("ODRIVE1", 4);
  Add("DUBDELAY", 5).identity.name = "Another Dub";
  TMod_GUI* panel = CreateWrapperGUI(&placed);
  ASSERT_EQ(manager->Selector(0)->Page(0)->PlaceGUI(*panel, 0, 0), 0);

  TZNGUI_DispatchScreen screen(*manager, list, host.callback);
  EXPECT_EQ(screen.ResultUID(), 0u);
  // The placed panel is left out; the master's two panels are both on no screen.
  const std::vector<std::string> entries = Entries(screen);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  EXPECT_THAT(entries, testing::Contains("Master Input Module"));
  EXPECT_THAT(entries, testing::Contains("Another Dub"));
  EXPECT_EQ(entries.size(), 4u);                         // master, its input, the overdrive, another dub
  EXPECT_FALSE(screen.btn_PREV2->isVisibleTo(&screen));  // one monitor: no arrows
  EXPECT_EQ(screen.size(), QSize(581, 335));
  EXPECT_EQ(screen.windowTitle(), "Korvanda - Dispatch Screen");
  // The first entry is selected and its facts shown.
  EXPECT_THAT(screen.lst_MINFO->toPlainText().toStdString(), testing::StartsWith("Name :\n"));

  // The master's input panel is dispatched as selection 1.
  screen.lst_HMODULES->setCurrentItem(
      screen.lst_HMODULES->findItems("Master Input Module", Qt::MatchExactly)[0]);
  screen.Dispatch();
  EXPECT_EQ(screen.ResultUID(), 1u);
  EXPECT_EQ(screen.Result(), kd::forms::kModalOk);
  kd::screens::Park(*panel);
  manager->Selector(0)->Page(0)->RemoveGUI(panel);
  kd::test::SaveToGallery(screen, "screen_dispatch");
}

TEST_F(DispatchScreen, AFullScreenAsksForAnotherAndTheArrowsWalkTheMonitors) {
  Build(2);
  TModule& module = Add("ODRIVE1", 4);
  TModule filler(host.callback);
  struct Filler : TMod_GUI {
    Filler(TModule& m, const kd::CoreCallback& h) : TMod_GUI(m, h) { SetUnits(9, 25); }
  } full(filler, host.callback);
  ASSERT_EQ(manager->Selector(0)->Page(0)->PlaceGUI(full, 0, 0), 0);
  {
    TZNGUI_DispatchScreen screen(*manager, list, host.callback);
    EXPECT_TRUE(screen.btn_NEXT2->isVisibleTo(&screen));
    screen.Dispatch();
    EXPECT_THAT(boxes, testing::ElementsAre("No room for module"));
    EXPECT_EQ(screen.Result(), TZNGUI_DispatchScreen::kShowAgain);
    screen.PreviousMonitor();  // from 0 to the last
    EXPECT_EQ(DispatchMonitor, 1u);
    screen.NextMonitor();  // and back round to 0
    EXPECT_EQ(DispatchMonitor, 0u);
    screen.NextMonitor();
    screen.Dispatch();  // monitor 1 has room
    EXPECT_EQ(screen.ResultUID(), module.identity.uniqueId);
  }
  // The strip: slot 0 is never deleted; an empty slot is made and shown; slot 0 does not move to an empty
  // one.
  {
    DispatchMonitor = 0;
    TZNGUI_DispatchScreen screen(*manager, list, host.callback);
    TZNGUI_ScrSelect& selector = *manager->Selector(0);
    selector.SetStripEnabled(true);
    screen.SlotPressed(Qt::RightButton, 0);
    EXPECT_NE(selector.Page(0), nullptr);
    screen.SlotPressed(Qt::RightButton, 4);
    EXPECT_NE(selector.Page(4), nullptr);
    EXPECT_EQ(selector.Current(), 4u);
    screen.SlotDropped(0, 6);
    EXPECT_NE(selector.Page(0), nullptr);
    EXPECT_EQ(selector.Page(6), nullptr);
    screen.SlotPressed(Qt::RightButton, 4);  // empty: deleted, back to screen 0
    EXPECT_EQ(selector.Page(4), nullptr);
    EXPECT_EQ(selector.Current(), 0u);
  }
  manager->Selector(0)->Page(0)->RemoveGUI(&full);
  kd::screens::Park(full);
}

TEST_F(DispatchScreen, APanelOverSixRowsPreviewsOnTheTallBackgroundAndShowsOnlyItsName) {
  Build(1);
  Add("DUBDELAY", 3).identity.name = "A Tall One";
  TModule& tall = *owned.back();
  tall.identity.panelHeight = 7;
  Add("ODRIVE1", 4).identity.name = "B Short One";
  TZNGUI_DispatchScreen screen(*manager, list, host.callback);
  ASSERT_EQ(screen.lst_HMODULES->currentItem()->text(), "A Tall One");
  // The 248 x 200 background: the facts start at 200 + 11 and end at 299.
  EXPECT_EQ(screen.lst_MINFO->geometry(), QRect(266, 211, 248, 88));
  EXPECT_EQ(screen.lst_MINFO->toPlainText().toStdString(), "Name :\nA Tall One");

  screen.lst_HMODULES->setCurrentRow(1);  // 248 x 100: at 111, with the description and the figures
  EXPECT_EQ(screen.lst_MINFO->geometry(), QRect(266, 111, 248, 188));
  EXPECT_THAT(screen.lst_MINFO->toPlainText().toStdString(), testing::HasSubstr("\nDescription :\n"));
}

// The figures' line is wider than the memo: it breaks between two figures, never inside one, and no line
// starts with the joint; read together they are the one line of figures.
TEST_F(DispatchScreen, TheFiguresBreakBetweenTwoOfThemWhereTheLineIsTooLong) {
  Build(1);
  TModule& module = Add("ODRIVE1", 4);
  module.identity.uniqueId = 1234567;
  TZNGUI_DispatchScreen screen(*manager, list, host.callback);
  const TMod_IDC& id = module.identity;
  const std::string expected = "UID : 1234567 - Inputs : " + std::to_string(id.audioInputCount) +
                               " - Outputs : " + std::to_string(id.audioOutputCount) +
                               " - Controls : " + std::to_string(id.controlPortCount);
  const QStringList lines = screen.lst_MINFO->toPlainText().split(QLatin1Char('\n'));
  const qsizetype first = lines.indexOf(QRegularExpression(QStringLiteral("^UID : .*")));
  ASSERT_GE(first, 0) << screen.lst_MINFO->toPlainText().toStdString();
  const QStringList figures = lines.mid(first);
  EXPECT_EQ(figures.join(QStringLiteral(" - ")).toStdString(), expected);
  const int room = screen.lst_MINFO->width() - 8;  // the document's margins
  for (const QString& line : figures) {
    EXPECT_FALSE(line.startsWith(QLatin1Char('-'))) << line.toStdString();
    EXPECT_LE(screen.lst_MINFO->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
  }
}

TEST_F(DispatchScreen, AScreenDraggedOnTheStripTradesPlacesOnlyWhereItIsLetGo) {
  Build(1);
  TZNGUI_ScrSelect& selector = *manager->Selector(0);
  selector.SetStripEnabled(true);
  selector.CreateScreen(2);
  selector.SwitchToScreen(2);
  TZNGUI_Screen* first = selector.Page(0);
  TZNGUI_Screen* third = selector.Page(2);
  TZNGUI_DispatchScreen screen(*manager, list, host.callback);
  // Slot i covers the rows 39 i to 39 i + 38 of the 40-pixel-wide strip.
  auto drag = [&](QPoint from, QPoint to) {
    const QPoint offset(1000, 500);  // where the strip lies on the desktop
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), QPointF(at + offset), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(screen.Selector, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(0, 12), Qt::LeftButton);  // past the 10 pixels
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  };
  drag({20, 2 * 39 + 10}, {-30, 10});  // beside slot 0, over the list: no slot takes it
  EXPECT_EQ(selector.Page(0), first);
  EXPECT_EQ(selector.Page(2), third);
  drag({20, 2 * 39 + 10}, {20, -4});  // above the strip
  EXPECT_EQ(selector.Page(0), first);
  drag({20, 2 * 39 + 10}, {20, 10});  // on slot 0: the two trade places and the dropped one shows
  EXPECT_EQ(selector.Page(0), third);
  EXPECT_EQ(selector.Page(2), first);
  EXPECT_EQ(selector.Current(), 0u);
}

TEST_F(DispatchScreen, NothingToListAnswersNone) {
  Build(1);
  TZNGUI_DispatchScreen screen(*manager, list, host.callback);
  EXPECT_EQ(screen.ResultUID(), ZN_NONE);
  screen.Dispatch();  // nothing selected: nothing happens
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
