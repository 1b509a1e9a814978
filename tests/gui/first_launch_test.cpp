// The first launch: its two questions, the automatic configuration from detected devices, and the wizard's
// steps with its exit question.
#include <gmock/gmock.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/types.h"
#include "gui/dialogs/first_launch/auto_configuration.h"
#include "gui/dialogs/first_launch/first_launch_dialog.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/forms/message_box.h"
#include "gui/main/main_window.h"
#include "platform/sound/sound_backend.h"
#include "support/base/audio_device_records.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

namespace cfg = kd::config;
namespace fs = std::filesystem;
using namespace kd::first_launch;

using kd::test::AudioDevice;

// The display's rate as the screen reports it, never below 30.
uint32_t ScreenRate() {
  // The screen may report a fraction, so the rate is rounded and not cut: 59.94 gives 60, and a
  // screen that reports 0 gives 30.
  const double rate = QGuiApplication::primaryScreen()->refreshRate();
  return std::max<uint32_t>(30, static_cast<uint32_t>(std::lround(rate)));
}

// The configuration is shared by the whole process, so SetUp and TearDown both bring it back to
// its defaults and empty the device lists; otherwise the devices of one test could be found by the
// next. The environment's VST_PATH is borrowed and given back in the same way.
class FirstLaunch : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    kd::Config().ResetToDefaults();
    ClearLists();
    const char* vst_path = std::getenv("VST_PATH");
    // The value is copied because setenv below may invalidate the pointer that getenv gave. An
    // empty optional stands for a variable that was not set, which differs from one set to an
    // empty text.
    saved_vst_path_ = vst_path ? std::optional<std::string>(vst_path) : std::nullopt;
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    folder_ = fs::temp_directory_path() / ("kd_first_launch_" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "plugins");
    // The first of the two entries is never created, so the configuration has to pass over it and
    // arrive at the plugins folder.
    setenv("VST_PATH",
           (folder_ / "absent").string().append(":").append((folder_ / "plugins").string()).c_str(), 1);
  }
  void TearDown() override {
    if (saved_vst_path_)
      setenv("VST_PATH", saved_vst_path_->c_str(), 1);
    else
      unsetenv("VST_PATH");
    fs::remove_all(folder_);
    ClearLists();
    // Tests raise these flags to imitate what a machine offers; they are lowered here so that the
    // next test starts without them.
    kd::Config().RunTime().realtime_class_granted = false;
    kd::Config().RunTime().tsc_present = false;
    kd::Config().RunTime().tsc_invariant = false;
    kd::Config().RunTime().perf_counter_present = false;
    kd::Config().ResetToDefaults();
  }
  // The MIDI map has a fixed size, so it is emptied by overwriting its entries with default ones,
  // while the lists can shrink to nothing.
  static void ClearLists() {
    for (AudioDriverListId list : {MME_OUTPUTS, MME_INPUTS, DX_OUTPUTS, DX_INPUTS, ASIO_DRIVERS})
      kd::Config().AudioDrivers(list).clear();
    kd::Config().MIDIDrivers(DEVICE_INPUT).clear();
    kd::Config().MIDIDrivers(DEVICE_OUTPUT).clear();
    for (DeviceDirection side : {DEVICE_INPUT, DEVICE_OUTPUT}) kd::Config().MIDIDeviceMap(side).fill({});
  }

  fs::path folder_;
  std::optional<std::string> saved_vst_path_;
};

