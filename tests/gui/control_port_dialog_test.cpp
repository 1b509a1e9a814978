// The control-port dialog: the type line of every port kind, the four editor kinds, values and bounds in
// display units through the port's curve, bounds given upside down, a value clamped into new bounds, what a
// stopped engine leaves editable, and untouched fields keeping the stored words exactly.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/dialogs/control_port/control_port_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/forms/number_fields.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

class ControlPortDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    host.Serve(CCB_IS_ENGINE_RUNNING, [this] { return running; });
    host.Serve(CCB_FIND_MODULE_BY_PORT, [this](const TMod_CPORT&) { return owner; });
  }
  // A port that records what is posted to it.
  template <typename Port>
  Port& Posting(std::unique_ptr<Port> port) {
    port->postValue = [this](TMod_CPORT&, PostTime time, ControlValue position) {
      EXPECT_FALSE(time.has_value());
      posted.push_back(position);
    };
    ports.push_back(std::move(port));
    return static_cast<Port&>(*ports.back());
  }
  TMod_CPORT& Real(float value, float lower, float upper, const char* name = "Main Volume",
                   uint32_t unit = UNIT_DECIBEL) {
    return Posting(TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_BLOCK, name, "The level.", value, lower,
                                             upper, unit, false));
  }
  // What the user types replaces the field's text.
  static void Type(QLineEdit& editor, const QString& text) {
    editor.selectAll();
    QTest::keyClicks(&editor, text);
  }

  CoreCallback host;
  bool running = true;
  TModule* owner = nullptr;
  std::vector<std::unique_ptr<TMod_CPORT>> ports;
  std::vector<ControlValue> posted;
};

TEST_F(ControlPortDialogTest, TypeLineNamesEveryKindAndTiming) {
  struct Case {
    uint32_t flags;
    uint32_t type;
    uint32_t timing;
    const char* text;
  } cases[] = {
      {CPF_REAL, CPT_REAL, TIMING_BLOCK, "Port type: real / frame-accurate (FA)"},
      {CPF_REAL, CPT_MUTE, TIMING_SAMPLE, "Port type: real / sample-accurate (SA)"},
      {CPF_UNSIGNED, CPT_UNSIGNED, TIMING_BLOCK, "Port type: u-integer / frame-accurate (FA)"},
      {CPF_UNSIGNED, CPT_SYSTEM_UNSIGNED, TIMING_BLOCK, "Port type: u-integer / frame-accurate (FA)"},
      {CPF_UNSIGNED, CPT_PRESETS, TIMING_SAMPLE, "Port type: presets / sample-accurate (SA)"},
      {CPF_UNSIGNED, CPT_PATTERNS, TIMING_BLOCK, "Port type: patterns / frame-accurate (FA)"},
      {CPF_UNSIGNED, CPT_TARGET, TIMING_BLOCK, "Port type: target / frame-accurate (FA)"},
      {CPF_UNSIGNED, CPT_TIME_SIGNATURE, TIMING_BLOCK, "Port type: time sig / frame-accurate (FA)"},
      {CPF_UNSIGNED, CPT_TRANSPORT, TIMING_BLOCK, "Port type: transport / frame-accurate (FA)"},
      {CPF_UNSIGNED, CPT_NOTES, TIMING_SAMPLE, "Port type: notes / sample-accurate (SA)"},
      {CPF_UNSIGNED, CPT_MIDI, TIMING_SAMPLE, "Port type: MIDI / sample-accurate (SA)"},
      {CPF_SWITCH, CPT_SWITCH, TIMING_BLOCK, "Port type: switch / frame-accurate (FA)"},
      {CPF_SWITCH, CPT_SYSTEM_SWITCH, TIMING_BLOCK, "Port type: switch / frame-accurate (FA)"},
      {CPF_SWITCH, CPT_MUTE, TIMING_BLOCK, "Port type: mute / frame-accurate (FA)"},
      {CPF_SWITCH, CPT_BYPASS, TIMING_BLOCK, "Port type: bypass / frame-accurate (FA)"},
      {CPF_SIGNED, CPT_SIGNED, TIMING_BLOCK, "Port type: integer / frame-accurate (FA)"},
      {CPF_SIGNED, CPT_SIGNED_ALT, TIMING_BLOCK, "Port type: integer / frame-accurate (FA)"},
      // Codes that their kind does not name keep the design text.
      {CPF_UNSIGNED, CPT_REAL, TIMING_BLOCK, "Port type : "},
      {CPF_UNSIGNED, CPT_SYSTEM_REAL, TIMING_BLOCK, "Port type : "},
      {CPF_SWITCH, CPT_UNSIGNED, TIMING_BLOCK, "Port type : "},
      {CPF_SIGNED, CPT_NOTES, TIMING_BLOCK, "Port type : "},
  };
  for (const Case& c : cases) {
    TMod_CPORT& port = Real(0.5f, 0.0f, 1.0f);
    port.flags = c.flags;
    port.type = c.type;
    port.timing = c.timing;
    TZNGUI_CPORTDialog dialog(port);
    EXPECT_EQ(dialog.lbl_TYPE->text().toStdString(), c.text) << c.flags << " " << c.type;
  }
}

