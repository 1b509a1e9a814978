/*
 * Drives the settings dialog by itself and through the main window, and checks what reaches the
 * configuration. A dialog copies the shared configuration into its controls when it is built,
 * handlers turn a user's change into pending values and a flag for the sheet, and the Apply
 * methods write them back. ConfigCinematic runs the same path from the window, with OK, Apply or
 * Cancel deciding whether anything is stored. The later tests add a core with a real engine, where
 * an accepted change has to restart the sound. Keys must be set before a dialog is built, and the
 * window has to let go of the core before the core goes.
 */
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include "base/config.h"
#include "base/core_requests.h"
#include "base/types.h"
#include "core/zarnow.h"
#include "dsp/acu/acu.h"
#include "engines/device/device_detection.h"
#include "gui/dialogs/settings/device_grid.h"
#include "gui/dialogs/settings/settings_cinematic.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/sheet_general.h"
#include "gui/dialogs/settings/sheet_vst.h"
#include "gui/dialogs/settings/sheet_wave_engines.h"
#include "gui/forms/form_style.h"
#include "gui/forms/message_box.h"
#include "gui/forms/number_fields.h"
#include "gui/main/main_window.h"
#include "gui/skin/skin.h"
#include "support/core/live_file_rig.h"
#include "support/gui/application.h"
#include "support/gui/controls.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"
#include "support/platform/server_rigs.h"

namespace {

namespace cfg = kd::config;
using namespace kd::settings;
using kd::test::Choose;
using kd::test::Find;

// Fixture for dialogs built with or without a main window. The configuration is shared by the
// process, so it is reset on both sides of a test. Message boxes requested through the callback
// end up as captions in a list, which lets a test check refusals without closing a box.
class SettingsDialog : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    kd::Config().ResetToDefaults();
    // The fixture's comments would be shown after opening it.
    kd::Config().Set(cfg::GUI_AutoShowCommentsOnLoad, false);
    core_callback.Serve(kd::CCB_MESSAGE_BOX,
                        [this](MESSAGE_BOX_PARAMS& box) { boxes.push_back(box.Caption); });
    // The ACU sheet asks for resampler names and quality ranges through the callback. They are
    // answered from static functions here, so the sheet can fill its lists although most of these
    // tests make no core.
    core_callback.Serve(kd::CCB_GET_RESAMPLER_NAME, [](uint32_t type) {
      return std::string(TZN_ACU::GetResamplerTypeName(static_cast<int32_t>(type)));
    });
    core_callback.Serve(kd::CCB_GET_RESAMPLER_RANGE, [](uint32_t type) {
      return TZN_ACU::GetResamplerParamRange(static_cast<int32_t>(type));
    });
  }
  void TearDown() override { kd::Config().ResetToDefaults(); }

  // Runs the step once the form runs its modal loop again (it is shown again by its cinematic).
  static void WhenRunningAgain(kd::forms::Form& form, std::function<void()> step, int tries = 1000) {
    // Each try goes through the event loop, since the form can only be shown again once the
    // present handler has returned. The count falls from 1000 to 0, so a form that never comes
    // back ends in a failure and not in an endless chain. The form is held by reference and must
    // outlive the tries.
    QTimer::singleShot(0, [&form, step, tries] {
      if (form.IsRunningModal()) {
        step();
      } else if (tries > 0) {
        WhenRunningAgain(form, step, tries - 1);
      } else {
        ADD_FAILURE() << "the form was not shown again";
      }
    });
  }
  // What a control shows.
  static QString State(QWidget& control) {
    // Covers the kinds of control used in the table of edits. Another kind would give an empty
    // text before and after, and the test's check that the two differ would fail, so a new kind
    // needs its own branch here.
    if (auto* box = qobject_cast<QAbstractButton*>(&control)) return box->isChecked() ? "on" : "off";
    if (auto* combo = qobject_cast<QComboBox*>(&control)) return combo->currentText();
    if (auto* slider = qobject_cast<QSlider*>(&control)) return QString::number(slider->value());
    if (auto* field = qobject_cast<QLineEdit*>(&control)) return field->text();
    return {};
  }
  // Takes the tool buttons in the order of the dialog's children, which is the order the test
  // compares. Another tool button anywhere in the dialog would turn up as one more caption.
  static std::vector<QString> TabCaptions(QWidget& dialog) {
    std::vector<QString> captions;
    for (QToolButton* tab : dialog.findChildren<QToolButton*>()) captions.push_back(tab->text());
    return captions;
  }
  // Saves the configuration to a temporary file and returns its text, so two states can be
  // compared over everything that is saved without naming the keys. The file is removed before
  // returning, which leaves nothing for the next call.
  static std::string ConfigText() {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "kd_settings_test_config.xml";
    EXPECT_EQ(kd::Config().SaveConfigTo(file), 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(file);
    return text.str();
  }

  kd::CoreCallback core_callback;
  // Built from the callback above it. Members are made in the order of their declaration, so the
  // two must not change places.
  kd::MasterCallback master{core_callback};
  std::vector<std::string> boxes;
};

TEST_F(SettingsDialog, OpensUnmarkedOnTheRememberedSheet) {
  struct Case {
    uint32_t stored;
    // The sheet that must be shown. It can differ from the stored number when that number names no
    // sheet to return to.
    uint32_t active;
    bool tab_checked;
  };
  // 14 is the samples sheet, which opens although no tab stands for it, so no tab is checked. 17
  // and ZN_NONE lead to the VST sheet, and 3 is an ordinary sheet with its tab.
  for (const Case c : {Case{14, SHEET_SAMPLES, false}, Case{17, SHEET_VST, true},
                       Case{ZN_NONE, SHEET_VST, true}, Case{3, SHEET_MONITOR, true}}) {
    kd::Config().Set(cfg::GUI_PrevConfigTab, c.stored);
    {
      // The inner block ends the dialog before the key is read again.
      TZNGUI_ConfigMenu dialog(core_callback);
      EXPECT_EQ(dialog.windowTitle(), "Korvanda - Configuration");
      // The fill ran the sheets' change handlers; none of that counts as a change.
      EXPECT_FALSE(dialog.flags.AnyModified());
      EXPECT_FALSE(dialog.flags.reload_required);
      EXPECT_FALSE(dialog.btn_APPLY->isEnabled());
      EXPECT_EQ(dialog.ActiveSheet(), c.active) << c.stored;
      bool checked = false;
      for (QToolButton* tab : dialog.findChildren<QToolButton*>()) checked = checked || tab->isChecked();
      EXPECT_EQ(checked, c.tab_checked) << c.stored;
    }
    // What is remembered is the sheet that was shown, so a stored 17 is replaced by the VST
    // sheet's number.
    EXPECT_EQ(kd::Config().Get(cfg::GUI_PrevConfigTab), c.active);
  }
}

TEST_F(SettingsDialog, TabsInScreenOrderAndSingleSheetMode) {
  {
    TZNGUI_ConfigMenu dialog(core_callback);
    EXPECT_THAT(TabCaptions(dialog),
                testing::ElementsAre("Wave Engines", "Audio Devices", "Monitor / Preview", "ACU", "MIDI",
                                     "Metronome", "Synchro", "VST", "Advanced", "General"));
    // Leaves one sheet attached and hides Apply, so the dialog serves as a small one for a single
    // subject.
    dialog.ShowSheet(SHEET_AUDIO_DEVICES);
    EXPECT_THAT(TabCaptions(dialog), testing::ElementsAre("Audio Devices"));
    EXPECT_TRUE(dialog.btn_APPLY->isHidden());
    EXPECT_FALSE(dialog.IsAttached(SHEET_WAVE_ENGINES));
    EXPECT_EQ(dialog.ActiveSheet(), SHEET_AUDIO_DEVICES);
    // A detached sheet is still applied like the others.
    dialog.ApplyGeneralSettings();
  }
  // The single sheet is remembered as the last one, just as if its tab had been chosen.
  EXPECT_EQ(kd::Config().Get(cfg::GUI_PrevConfigTab), SHEET_AUDIO_DEVICES);
}

// One row for each kind of control on every sheet: what the user does, and the key it must reach.
struct Edit {
  // The sheet to open first, written to the key of the remembered sheet before the dialog is
  // built.
  uint32_t sheet;
  const char* control;
  // Does to the control what a user would do. It casts without a check, so it has to suit the kind
  // of control named in the same row.
  std::function<void(QWidget&)> act;
  std::function<bool()> reached;  // the key holds the new value
};