TEST_F(FirstLaunch, TheTwoQuestions) {
  struct Case {
    bool performance;
    const char* intro;
    const char* texts[3];
  };
  // The same dialog object is run modally three times in each case, which also shows that it can
  // be opened again after it has ended.
  for (const Case c :
       {Case{false,
             "Please choose the way you want to configure the application:",
             {"Automatic configuration", "Easy configuration wizard", "Start with default configuration"}},
        Case{true,
             "Please select the performance of your computer",
             {"Maximum performance", "Medium performance", "Low performance"}}}) {
    TZNGUI_FirstLaunchDlg dialog(c.performance);
    EXPECT_EQ(dialog.windowTitle(), "Korvanda - First Launch");
    EXPECT_EQ(dialog.lbl_INTRO->text(), c.intro);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog.texts[i]->text(), c.texts[i]);
    // Return at once takes the middle slot, whose hint shows from the start.
    EXPECT_EQ(dialog.lbl_HINT->text(), c.performance ? "[ Balanced performance options and optimal quality ]"
                                                     : "[ Easy step-based configuration dialog ]");
    EXPECT_EQ(kd::test::RunModal(dialog, {[] { kd::test::TypeKey(Qt::Key_Return); }}), kSlotWizard);
    // Escape cancels nothing; a click on a slot's text chooses it.
    EXPECT_EQ(kd::test::RunModal(dialog, {[] { kd::test::TypeKey(Qt::Key_Escape); },
                                          [&] {
                                            // The Escape of the step before must have left the
                                            // modal loop running, or the clicks below would act on
                                            // a closed dialog.
                                            EXPECT_TRUE(dialog.IsRunningModal());
                                            QTest::mouseClick(dialog.texts[2], Qt::LeftButton);
                                            EXPECT_TRUE(dialog.radios[2]->isChecked());
                                            dialog.btn_GO->click();
                                          }}),
              kSlotDefault);
    EXPECT_EQ(kd::test::RunModal(dialog, {[&] {
                                   QTest::mouseClick(dialog.images[0], Qt::LeftButton);
                                   EXPECT_TRUE(dialog.radios[0]->isChecked());
                                   EXPECT_EQ(dialog.lbl_HINT->text(),
                                             c.performance
                                                 ? "[ Maximum performance and quality for fast machines ]"
                                                 : "[ Automatic configuration but might be non-optimal ]");
                                   dialog.btn_GO->click();
                                 }}),
              kSlotAuto);
  }
  for (const bool performance : {false, true}) {
    TZNGUI_FirstLaunchDlg gallery(performance);
    gallery.show();
    kd::test::SaveToGallery(gallery, performance ? "first_launch_performance" : "first_launch");
    gallery.hide();
  }
}

// Each of the six choices shows a picture of its own, at the size of its place.
TEST_F(FirstLaunch, EveryChoiceHasItsOwnPicture) {
  std::vector<QImage> pictures;
  for (const bool performance : {false, true}) {
    TZNGUI_FirstLaunchDlg dialog(performance);
    for (QLabel* image : dialog.images) {
      const QPixmap picture = image->pixmap();
      // The size is measured in device-independent units, so a picture of 62 x 72 pixels on a
      // display scaled by two counts as 31 x 36 too.
      EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(31, 36));
      pictures.push_back(picture.toImage());
    }
  }
  for (size_t a = 0; a < pictures.size(); ++a)
    for (size_t b = a + 1; b < pictures.size(); ++b) EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
}