TEST_F(ControlPortDialogTest, RealPortShowsDisplayUnitsAndOkWithoutEditsKeepsEveryWord) {
  // A logarithmic travel over 20..20000: the value and the bounds are shown in hertz.
  TMod_CPORT& port = Real(1000.0f, 0.0f, 1.0f, "Frequency", UNIT_HERTZ);
  port.curveLower = ControlValue::FromFloat(20.0f);
  port.curveUpper = ControlValue::FromFloat(20000.0f);
  port.valueToCurve = ValueToLogCurve;
  port.curveToValue = LogCurveToValue;
  port.userLower = ControlValue::FromFloat(0.0004f);
  port.userUpper = ControlValue::FromFloat(0.9f);
  TZNGUI_CPORTDialog dialog(port);
  EXPECT_EQ(dialog.windowTitle(), "");  // no module owns it
  EXPECT_EQ(dialog.lbl_PARAM_NAME->text(), "Frequency");
  EXPECT_FALSE(dialog.ed_VALUE->isHidden());
  EXPECT_TRUE(dialog.ed_IVALUE->isHidden());
  EXPECT_TRUE(dialog.combo_BOOL->isHidden());
  EXPECT_EQ(dialog.ed_VALUE->text(), "1000.00000");
  // Bounds: curve position -> value (the law's inverse: 20 + (10^p - 1) / 9 x 19980) -> three decimals.
  const auto hertz = [](float position) { return 20.0 + (std::pow(10.0, position) - 1.0) / 9.0 * 19980.0; };
  EXPECT_EQ(dialog.ed_MAX->text(), SignificantText(hertz(0.9f), 7, 3));
  EXPECT_EQ(dialog.lbl_MIN->text(), "Min value  (20.00)");
  EXPECT_EQ(dialog.lbl_MAX->text(), "Max value (20000.00)");
  // The value's text and the unit line both follow the port's unit.
  EXPECT_EQ(dialog.lbl_VALUE->text(), "Current value: 1000.00 Hz");
  EXPECT_EQ(dialog.lbl_UNIT->text(), "Unit: Hertz");
  EXPECT_TRUE(dialog.btn_SET->isEnabled());
  dialog.show();
  SaveToGallery(dialog, "control_port_dialog_hertz");

  dialog.btn_OK->click();
  EXPECT_EQ(dialog.Result(), kd::forms::kModalOk);
  // The tiny lower bound survives: nothing was typed, so nothing went through the texts.
  EXPECT_EQ(port.UserLower(), ControlValue::FromFloat(0.0004f));
  EXPECT_EQ(port.UserUpper(), ControlValue::FromFloat(0.9f));
  ControlValue expected = ControlValue::FromFloat(1000.0f);
  ValueToLogCurve(port, expected);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], expected);
}