// Builds the table of edits. A row must pick a value other than the default, because the key is
// also tested after Cancel, where it has to be found unchanged. A control whose default is the
// chosen value would fail there.
std::vector<Edit> Edits() {
  auto toggle = [](QWidget& w) { static_cast<QAbstractButton&>(w).click(); };
  // Qt sends activated when a user picks an item but not when the index is set by code. The index
  // is therefore set first and the signal sent by hand, so the handler finds the new item.
  auto choose = [](int index) {
    return [index](QWidget& w) {
      auto& combo = static_cast<QComboBox&>(w);
      combo.setCurrentIndex(index);
      combo.activated(index);
    };
  };
  // The same for text fields: setText alone does not send textEdited, which the sheets listen to.
  auto type = [](const char* text) {
    return [text](QWidget& w) {
      auto& field = static_cast<QLineEdit&>(w);
      field.setText(QString::fromUtf8(text));
      field.textEdited(field.text());
    };
  };
  // An item's index is not always the stored value. Item 36 of the MIDI keyboard list stores
  // channel 35 because "(none)" comes first, and item 3 of the clock references stores 4.
  return {
      {SHEET_GENERAL, "cb_GEN_DISPLAY_SPLASH", toggle,
       [] { return !kd::Config().Get(cfg::GUI_DisplaySplash); }},
      {SHEET_GENERAL, "combo_GEN_KNOB_MODE", choose(0),
       [] { return kd::Config().Get(cfg::GUI_KnobsMouseMode) == 0; }},
      {SHEET_GENERAL, "cb_GEN_MULTIMON_SUPPORT", toggle,
       [] { return !kd::Config().Get(cfg::GUI_MultiMonitorSupport); }},
      {SHEET_GENERAL, "combo_GEN_WP_TYPE", choose(17),
       [] { return kd::Config().Get(cfg::GUI_ScreenWallPaperType) == 17; }},
      {SHEET_GENERAL, "tb_GEN_MUD_DISPLAY_TIME", [](QWidget& w) { static_cast<QSlider&>(w).setValue(800); },
       [] { return kd::Config().Get(cfg::MUD_DisplayTime) == 800; }},
      {SHEET_PRIORITIES, "combo_GUI_REFRESH_RATE", choose(41),
       [] {
         // The last of the 42 refresh items is "Optimal". It turns the independent refresh off and
         // leaves 205 as the rate, so both keys are tested.
         return !kd::Config().Get(cfg::GUI_IndependantRefresh) &&
                kd::Config().Get(cfg::GUI_ScrRefreshRate) == 205;
       }},
      {SHEET_PRIORITIES, "combo_PROCESS_PRIORITY", choose(0),
       [] { return kd::Config().Get(cfg::CORE_ProcessPriority) == 0x40; }},
      {SHEET_VST, "combo_VST_CRATE", choose(1), [] { return kd::Config().Get(cfg::VST_ControlRate) == 1; }},
      {SHEET_VST, "cb_VST_CRC_CHECK", toggle,
       [] {
         // Changing the CRC check also asks for the list of known plug-ins to be cleared, as one
         // click has two effects here.
         return kd::Config().Get(cfg::VST_PerformCRC32Check) && kd::Config().Get(cfg::VST_ClearWhiteList);
       }},
      {SHEET_SAMPLES, "combo_SAMPLES_MEM_BSIZE", choose(9),
       [] { return kd::Config().Get(cfg::SAM_SamplePageSize) == 512; }},
      {SHEET_SAMPLES, "combo_SAMPLES_DIO_READ_CHUNKSIZE", choose(7),
       [] { return kd::Config().Get(cfg::DIO_ReadChunkSize) == 131072; }},
      {SHEET_SAMPLES, "rb_SAMPLES_REALTIME_LOAD", toggle,
       [] { return kd::Config().Get(cfg::SAM_SampleLoadingMethod) == 3; }},
      {SHEET_SAMPLES, "ed_SAMPLES_DSTREAMING_MAX_SHEADS", type("12"),
       [] { return kd::Config().Get(cfg::DIO_MaxReadStreamHeads) == 12; }},
      {SHEET_XTABLES, "ed_XT_MAX_BEST_FVECS", type("3"),
       [] { return kd::Config().Get(cfg::ACU_MaxBestWaveTables) == 3; }},
      {SHEET_ACU, "combo_ACU_IRESAMPLE_REALTIME", choose(2),
       [] {
         // A new resampling method brings its own quality with it, since the old quality may lie
         // outside the new method's range.
         return kd::Config().Get(cfg::ACU_iRealtimeResamplingMethod) == 2 &&
                kd::Config().Get(cfg::ACU_iRealtimeResamplingQuality) == 32;
       }},
      {SHEET_ACU, "cb_ACU_CLIP_OUTPUT", toggle,
       [] {
         // Dither needs clipping, so switching clipping off must take dither with it.
         return !kd::Config().Get(cfg::ACU_ClipAudioOutput) && !kd::Config().Get(cfg::ACU_DitherAudioOutput);
       }},
      {SHEET_MONITOR, "combo_MONITOR_MODE", choose(0),
       [] { return kd::Config().Get(cfg::MON_MonitorMode) == 0; }},
      {SHEET_MONITOR, "tb_MONITOR_VOLUME", [](QWidget& w) { static_cast<QSlider&>(w).setValue(-30); },
       [] { return kd::Config().Get(cfg::MON_Volume) == -30.0f; }},
      {SHEET_WAVE_ENGINES, "combo_WE_NISO_ENGINE", choose(2),
       [] { return kd::Config().Get(cfg::MME_PrefNISO) == "Rovi Reradi VAZ"; }},
      {SHEET_WAVE_ENGINES, "combo_WE_SISO_DRIVER_TYPE", choose(1),
       [] { return kd::Config().Get(cfg::CORE_PrefDriverType) == 1; }},
      {SHEET_AUDIO_DEVICES, "combo_AD_DRIVER_TYPE", choose(1),
       [] { return kd::Config().Get(cfg::CORE_PrefDriverType) == 1; }},
      {SHEET_AUDIO_DEVICES, "cb_AD_OPEN_FILL_CHANNELS", toggle,
       [] { return kd::Config().Get(cfg::SMME_OpenFillChans) && !kd::Config().Get(cfg::MME_OpenFillChans); }},
      {SHEET_AUDIO_DEVICES, "rb_AD_MULTIPLE_MODE", toggle,
       [] { return kd::Config().Get(cfg::MME_PrefWEST) == 1; }},
      {SHEET_MIDI_DEVICES, "combo_MIDI_KEYBOARD", choose(36),
       [] { return kd::Config().Get(cfg::MIDI_KeyboardINchannel) == 35; }},
      {SHEET_SYNCHRO, "combo_SYNC_INT_CLK_REF", choose(3),
       [] { return kd::Config().Get(cfg::SYNC_IntClkReference) == 4; }},
      {SHEET_SYNCHRO, "combo_SYNC_TYPE", choose(2),
       [] { return kd::Config().Get(cfg::SYNC_ClockInProtocol) == 2; }},
      {SHEET_SYNCHRO, "ed_SYNC_DAC_LATENCY", type("-128"),
       [] { return kd::Config().Get(cfg::SYNC_FineDACLatency) == -128; }},
      {SHEET_SYNCHRO, "combo_SYNC_CONTROL_TYPE", choose(4),
       [] { return kd::Config().Get(cfg::SYNC_ControlInProtocol) == 4; }},
      {SHEET_METRONOME, "combo_METRO_MIDI_CHAN", choose(16),
       [] { return kd::Config().Get(cfg::MTRO_MIDIchannel) == 16; }},
      {SHEET_METRONOME, "combo_METRO_MIDI_NOTE_2", choose(60),
       [] { return kd::Config().Get(cfg::MTRO_MIDInote2) == 60; }},
      {SHEET_METRONOME, "tb_METRO_MIDI_TIME_3", [](QWidget& w) { static_cast<QSlider&>(w).setValue(300); },
       [] { return kd::Config().Get(cfg::MTRO_MIDItime3) == 300; }},
      {SHEET_METRONOME, "tb_METRO_VOLUME", [](QWidget& w) { static_cast<QSlider&>(w).setValue(40); },
       [] { return kd::Config().Get(cfg::MTRO_Volume) == 40.0f; }},
  };
}

