// The panel base: what it passes on to its widgets, its saved state by "idc", its outline, its plate and the
// requests that presses on the plate send.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>
#include <algorithm>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "support/base/log_reader.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::Mouse;
using kd::test::WidgetHost;
using testing::ElementsAre;
using testing::IsEmpty;

// A widget that records what the panel asks of it and keeps one saved value.
class RecordingCompo : public TGUI_Compo {
 public:
  using TGUI_Compo::TGUI_Compo;
  // The power, lock and performance overrides call the base first, so the widget's real state
  // changes along with the record.
  void PowerOn() override {
    TGUI_Compo::PowerOn();
    calls.push_back("power-on");
  }
  void PowerOff() override {
    TGUI_Compo::PowerOff();
    calls.push_back("power-off");
  }
  void Lock() override {
    TGUI_Compo::Lock();
    calls.push_back("lock");
  }
  void Unlock() override {
    TGUI_Compo::Unlock();
    calls.push_back("unlock");
  }
  void EnterPerformanceMode() override {
    TGUI_Compo::EnterPerformanceMode();
    calls.push_back("perf");
  }
  // Refresh and BlinkTick only record. The blink entry includes the time, which shows that the
  // panel hands its own tick time on.
  void Refresh() override { calls.push_back("refresh"); }
  void BlinkTick(uint64_t now_ms) override { calls.push_back("blink " + std::to_string(now_ms)); }
  // An unreadable value gives 1, which the panel must pass on as a failed load; value="x" in the
  // tests below takes this path.
  int LoadXMLState(const TiXmlElement& element) override {
    if (TXMLGate::GetIntAttr(&element, "value", value) != 0) return 1;
    return 0;
  }
  // A null result means there is nothing to save, and the panel then writes no element for this
  // widget. The "idc" is left out here because the panel adds it.
  std::unique_ptr<TiXmlElement> SaveXMLState() override {
    if (!saves) return nullptr;
    auto element = std::make_unique<TiXmlElement>("guicompo-config");
    TXMLGate::SetIntAttr(element.get(), "value", value);
    return element;
  }
  std::vector<std::string> calls;
  int32_t value = 0;
  bool saves = true;
};

class TestPanel : public TMod_GUI {
 public:
  // Places the widgets in a row at x = 10, 40, 70, each 20 pixels square. Three of them end at x =
  // 90 and y = 30, which leaves the rest of the plate free for presses.
  TestPanel(TModule& module, const kd::CoreCallback& host, int widgets) : TMod_GUI(module, host) {
    for (int i = 0; i < widgets; ++i) {
      // The panel takes ownership of the widget. CO_ALWAYS_REFRESH makes the refresh tick reach it
      // although it has no port.
      compos.push_back(
          AddWidget(std::make_unique<RecordingCompo>(&host), {10 + 30 * i, 10}, CO_ALWAYS_REFRESH));
      compos.back()->resize(20, 20);
    }
    SetUnits(3, 2);
  }
  using TMod_GUI::LoadBackground;
  using TMod_GUI::SetOptions;
  using TMod_GUI::SetRegionName;
  using TMod_GUI::SetUnits;
  // Borrowed pointers in the order of adding, so an index here equals the widget's "idc".
  std::vector<RecordingCompo*> compos;
};

// Looks for an entry whose type and text both match exactly. A log that cannot be read counts as
// not logged.
bool Logged(const std::string& type, const std::string& text) {
  const auto log = kd::test::ReadLog(LOG_GENERAL);
  return log && std::any_of(log->items.begin(), log->items.end(), [&](const kd::test::LoggedItem& item) {
           return item.type == type && item.text == text;
         });
}

// The document owns its nodes and dies on return, so the root is cloned and the clone handed to
// the caller. The text must contain a root element, since the root is used without a check.
std::unique_ptr<TiXmlElement> Parse(const char* text) {
  TiXmlDocument document;
  document.Parse(text);
  return std::unique_ptr<TiXmlElement>(document.RootElement()->Clone()->ToElement());
}

class PanelBase : public testing::Test {
 protected:
  // A failed assertion here skips the test body, so no test looks for entries in a log that never
  // started.
  void SetUp() override { ASSERT_TRUE(TDELWIN::StartLogs()); }
  void TearDown() override { TDELWIN::StopLogs(); }

  // Qt needs the application object before any widget exists, so this member comes first; the host
  // and the module follow because the panel is built from them.
  QApplication& application = kd::test::TestApplication();
  WidgetHost host;
  TModule module{host.callback};
  TestPanel panel{module, host.callback, 3};
};