TEST_F(ControlPortDialogTest, BoundsGivenUpsideDownAreExchangedAndTheValueClamped) {
  TMod_CPORT& port = Real(0.8f, 0.0f, 1.0f);
  TModule module{host};
  module.identity.name = "Stereo Mixer Module";
  owner = &module;
  TZNGUI_CPORTDialog dialog(port);
  dialog.show();
  // The title bar of the narrow window cuts the owner's name: the tool tip says it whole, and the window
  // keeps its width.
  EXPECT_EQ(dialog.windowTitle(), "Stereo Mixer Module");
  EXPECT_EQ(dialog.toolTip(), "Stereo Mixer Module");
  EXPECT_EQ(dialog.width(), 241);
  Type(*dialog.ed_MIN, QStringLiteral("0.6"));
  Type(*dialog.ed_MAX, QStringLiteral("0.2"));
  dialog.btn_SETClick();
  EXPECT_FLOAT_EQ(port.UserLower().AsFloat(), 0.2f);
  EXPECT_FLOAT_EQ(port.UserUpper().AsFloat(), 0.6f);
  EXPECT_EQ(dialog.ed_MIN->text(), "0.200");
  EXPECT_EQ(dialog.ed_MAX->text(), "0.600");
  // 0.8 lies above the new bounds: the nearer bound is posted and shown.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FLOAT_EQ(posted[0].AsFloat(), 0.6f);
  EXPECT_EQ(dialog.ed_VALUE->text(), "0.60000");
  // Equal bounds stay as typed.
  Type(*dialog.ed_MIN, QStringLiteral("0.4"));
  Type(*dialog.ed_MAX, QStringLiteral("0.4"));
  dialog.btn_SETClick();
  EXPECT_FLOAT_EQ(port.UserLower().AsFloat(), 0.4f);
  EXPECT_FLOAT_EQ(port.UserUpper().AsFloat(), 0.4f);
  // A typed value within the bounds is posted as typed.
  Type(*dialog.ed_MIN, QStringLiteral("0"));
  Type(*dialog.ed_MAX, QStringLiteral("1"));
  dialog.btn_SETClick();
  Type(*dialog.ed_VALUE, QStringLiteral("0.25"));
  dialog.btn_SETClick();
  EXPECT_FLOAT_EQ(posted.back().AsFloat(), 0.25f);
  SaveToGallery(dialog, "control_port_dialog_real");
}

TEST_F(ControlPortDialogTest, StoppedEngineLeavesOnlyTheBounds) {
  running = false;
  TMod_CPORT& port = Real(0.8f, 0.0f, 1.0f);
  port.flags |= CPF_UPPER_FIXED;
  TZNGUI_CPORTDialog dialog(port);
  dialog.show();
  EXPECT_FALSE(dialog.ed_VALUE->isEnabled());
  EXPECT_FALSE(dialog.btn_SET->isEnabled());
  EXPECT_TRUE(dialog.ed_MIN->isEnabled());
  EXPECT_FALSE(dialog.ed_MAX->isEnabled());
  Type(*dialog.ed_MIN, QStringLiteral("0.9"));
  // Escape cancels: nothing stored.
  RunModal(dialog, {[] { TypeKey(Qt::Key_Escape); }});
  EXPECT_FLOAT_EQ(port.UserLower().AsFloat(), 0.0f);
  EXPECT_TRUE(posted.empty());
  // OK stores the typed bound, keeps the fixed one, and posts the unchanged value clamped into them.
  TZNGUI_CPORTDialog again(port);
  again.show();
  Type(*again.ed_MIN, QStringLiteral("0.3"));
  again.btn_OK->click();
  EXPECT_FLOAT_EQ(port.UserLower().AsFloat(), 0.3f);
  EXPECT_FLOAT_EQ(port.UserUpper().AsFloat(), 1.0f);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FLOAT_EQ(posted[0].AsFloat(), 0.8f);
}