TEST_F(SettingsDialog, AChangeReachesItsKeyOnOkAndApplyNeverOnCancel) {
  TZNGUI_MainMenu window(master, core_callback);
  for (const Edit& edit : Edits()) {
    // The three ways out are run for each edit: Cancel must drop it, while OK and Apply must store
    // it.
    for (const kd::forms::ModalResult end : {kd::forms::kModalCancel, kd::forms::kModalOk, kResultApply}) {
      SCOPED_TRACE(std::string(edit.control) + " ending with " + std::to_string(end));
      // Every round starts from the defaults, otherwise an edit stored by OK would already be in
      // place for the Apply round.
      kd::Config().ResetToDefaults();
      kd::Config().Set(cfg::GUI_PrevConfigTab, edit.sheet);
      QString before, after;
      // ConfigCinematic returns only when the dialog is closed for good, so the step runs inside
      // it, and its results come out through the captured texts.
      kd::test::RunWhileModal([&] { window.ConfigCinematic(ZN_NONE); }, {[&] {
                                auto* dialog = dynamic_cast<kd::forms::Form*>(kd::test::ActiveModal());
                                ASSERT_NE(dialog, nullptr);
                                QWidget* control = Find<QWidget>(*dialog, edit.control);
                                ASSERT_NE(control, nullptr);
                                // The state is taken on both sides of the edit, for comparison
                                // with a newly opened dialog at the end.
                                before = State(*control);
                                edit.act(*control);
                                after = State(*control);
                                const char* name = end == kd::forms::kModalOk       ? "btn_OK"
                                                   : end == kd::forms::kModalCancel ? "btn_CANCEL"
                                                                                    : "btn_APPLY";
                                auto* button = Find<QPushButton>(*dialog, name);
                                // Apply is disabled in an untouched dialog, so finding it enabled
                                // shows that the edit was noticed as a change.
                                EXPECT_TRUE(button->isEnabled());
                                button->click();
                                // Apply shows the dialog again with Apply and Cancel disabled; Ok ends it.
                                if (end == kResultApply)
                                  WhenRunningAgain(*dialog, [dialog] {
                                    // What has been applied can no longer be taken back, so Cancel
                                    // is off, and Apply is off because nothing new is pending. OK
                                    // is the way out that remains.
                                    EXPECT_FALSE(Find<QPushButton>(*dialog, "btn_APPLY")->isEnabled());
                                    EXPECT_FALSE(Find<QPushButton>(*dialog, "btn_CANCEL")->isEnabled());
                                    Find<QPushButton>(*dialog, "btn_OK")->click();
                                  });
                              }});
      // One line covers the three endings: the key holds the new value after OK and Apply, and
      // does not after Cancel.
      EXPECT_EQ(edit.reached(), end != kd::forms::kModalCancel);
      // The window must be back in its patch mode, whichever way the dialog ended.
      EXPECT_EQ(window.Mode(), GM_PATCH);
      // The next opening shows what was kept.
      EXPECT_NE(before, after);
      TZNGUI_ConfigMenu reopened(core_callback);
      // A new dialog reads the stored keys, so it shows the old state after Cancel and the edited
      // one otherwise. This also catches a value that is stored correctly but read back as a
      // different item.
      EXPECT_EQ(State(*Find<QWidget>(reopened, edit.control)),
                end == kd::forms::kModalCancel ? before : after);
    }
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsDialog, OkWithNothingTouchedChangesNoKey) {
  TZNGUI_MainMenu window(master, core_callback);
  // The remembered sheet is itself a saved key. It is set to the sheet the dialog will open on
  // before the text is taken, so that opening and closing does not alter it.
  kd::Config().Set(cfg::GUI_PrevConfigTab, SHEET_WAVE_ENGINES);
  const std::string before = ConfigText();
  // Config > KD... opens the whole dialog.
  QAction& item = window.Items()["mit_CONFIG_ZN"];
  // Triggering a disabled action does nothing, and the steps would then wait on a dialog that
  // never opens.
  ASSERT_TRUE(item.isEnabled());
  kd::test::RunWhileModal([&] { item.trigger(); }, {[] {
                            auto* dialog = dynamic_cast<TZNGUI_ConfigMenu*>(kd::test::ActiveModal());
                            ASSERT_NE(dialog, nullptr);
                            EXPECT_TRUE(dialog->IsAttached(SHEET_GENERAL));
                            dialog->btn_OK->click();
                          }});
  EXPECT_EQ(ConfigText(), before);
}

TEST_F(SettingsDialog, StoredValuesTheListsCannotShowAreKept) {
  // Two kinds of misfit: sizes below the smallest item, which still have a nearest item to show,
  // and a priority and an overlay type that match nothing.
  kd::Config().Set(cfg::SAM_SamplePageSize, 0u);
  kd::Config().Set(cfg::DIO_ReadChunkSize, 100u);
  kd::Config().Set(cfg::CORE_ProcessPriority, 0x4000u);
  kd::Config().Set(cfg::MON_OverlayType, 7u);
  TZNGUI_ConfigMenu dialog(core_callback);
  // A page size of 0 or a chunk below 1 KByte shows the smallest item.
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_SAMPLES_MEM_BSIZE")->currentText(), "1 MBytes");
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_SAMPLES_DIO_READ_CHUNKSIZE")->currentText(), "1024 Bytes");
  // A list without a matching item stays without a selection. Showing its first item instead would
  // make Apply store a choice the user never made.
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_PROCESS_PRIORITY")->currentIndex(), -1);
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_MONITOR_OVERLAY_TYPE")->currentIndex(), -1);
  // Apply is called directly, without any change marked, to see that an empty selection leaves the
  // key alone.
  dialog.ApplyPrioritiesSettings();
  dialog.ApplyMonitorSettings();
  EXPECT_EQ(kd::Config().Get(cfg::CORE_ProcessPriority), 0x4000u);
  EXPECT_EQ(kd::Config().Get(cfg::MON_OverlayType), 7u);
}

TEST_F(SettingsDialog, TheMonitorListsShowTheModesByTheirNames) {
  TZNGUI_ConfigMenu dialog(core_callback);
  // The texts are compared to the letter, including the blank that ends "Talk-over ".
  const std::pair<const char*, std::vector<std::string>> lists[] = {
      {"combo_MONITOR_MODE", {"Dedicated channel(s) monitor", "Dynamic overlay monitor"}},
      {"combo_MONITOR_MONO_MIXMODE", {"Use only first source channel", "Mix and scale all source channels"}},
      {"combo_MONITOR_OVERLAY_TYPE", {"Mix channels", "Talk-over "}}};
  for (const auto& [name, expected] : lists) {
    auto* combo = Find<QComboBox>(dialog, name);
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    EXPECT_EQ(items, expected) << name;
  }
}

TEST_F(SettingsDialog, SheetRulesFromTheirFormulas) {
  kd::Config().Set(cfg::MON_MonitorMode, 0u);
  kd::Config().Set(cfg::MON_DedicatedChanCount, 1u);
  kd::Config().Set(cfg::ACU_ClipAudioOutput, false);
  kd::Config().Set(cfg::ACU_DitherAudioOutput, true);
  // These are stored values at the edge: a rate of ZN_NONE stands for the whole buffer, and
  // wallpaper type 30 lies beyond the 25 items and must show "(none)".
  kd::Config().Set(cfg::VST_ControlRate, ZN_NONE);
  kd::Config().Set(cfg::GUI_ScreenWallPaperType, 30u);
  TZNGUI_ConfigMenu dialog(core_callback);
  // Monitor: 33 - n positions.
  auto* count = Find<kd::forms::IntField>(dialog, "ed_MONITOR_ALLOCATED_CHANS");
  auto* channels = Find<QComboBox>(dialog, "combo_MONITOR_CHAN_SELECTION");
  // One channel can sit on any of the 32 outputs: 33 - 1 = 32.
  EXPECT_EQ(channels->count(), 32);
  EXPECT_EQ(channels->itemText(31), "Channel #32");
  EXPECT_TRUE(Find<QComboBox>(dialog, "combo_MONITOR_MONO_MIXMODE")->isEnabled());
  count->setText("31");
  count->textEdited("31");
  // A block of 31 channels fits at 33 - 31 = 2 places, channels 1 to 31 or 2 to 32.
  EXPECT_EQ(channels->count(), 2);
  EXPECT_EQ(channels->itemText(1), "Channels 2 to 32");
  EXPECT_EQ(channels->currentIndex(), 1);  // the former selection no longer exists
  // The mono mix has a meaning for a monitor of one channel, so the list is off as soon as there
  // are more.
  EXPECT_FALSE(Find<QComboBox>(dialog, "combo_MONITOR_MONO_MIXMODE")->isEnabled());
  // ACU: dither loaded on with clip off shows both on; the qualities follow the method's range.
  EXPECT_TRUE(Find<QCheckBox>(dialog, "cb_ACU_CLIP_OUTPUT")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(dialog, "cb_ACU_DITHER_OUTPUT")->isChecked());
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_ACU_IRESAMPLE_REALTIME")->currentText(),
            "Simple linear interpolation (no filtering)");
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_ACU_IRESAMPLE_REALTIME_Q")->currentText(), "Worst");
  auto* memory_q = Find<QComboBox>(dialog, "combo_ACU_IRESAMPLE_MEMORY_Q");
  // The quality list holds as many items as the range reported for the method, here two.
  EXPECT_EQ(memory_q->count(), 2);
  EXPECT_EQ(memory_q->currentText(), "Bad");
  Find<QCheckBox>(dialog, "cb_ACU_DITHER_OUTPUT")->click();
  // Dither held clipping on. Once it is off, the box falls back to the stored "off" and does not
  // stay ticked.
  EXPECT_FALSE(Find<QCheckBox>(dialog, "cb_ACU_CLIP_OUTPUT")->isChecked());
  EXPECT_FALSE(Find<QComboBox>(dialog, "combo_ACU_DITHER_TYPE")->isEnabled());
  // VST and General.
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_VST_CRATE")->currentText(), "Frame accurate (audio buffer size)");
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_GEN_WP_TYPE")->currentText(), "(none)");
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_GEN_WP_TYPE")->count(), 25);
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_GUI_REFRESH_RATE")->count(), 42);
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_GUI_REFRESH_RATE")->currentText(), "60 Hz");
  auto* power = Find<QCheckBox>(dialog, "cb_GEN_AUTO_POWER_ON");
  power->click();
  // The clock's box depends on the power box, so the click above must grey it at once.
  EXPECT_FALSE(Find<QCheckBox>(dialog, "cb_GEN_AUTO_START_CLOCK")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(dialog, "cb_GEN_FILENAME_VERSIONING")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>(dialog, "combo_GEN_AUTOSAVE")->isEnabled());
}

