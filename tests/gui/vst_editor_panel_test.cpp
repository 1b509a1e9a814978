// The plug-in editor panel around the host's test plug-ins: its three frames and what the width leaves out,
// the display, lights and meters, renaming and storing; the editor window's keyboard hook; the presets mode
// dialog. The editors themselves are opened on a real X server by vst_editor_on_x_test.cpp.
#include <gmock/gmock.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "base/config.h"
#include "gui/dialogs/presets_mode_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/vst/editor_window.h"
#include "gui/panels/vst/vst_editor_panel.h"
#include "gui/panels/wrappers/fader_box.h"
#include "gui/panels/wrappers/knob_rack.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/spinner.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"
#include "support/gui/widget_rig.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

class VstEditorPanelTest : public testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  // A module whose editor measured `width` x `height`.
  std::unique_ptr<TModule_VST> Module(std::string_view form, int width, int height) {
    plugins_.push_back(std::make_unique<TestPlugin>(form));
    auto module = plugins_.back()->MakeModule(host.callback, master);
    module->SetupPresets(VST_PRESETS_PARAMETERS, VstPresetsSuffix(*module));
    module->editorWidth = width;
    module->editorHeight = height;
    return module;
  }

  WidgetHost host;
  MasterCallback master{host.callback};
  std::vector<std::unique_ptr<TestPlugin>> plugins_;
};

TEST_F(VstEditorPanelTest, TheWidthDecidesWhatTheHeaderHolds) {
  struct Case {
    int editor_width;
    uint32_t units;
    bool display, name;
    int name_length;
    int pgm_left;
  };
  for (const Case& c :
       {Case{390, 2, false, false, 0, 394 - 294}, Case{591 - 4, 3, true, false, 0, 591 - 486},
        Case{788 - 4, 4, true, true, 15, 788 - 486}, Case{900, 5, true, true, 35, 985 - 486}}) {
    SCOPED_TRACE(c.editor_width);
    auto module = Module("recorder", c.editor_width, 40);
    for (uint32_t type : {1u, 2u}) {
      TModule_VST_WGUI panel(*module, type);
      EXPECT_EQ(panel.WidthUnits(), c.units);
      EXPECT_EQ(panel.HeightUnits(), 2u);
      EXPECT_EQ(panel.PresetLabel() != nullptr, c.display);
      EXPECT_EQ(panel.NameLabel() != nullptr, c.name);
      if (c.name) {
        EXPECT_EQ(panel.NameLabel()->MaxLength(), c.name_length);
      }
      EXPECT_EQ(panel.EditorArea(),
                QRect(((static_cast<int>(c.units) * 197) - c.editor_width) / 2, 42, c.editor_width, 40));
      EXPECT_TRUE(module->metering.load());
      if (c.units == 2) {
        panel.PowerOn();
        panel.RefreshTick(0);
        // Beside the arrows of the program spinner and of the presets box lies the header's plate, as further
        // right: neither the box drawn behind them nor its text shows past their edge.
        const QImage header = panel.grab().toImage();
        std::vector<const TGUI_SpinDigit*> boxes;
        for (const auto& widget : panel.Widgets())
          if (auto* box = dynamic_cast<const TGUI_SpinDigit*>(widget.get())) boxes.push_back(box);
        EXPECT_EQ(boxes.size(), 2u);  // the program spinner and the presets box
        for (const TGUI_SpinDigit* box : boxes) {
          const QRect at = box->geometry();
          for (int x = at.right() + 4; x <= at.right() + 8; ++x)
            for (int y = at.top(); y <= at.bottom(); ++y)
              EXPECT_NEAR(QColor(header.pixel(x, y)).lightness(),
                          QColor(header.pixel(at.right() + 14, y)).lightness(), 12)
                  << "type " << type << " at " << x << "," << y;
        }
        SaveToGallery(panel, type == 1 ? "vst_editor_panel_two_units" : "vst_editor_panel_two_units_blue");
        panel.PowerOff();
      }
    }
  }
  // An instrument has no inputs: the mute caption and the output meter alone, in the first place.
  auto instrument = Module("instrument", 390, 40);
  TModule_VST_WGUI panel(*instrument, 1);
  EXPECT_EQ(panel.InputMeter(), nullptr);
  ASSERT_NE(panel.OutputMeter(), nullptr);
  EXPECT_EQ(panel.OutputMeter()->pos(), QPoint(37, 14));
}