TEST_F(FirstLaunch, AutomaticConfigurationTakesTheFirstDevicesOfEachFamily) {
  kd::Config().AudioDrivers(DX_OUTPUTS) = {AudioDevice("Null Output", 0, 0, 32),
                                           AudioDevice("Other", 1, 0, 32)};
  kd::Config().AudioDrivers(DX_INPUTS) = {AudioDevice("Monitor of Null Output", 0, 2, 0)};
  // The ids 5 and 6 differ from the devices' place in their lists, which is 0, so the checks below
  // can tell a stored id from a stored index.
  kd::Config().AudioDrivers(MME_OUTPUTS) = {AudioDevice("Default", 5, 0, 2)};
  kd::Config().AudioDrivers(MME_INPUTS) = {AudioDevice("Default", 6, 2, 0)};
  // The through port and the program's own port are passed over on the output side, so Synth takes
  // slot 0 and Lights slot 1.
  kd::Config().MIDIDrivers(DEVICE_OUTPUT) = {
      {"Midi Through:Midi Through Port-0", 0}, {"Korvanda:out_1", 1}, {"Synth", 2}, {"Lights", 3}};
  // The inputs are the first eight detected, the output side's skipped ports among them.
  kd::Config().MIDIDrivers(DEVICE_INPUT) = {{"Midi Through:Midi Through Port-0", 0}, {"Korvanda:in_1", 1}};
  // With the two ports above this makes ten inputs for eight slots: slot 2 gets Keys 0 and slot 7
  // gets Keys 5, while Keys 6 and Keys 7 find no place.
  for (int i = 0; i < 8; ++i)
    kd::Config().MIDIDrivers(DEVICE_INPUT).push_back({"Keys " + std::to_string(i), 0});
  // Slot 5 lies past the two usable outputs. Its name must survive, which shows that the
  // configuration does not wipe a slot it has no device for.
  kd::Config().MIDIDeviceMap(DEVICE_OUTPUT)[5].name = "Kept";
  kd::Config().RunTime().perf_counter_present = true;
  AutomaticConfiguration(nullptr, true, PERF_MEDIUM);
  EXPECT_EQ(kd::Config().Get(cfg::CORE_PrefDriverType), 1u);
  EXPECT_EQ(kd::Config().Get(cfg::SDX_woDeviceName), "Null Output");
  EXPECT_EQ(kd::Config().Get(cfg::SDX_wiDeviceName), "Monitor of Null Output");
  EXPECT_EQ(kd::Config().Get(cfg::SMME_woDeviceID), 5u);
  EXPECT_EQ(kd::Config().Get(cfg::SMME_wiDeviceID), 6u);
  EXPECT_EQ(kd::Config().Get(cfg::SYNC_IntClkReference), 2u);
  EXPECT_EQ(kd::Config().Get(cfg::ASIO_wxDeviceName), "none");
  const auto& outputs = kd::Config().MIDIDeviceMap(DEVICE_OUTPUT);
  EXPECT_EQ(outputs[0].name, "Synth");
  EXPECT_EQ(outputs[1].name, "Lights");
  EXPECT_EQ(outputs[2].name, "none");
  EXPECT_EQ(outputs[5].name, "Kept");
  const auto& inputs = kd::Config().MIDIDeviceMap(DEVICE_INPUT);
  EXPECT_EQ(inputs[0].name, "Midi Through:Midi Through Port-0");
  EXPECT_EQ(inputs[1].name, "Korvanda:in_1");
  EXPECT_EQ(inputs[7].name, "Keys 5");
  EXPECT_EQ(kd::Config().Get(cfg::VST_FXpath), (folder_ / "plugins").string());

  // JACK wins over the sound server; a driver of 8 outputs gets dedicated monitor channels, one of 2 not.
  for (const uint32_t outputs_count : {2u, 8u}) {
    kd::Config().ResetToDefaults();
    // The mode is set to 1 after the reset, so the 0 expected with 8 outputs is a change made by
    // the configuration, and the 1 expected with 2 outputs is a setting left alone.
    kd::Config().Set(cfg::MON_MonitorMode, 1u);
    kd::Config().AudioDrivers(ASIO_DRIVERS) = {AudioDevice("JACK", 0, 2, outputs_count)};
    AutomaticConfiguration(nullptr, true, PERF_MEDIUM);
    EXPECT_EQ(kd::Config().Get(cfg::CORE_PrefDriverType), 2u);
    EXPECT_EQ(kd::Config().Get(cfg::ASIO_wxDeviceName), "JACK");
    EXPECT_EQ(kd::Config().Get(cfg::MON_MonitorMode), outputs_count >= 4 ? 0u : 1u);
  }
  // With no server at all the family stays, whether the lists are empty or hold the silent device alone.
  for (const bool silent : {false, true}) {
    ClearLists();
    kd::Config().ResetToDefaults();
    if (silent) {
      // A list that is not empty is thus no proof of a usable device: the silent one must be told
      // apart, and the family and the device names stay as with empty lists.
      for (AudioDriverListId list : {MME_OUTPUTS, MME_INPUTS, DX_OUTPUTS, DX_INPUTS})
        kd::Config().AudioDrivers(list) = {AudioDevice(kd::sound::kSilentDeviceName, 0, 2, 2)};
    }
    AutomaticConfiguration(nullptr, true, PERF_MEDIUM);
    EXPECT_EQ(kd::Config().Get(cfg::CORE_PrefDriverType), 0u) << silent;
    EXPECT_EQ(kd::Config().Get(cfg::SDX_woDeviceName), "none") << silent;
    EXPECT_EQ(kd::Config().Get(cfg::SDX_wiDeviceName), "none") << silent;
  }
}

TEST_F(FirstLaunch, TheClockReferenceFollowsTheDetectedCounters) {
  struct Case {
    bool tsc, invariant, performance;
    uint32_t reference;
  };
  // Reference 3 needs the TSC to be present and either invariant or without a rival: where a
  // performance counter exists, a TSC that is not invariant loses to it and the result is 2. With
  // neither counter the result is 1.
  for (const Case c : {Case{true, true, true, 3}, Case{true, false, true, 2}, Case{false, false, true, 2},
                       Case{true, false, false, 3}, Case{false, false, false, 1}}) {
    SCOPED_TRACE(testing::Message() << c.tsc << c.invariant << c.performance);
    kd::Config().ResetToDefaults();
    kd::Config().RunTime().tsc_present = c.tsc;
    kd::Config().RunTime().tsc_invariant = c.invariant;
    kd::Config().RunTime().perf_counter_present = c.performance;
    AutomaticConfiguration(nullptr, true, PERF_MEDIUM);
    EXPECT_EQ(kd::Config().Get(cfg::SYNC_IntClkReference), c.reference);
  }
}