TEST_F(SettingsDialog, AdvancedSamplesAndVSTRulesOnApply) {
  // These values describe the machine and are not settings. The test overwrites them to play two
  // machines, so the real ones are kept first and put back after the loop.
  ConfigRunTimeValues& facts = kd::Config().RunTime();
  const uint32_t processors = facts.logical_processors.load();
  const bool granted = facts.realtime_class_granted.load();
  auto choose = [](QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    combo->activated(index);
  };
  // A machine and what the sheet must make of it: the caption of the realtime item, which controls
  // are enabled, and what Apply stores for them.
  struct Machine {
    uint32_t processors;
    bool realtime;
    const char* realtime_item;
    bool affinity_enabled, turbo_enabled;
    uint32_t stored_affinity;
    bool stored_turbo;
  };
  // One processor leaves nothing to distribute, so affinity and turbo are disabled and stored as 0
  // and false. Four processors keep both.
  for (const Machine m : {Machine{1, false, "Realtime (must run as admin)", false, false, 0, false},
                          Machine{4, true, "Realtime", true, true, 1, true}}) {
    SCOPED_TRACE(m.processors);
    kd::Config().ResetToDefaults();
    // The realtime class stays selected even where it is not granted. The caption tells the user,
    // and the stored 0x100 is not changed for it.
    kd::Config().Set(cfg::CORE_ProcessPriority, 0x100u);
    kd::Config().Set(cfg::GUI_IndependantRefresh, false);
    facts.logical_processors.store(m.processors);
    facts.realtime_class_granted.store(m.realtime);
    TZNGUI_ConfigMenu dialog(core_callback);
    auto* priority = Find<QComboBox>(dialog, "combo_PROCESS_PRIORITY");
    EXPECT_EQ(priority->currentIndex(), 3);
    EXPECT_EQ(priority->currentText(), m.realtime_item);
    auto* affinity = Find<QComboBox>(dialog, "combo_THREAD_AFFINITIES");
    EXPECT_EQ(affinity->isEnabled(), m.affinity_enabled);
    auto* turbo = Find<QCheckBox>(dialog, "cb_MIDI_TURBO_MODE");
    EXPECT_EQ(turbo->isEnabled(), m.turbo_enabled);
    EXPECT_EQ(turbo->isChecked(), m.stored_turbo);
    // "Optimal" whatever the stored rate; "1 Hz" turns the independent refresh on at 1 Hz.
    auto* rate = Find<QComboBox>(dialog, "combo_GUI_REFRESH_RATE");
    EXPECT_EQ(rate->currentText(), "Optimal");
    // Item 0 is "1 Hz". It both sets the rate and switches the independent refresh on, which was
    // stored as off above.
    choose(rate, 0);
    EXPECT_TRUE(dialog.flags.modified_PRIORITIES);
    dialog.ApplyPrioritiesSettings();
    EXPECT_FALSE(dialog.flags.modified_PRIORITIES);
    EXPECT_EQ(kd::Config().Get(cfg::CORE_ProcessPriority), 0x100u);
    EXPECT_EQ(kd::Config().Get(cfg::CPU_ThreadAffinityModel), m.stored_affinity);
    EXPECT_EQ(kd::Config().Get(cfg::MIDI_TurboOutputMode), m.stored_turbo);
    EXPECT_TRUE(kd::Config().Get(cfg::GUI_IndependantRefresh));
    EXPECT_EQ(kd::Config().Get(cfg::GUI_ScrRefreshRate), 1u);
  }
  // The facts live as long as the process, so later tests would otherwise see the last machine of
  // the table.
  facts.logical_processors.store(processors);
  facts.realtime_class_granted.store(granted);

  kd::Config().ResetToDefaults();
  TZNGUI_ConfigMenu dialog(core_callback);
  // Samples: the lock caption names the block size; force-lock governs the large-samples box.
  auto* large = Find<QCheckBox>(dialog, "cb_SAMPLES_LARGE_FILES_NOLOCK");
  EXPECT_EQ(large->text(), "Do not try to lock samples larger than 64 MBytes (large samples)");
  // The block sizes are powers of two in MBytes: item 9 is 2^9 = 512, which the caption must
  // repeat.
  choose(Find<QComboBox>(dialog, "combo_SAMPLES_MEM_BSIZE"), 9);
  EXPECT_EQ(large->text(), "Do not try to lock samples larger than 512 MBytes (large samples)");
  // Another block size cannot be used for samples already in memory, so the change asks for a
  // reload as well as marking the sheet.
  EXPECT_TRUE(dialog.flags.reload_required);
  EXPECT_FALSE(large->isEnabled());
  auto* force = Find<QCheckBox>(dialog, "cb_SAMPLES_FORCE_LOCK");
  // The large-samples box is an exception to the forced lock and is enabled together with it.
  force->click();
  EXPECT_TRUE(large->isEnabled());
  large->click();
  // Switching the lock off must untick the box as well as disable it. Otherwise an exception
  // nobody can see would be stored.
  force->click();
  EXPECT_FALSE(large->isEnabled());
  EXPECT_FALSE(large->isChecked());
  // Chunk sizes double from 1024 bytes on: item 15 is 1024 * 2^15 = 33554432.
  choose(Find<QComboBox>(dialog, "combo_SAMPLES_DIO_WRITE_CHUNKSIZE"), 15);
  dialog.ApplySamplesSettings();
  EXPECT_EQ(kd::Config().Get(cfg::SAM_SamplePageSize), 512u);
  EXPECT_FALSE(kd::Config().Get(cfg::SAM_LargeFilesNotLocked));
  EXPECT_FALSE(kd::Config().Get(cfg::SAM_ForceMemoryLock));
  EXPECT_EQ(kd::Config().Get(cfg::DIO_WriteChunkSize), 33554432u);
  // VST: the presets mode alone asks for no full scan.
  choose(Find<QComboBox>(dialog, "combo_VST_PMODE"), 3);
  EXPECT_TRUE(dialog.flags.modified_VST);
  dialog.ApplyVSTSettings();
  EXPECT_EQ(kd::Config().Get(cfg::VST_DefPresetMode), 3u);
  // The other edits on this sheet may ask for the list to be cleared, which costs a full scan of
  // the plug-ins. This one must not.
  EXPECT_FALSE(kd::Config().Get(cfg::VST_ClearWhiteList));
}