// The fader box and the knob rack show a parameter's value as the plug-in's display text alone, without its
// label; the program port, and a parameter the plug-in writes no text for, show the port's own text.
TEST_F(VstEditorPanelTest, WrappersShowThePlugInsDisplayTextWithoutItsLabel) {
  auto module = Module("recorder", 0, 0);
  module->SetParameter(0, 0.25f);  // the test plug-in displays parameter 0 as twice its value, label "dB"
  module->controlPorts[2]->SetValue(ControlValue::FromFloat(0.375f));
  const std::string program = module->ProgramPort().Text(module->ProgramPort().Value()).substr(0, 10);

  TModule_FADERS_WRAPPER_GUI box(*module, host.callback, 10);
  box.PowerOn();
  box.RefreshTick(1);
  EXPECT_EQ(box.ValueLabel(0).text().toStdString(), program);
  EXPECT_EQ(box.ValueLabel(1).text().toStdString(), "0.50");
  EXPECT_EQ(box.ValueLabel(2).text().toStdString(), "37.50 %");
  SaveToGallery(box, "wrapper_fader_box_plugin");

  TModule_POTS_WRAPPER_GUI rack(*module, host.callback, 7);
  rack.PowerOn();
  rack.RefreshTick(1);
  ASSERT_NE(rack.ValueLabel(1), nullptr);
  EXPECT_EQ(rack.ValueLabel(1)->text().toStdString(), "0.50");
  EXPECT_EQ(rack.ValueLabel(1)->toolTip().toStdString(), "0.50");
}

TEST_F(VstEditorPanelTest, TheThinFrameCentresTheEditor) {
  struct Case {
    int width, height;
    uint32_t units_wide, units_high;
    QPoint editor;
  };
  for (const Case& c : {Case{150, 60, 2, 2, {122, 22}}, Case{150, 104, 2, 3, {122, 20}}}) {
    auto module = Module("recorder", c.width, c.height);
    TModule_VST_WGUI panel(*module, 3);
    EXPECT_EQ(panel.WidthUnits(), c.units_wide);
    EXPECT_EQ(panel.HeightUnits(), c.units_high);
    EXPECT_EQ(panel.EditorArea().topLeft(), c.editor);
    EXPECT_EQ(panel.PresetLabel(), nullptr);
    EXPECT_NE(panel.NameLabel(), nullptr);
    EXPECT_FALSE(module->metering.load());
  }
}

TEST_F(VstEditorPanelTest, EveryPieceOfTheFramesHasArtwork) {
  std::vector<std::string> names = {"VSTWRAP2B_UL",       "VSTWRAP2C_UR",          "VSTWRAP2B_LL",
                                    "VSTWRAP2B_LR",       "BTNROW_D20_LED_19",     "VUROW_F15_VERT_24_ON",
                                    "LEDSTRIP_B8B_10",    "LEDSTRIP_B8G_10",       "BTNROW_D20_SNAPSHOT_19",
                                    "BTNROW_D20_PLUS_19", "BTNROW_WRAPTHIN_OPT_15"};
  for (const char* style : {"VSTWRAP1", "VSTWRAP2"}) {
    for (const char* piece : {"UL", "UR", "LL", "LR", "UM", "LM", "LS", "RS", "BYPASS", "HYBRID", "MUTE",
                              "SEQ", "PGM", "LCD", "OPT"})
      names.push_back(std::string(style) + "_" + piece);
    for (const char* piece : {"UL", "UR", "LL", "LR"}) names.push_back(std::string(style) + "B_" + piece);
  }
  for (const std::string& name : names) EXPECT_TRUE(kd::skin::Exists(name)) << name;
}