TEST_F(FirstLaunch, PerformanceProfiles) {
  struct Case {
    int32_t profile;
    bool realtime;
    uint32_t refresh, affinity, process_priority, control_rate, std_tables;
    int32_t dsp_priority;
    bool animations, minimized;
  };
  // Maximum takes the screen's own rate, Medium caps it at 60 and Low fixes it at 30: a 144 Hz
  // screen gives 144, 60 and 30, a 50 Hz screen 50, 50 and 30.
  const uint32_t rate = ScreenRate();
  // The real-time grant decides the process priority of Maximum and Low, 256 with it and 0x80
  // without. Under Maximum it also changes the DSP thread's priority, 2 with it and 15 without.
  // The last row differs from Medium in the refresh rate alone.
  const Case cases[] = {
      {PERF_MAXIMUM, true, rate, 1, 256, 0, 200, 2, true, false},
      {PERF_MAXIMUM, false, rate, 1, 0x80, 0, 200, 15, true, false},
      {PERF_MEDIUM, true, std::min(rate, 60u), 1, 0x80, ZN_NONE, 100, 2, true, false},
      {PERF_LOW, true, 30, 2, 256, ZN_NONE, 100, 2, false, true},
      {PERF_LOW, false, 30, 2, 0x80, ZN_NONE, 100, 2, false, true},
      // A dialog closed some other way.
      {2, true, 30, 1, 0x80, ZN_NONE, 100, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.profile) + (c.realtime ? " realtime" : ""));
    // Each row needs fresh defaults: the maximum profile multiplies a setting it finds, as the end
    // of this test shows, so rows must not run on each other's results.
    kd::Config().ResetToDefaults();
    kd::Config().RunTime().realtime_class_granted = c.realtime;
    AutomaticConfiguration(nullptr, true, c.profile);
    EXPECT_EQ(kd::Config().Get(cfg::GUI_ScrRefreshRate), c.refresh);
    EXPECT_EQ(kd::Config().Get(cfg::CPU_ThreadAffinityModel), c.affinity);
    EXPECT_EQ(kd::Config().Get(cfg::CORE_ProcessPriority), c.process_priority);
    EXPECT_EQ(kd::Config().Get(cfg::CORE_DSPthreadPriority), c.dsp_priority);
    EXPECT_EQ(kd::Config().Get(cfg::VST_ControlRate), c.control_rate);
    EXPECT_EQ(kd::Config().Get(cfg::ACU_MaxStdWaveTables), c.std_tables);
    EXPECT_EQ(kd::Config().Get(cfg::GUI_PatcherAnimations), c.animations);
    EXPECT_EQ(kd::Config().Get(cfg::ACU_MinimizeTableCount), c.minimized);
    EXPECT_EQ(kd::Config().Get(cfg::ACU_MinimizeCtrlTables), c.minimized);
    // This setting has no column in the table because it depends on the profile alone: off for Low
    // and on for the others, profile 2 included.
    EXPECT_EQ(kd::Config().Get(cfg::MIDI_TurboOutputMode), c.profile != PERF_LOW);
  }
  kd::Config().ResetToDefaults();
  AutomaticConfiguration(nullptr, true, PERF_MAXIMUM);
  AutomaticConfiguration(nullptr, true, PERF_MAXIMUM);
  EXPECT_EQ(kd::Config().Get(cfg::ACU_MaxBestWaveTables), 40u);  // twice doubled from 10
}

// Answers the message boxes and settings dialogs of the wizard as they come, recording each caption.
class WizardScript {
 public:
  // WizardConfiguration blocks inside the modal loop of each form, so the answers have to come
  // from a timer that fires within those loops. An answer pairs the expected caption with the text
  // of the button to press; a settings dialog goes by "settings" and the number of its active
  // sheet.
  explicit WizardScript(std::vector<std::pair<std::string, std::string>> answers)
      : answers_(std::move(answers)) {
    // The lambda can use this object because timer_ is a member: it is destroyed with the object
    // and fires no more after that.
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }
  std::vector<std::string> seen;
  std::vector<std::string> texts;  // of the boxes, in order
  bool Finished() const { return next_ == answers_.size(); }