TEST_F(SettingsDialog, AMonitorCountSettledOnLeavingItsFieldStillFitsTheOutputs) {
  // Dedicated mode, 2 channels from channel 3 (base 2).
  kd::Config().Set(cfg::MON_MonitorMode, 0u);
  TZNGUI_ConfigMenu dialog(core_callback);
  auto* count = Find<kd::forms::IntField>(dialog, "ed_MONITOR_ALLOCATED_CHANS");
  auto* channels = Find<QComboBox>(dialog, "combo_MONITOR_CHAN_SELECTION");
  // Two channels have 33 - 2 = 31 places.
  ASSERT_EQ(channels->count(), 31);
  // A count beyond 1..31 changes nothing while it is typed; leaving the field settles it at 31.
  count->setText("40");
  count->textEdited("40");
  EXPECT_EQ(channels->count(), 31);
  // The dialog is not shown, so the field never has the focus and the event is sent to it
  // directly.
  QFocusEvent leave(QEvent::FocusOut);
  QApplication::sendEvent(count, &leave);
  ASSERT_EQ(count->text(), "31");
  // Settling the text at 31 must also go through the sheet's handler, or the list would still
  // offer 31 places for a block that has two.
  EXPECT_EQ(channels->count(), 2);
  EXPECT_EQ(channels->currentText(), "Channels 2 to 32");
  dialog.ApplyMonitorSettings();
  EXPECT_EQ(kd::Config().Get(cfg::MON_DedicatedChanCount), 31u);
  // The base was 2, and 2 + 31 = 33 is one channel too many. The base moves to 1, where 1 + 31 =
  // 32 just fits.
  EXPECT_EQ(kd::Config().Get(cfg::MON_DedicatedBaseChan), 1u);
}

TEST_F(SettingsDialog, ReturnInANumberFieldStoresTheNumberAsLeavingTheFieldSettlesIt) {
  kd::Config().Set(cfg::GUI_PrevConfigTab, static_cast<uint32_t>(SHEET_SAMPLES));
  TZNGUI_ConfigMenu dialog(core_callback);
  auto* blocks = Find<kd::forms::IntField>(dialog, "ed_SAMPLES_NUM_MEM_BLOCKS");
  // Return does two things here: it settles the field and closes the dialog with OK. The number
  // must be settled first, or 5000 would be pending.
  const kd::forms::ModalResult result = kd::test::RunModal(
      dialog, {[&] {
                 blocks->setFocus();
                 // With the old number selected, the typed digits replace it instead of being
                 // added to it.
                 blocks->selectAll();
               },
               [] { kd::test::TypeText("5000"); }, [] { kd::test::TypeKey(Qt::Key_Return); }});
  EXPECT_EQ(result, kd::forms::kModalOk);
  EXPECT_TRUE(dialog.flags.modified_SAMPLES);
  EXPECT_TRUE(dialog.flags.reload_required);
  // The field holds 0 to 1024: what it shows is what is stored.
  EXPECT_EQ(blocks->text(), "1024");
  // Running the dialog by itself gives back a result but stores nothing. Storing is done by the
  // caller, here by this call.
  dialog.ApplySamplesSettings();
  EXPECT_EQ(kd::Config().Get(cfg::SAM_InitialPageCount), 1024u);
  // Escape, in a field too, closes the dialog with "cancel".
  EXPECT_EQ(kd::test::RunModal(dialog, {[&] { blocks->setFocus(); }, [] { kd::test::TypeText("7"); },
                                        [] { kd::test::TypeKey(Qt::Key_Escape); }}),
            kd::forms::kModalCancel);
}

TEST_F(SettingsDialog, VSTFolderRefusesTheRootAndClearCacheOutlivesCancel) {
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& vst = dialog.SheetAs<VSTSheet>(SHEET_VST);
  std::string answer = "/";
  // Stands in for the folder chooser, so no file dialog opens. The answer is captured by
  // reference, which lets the test change it between two clicks.
  vst.choose_folder = [&](const QString&) { return std::optional<std::string>(answer); };
  vst.btn_VST_SELECT_PATH->click();
  EXPECT_THAT(boxes, testing::ElementsAre("Invalid path"));
  // A refused folder leaves the field and the flag as they were, so it cannot be applied later by
  // accident.
  EXPECT_TRUE(vst.ed_VST_PATH->text().isEmpty());
  EXPECT_FALSE(dialog.flags.modified_VST);
  answer = "/usr";
  vst.btn_VST_SELECT_PATH->click();
  EXPECT_EQ(vst.ed_VST_PATH->text(), "/usr");
  EXPECT_TRUE(dialog.flags.modified_VST);
  vst.btn_VST_CLEAR_CACHE->click();
  // Clearing the cache writes its key at the click and not on Apply. No Apply method has been
  // called here, so leaving the dialog by Cancel would not undo it.
  EXPECT_TRUE(kd::Config().Get(cfg::VST_ClearWhiteList));
}

TEST_F(SettingsDialog, ACustomWallpaperNeedsAFile) {
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& general = dialog.SheetAs<GeneralSheet>(SHEET_GENERAL);
  // Empty means that the user cancelled the file dialog. The chooser below reads it by reference,
  // so the second round can answer with a file.
  std::optional<std::string> chosen;
  general.choose_wallpaper_file = [&] { return chosen; };
  auto* list = general.combo_GEN_WP_TYPE;
  // Cancelled: back to "(none)", and the sheet is marked all the same.
  Choose(list, list->count() - 1);
  EXPECT_EQ(list->currentText(), "(none)");
  EXPECT_TRUE(dialog.flags.modified_GENERAL);
  chosen = "/home/me/stage.bmp";
  Choose(list, list->count() - 1);
  // A picture of one's own has no number in the list. Its type is ZN_NONE, and the file name in
  // its own key tells what to show.
  EXPECT_EQ(general.SelectedWallpaperType(), ZN_NONE);
  dialog.ApplyGeneralSettings();
  EXPECT_EQ(kd::Config().Get(cfg::GUI_ScreenWallpaperFilename), "/home/me/stage.bmp");
}

TEST_F(SettingsDialog, EngineButtonsTellAndRefuseWithoutAnEngineRegistry) {
  // No core is passed, so there is no registry that could supply an engine.
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& sheet = dialog.SheetAs<WaveEnginesSheet>(SHEET_WAVE_ENGINES);
  const WaveEnginesSheet::Panel& niso = sheet.PanelOf(IO_NISO);
  ASSERT_TRUE(niso.info->isEnabled());
  niso.info->click();
  // The info button can name the selected engine without having it, so its box carries the name.
  // Configuring needs the engine itself and ends in an error box, in this order.
  niso.configure->click();
  EXPECT_THAT(boxes, testing::ElementsAre("Rudid-odavuv Ovirid OVI", "Unexpected Error"));
  EXPECT_EQ(sheet.ClassEngine(IO_NISO), nullptr);
}