TEST_F(PanelBase, PowerRepeatsWhileLockAndPerformanceModeActOnlyOnAChange) {
  panel.PowerOn();
  panel.PowerOn();
  panel.Lock();
  panel.Lock();
  panel.EnterPerformanceMode();
  panel.EnterPerformanceMode();
  // One Unlock is enough after two Locks: the lock is a state, not a count.
  panel.Unlock();
  panel.PowerOff();
  for (RecordingCompo* compo : panel.compos)
    EXPECT_THAT(compo->calls, ElementsAre("power-on", "power-on", "lock", "perf", "unlock", "power-off"));
  EXPECT_FALSE(panel.Powered());
  EXPECT_FALSE(panel.Locked());
  EXPECT_TRUE(panel.InPerformanceMode());
}

TEST_F(PanelBase, TheRefreshTickBlinksBlinkingWidgetsAndRefreshesTheOthers) {
  // This widget still has CO_ALWAYS_REFRESH, yet it gets the blink in place of a refresh, not
  // both.
  panel.compos[1]->StartBlink(100);
  panel.compos[2]->SetOptions(0);  // no port and no wish to refresh
  panel.RefreshTick(1000);
  EXPECT_THAT(panel.compos[0]->calls, ElementsAre("refresh"));
  EXPECT_THAT(panel.compos[1]->calls, ElementsAre("blink 1000"));
  EXPECT_THAT(panel.compos[2]->calls, IsEmpty());
}

TEST_F(PanelBase, StateIsSavedAndLoadedByWidgetIndex) {
  panel.compos[0]->value = 7;
  // With the middle widget silent, the saved indices run 0, 2. The last widget must keep its own
  // index rather than move up to 1.
  panel.compos[1]->saves = false;
  panel.compos[2]->value = -3;
  panel.Lock();
  std::unique_ptr<TiXmlElement> saved = panel.SaveXMLState();
  ASSERT_TRUE(saved);
  TiXmlPrinter printer;
  // Stream printing leaves out indentation and line breaks, so the whole state compares with one
  // string.
  printer.SetStreamPrinting();
  saved->Accept(&printer);
  EXPECT_EQ(std::string(printer.CStr()),
            "<modgui-config locked=\"1\"><guicompo-config value=\"7\" idc=\"0\" />"
            "<guicompo-config value=\"-3\" idc=\"2\" /></modgui-config>");

  TestPanel other(module, host.callback, 3);
  EXPECT_EQ(other.LoadXMLState(*saved), 0);
  EXPECT_TRUE(other.Locked());
  EXPECT_EQ(other.compos[0]->value, 7);
  // Nothing was saved for widget 1, so loading leaves its initial 0 alone.
  EXPECT_EQ(other.compos[1]->value, 0);
  EXPECT_EQ(other.compos[2]->value, -3);
}

// Each text is loaded into a locked and an unlocked panel. Both must keep their state and report
// success, so a state without locked="1" never changes the lock.
TEST_F(PanelBase, OnlyLockedOneLocksAndNothingUnlocks) {
  for (const char* text :
       {"<modgui-config locked=\"0\"/>", "<modgui-config locked=\"true\"/>", "<modgui-config/>"}) {
    TestPanel locked(module, host.callback, 1);
    locked.Lock();
    EXPECT_EQ(locked.LoadXMLState(*Parse(text)), 0) << text;
    EXPECT_TRUE(locked.Locked()) << text;
    TestPanel unlocked(module, host.callback, 1);
    EXPECT_EQ(unlocked.LoadXMLState(*Parse(text)), 0) << text;
    EXPECT_FALSE(unlocked.Locked()) << text;
  }
}

TEST_F(PanelBase, AStateNamingNoWidgetFailsAfterApplyingWhatCameBefore) {
  // In the third case widget 0 takes 4, then "idc" 3 is out of range for three widgets and stops
  // the load, so the valid element for widget 2 behind it is not applied. In the fourth, widget 2
  // has its 6 before "1x" is refused as a whole rather than read as 1.
  struct Case {
    const char* state;
    int32_t first, last;  // the values of widgets 0 and 2 afterwards
    int result;
  };
  const Case cases[] = {
      {"<m><guicompo-config value=\"5\"/></m>", 5, 0, 0},  // no "idc": widget 0
      {"<m><guicompo-config idc=\"\" value=\"5\"/></m>", 5, 0, 0},
      {"<m><guicompo-config idc=\"0\" value=\"4\"/><guicompo-config idc=\"3\" value=\"9\"/>"
       "<guicompo-config idc=\"2\" value=\"9\"/></m>",
       4, 0, 1},  // the widget count is past the end
      {"<m><guicompo-config idc=\"2\" value=\"6\"/><guicompo-config idc=\"1x\" value=\"9\"/></m>", 0, 6, 1},
      {"<m><guicompo-config idc=\"-1\" value=\"9\"/></m>", 0, 0, 1},
      {"<m><guicompo-config idc=\"2\" value=\"x\"/></m>", 0, 0, 1},  // the widget refuses its element
  };
  for (const Case& c : cases) {
    // A new panel per case starts from zeros, so a 0 in the table means the widget was not
    // touched.
    TestPanel fresh(module, host.callback, 3);
    EXPECT_EQ(fresh.LoadXMLState(*Parse(c.state)), c.result) << c.state;
    EXPECT_EQ(fresh.compos[0]->value, c.first) << c.state;
    EXPECT_EQ(fresh.compos[2]->value, c.last) << c.state;
  }
  EXPECT_TRUE(Logged("ux-error", "[UX-ERROR] MOD GUI LOAD XML STATE"));
}