 private:
  // One tick handles at most one form. Ticks keep coming while an answered form is still closing,
  // so answered_ remembers it until it is hidden or another form is active.
  void Answer() {
    QWidget* modal = kd::test::ActiveModal();
    // A form is answered once each time it is shown.
    if (answered_ && (answered_ != modal || !answered_->isVisible())) answered_ = nullptr;
    // When the script is used up, a further form stays open and the wizard waits at it, so a
    // script has to name every form that will appear.
    if (!modal || !modal->isVisible() || modal == answered_ || next_ == answers_.size()) return;
    std::string shown;
    // A message box is recorded by its caption and also leaves its text. Modal forms other than
    // these two kinds are passed over without using up an answer.
    if (auto* box = dynamic_cast<TZNGUI_MessageBox*>(modal)) {
      shown = box->windowTitle().toStdString();
      texts.push_back(box->TextMemo()->toPlainText().toStdString());
    } else if (auto* settings = dynamic_cast<TZNGUI_ConfigMenu*>(modal))
      shown = "settings " + std::to_string(settings->ActiveSheet());
    else
      return;
    const auto& [caption, button] = answers_[next_++];
    seen.push_back(shown);
    answered_ = modal;
    // A mismatch is reported, but the button is still looked for, so that the wizard can move on
    // instead of stopping at this form.
    if (shown != caption) ADD_FAILURE() << "expected " << caption << ", shown " << shown;
    if (button.empty()) {
      // The box goes without any button pressed, as one that fails does.
      QTimer::singleShot(0, modal,
                         [modal] { static_cast<kd::forms::Form*>(modal)->EndModal(kd::forms::kModalOk); });
      return;
    }
    for (QPushButton* candidate : modal->findChildren<QPushButton*>()) {
      if (candidate->isVisible() && candidate->text() == QString::fromStdString(button)) {
        // The click is queued, so this tick returns before the form starts to close, and it is
        // dropped if the button is destroyed first.
        QTimer::singleShot(0, candidate, &QPushButton::click);
        return;
      }
    }
    ADD_FAILURE() << "no button " << button << " on " << shown;
  }

  std::vector<std::pair<std::string, std::string>> answers_;
  size_t next_ = 0;
  // The pointer turns null when its form is destroyed, so a new form placed at the same address is
  // not taken for the one already answered.
  QPointer<QWidget> answered_;
  QTimer timer_;
};

TEST_F(FirstLaunch, WizardStepsAndItsExitQuestion) {
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window(master, core_callback);
  kd::Config().AudioDrivers(ASIO_DRIVERS) = {AudioDevice("JACK", 0, 8, 8)};
  // The folder browser's answers in order: cancelled, a folder that is refused, and one that is
  // accepted. A request after these counts as cancelled.
  std::vector<std::optional<std::string>> folders{std::nullopt, "/", "/opt/vst"};
  size_t asked = 0;
  FolderChooser choose = [&](const QString& title) {
    EXPECT_EQ(title, "Select the root VST directory...");
    return asked < folders.size() ? folders[asked++] : std::nullopt;
  };
  {
    // Every step, each way out of it once.
    WizardScript script({{"Step 1: audio devices", "Cancel"},
                         {"Confirmation", "No"},
                         {"Step 1: audio devices", "Ok"},
                         {"settings 1", "Ok"},
                         {"Step 2: MIDI devices", "Ok"},
                         {"settings 4", "Cancel"},
                         {"Confirmation", "No"},
                         {"Step 2: MIDI devices", "Ok"},
                         {"settings 4", "Ok"},
                         {"Step 3: VST path", "No"},  // the browser is cancelled
                         {"Confirmation", "No"},
                         {"Step 3: VST path", "No"},  // the root is refused
                         {"Invalid path", "Ok"},
                         {"Step 3: VST path", "No"},
                         {"Step 3: confirmation", "Yes"},
                         {"Step 4: audio monitoring", "No"},
                         {"Configuration complete!", "Ok"}});
    // Cancelling leads to the exit question, whose "No" repeats the step from its message box,
    // even when it was the settings dialog that was cancelled. The refused root shows a box of its
    // own instead and goes back to step 3 without that question.
    WizardConfiguration(window, PERF_MEDIUM, choose);
    // The script lives only in this block: its timer must be gone before the next script is made,
    // or both would answer the same forms.
    EXPECT_TRUE(script.Finished());
  }
  EXPECT_EQ(kd::Config().Get(cfg::VST_FXpath), "/opt/vst");
  EXPECT_EQ(kd::Config().Get(cfg::MON_MonitorMode), 1u);
  EXPECT_EQ(kd::Config().Get(cfg::CORE_PrefDriverType), 2u);

  // "Yes" to the exit question ends the wizard at once; what step 1 applied stays.
  kd::Config().ResetToDefaults();
  kd::Config().AudioDrivers(ASIO_DRIVERS).clear();
  kd::Config().Set(cfg::GUI_PrevConfigTab, 1u);
  WizardScript leave({{"Step 1: audio devices", "Ok"},
                      {"settings 1", "Ok"},
                      {"Step 2: MIDI devices", "Cancel"},
                      {"Confirmation", "Yes"}});
  WizardConfiguration(window, PERF_LOW, choose);
  EXPECT_TRUE(leave.Finished());
  EXPECT_EQ(leave.seen.size(), 4u);
  EXPECT_EQ(kd::Config().Get(cfg::GUI_ScrRefreshRate), 30u);
}