TEST_F(SettingsDialog, EngineListsFollowClassFamilyAndDeviceMode) {
  using testing::ElementsAre;
  // The arguments are the class, the driver family and the device mode, 0 for one device and 1 for
  // several. The mode changes the lists of the multi-output classes, whose names end in "(single)"
  // or "(multi)".
  EXPECT_THAT(EngineNames(IO_NISO, DRIVER_MME, 0),
              ElementsAre("Rudid-odavuv Ovirid OVI", "Rudovura Zoraruviv IDU", "Rovi Reradi VAZ"));
  EXPECT_THAT(EngineNames(IO_SISO, DRIVER_DX, 1), ElementsAre("Darove VE", "Razored AR", "Zidev ED"));
  EXPECT_THAT(EngineNames(IO_NIMO, DRIVER_MME, 0),
              ElementsAre("Vavadur Erezad AZO (single)", "Zevez Uzur EDU (single)"));
  EXPECT_THAT(EngineNames(IO_MIMO, DRIVER_DX, 1), ElementsAre("Ruredov IR (multi)", "Zirovur UD (multi)"));
  EXPECT_THAT(EngineNames(IO_NISO, DRIVER_ASIO, 0), ElementsAre("Zeruz Azur ERAD"));
  EXPECT_THAT(EngineNames(IO_NIMO, DRIVER_ASIO, 1), ElementsAre("Roder Adedudi ZUZA"));
  // The no-audio class and an unknown family have no list.
  EXPECT_TRUE(EngineNames(IO_NONE, DRIVER_ASIO, 0).isEmpty());
  EXPECT_TRUE(EngineNames(IO_NONE, DRIVER_MME, 1).isEmpty());
  // Family 3 is one past ASIO and must give an empty list, not an access beyond the table.
  EXPECT_TRUE(EngineNames(IO_NISO, 3, 0).isEmpty());

  // Every picture of the catalogue, the two ASIO names without an engine included.
  const std::pair<const char*, const char*> pictures[] = {
      {"Rudid-odavuv Ovirid OVI", "BMP_WE_NISO_MME_1"},
      {"Rudovura Zoraruviv IDU", "BMP_WE_NISO_MME_2"},
      {"Rovi Reradi VAZ", "BMP_WE_NISO_MME_3"},
      {"Riviv Ivud MME", "BMP_WE_SISO_MME_1"},
      {"Vuza Zeva RIR", "BMP_WE_SISO_MME_2"},
      {"Varure Zezovu VEV", "BMP_WE_SISO_MME_3"},
      {"Dade Deriv MME (multi)", "BMP_WE_NIMO_MME_1"},
      {"Vovezozu Rodevud IRO (multi)", "BMP_WE_NIMO_MME_2"},
      {"Vavadur Erezad AZO (single)", "BMP_WE_NIMO_SMME_1"},
      {"Zevez Uzur EDU (single)", "BMP_WE_NIMO_SMME_2"},
      {"Roru Zorav UVO (multi)", "BMP_WE_MIMO_MME_1"},
      {"Vir Ovividu DUZ (multi)", "BMP_WE_MIMO_MME_2"},
      {"Rudoziv Orozevo DAV (single)", "BMP_WE_MIMO_SMME_1"},
      {"Rudo Riridiv ERI (single)", "BMP_WE_MIMO_SMME_2"},
      {"Rireza VA", "BMP_WE_NISO_DX_1"},
      {"Voraziz ER", "BMP_WE_NISO_DX_2"},
      {"Vuzud UZ", "BMP_WE_NISO_DX_3"},
      {"Darove VE", "BMP_WE_SISO_DX_1"},
      {"Razored AR", "BMP_WE_SISO_DX_2"},
      {"Zidev ED", "BMP_WE_SISO_DX_3"},
      {"Vodo VE (multi)", "BMP_WE_NIMO_DX_1"},
      {"Vavuvo RO (multi)", "BMP_WE_NIMO_DX_2"},
      {"Vodo VE (single)", "BMP_WE_NIMO_SDX_1"},
      {"Vavuvo RO (single)", "BMP_WE_NIMO_SDX_2"},
      {"Ruredov IR (multi)", "BMP_WE_MIMO_DX_1"},
      {"Zirovur UD (multi)", "BMP_WE_MIMO_DX_2"},
      {"Ruredov IR (single)", "BMP_WE_MIMO_SDX_1"},
      {"Zirovur UD (single)", "BMP_WE_MIMO_SDX_2"},
      {"Zeruz Azur ERAD", "BMP_WE_SISO_ASIO_1"},
      {"Fast Line ASIO", "BMP_WE_SISO_ASIO_2"},
      {"Roder Adedudi ZUZA", "BMP_WE_MIMO_ASIO_1"},
      {"Heavy Charger ASIO", "BMP_WE_MIMO_ASIO_2"},
      {"No-Audio Engine (NOA)", "WE_NO_ENGINE_PIX"},
      {"none", "WE_NO_ENGINE_PIX"},
      {"rireza va", "WE_NO_ENGINE_PIX"},
  };
  // The last rows show the fallback: a name that is not in the catalogue gets the picture for no
  // engine, and since "rireza va" gets it too, the case of the letters counts. Loading each
  // picture also proves that the skin has it.
  for (const auto& [name, picture] : pictures) {
    EXPECT_EQ(EnginePictureName(name), picture) << name;
    EXPECT_FALSE(kd::skin::Pixmap(picture).isNull()) << picture;
  }

  // A change of family moves the four classes, each to its pending name for that family.
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& sheet = dialog.SheetAs<WaveEnginesSheet>(SHEET_WAVE_ENGINES);
  // The family is changed on one class's panel, and the checks look at two other classes, because
  // all four follow the same pending family.
  Choose(sheet.PanelOf(IO_SISO).driver, DRIVER_DX);
  EXPECT_EQ(dialog.PendingDriverType, DRIVER_DX);
  EXPECT_EQ(sheet.PanelOf(IO_NISO).engine->currentText(), "Voraziz ER");
  EXPECT_EQ(sheet.PanelOf(IO_MIMO).engine->currentText(), "Ruredov IR (single)");
  EXPECT_TRUE(dialog.flags.modified_WAVE_ENGINES);
  // Without an engine to describe, the figures say so and the buttons stay off.
  EXPECT_EQ(sheet.PanelOf(IO_NISO).figures[0]->text(), "Buffer count: engine not loaded...");
  EXPECT_EQ(sheet.PanelOf(IO_NISO).figures[7]->text(), "Total latency: ?");
  // A stored name the list does not offer selects nothing and is written back as "none".
  kd::Config().Set(cfg::MME_PrefSISO, "Not an engine");
  TZNGUI_ConfigMenu again(core_callback);
  auto& other = again.SheetAs<WaveEnginesSheet>(SHEET_WAVE_ENGINES);
  // Selecting nothing keeps the unknown name from passing as a choice. Unlike the unlisted
  // priority, it is replaced on Apply, because an engine cannot be made from it.
  EXPECT_EQ(other.PanelOf(IO_SISO).engine->currentIndex(), -1);
  again.ApplyWaveEngineSettings();
  EXPECT_EQ(kd::Config().Get(cfg::MME_PrefSISO), "none");
}