TEST_F(VstEditorPanelTest, TheRefreshShowsProgramPresetLightsAndLevels) {
  auto module = Module("recorder", 600, 120);
  TModule_VST_WGUI panel(*module, 2);
  panel.PowerOn();
  panel.RefreshTick(0);
  EXPECT_EQ(panel.ShownProgramText(), "1 - Init");
  EXPECT_EQ(panel.ShownPresetText(), "-");
  module->ProgramPort().SetValue(ControlValue::FromUInt(9));  // no such program
  module->eventsSent = true;
  module->outputPeak = 0.6f;
  module->inputPeak = -0.5f;
  panel.RefreshTick(10);
  EXPECT_EQ(panel.ShownProgramText(), "10 - undefined");
  EXPECT_TRUE(panel.SentLed()->RequestedLit());
  EXPECT_FALSE(panel.ReceivedLed()->RequestedLit());
  EXPECT_EQ(panel.OutputMeter()->LitCount(), 2u);
  EXPECT_EQ(panel.InputMeter()->LitCount(), 0u);
  // An undefined program cannot be renamed.
  int renames = 0;
  host.callback.Serve(CCB_RENAME_DIALOG, [&](ITEM_RENAME_PARAMS&) { ++renames; });
  panel.lbl_PROGRAMMouseDown();
  EXPECT_EQ(renames, 0);
  SaveToGallery(panel, "vst_editor_panel_blue_offscreen");
  panel.PowerOff();
  EXPECT_EQ(panel.ShownProgramText(), "");
  EXPECT_EQ(panel.OutputMeter()->LitCount(), 0u);
}

// The header's widgets in the order their saved states are numbered by, and what a right press on each
// offers: the controls and meters the control popup, the presets box its presets; the lights take no options
// word.
TEST_F(VstEditorPanelTest, TheHeadersWidgetsOfferTheirPopupsInTheirSavedOrder) {
  auto module = Module("recorder", 600, 120);
  TModule_VST_WGUI panel(*module, 1);
  const auto& widgets = panel.Widgets();
  ASSERT_GE(widgets.size(), 7u);
  EXPECT_EQ(widgets[0]->BoundPort(), module->cutPort);
  EXPECT_EQ(widgets[1].get(), panel.InputMeter());
  EXPECT_EQ(widgets[2].get(), panel.OutputMeter());
  EXPECT_EQ(widgets[3]->BoundPort(), module->presets.get());
  EXPECT_EQ(widgets[4].get(), panel.SentLed());
  EXPECT_EQ(widgets[5].get(), panel.ReceivedLed());
  EXPECT_EQ(widgets[6]->BoundPort(), &module->ProgramPort());
  const uint32_t popup = CO_CONTROL_POPUP, always = CO_ALWAYS_REFRESH;
  const uint32_t options[] = {popup, popup | always, popup | always, 0, always, always, popup};
  for (size_t i = 0; i < std::size(options); ++i) EXPECT_EQ(widgets[i]->Options(), options[i]) << i;
  panel.PowerOn();
  host.requests.clear();
  Mouse(*panel.Widgets()[4]).Press({2, 2}, Qt::RightButton);
  Mouse(*panel.Widgets()[4]).Release({2, 2}, Qt::RightButton);
  ASSERT_EQ(host.requests.size(), 2u);  // a light opens the panel's popup whatever its options
  EXPECT_EQ(host.requests[0], "focus");
  EXPECT_THAT(host.requests[1], testing::StartsWith("module-popup"));
}

// A right click on the options key opens the panel's popup once: the full header's key offers it on the
// press, the thin frame's key (which takes no options word) on the release, under the key as a left click
// does.
TEST_F(VstEditorPanelTest, ARightClickOnTheOptionsKeyOpensThePanelsPopupOnce) {
  auto module = Module("recorder", 600, 120);
  for (uint32_t type : {1u, 3u}) {
    SCOPED_TRACE(type);
    TModule_VST_WGUI panel(*module, type);
    panel.PowerOn();
    TGUI_Compo& key = *panel.Widgets().back();
    EXPECT_EQ(key.toolTip(), QStringLiteral("Options..."));
    EXPECT_EQ(key.Options(), type == 3 ? 0u : uint32_t{CO_CONTROL_POPUP});
    const auto popup_at = [](QPoint at) {
      return "module-popup " + std::to_string(at.x()) + "," + std::to_string(at.y());
    };
    const QPoint corner = key.mapToGlobal(QPoint(0, key.height()));
    host.requests.clear();
    Mouse(key).Press({3, 3}, Qt::RightButton);
    Mouse(key).Release({3, 3}, Qt::RightButton);
    EXPECT_THAT(host.requests,
                testing::ElementsAre("focus", popup_at(type == 3 ? corner : key.mapToGlobal(QPoint(3, 3)))));
    host.requests.clear();
    Mouse(key).Press({3, 3});
    Mouse(key).Release({3, 3});
    EXPECT_THAT(host.requests, testing::ElementsAre("focus", popup_at(corner)));
  }
}