TEST_F(ControlPortDialogTest, SwitchAndIntegerPortsUseTheirOwnEditors) {
  TMod_CPORT& toggle =
      Posting(TMod_CPORT::ConstructSwitch(host, CPT_SWITCH, TIMING_BLOCK, "Active", "", 0, UNIT_NONE, false));
  TZNGUI_CPORTDialog switch_dialog(toggle);
  EXPECT_EQ(switch_dialog.combo_BOOL->currentText(), "false");
  EXPECT_EQ(switch_dialog.ed_MIN->text(), "false");
  EXPECT_EQ(switch_dialog.ed_MAX->text(), "true");
  EXPECT_FALSE(switch_dialog.ed_MIN->isEnabled());
  EXPECT_FALSE(switch_dialog.ed_MAX->isEnabled());
  EXPECT_EQ(switch_dialog.lbl_MIN->text(), "Min value ");
  switch_dialog.btn_SETClick();
  switch_dialog.combo_BOOL->setCurrentIndex(0);
  switch_dialog.btn_SETClick();
  EXPECT_THAT(posted, testing::ElementsAre(ControlValue::FromUInt(0), ControlValue::FromUInt(1)));
  posted.clear();

  // An index shown from 1: OK without edits posts the value it had.
  TMod_CPORT& index = Posting(
      TMod_CPORT::ConstructUInt(host, CPT_UNSIGNED, TIMING_BLOCK, "Program", "", 4, 0, 15, UNIT_NONE, false));
  index.valueToDisplay = [](const TMod_CPORT&, ControlValue& word) {
    word = ControlValue::FromUInt(word.AsUInt() + 1);
  };
  index.displayToValue = [](const TMod_CPORT&, ControlValue& word) {
    word = ControlValue::FromUInt(word.AsUInt() - 1);
  };
  TZNGUI_CPORTDialog index_dialog(index);
  EXPECT_TRUE(index_dialog.ed_VALUE->isHidden());
  EXPECT_EQ(index_dialog.ed_IVALUE->text(), "5");
  EXPECT_EQ(index_dialog.ed_IMIN->text(), "1");
  EXPECT_EQ(index_dialog.ed_IMAX->text(), "16");
  EXPECT_EQ(index_dialog.lbl_MAX->text(), "Max value (16)");
  index_dialog.btn_OK->click();
  EXPECT_THAT(posted, testing::ElementsAre(ControlValue::FromUInt(4)));
  EXPECT_EQ(index.UserUpper(), ControlValue::FromUInt(15));
  posted.clear();

  // A signed port: typed bounds and value in its own numbers.
  TMod_CPORT& offset = Posting(
      TMod_CPORT::ConstructUInt(host, CPT_SIGNED, TIMING_BLOCK, "Offset", "", 0, 0, 0, UNIT_SAMPLE, false));
  offset.flags = CPF_SIGNED;
  offset.lower = ControlValue::FromInt(-100);
  offset.upper = ControlValue::FromInt(100);
  offset.userLower = ControlValue::FromInt(-100);
  offset.userUpper = ControlValue::FromInt(100);
  TZNGUI_CPORTDialog signed_dialog(offset);
  signed_dialog.show();
  EXPECT_EQ(signed_dialog.lbl_MIN->text(), "Min value  (-100)");
  Type(*signed_dialog.ed_IMIN, QStringLiteral("-20"));
  Type(*signed_dialog.ed_IVALUE, QStringLiteral("-50"));
  signed_dialog.btn_SETClick();
  EXPECT_EQ(offset.UserLower(), ControlValue::FromInt(-20));
  EXPECT_THAT(posted, testing::ElementsAre(ControlValue::FromInt(-20)));
}

}  // namespace
}  // namespace kd::test