// An exit question that ends without an answer (a box that fails does) ends the wizard: were it taken as
// "No", a box failing every time would repeat the step for ever.
TEST_F(FirstLaunch, AnUnansweredExitQuestionEndsTheWizard) {
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window(master, core_callback);
  FolderChooser choose = [](const QString&) { return std::nullopt; };
  // The last two answers are reached only when the step is repeated.
  WizardScript script({{"Step 1: audio devices", "Cancel"},
                       {"Confirmation", ""},
                       {"Step 1: audio devices", "Cancel"},
                       {"Confirmation", "Yes"}});
  WizardConfiguration(window, PERF_MEDIUM, choose);
  // Finished() has to be false here, so the captions are compared instead. The two spare answers
  // let the wizard end if the step were repeated, and the test would then fail and not hang.
  EXPECT_THAT(script.seen, testing::ElementsAre("Step 1: audio devices", "Confirmation"));
}

TEST_F(FirstLaunch, WizardCancelsAndRepeatsTheFolderAndMonitoringSteps) {
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window(master, core_callback);
  kd::Config().AudioDrivers(ASIO_DRIVERS) = {AudioDevice("JACK", 0, 8, 8)};
  std::vector<std::string> folders{"/opt/first", "/opt/second"};
  size_t asked = 0;
  // The return type is spelled out because the two returns differ in type, nullopt and string, so
  // none could be deduced.
  FolderChooser choose = [&](const QString&) -> std::optional<std::string> {
    if (asked == folders.size()) return std::nullopt;
    return folders[asked++];
  };
  WizardScript script({{"Step 1: audio devices", "Ok"},
                       {"settings 1", "Ok"},
                       {"Step 2: MIDI devices", "Ok"},
                       {"settings 4", "Ok"},
                       {"Step 3: VST path", "Cancel"},
                       {"Confirmation", "No"},
                       {"Step 3: VST path", "No"},
                       {"Step 3: confirmation", "No"},  // the step again, with the new folder
                       {"Step 3: VST path", "No"},
                       {"Step 3: confirmation", "Yes"},
                       {"Step 4: audio monitoring", "Cancel"},
                       {"Confirmation", "No"},
                       {"Step 4: audio monitoring", "Yes"},
                       {"settings 3", "Cancel"},
                       {"Confirmation", "No"},
                       {"Step 4: audio monitoring", "Yes"},
                       {"settings 3", "Ok"},
                       {"Configuration complete!", "Ok"}});
  WizardConfiguration(window, PERF_MEDIUM, choose);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(kd::Config().Get(cfg::VST_FXpath), "/opt/second");
  EXPECT_EQ(kd::Config().Get(cfg::MON_MonitorMode), 0u);
  const std::string step3 =
      "Now select the directory where your VST plug-ins are installed.\n\nClick 'yes' if the following "
      "directory is correct or click 'no' to select another directory:\n\n";
  // Of the 18 forms the script answers, four are settings dialogs, which leave no text, so 14
  // boxes remain. This check stops the test on failure because the indexes below would otherwise
  // read past the end.
  ASSERT_EQ(script.texts.size(), 14u);
  // Before a folder is chosen the step proposes the existing entry of VST_PATH. After /opt/first
  // was turned down at its confirmation, the step proposes that folder all the same.
  EXPECT_EQ(script.texts[2], step3 + (folder_ / "plugins").string());
  EXPECT_EQ(script.texts[5], "Please confirm that this path is correct:\n\n/opt/first");
  EXPECT_EQ(script.texts[6], step3 + "/opt/first");
  EXPECT_EQ(script.texts[3],
            "Do you want to exit this wizard?\n\nSelect 'No' to restart from where you left.");
}

}  // namespace
