// The label's panel: its three widths, editing in place (Enter, Escape and clicks, with the keyboard hook
// off meanwhile, never in performance mode), the text saved Base64 with the panel, and the text outliving a
// panel destroyed by a change of wrapper.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "base/core_requests.h"
#include "base/module_events.h"
#include "gui/panels/control/label_panel.h"
#include "gui/panels/panel_table.h"
#include "gui/widgets/label.h"
#include "modules/control/tools/label_module.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

struct Fixture {
  explicit Fixture(uint32_t size) {
    host.Serve(kd::CCB_REMOVE_KEYBOARD_HOOK, [this] { requests.push_back("hook off"); });
    host.Serve(kd::CCB_INSTALL_KEYBOARD_HOOK, [this] { requests.push_back("hook on"); });
    host.Serve(kd::CCB_FOCUS_MODULE, [this](TModule&, TMod_GUI*) { requests.push_back("focus"); });
    host.Serve(kd::CCB_SHOW_MODULE_POPUP, [this](TMod_GUI&, SCREEN_POINT) { requests.push_back("popup"); });
    host.Serve(kd::CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { events.Add(l); });
    host.Serve(kd::CCB_REMOVE_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { events.Remove(l); });
    module = std::make_unique<TModule_LABEL>(host, size);
    InstallPanelMakers();
  }
  TModule_LABEL_GUI& Panel() const { return dynamic_cast<TModule_LABEL_GUI&>(*module->GetGUI()); }
  std::string Shown() const { return Panel().TextLabel().ShownCaption(); }
  // A press on the plate beside the text, where the edit box does not reach.
  void ClickPlate(Qt::MouseButton button = Qt::LeftButton) const {
    QTest::mouseClick(&Panel(), button, {}, {3, 3});
  }
  void ClickText() const { QTest::mouseClick(&Panel(), Qt::LeftButton, {}, {60, 20}); }

  QApplication& application = kd::test::TestApplication();
  kd::CoreCallback host;
  kd::ModuleEventListeners events;
  std::vector<std::string> requests;
  std::unique_ptr<TModule_LABEL> module;
};

TEST(LabelPanel, ThreeWidthsShowTheNewTextWhole) {
  const struct {
    uint32_t size;
    QSize pixels;
    const char* background;
    int longest;
  } cases[] = {{1, {197, 42}, "MOD_LABEL_X1_BACK_BMP", 15},
               {2, {394, 42}, "MOD_LABEL_X2_BACK_BMP", 30},
               {4, {788, 42}, "MOD_LABEL_X4_BACK_BMP", 60}};
  for (const auto& c : cases) {
    Fixture f(c.size);
    TModule_LABEL_GUI& panel = f.Panel();
    EXPECT_EQ(panel.size(), c.pixels) << c.size;
    EXPECT_EQ(panel.BackgroundName(), c.background) << c.size;
    EXPECT_EQ(panel.RegionName(), "SIMPLE_FRAME") << c.size;
    EXPECT_TRUE(panel.Widgets().empty()) << c.size;
    EXPECT_EQ(panel.TextLabel().MaxLength(), c.longest) << c.size;
    EXPECT_EQ(panel.EditBox().maxLength(), c.longest) << c.size;
    EXPECT_EQ(f.Shown(), "(Click to edit)") << c.size;
    EXPECT_FALSE(panel.Editing()) << c.size;
    // Inset 8 pixels at the sides and 9 at the top and bottom; the edit box covers the text.
    const QRect text(8, 9, c.pixels.width() - 16, c.pixels.height() - 18);
    EXPECT_EQ(panel.TextLabel().geometry(), text) << c.size;
    EXPECT_EQ(panel.EditBox().geometry(), text) << c.size;
    kd::test::SaveToGallery(panel, "label_" + std::to_string(c.size) + "x1");
  }
}