TEST_F(VstEditorPanelTest, RenamingCutsTheNames) {
  auto module = Module("recorder", 600, 120);
  TModule_VST_WGUI panel(*module, 1);
  std::vector<std::string> asked;
  host.callback.Serve(CCB_RENAME_DIALOG, [&](ITEM_RENAME_PARAMS& rename) {
    asked.push_back(rename.kind + ":" + rename.name);
    rename.name = std::string(rename.kind == "program" ? 30 : 25, 'n');
    rename.changed = true;
  });
  panel.PowerOn();
  // The display's two rows take the clicks that land on them (the panel is 788 wide: the display starts
  // at 788 - 402 + 9).
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(395 - 1, 30));
  EXPECT_TRUE(asked.empty());
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(395 + 100, 30));
  EXPECT_THAT(asked, testing::ElementsAre("program:Init"));
  EXPECT_EQ(module->programNames[0], std::string(23, 'n'));
  char name[64] = {};
  module->Dispatch(vst::effGetProgramName, 0, 0, name);
  EXPECT_EQ(std::string(name), std::string(23, 'n'));
  module->StorePreset(STORE_INTO_SLOT, 3);
  module->presets->SetValue(ControlValue::FromUInt(3));
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(395 + 175, 15));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_THAT(asked[1], testing::StartsWith("preset:"));
  EXPECT_EQ(module->presets->Slot(3)->name, std::string(18, 'n'));

  // Names of two-byte letters: the preset keeps 18 of them, the plug-in's program at most 23 bytes; neither
  // is left with half a letter.
  std::string e_acute;
  for (int i = 0; i < 30; ++i) e_acute += "\xc3\xa9";
  host.callback.Serve(CCB_RENAME_DIALOG, [&](ITEM_RENAME_PARAMS& rename) {
    rename.name = e_acute;
    rename.changed = true;
  });
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(395 + 175, 15));
  EXPECT_EQ(module->presets->Slot(3)->name, e_acute.substr(0, 36));
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(395 + 100, 30));
  EXPECT_EQ(module->programNames[0], e_acute.substr(0, 22));
}

TEST_F(VstEditorPanelTest, StoringKeepsTheOldPresetWhenTheNewOneFails) {
  auto module = Module("recorder", 600, 120);
  TModule_VST_WGUI panel(*module, 2);
  bool store_fails = false;
  std::vector<std::string> notices;
  host.callback.Serve(CCB_STORE_PRESET, [&](TModule& m, uint32_t slot) {
    if (store_fails) return 1;
    m.StorePreset(STORE_INTO_SLOT, slot);
    return m.presets->Slot(slot) ? 0 : 1;
  });
  host.callback.Serve(CCB_DELETE_PRESET, [](TModule& m, uint32_t slot) {
    m.DeletePreset(slot, nullptr);
    return 0;
  });
  host.callback.Serve(CCB_NOTIFY, [&](MESSAGE_BOX_PARAMS& box) { notices.push_back(box.Text); });
  panel.PowerOn();
  panel.btn_STOREMouseUp(false);
  ASSERT_NE(module->presets->Slot(0), nullptr);
  module->presets->Slot(0)->name = "Verse";
  module->presets->SetValue(ControlValue::FromUInt(0));

  // Overwriting: the same slot, the old name kept.
  module->SetParameter(0, 0.9f);
  panel.btn_STOREMouseUp(true);
  ASSERT_NE(module->presets->Slot(0), nullptr);
  EXPECT_EQ(module->presets->Slot(0)->name, "Verse");
  // A store that fails puts the old preset back.
  store_fails = true;
  panel.btn_STOREMouseUp(true);
  ASSERT_NE(module->presets->Slot(0), nullptr);
  EXPECT_EQ(module->presets->Slot(0)->name, "Verse");
  store_fails = false;

  for (uint32_t slot = 1; slot < 100; ++slot) module->StorePreset(STORE_INTO_SLOT, slot);
  panel.btn_STOREMouseUp(false);
  EXPECT_THAT(notices, testing::ElementsAre("No free preset slot left."));
}