TEST_F(SettingsDialog, WhilePlayingTheEnginesPictureIsFramedAndChangingTheEngineRestartsIt) {
  ASSERT_EQ(DetectMMEDevices(), 0);
  TZNGUI_MainMenu window(master, core_callback);
  // Made after the window and therefore destroyed before it. This is why the end of the test
  // releases the dialogs and detaches the core by hand.
  TZarnow core(master, core_callback);
  window.SetCore(&core);
  window.PreCreateDialogs();
  // The silent device carries the document's pair of channels both ways.
  ASSERT_FALSE(kd::Config().AudioDrivers(MME_OUTPUTS).empty());
  ASSERT_FALSE(kd::Config().AudioDrivers(MME_INPUTS).empty());
  kd::Config().Set(cfg::SMME_woDeviceID, kd::Config().AudioDrivers(MME_OUTPUTS).front().device_id);
  kd::Config().Set(cfg::SMME_wiDeviceID, kd::Config().AudioDrivers(MME_INPUTS).front().device_id);
  // The load tells that the panels must be placed anew; the boxes are answered and kept.
  std::vector<std::string> told;
  // The load waits inside any message box it opens, so nothing after it would run. The timer still
  // fires in the box's own event loop, and every 10 ms it looks for a box, keeps its text and
  // presses the first button.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&told] {
    if (auto* box = dynamic_cast<TZNGUI_MessageBox*>(kd::test::ActiveModal())) {
      told.push_back(box->TextMemo()->toPlainText().toStdString());
      box->Button(0)->click();
    }
  });
  answer.start(10);
  ASSERT_EQ(window.OpenFile(kd::test::LiveFileFixture("current.kdl").string()), 0);
  ASSERT_NE(core.Engine(), nullptr);
  EXPECT_EQ(core.Engine()->Name(), "Riviv Ivud MME");  // the duplex class's default
  // The engine reports that it runs some time after the load has returned, so the test waits for
  // it.
  ASSERT_TRUE(kd::test::WaitFor([&] { return core.Engine()->IsRunning(); }));
  const QImage plain = kd::skin::Pixmap(EnginePictureName(core.Engine()->Name())).toImage();
  // The colour expected while there are no x-runs and no failure is worked out from the corner of
  // the unframed picture.
  const QColor lighter = EngineStatusFrameColour(0, 0, false, plain.pixelColor(0, 0));

  kd::test::RunWhileModal([&] { window.ConfigCinematic(SHEET_WAVE_ENGINES); }, {[&] {
                            QWidget* dialog = kd::test::ActiveModal();
                            ASSERT_NE(dialog, nullptr);
                            // The running engine's picture is framed two pixels inside its edge; the other
                            // classes' are not.
                            auto* picture = Find<QLabel>(*dialog, "img_WE_SISO");
                            auto shown = [picture] { return picture->pixmap().toImage(); };
                            // The frame is drawn when the dialog looks at the engine's state, not
                            // when the sheet is built, so its first appearance is waited for.
                            EXPECT_TRUE(QTest::qWaitFor([&] { return shown().pixelColor(0, 0) == lighter; }));
                            const QImage framed = shown();
                            // The frame covers the outer two pixels: (1, 1) is still frame and (2,
                            // 2) is picture. The point below it tests the far edges in the same
                            // way.
                            EXPECT_EQ(framed.pixelColor(1, 1), lighter);
                            EXPECT_EQ(framed.pixelColor(framed.width() - 2, framed.height() - 1), lighter);
                            EXPECT_EQ(framed.pixelColor(2, 2), plain.pixelColor(2, 2));
                            EXPECT_EQ(Find<QLabel>(*dialog, "lbl_WE_SISO_XORUNS")->text(), "Output XRuns: 0");
                            const std::string niso =
                                Find<QComboBox>(*dialog, "combo_WE_NISO_ENGINE")->currentText().toStdString();
                            // The panel of a class that is not running keeps the picture as the
                            // skin has it.
                            EXPECT_EQ(
                                Find<QLabel>(*dialog, "img_WE_NISO")->pixmap().toImage().pixelColor(0, 0),
                                kd::skin::Pixmap(EnginePictureName(niso)).toImage().pixelColor(0, 0));
                            kd::test::SaveToGallery(*dialog, "settings_wave_engines_running");
                            // Another engine is chosen for the class that is playing, so OK has to
                            // stop the running one and start this one.
                            Choose(Find<QComboBox>(*dialog, "combo_WE_SISO_ENGINE"), 1);
                            Find<QPushButton>(*dialog, "btn_OK")->click();
                          }});
  EXPECT_EQ(kd::Config().Get(cfg::MME_PrefSISO), "Vuza Zeva RIR");
  ASSERT_NE(core.Engine(), nullptr);
  EXPECT_EQ(core.Engine()->Name(), "Vuza Zeva RIR");
  EXPECT_TRUE(kd::test::WaitFor([&] { return core.Engine()->IsRunning(); }));
  // The engine was replaced on purpose, so none of the boxes answered by the timer may speak of an
  // audio problem.
  for (const std::string& text : told) EXPECT_THAT(text, testing::Not(testing::HasSubstr("audio"))) << text;
  // The document is closed first, then the dialogs go while the core can still answer them, and
  // the window forgets the core last. Another order would leave the window with a core that is
  // already gone.
  window.CloseDocument();
  // As at the program's exit: the window's dialogs and screens go while the core is still there.
  window.ReleaseDialogs();
  window.SetCore(nullptr);
}

// The x-run monitor, on the running engine's class: its counts, bold when not 0; the frame red past two
// x-runs a side; a failed engine reads FAILED and marks the sheet, so that Ok restarts it.
TEST_F(SettingsDialog, TheXRunMonitorShowsTheRunningEnginesCountsAndItsFailure) {
  ASSERT_EQ(DetectMMEDevices(), 0);
  TZarnow core(master, core_callback);
  // One input and two outputs in use ask for an engine with both directions, which the class check
  // below confirms.
  CONNECTION_GRID grid;
  grid.input_flags[0] = kGridUsed;
  grid.output_flags[0] = grid.output_flags[1] = kGridUsed;
  ASSERT_EQ(core.WaveEngines().CreateMatchingWaveEngine(grid), 0);
  TWaveEngine* engine = core.Engine();
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->IOClass(), IO_SISO);
  ASSERT_FALSE(engine->IsRunning());  // made, never started: no x-run but those reported here

  // The core is passed this time, so the sheet can find the engine and read its counts.
  TZNGUI_ConfigMenu dialog(core_callback, &core);
  dialog.SetActiveSheet(SHEET_WAVE_ENGINES);
  dialog.show();
  ASSERT_EQ(Find<QComboBox>(dialog, "combo_WE_SISO_ENGINE")->currentText().toStdString(), engine->Name());
  auto* in = Find<QLabel>(dialog, "lbl_WE_SISO_XIRUNS");
  auto* out = Find<QLabel>(dialog, "lbl_WE_SISO_XORUNS");
  auto* niso_out = Find<QLabel>(dialog, "lbl_WE_NISO_XORUNS");
  // Kept to show at the end that counts go to the panel of the engine's own class and to no other.
  const QString niso_text = niso_out->text();
  auto* picture = Find<QLabel>(dialog, "img_WE_SISO");
  auto corner = [picture] { return picture->pixmap().toImage().pixelColor(0, 0); };
  // The frame's colour: the picture's corner plus 0x0A on each channel.
  const QColor plain = kd::skin::Pixmap(EnginePictureName(engine->Name())).toImage().pixelColor(0, 0);
  // Each channel is limited to 255, since a bright corner would otherwise give an invalid colour.
  const QColor lighter(std::min(plain.red() + 10, 255), std::min(plain.green() + 10, 255),
                       std::min(plain.blue() + 10, 255));
  const QColor red(255, 0, 0);
  // A label is right when both its text and its weight are, so one wait covers the two.
  auto shows = [](QLabel* label, const char* text, bool bold) {
    return label->text() == QString::fromUtf8(text) && label->font().bold() == bold;
  };

  // The sheet looks at the engine from time to time, so the checks wait for the whole state
  // instead of reading it once.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return shows(in, "Input XRuns: 0", false) && shows(out, "Output XRuns: 0", false) && corner() == lighter;
  }));
  for (int i = 0; i < 2; ++i) {
    engine->ReportInputXRun();
    engine->ReportOutputXRun();
  }
  // Exactly two a side: bold counts, and still the lighter frame.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return shows(in, "Input XRuns: 2", true) && shows(out, "Output XRuns: 2", true) && corner() == lighter;
  }));
  // The third x-run on one side is enough to turn the frame red, though the input still has two.
  engine->ReportOutputXRun();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows(out, "Output XRuns: 3", true) && corner() == red; }));
  EXPECT_EQ(picture->pixmap().toImage().pixelColor(1, 1), red);
  EXPECT_EQ(niso_out->text(), niso_text);  // another class's labels keep their texts
  // X-runs are a warning and leave the sheet unmarked, so OK would not restart an engine that
  // still works.
  EXPECT_FALSE(dialog.flags.modified_WAVE_ENGINES);

  engine->ReportFailure(1);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shows(in, "Input XRuns: FAILED", true) && shows(out, "Output XRuns: FAILED", true); }));
  // A failure marks the sheet although the user has changed nothing.
  EXPECT_TRUE(dialog.flags.modified_WAVE_ENGINES);
  EXPECT_EQ(corner(), red);
  dialog.hide();
}