TEST_F(PanelBase, ASimpleFrameIsOnePixelInsideTheSizeAtTheTimeOfLoading) {
  EXPECT_EQ(panel.size(), QSize(3 * 197, 2 * 42));
  panel.ApplyRegion();  // no region yet: nothing
  EXPECT_TRUE(panel.mask().isEmpty());
  panel.LoadRegion();
  // Growing the panel after the load must not move the outline: it stays at 589 by 82, one pixel
  // inside 591 by 84, and ApplyRegion uses that stored outline for the mask.
  panel.SetUnits(4, 3);
  EXPECT_EQ(panel.Region(), QRegion(1, 1, 3 * 197 - 2, 2 * 42 - 2));
  panel.ApplyRegion();
  EXPECT_EQ(panel.mask(), QRegion(1, 1, 3 * 197 - 2, 2 * 42 - 2));
}

TEST_F(PanelBase, ShapedOutlinesComeFromTheSkinAndUnknownOnesAreLogged) {
  // Four by two units give 788 by 84 pixels, the size the skin is asked to shape the outline for.
  panel.SetUnits(4, 2);
  panel.SetRegionName("RGN_MAS_STMUSE");
  panel.LoadRegion();
  EXPECT_EQ(panel.Region(), kd::skin::Region("RGN_MAS_STMUSE", QSize(788, 84)));
  EXPECT_NE(panel.Region(), QRegion(1, 1, 786, 82));

  panel.SetRegionName("RGN_MOD_NOSUCHPANEL");
  panel.LoadRegion();
  // A failed lookup empties the outline, so the shape loaded before does not linger.
  EXPECT_TRUE(panel.Region().isEmpty());
  EXPECT_TRUE(Logged("ux-error", "[UX-ERROR] MOD GUI CAN'T LOCATE RGN RESSOURCE"));
}

TEST_F(PanelBase, TheFirstBackgroundStaysAndAMissingOneIsLogged) {
  panel.LoadBackground("MAS_STMUSE_BACK_BMP");
  // The second load is ignored, although its name differs.
  panel.LoadBackground("MAS_OCTOMUSE_BACK_BMP");
  EXPECT_EQ(panel.BackgroundName(), "MAS_STMUSE_BACK_BMP");

  TestPanel bare(module, host.callback, 0);
  bare.LoadBackground("MOD_NOSUCHPANEL_BACK_BMP");
  EXPECT_EQ(bare.BackgroundName(), "");
  // grab() paints the widget without showing it, so the missing background goes through the real
  // paint code.
  EXPECT_FALSE(bare.grab().isNull());  // paints the ground, nothing of its own
  EXPECT_TRUE(Logged("error", "[ERROR] MGUI CAN'T LOAD BGND BMP (MOD_NOSUCHPANEL_BACK_BMP)"));
}

TEST_F(PanelBase, PressesOnThePlateFocusAndRightOnesOpenThePanelPopup) {
  panel.resize(panel.size());
  Mouse mouse(panel);
  // Below and to the right of the three widgets, so the press lands on the plate itself.
  const QPoint at(150, 60);
  const QPoint global = panel.mapToGlobal(at);
  mouse.Press(at, Qt::LeftButton);
  mouse.Release(at, Qt::LeftButton);
  mouse.Press(at, Qt::RightButton);
  // The left press sends one focus request; the right press sends another and then the popup with
  // the position in global coordinates. The releases send nothing.
  EXPECT_THAT(host.requests,
              ElementsAre("focus", "focus",
                          "module-popup " + std::to_string(global.x()) + "," + std::to_string(global.y())));

  host.requests.clear();
  // Without focus the right press asks for nothing at all, so this option switches off the popup
  // too.
  panel.SetOptions(PO_NO_FOCUS);
  mouse.Press(at, Qt::RightButton);
  EXPECT_THAT(host.requests, IsEmpty());
}

}  // namespace