TEST_F(VstEditorPanelTest, AHiddenPanelIsShownBeforeItsEditorCloses) {
  InstallPanelMakers();
  auto module = Module("recorder", 300, 120);
  TestPlugin& plugin = *plugins_.back();
  for (uint32_t type : {1u, 2u, 3u}) {
    SCOPED_TRACE(type);
    module->guiWrapperType = type;
    auto* panel = dynamic_cast<TModule_VST_WGUI*>(module->GetGUI());
    ASSERT_NE(panel, nullptr);
    panel->hide();
    module->editorOpen = true;  // as the panel leaves it once placed on a screen with a display
    // The recorder asks for idle time while its editor closes; the answer shows whether it was shown.
    std::vector<bool> shown_at_close;
    host.callback.Serve(CCB_NOTIFY_GUI_SELECTED,
                        [&](TModule*, TMod_GUI*) { shown_at_close.push_back(!panel->isHidden()); });
    plugin.Reset();
    module->DestroyGUI();
    EXPECT_EQ(module->panel, nullptr);
    EXPECT_FALSE(module->editorOpen);
    EXPECT_FALSE(module->metering.load());
    EXPECT_THAT(plugin.Opcodes(), testing::ElementsAre(vst::effEditClose));
    EXPECT_THAT(shown_at_close, testing::ElementsAre(true));
  }
}

TEST_F(VstEditorPanelTest, OnlyThePopupTakesTheKeyboardHookAway) {
  std::vector<std::string> requests;
  CoreCallback callback;
  callback.Serve(CCB_REMOVE_KEYBOARD_HOOK, [&] { requests.push_back("remove"); });
  callback.Serve(CCB_INSTALL_KEYBOARD_HOOK, [&] { requests.push_back("install"); });
  TModule_VST_WGUI_PANEL2 popup(callback);
  popup.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&popup, &escape);
  EXPECT_FALSE(popup.isVisible());
  popup.show();
  EXPECT_THAT(requests, testing::ElementsAre("remove", "install", "remove"));
  popup.hide();

  QWidget parent;
  TModule_VST_WGUI_PANEL2 embedded(&parent);
  parent.show();
  QApplication::sendEvent(&embedded, &escape);
  EXPECT_TRUE(embedded.isVisible());
  TModule_VST_WGUI_PANEL2 probe(nullptr);
  probe.show();
  EXPECT_EQ(requests.size(), 3u);
}

TEST_F(VstEditorPanelTest, ThePresetsModeDialogStartsOnPartialChunks) {
  kd::forms::ApplyProgramStyle(TestApplication());
  TZNGUI_PresetsModeSelectionDlg dialog;
  EXPECT_EQ(dialog.GetSelectedMode(), 1u);
  EXPECT_THAT(dialog.memo_DESC->toPlainText().toStdString(),
              testing::StartsWith("Usually the best mode to select"));
  dialog.rb_MODE_3->click();
  EXPECT_EQ(dialog.GetSelectedMode(), 2u);
  EXPECT_EQ(dialog.memo_DESC->toPlainText().toStdString(),
            "This mode guarantees real independant presets but uses more resources.\n\n"
            "Select if partial chunks mode is not working properly.");
  dialog.rb_MODE_1->click();
  EXPECT_EQ(dialog.GetSelectedMode(), 0u);
  SaveToGallery(dialog, "presets_mode_dialog");
}

// Offering no cancel, the dialog ignores Escape, and Return or the close box confirm the mode shown.
TEST_F(VstEditorPanelTest, ThePresetsModeDialogConfirmsOnReturnAndOnEveryClose) {
  kd::forms::ApplyProgramStyle(TestApplication());
  struct Row {
    const char* what;
    std::vector<ModalStep> steps;
    uint32_t mode;
  };
  TZNGUI_PresetsModeSelectionDlg* shown = nullptr;
  const Row rows[] = {
      {"Return at once", {[] { TypeKey(Qt::Key_Return); }}, 1},
      {"Full chunks, Escape, then Return",
       {[&] { shown->rb_MODE_3->click(); }, [] { TypeKey(Qt::Key_Escape); },
        [&] {
          EXPECT_TRUE(shown->IsRunningModal());
          TypeKey(Qt::Key_Return);
        }},
       2},
      {"the close box", {[&] { shown->close(); }}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TZNGUI_PresetsModeSelectionDlg dialog;
    shown = &dialog;
    EXPECT_EQ(RunModal(dialog, row.steps), kd::forms::kModalOk);
    EXPECT_EQ(dialog.GetSelectedMode(), row.mode);
  }
}

}  // namespace
}  // namespace kd::test