TEST(EngineStatusFrame, RedForFailuresAndMoreThanTwoXRunsElseALighterCorner) {
  // The lighter colour is the corner plus 0x0A in each channel: 0x15 gives 0x1f, 0x18 gives 0x22
  // and 0x1e gives 0x28.
  const QColor corner(0x15, 0x18, 0x1e), red(255, 0, 0), lighter(0x1f, 0x22, 0x28);
  struct Case {
    uint32_t input_xruns, output_xruns;
    bool failed;
    QColor frame;
  };
  // The limit holds for each side by itself. Two and two make four x-runs and still give the
  // lighter frame, while three on one side alone give red, and so does a failure without any
  // x-run.
  for (const Case& c : {Case{0, 0, false, lighter}, Case{2, 2, false, lighter}, Case{3, 0, false, red},
                        Case{0, 3, false, red}, Case{0, 0, true, red}})
    EXPECT_EQ(EngineStatusFrameColour(c.input_xruns, c.output_xruns, c.failed, corner), c.frame)
        << c.input_xruns << " " << c.output_xruns << " " << c.failed;
}

TEST_F(SettingsDialog, ChangingTheDevicesWhilePlayingRestartsTheEngineOnThem) {
  // A sound server for this test alone, with one null sink, so that the DX family has devices to
  // offer on a machine without sound hardware.
  kd::test::PulseServerRig server({"module-null-sink sink_name=d norewinds=1"});
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(DetectMMEDevices(), 0);
  ASSERT_EQ(DetectDXDevices(), 0);
  ASSERT_EQ(kd::Config().AudioDrivers(DX_OUTPUTS).size(), 2u);
  ASSERT_FALSE(kd::Config().AudioDrivers(DX_INPUTS).empty());
  // The core outlives the window, whose screens still unregister their ports through it.
  TZarnow core(master, core_callback);
  // Declared after the core and so destroyed before it, which is why no explicit release of the
  // dialogs is needed at the end.
  TZNGUI_MainMenu window(master, core_callback);
  window.SetCore(&core);
  window.PreCreateDialogs();
  kd::Config().Set(cfg::SMME_woDeviceID, kd::Config().AudioDrivers(MME_OUTPUTS).front().device_id);
  kd::Config().Set(cfg::SMME_wiDeviceID, kd::Config().AudioDrivers(MME_INPUTS).front().device_id);
  // Answers the boxes that the load opens, which would otherwise hold it up for good.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = dynamic_cast<TZNGUI_MessageBox*>(kd::test::ActiveModal())) box->Button(0)->click();
  });
  answer.start(10);
  ASSERT_EQ(window.OpenFile(kd::test::LiveFileFixture("current.kdl").string()), 0);
  ASSERT_NE(core.Engine(), nullptr);
  ASSERT_TRUE(kd::test::WaitFor([&] { return core.Engine()->IsRunning(); }));
  // The names come from the detected lists, since the server decides how its devices are called.
  const std::string output = kd::Config().AudioDrivers(DX_OUTPUTS).back().name;
  const std::string input = kd::Config().AudioDrivers(DX_INPUTS).front().name;
  kd::test::RunWhileModal([&] { window.ConfigCinematic(SHEET_AUDIO_DEVICES); }, {[&] {
                            QWidget* dialog = kd::test::ActiveModal();
                            ASSERT_NE(dialog, nullptr);
                            // The document's two channels each way ask to be mapped.
                            auto* outputs = Find<DeviceGrid>(*dialog, "grid_AD_OUTPUT_DEVICES");
                            Choose(Find<QComboBox>(*dialog, "combo_AD_DRIVER_TYPE"), DRIVER_DX);
                            // No DX device is chosen yet, so after the change of family the used
                            // channel shows the hint again.
                            EXPECT_EQ(outputs->Text(1, 1), " <-- this channel should be mapped -->");
                            outputs->selectRow(0);
                            EXPECT_TRUE(outputs->Choose(QString::fromStdString(output)));
                            // The stereo sink fills its two channel rows, as an MME device does.
                            EXPECT_EQ(outputs->Text(1, 1).toStdString(), output);
                            // The sink has two channels. The pick on row 0 fills row 1 with
                            // channel 2 and leaves row 2 empty, as the next check shows.
                            EXPECT_EQ(outputs->Text(1, 2), "2");
                            EXPECT_EQ(outputs->Text(2, 1), "");
                            auto* inputs = Find<DeviceGrid>(*dialog, "grid_AD_INPUT_DEVICES");
                            inputs->selectRow(0);
                            EXPECT_TRUE(inputs->Choose(QString::fromStdString(input)));
                            Find<QPushButton>(*dialog, "btn_OK")->click();
                          }});
  EXPECT_EQ(kd::Config().Get(cfg::CORE_PrefDriverType), DRIVER_DX);
  // The device is stored by name for this family and under the key of the one-device mode.
  EXPECT_EQ(kd::Config().Get(cfg::SDX_woDeviceName), output);
  ASSERT_NE(core.Engine(), nullptr);
  // The engine now running is the one preferred for both directions in the new family, so the
  // change of family reached the engine as well as its devices.
  EXPECT_EQ(core.Engine()->Name(), kd::Config().Get(cfg::DX_PrefSISO));
  EXPECT_TRUE(kd::test::WaitFor([&] { return core.Engine()->IsRunning(); }));
  window.CloseDocument();
  window.SetCore(nullptr);
  // The next tests find no server again.
  server.Stop();
  // Detection runs again after the server has stopped, so that the lists no longer name devices
  // which are gone.
  DetectMMEDevices();
  DetectDXDevices();
}

// The dialog is as tall as its tallest sheet, never taller than the screen, and at that size every sheet
// shows whole without scrolling (the screen here is 800 pixels tall, as the system tests' one); the Ok
// button stays inside it.
TEST_F(SettingsDialog, EverySheetShowsWholeAtTheDialogsSize) {
  TZNGUI_ConfigMenu dialog(core_callback);
  dialog.show();
  const int screen = dialog.screen()->availableGeometry().height();
  ASSERT_GE(screen, 800);
  // 548 is the least height allowed, whatever the sheets need.
  EXPECT_GE(dialog.height(), 548);
  EXPECT_LE(dialog.height(), screen);
  for (uint32_t sheet = 0; sheet < kd::settings::kSheetCount; ++sheet) {
    // A detached sheet has no place in the dialog and cannot be turned to.
    if (!dialog.IsAttached(sheet)) continue;
    dialog.SetActiveSheet(sheet);
    QApplication::processEvents();
    EXPECT_LE(dialog.width(), 800) << sheet;
    // The button's position is relative to its own parent, so it is mapped to the dialog before
    // the two rectangles are compared.
    const QRect ok(dialog.btn_OK->mapTo(&dialog, QPoint(0, 0)), dialog.btn_OK->size());
    EXPECT_TRUE(dialog.rect().contains(ok)) << sheet;
    auto* page = dialog.Sheet(sheet);
    // A scroll area puts its page inside a viewport, so the area is the page's grandparent. The
    // check below fails if a sheet is ever placed in another way.
    auto* scroll = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr) << sheet;
    // The room on view must be at least what the sheet's layout needs, in height and in width.
    // Otherwise part of it would be reached by scrolling only.
    EXPECT_GE(scroll->viewport()->height(), page->minimumSizeHint().height())
        << page->objectName().toStdString();
    EXPECT_GE(scroll->viewport()->width(), page->minimumSizeHint().width())
        << page->objectName().toStdString();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << page->objectName().toStdString();
  }
  dialog.hide();
}

TEST_F(SettingsDialog, Gallery) {
  TZNGUI_ConfigMenu dialog(core_callback);
  dialog.show();
  // The list also names sheets that have no tab of their own, such as the samples sheet, which are
  // reached by number here.
  for (uint32_t sheet : {SHEET_WAVE_ENGINES, SHEET_AUDIO_DEVICES, SHEET_MONITOR, SHEET_ACU,
                         SHEET_MIDI_DEVICES, SHEET_METRONOME, SHEET_SYNCHRO, SHEET_VST, SHEET_PRIORITIES,
                         SHEET_GENERAL, SHEET_SAMPLES, SHEET_XTABLES, SHEET_CONTROLLERS}) {
    dialog.SetActiveSheet(sheet);
    // Lets the sheet be laid out and painted first, since both the search for cut texts and the
    // picture depend on final sizes.
    QApplication::processEvents();
    EXPECT_THAT(kd::test::CutTexts(*dialog.Sheet(sheet)), testing::IsEmpty())
        << dialog.Sheet(sheet)->objectName().toStdString();
    kd::test::SaveToGallery(dialog, "settings_" + dialog.Sheet(sheet)->objectName().toStdString());
  }
  dialog.hide();
}

}  // namespace