TEST(LabelPanel, EnterOrAClickTakesTheTextEscapeDropsIt) {
  Fixture f(1);
  TModule_LABEL_GUI& panel = f.Panel();
  f.ClickText();
  ASSERT_TRUE(panel.Editing());
  EXPECT_EQ(f.requests, (std::vector<std::string>{"focus", "hook off"}));
  EXPECT_EQ(panel.EditBox().text(), "(Click to edit)");
  EXPECT_EQ(panel.EditBox().selectedText(), "(Click to edit)");  // typing replaces it
  QTest::keyClicks(&panel.EditBox(), "Twenty characters!!!");
  EXPECT_EQ(panel.EditBox().text(), "Twenty characte");  // 15 at most
  kd::test::SaveToGallery(panel, "label_editing");
  QTest::keyClick(&panel.EditBox(), Qt::Key_Return);
  EXPECT_FALSE(panel.Editing());
  EXPECT_EQ(f.Shown(), "Twenty characte");
  EXPECT_EQ(f.module->Text(), "Twenty characte");
  EXPECT_EQ(f.requests.back(), "hook on");

  f.ClickText();
  panel.EditBox().setText("Dropped");
  QTest::keyClick(&panel.EditBox(), Qt::Key_Escape);
  EXPECT_FALSE(panel.Editing());
  EXPECT_EQ(f.Shown(), "Twenty characte");
  EXPECT_EQ(f.requests.back(), "hook on");

  f.ClickText();
  panel.EditBox().setText("Horns");
  f.ClickPlate();  // a new click on the panel takes the edit
  EXPECT_FALSE(panel.Editing());
  EXPECT_EQ(f.Shown(), "Horns");
  EXPECT_EQ(f.module->Text(), "Horns");
  const auto count = [&f](const char* what) {
    return std::count(f.requests.begin(), f.requests.end(), what);
  };
  EXPECT_EQ(count("hook off"), 3);
  EXPECT_EQ(count("hook on"), 3);
}

TEST(LabelPanel, NoEditingInPerformanceModeOrOnTheRightButton) {
  Fixture f(2);
  TModule_LABEL_GUI& panel = f.Panel();
  panel.EnterPerformanceMode();
  f.ClickText();
  EXPECT_FALSE(panel.Editing());
  EXPECT_EQ(f.requests, std::vector<std::string>{"focus"});  // the focus request still goes out
  panel.ExitPerformanceMode();
  f.requests.clear();
  f.ClickPlate(Qt::RightButton);
  EXPECT_FALSE(panel.Editing());
  EXPECT_EQ(f.requests, (std::vector<std::string>{"focus", "popup"}));
}

TEST(LabelPanel, TextIsSavedBase64AndAnEmptyTextStaysEmpty) {
  Fixture saved(4);
  saved.ClickText();
  saved.Panel().EditBox().setText(QString::fromUtf8("Chœur — Bühne"));
  QTest::keyClick(&saved.Panel().EditBox(), Qt::Key_Enter);
  std::unique_ptr<TiXmlElement> state = saved.Panel().SaveXMLState();
  ASSERT_NE(state, nullptr);
  const TiXmlElement* caption = state->FirstChildElement("caption");
  ASSERT_NE(caption, nullptr);
  // Base64 of the UTF-8 bytes, worked out apart.
  EXPECT_STREQ(caption->Attribute("base64"), "Q2jFk3VyIOKAlCBCw7xobmU=");

  Fixture loaded(4);
  ASSERT_EQ(loaded.Panel().LoadXMLState(*state), 0);
  EXPECT_EQ(loaded.Shown(), "Chœur — Bühne");
  EXPECT_EQ(loaded.module->Text(), "Chœur — Bühne");

  saved.ClickText();
  saved.Panel().EditBox().clear();
  QTest::keyClick(&saved.Panel().EditBox(), Qt::Key_Return);
  state = saved.Panel().SaveXMLState();
  ASSERT_NE(state->FirstChildElement("caption"), nullptr);
  EXPECT_STREQ(state->FirstChildElement("caption")->Attribute("base64"), "");
  ASSERT_EQ(loaded.Panel().LoadXMLState(*state), 0);
  EXPECT_EQ(loaded.Shown(), "");
}

TEST(LabelPanel, TheTextOutlivesItsPanelAndTheHookComesBack) {
  Fixture f(1);
  f.ClickText();
  f.Panel().EditBox().setText("Encore");
  QTest::keyClick(&f.Panel().EditBox(), Qt::Key_Return);
  // A change of wrapper destroys the panel; the next one shows the module's text.
  f.module->DestroyGUI();
  EXPECT_EQ(f.Shown(), "Encore");

  // Destroyed in the middle of an edit: the keyboard mappings work again.
  f.ClickText();
  ASSERT_EQ(f.requests.back(), "hook off");
  f.module->DestroyGUI();
  EXPECT_EQ(f.requests.back(), "hook on");
  EXPECT_EQ(f.Shown(), "Encore");
}

}  // namespace
