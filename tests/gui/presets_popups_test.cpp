// The presets and snapshots popups through the main window, with audio running on the silent engine: store,
// recall, rename, copy, paste and clear of presets and snapshots, and all of it saved and loaded again.
#include <gmock/gmock.h>
#include <unistd.h>

#include <tinyxml.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/config.h"
#include "base/core_requests.h"
#include "core/zarnow.h"
#include "engines/device/device_detection.h"
#include "engines/wave_engine.h"
#include "framework/module.h"
#include "gui/dialogs/presets/presets_links_dialog.h"
#include "gui/dialogs/presets/presets_popup.h"
#include "gui/dialogs/presets/snapshots_popup.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/widgets/button.h"
#include "midi/event_sequencer.h"
#include "midi/meta_sequencer.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

// Two pans of one type and a gain of another, all in the master's path.
constexpr const char* kLiveFile = R"(<?xml version="1.0" encoding="UTF-8" ?>
<KDL-document version="1">
  <patch>
    <connections inputs="00000000000000000000000000000000" in_offset="0" outputs="00000000000000000000000000000000" out_offset="0" />
    <module-list>
      <module type="MASTER" cname="MASTMUSE" />
      <module uid="10" type="INTERNAL" cname="asymgain" uname="Warm" cuid="0" iports="1" oports="1" cports="1" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="100" y="40" />
      <module uid="11" type="INTERNAL" cname="STPAN" uname="Left" cuid="0" iports="1" oports="2" cports="1" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="260" y="40" />
      <module uid="12" type="INTERNAL" cname="STPAN" uname="Right" cuid="0" iports="1" oports="2" cports="1" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="260" y="140" />
    </module-list>
    <patch-links>
      <patch-link src_uid="10" spin="0" dest_uid="0" dpin="0" />
      <patch-link src_uid="11" spin="0" dest_uid="10" dpin="0" />
      <patch-link src_uid="12" spin="1" dest_uid="0" dpin="1" />
      <patch-link src_uid="0" spin="0" dest_uid="11" dpin="0" />
      <patch-link src_uid="0" spin="1" dest_uid="12" dpin="0" />
    </patch-links>
    <clock-links masterclk="none" />
  </patch>
</KDL-document>
)";

// Waits for a condition, delivering the window's events meanwhile.
bool Eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Where a light of the panel is: the bank row or the record row, column 0..9.
QPoint Led(bool bank_row, uint32_t column) {
  return {4 + 25 * static_cast<int>(column) + 12, bank_row ? 12 : 33};
}

class PresetsPopups : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    folder_ = fs::temp_directory_path() / ("presets_popups_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    window_ = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    core_ = std::make_unique<TZarnow>(master, core_callback);
    window_->SetCore(core_.get());
    window_->PreCreateDialogs();
    // What the popups tell the user is kept here rather than shown: no box waits for an answer.
    core_callback.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { notices.push_back(box.Caption); });
    confirmations_off_ = Config().Get(config::GUI_DisableLoadConfirmations);
    saves_off_ = Config().Get(config::GUI_DisableSaveConfirmations);
    auto_power_ = Config().Get(config::CORE_AutoPowerOnLoad);
    Config().Set(config::CORE_AutoPowerOnLoad, false);
    // A loaded machine is no overloaded patch: audio stays on.
    overload_protection_ = Config().Get(config::CPU_OverloadProtection);
    Config().Set(config::CPU_OverloadProtection, false);
    // Without a sound server the devices are the silent, clock-paced one.
    DetectMMEDevices();
    TZN_ConfigObject& config = Config();
    if (!config.AudioDrivers(MME_OUTPUTS).empty())
      config.Set(config::SMME_woDeviceID, config.AudioDrivers(MME_OUTPUTS).front().device_id);
    if (!config.AudioDrivers(MME_INPUTS).empty())
      config.Set(config::SMME_wiDeviceID, config.AudioDrivers(MME_INPUTS).front().device_id);
    Config().Set(config::GUI_DisableLoadConfirmations, true);
    Config().Set(config::GUI_DisableSaveConfirmations, true);
    path_ = (folder_ / "show.kdl").string();
    std::ofstream(path_) << kLiveFile;
  }
  void TearDown() override {
    window_->CloseDocument();
    Config().Set(config::GUI_DisableLoadConfirmations, confirmations_off_);
    Config().Set(config::GUI_DisableSaveConfirmations, saves_off_);
    Config().Set(config::CORE_AutoPowerOnLoad, auto_power_);
    Config().Set(config::CPU_OverloadProtection, overload_protection_);
    Config().Set(config::SMME_woDeviceID, ZN_NONE);
    Config().Set(config::SMME_wiDeviceID, ZN_NONE);
    window_->ReleaseDialogs();
    // The floating windows a test left open are remembered in the configuration: the next test starts with
    // them closed.
    for (FLOATING_WINDOW& record : Config().FloatingWindows()) record.Visible = false;
    window_->SetCore(nullptr);
    core_.reset();
    window_.reset();
    fs::remove_all(folder_);
  }

  // Loads the live file and switches audio on.
  void Open() {
    ASSERT_EQ(window_->LoadDocument(path_, false), 0);
    ASSERT_NO_FATAL_FAILURE(StartAudio());
  }
  void StartAudio() {
    window_->EnterEditMode();
    const POWER_RESULT result = window_->EnableAudio();
    ASSERT_EQ(result, PR_OK);
    ASSERT_TRUE(Eventually([&] { return core_->Engine() && core_->Engine()->IsRunning(); }));
  }
  TModule& Module(uint32_t uid) {
    TModule* module = core_callback(kd::CCB_FIND_MODULE_BY_UID, uid);
    EXPECT_NE(module, nullptr);
    return *module;
  }
  TZNGUI_PresetsPopup& Presets() { return *window_->PresetsPopup(); }
  TZNGUI_SnapshotPopup& Snapshots() { return *window_->SnapshotsPopup(); }

  // A right click on a light, and the menu item chosen in the menu it opens (nothing when the item is
  // disabled); answers whether the item was enabled.
  static bool Choose(presets::TZNGUI_BankPopup& popup, bool bank_row, uint32_t column, const char* item) {
    bool enabled = false;
    popup.open_menu = [&](QMenu&, QPoint) {
      QAction& action = popup.Item(item);
      enabled = action.isEnabled();
      if (enabled) action.trigger();
    };
    QTest::mouseClick(&popup, Qt::RightButton, {}, Led(bank_row, column));
    popup.open_menu = nullptr;
    return enabled;
  }
  static void Click(presets::TZNGUI_BankPopup& popup, bool bank_row, uint32_t column) {
    QTest::mouseClick(&popup, Qt::LeftButton, {}, Led(bank_row, column));
  }
  // Types a name into the popup's name field and confirms it.
  static void Rename(presets::TZNGUI_BankPopup& popup, const QString& name) {
    QLineEdit& field = popup.NameField();
    QTest::mouseClick(&field, Qt::LeftButton);
    field.setFocus();
    QCoreApplication::processEvents();
    field.selectAll();
    QTest::keyClicks(&field, name);
    QTest::keyClick(&field, Qt::Key_Return);
  }
  // Moves a control to a new position and answers its value once the audio thread has taken it.
  ControlValue Move(TMod_CPORT& port, float position) {
    const ControlValue before = port.Value();
    port.Post(kPostNow, ControlValue::FromFloat(position));
    EXPECT_TRUE(Eventually([&] { return port.Value() != before; })) << AudioState();
    return port.Value();
  }
  // What a failure says about the audio.
  std::string AudioState() const {
    TWaveEngine* engine = core_->Engine();
    return std::string("engine ") + (engine ? (engine->IsRunning() ? "running" : "stopped") : "none") +
           ", audio item " + (window_->Items()["mit_ENABLE_AUDIO"].isChecked() ? "on" : "off") +
           ", connected " + (window_->DocumentConnected() ? "yes" : "no") + ", at sample " +
           std::to_string(core_->Document() ? core_->Document()->token.sample_position : 0);
  }
  static std::string NameOf(const TModule& module, uint32_t n) {
    const PRESET_SLOT* slot = module.presets->Slot(n);
    return slot && slot->name ? *slot->name : std::string("<none>");
  }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  std::unique_ptr<TZNGUI_MainMenu> window_;
  std::unique_ptr<TZarnow> core_;
  fs::path folder_;
  std::string path_;
  bool confirmations_off_ = false;
  bool saves_off_ = false;
  bool auto_power_ = false;
  bool overload_protection_ = false;
  std::vector<std::string> notices;
};

TEST_F(PresetsPopups, PresetsAreStoredRenamedCopiedPastedClearedAndRecalledThenSavedAndLoaded) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TModule& left = Module(11);
  TModule& right = Module(12);
  TMod_CPORT& pan = *left.controlPorts[0];
  // The focused module's presets, in the popup shown from the View menu.
  core_callback(kd::CCB_FOCUS_MODULE, left, nullptr);
  window_->Items()["mit_VIEW_PRESETS"].trigger();
  ASSERT_TRUE(Presets().isVisible());
  EXPECT_EQ(Presets().windowTitle().toStdString(), "Presets : Left");
  EXPECT_EQ(Presets().NameField().text().toStdString(), "  =[ NO PRESET ]=");

  // Store C3 (bank C, then digit 3) at one pan position, and A0 at another.
  const ControlValue stored = Move(pan, 0.25f);
  Click(Presets(), true, 2);
  ASSERT_TRUE(Choose(Presets(), false, 3, "mit_STORE_PRESET"));
  EXPECT_EQ(NameOf(left, 23), "Preset C3");
  EXPECT_EQ(Presets().CurrentNumber(), 23u);
  EXPECT_TRUE(Presets().BankHasRecords(2));
  EXPECT_EQ(Presets().NameField().text().toStdString(), "Preset C3");
  Rename(Presets(), "Verse");
  EXPECT_EQ(NameOf(left, 23), "Verse");

  // Storing over it keeps its name.
  ASSERT_TRUE(Choose(Presets(), false, 3, "mit_STORE_PRESET"));
  EXPECT_EQ(NameOf(left, 23), "Verse");

  // Copy pastes any number of times with " (copy)" once; cut pastes once.
  ASSERT_TRUE(Choose(Presets(), false, 3, "mit_COPY_PRESET"));
  ASSERT_TRUE(Choose(Presets(), false, 5, "mit_PASTE_PRESET"));
  ASSERT_TRUE(Choose(Presets(), false, 6, "mit_PASTE_PRESET"));
  EXPECT_EQ(NameOf(left, 25), "Verse (copy)");
  EXPECT_EQ(NameOf(left, 26), "Verse (copy)");
  ASSERT_TRUE(Choose(Presets(), false, 5, "mit_COPY_PRESET"));
  ASSERT_TRUE(Choose(Presets(), false, 7, "mit_PASTE_PRESET"));
  EXPECT_EQ(NameOf(left, 27), "Verse (copy)");
  ASSERT_TRUE(Choose(Presets(), false, 6, "mit_CUT_PRESET"));
  EXPECT_EQ(left.presets->Slot(26), nullptr);
  ASSERT_TRUE(Choose(Presets(), false, 8, "mit_PASTE_PRESET"));
  EXPECT_EQ(NameOf(left, 28), "Verse (copy)");
  EXPECT_FALSE(Choose(Presets(), false, 9, "mit_PASTE_PRESET"));
  // Clear, with audio running, empties the slot through the engine thread.
  ASSERT_TRUE(Choose(Presets(), false, 7, "mit_CLEAR_PRESET"));
  EXPECT_EQ(left.presets->Slot(27), nullptr);

  // A click on another light recalls that preset in the audio thread.
  Move(pan, 0.75f);
  Click(Presets(), false, 5);
  EXPECT_TRUE(Eventually([&] { return pan.Value() == stored && left.presets->Value().AsUInt() == 25; }));
  SaveToGallery(Presets(), "presets_popup");
  // A preset chosen elsewhere (a MIDI mapping, a link) shows once the hold after the user's click is over.
  left.presets->Post(kPostNow, ControlValue::FromUInt(23));
  EXPECT_TRUE(Eventually([&] {
    Presets().OnRefreshTimer();
    return Presets().CurrentNumber() == 23 && Presets().NameField().text() == QStringLiteral("Verse");
  }));

  // The other pan takes the copied bank; the gain, of another type, is offered no paste.
  ASSERT_TRUE(Choose(Presets(), true, 2, "mit_COPY_BANK"));
  core_callback(kd::CCB_FOCUS_MODULE, Module(10), nullptr);
  EXPECT_EQ(Presets().windowTitle().toStdString(), "Presets : Warm");
  // The popup keeps its narrow width, where the title bar cuts a long module name: the tip shows it whole.
  EXPECT_EQ(Presets().toolTip(), Presets().windowTitle());
  EXPECT_FALSE(Choose(Presets(), true, 4, "mit_PASTE_BANK"));
  core_callback(kd::CCB_FOCUS_MODULE, right, nullptr);
  ASSERT_TRUE(Choose(Presets(), true, 4, "mit_PASTE_BANK"));
  EXPECT_EQ(NameOf(right, 43), "Verse (copy)");
  EXPECT_EQ(NameOf(right, 45), "Verse (copy)");
  EXPECT_EQ(right.presets->Slot(47), nullptr);

  // All of it is saved and loaded again.
  ASSERT_EQ(window_->SaveDocument(), 0);
  window_->CloseDocument();
  EXPECT_EQ(Presets().Presets(), nullptr);
  EXPECT_FALSE(Presets().ClipboardHoldsBank());
  ASSERT_EQ(window_->LoadDocument(path_, false), 0);
  TModule& loaded_left = Module(11);
  EXPECT_EQ(NameOf(loaded_left, 23), "Verse");
  EXPECT_EQ(NameOf(loaded_left, 25), "Verse (copy)");
  EXPECT_EQ(NameOf(loaded_left, 28), "Verse (copy)");
  EXPECT_EQ(loaded_left.presets->Slot(27), nullptr);
  EXPECT_EQ(NameOf(Module(12), 43), "Verse (copy)");
  EXPECT_THAT(notices, testing::IsEmpty());
}

TEST_F(PresetsPopups, SnapshotsAreStoredRenamedCopiedPastedClearedAndRecalledThenSavedAndLoaded) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TMod_CPORT& pan = *Module(11).controlPorts[0];
  TZN_MetaSequencer& meta = core_->MetaSequencer();
  window_->Items()["mit_VIEW_SNAPSHOTS"].trigger();
  ASSERT_TRUE(Snapshots().isVisible());
  EXPECT_TRUE(Snapshots().IsBound());
  EXPECT_EQ(Snapshots().windowTitle().toStdString(), "Scene Snapshots [ Ctrl+Alt+P ]");
  EXPECT_EQ(Snapshots().toolTip().toStdString(), "Scene Snapshots [ Ctrl+Alt+P ]");
  EXPECT_EQ(Snapshots().NameField().text().toStdString(), "=[ NO SNAPSHOT ]=");

  const ControlValue stored = Move(pan, 0.25f);
  ASSERT_TRUE(Choose(Snapshots(), false, 7, "mit_STORE_SNAPSHOT"));
  ASSERT_NE(meta.Snapshot(7), nullptr) << AudioState() << " " << testing::PrintToString(notices);
  const std::string before = AudioState();
  ASSERT_TRUE(Eventually([&] { return AudioState() != before; })) << before;
  EXPECT_EQ(meta.Snapshot(7)->name, "Snapshot A7");
  Rename(Snapshots(), "Intro");
  EXPECT_EQ(meta.Snapshot(7)->name, "Intro");
  ASSERT_TRUE(Choose(Snapshots(), false, 7, "mit_STORE_SNAPSHOT"));
  EXPECT_EQ(meta.Snapshot(7)->name, "Intro");
  SaveToGallery(Snapshots(), "snapshots_popup");

  ASSERT_TRUE(Choose(Snapshots(), false, 7, "mit_COPY_SNAPSHOT"));
  ASSERT_TRUE(Choose(Snapshots(), false, 8, "mit_PASTE_SNAPSHOT"));
  ASSERT_NE(meta.Snapshot(8), nullptr);
  EXPECT_EQ(meta.Snapshot(8)->name, "Intro (copy)");
  ASSERT_TRUE(Choose(Snapshots(), false, 8, "mit_CUT_SNAPSHOT"));
  EXPECT_EQ(meta.SlotRecord(8), nullptr);
  ASSERT_TRUE(Choose(Snapshots(), false, 9, "mit_PASTE_SNAPSHOT"));
  EXPECT_EQ(meta.Snapshot(9)->name, "Intro (copy)");
  EXPECT_FALSE(Choose(Snapshots(), false, 8, "mit_PASTE_SNAPSHOT"));
  ASSERT_TRUE(Choose(Snapshots(), false, 9, "mit_CLEAR_SNAPSHOT"));
  EXPECT_EQ(meta.SlotRecord(9), nullptr);
  // A copy pasted into the next bank, kept through save and load below.
  ASSERT_TRUE(Choose(Snapshots(), false, 7, "mit_COPY_SNAPSHOT"));
  Click(Snapshots(), true, 1);
  ASSERT_TRUE(Choose(Snapshots(), false, 2, "mit_PASTE_SNAPSHOT"));
  ASSERT_NE(meta.Snapshot(12), nullptr);
  const size_t entries = meta.Snapshot(7)->entries.size();
  EXPECT_EQ(meta.Snapshot(12)->entries.size(), entries);
  Click(Snapshots(), true, 0);

  // Recalling the scene brings the pan back.
  Move(pan, 0.75f);
  Click(Snapshots(), false, 3);
  Click(Snapshots(), false, 7);
  EXPECT_TRUE(Eventually([&] { return pan.Value() == stored; }));

  ASSERT_EQ(window_->SaveDocument(), 0);
  window_->CloseDocument();
  EXPECT_FALSE(Snapshots().IsBound());
  ASSERT_EQ(window_->LoadDocument(path_, false), 0);
  ASSERT_NE(core_->MetaSequencer().Snapshot(7), nullptr);
  EXPECT_EQ(core_->MetaSequencer().Snapshot(7)->name, "Intro");
  EXPECT_EQ(core_->MetaSequencer().SlotRecord(9), nullptr);
  ASSERT_NE(core_->MetaSequencer().Snapshot(12), nullptr);
  EXPECT_EQ(core_->MetaSequencer().Snapshot(12)->name, "Intro (copy)");
  EXPECT_EQ(core_->MetaSequencer().Snapshot(12)->entries.size(), entries);
  EXPECT_THAT(notices, testing::IsEmpty());
}

// The links editor on its own, its boxes answered by the test: in-place naming, the two refusals and the
// remove question.
TEST_F(PresetsPopups, TheLinksEditorNamesInPlaceRefusesControllersAndLinkedPortsAndAsksBeforeRemoving) {
  ASSERT_EQ(window_->LoadDocument(path_, false), 0);
  kd::CoreCallback boxes_core;
  kd::MasterCallback boxes{boxes_core};
  std::vector<std::string> captions;
  int32_t answer = MBA_NO;
  boxes_core.Serve(kd::CCB_MESSAGE_BOX, [&](MESSAGE_BOX_PARAMS& box) {
    captions.push_back(box.Caption);
    box.Answer = box.Flags & MBF_YES_NO ? answer : MBA_OK;
  });
  boxes_core.Serve(kd::CCB_FIND_MODULE_BY_PORT,
                   [&](const TMod_CPORT& port) { return core_callback(kd::CCB_FIND_MODULE_BY_PORT, port); });
  TModule& gain = Module(10);
  gain.identity.kind = 6;  // a remote-control surface, as far as the editor can tell
  TZN_PresetsLinks& links = core_->EventSequencer().PresetsLinks();
  const size_t active = links.Active().size();

  TZNGUI_PresetsLinks dialog(core_->EventSequencer(), boxes);
  std::vector<TMod_PRESETS*> picks{Module(11).presets.get(), Module(12).presets.get(),
                                   Module(11).presets.get(), gain.presets.get()};
  dialog.pick_port = [&]() -> PickedEntry {
    TMod_PRESETS* port = picks.front();
    picks.erase(picks.begin());
    return port;
  };
  const kd::forms::ModalResult result =
      RunModal(dialog, {[&] {
                          dialog.btn_NEW_LINK->click();
                          // The new link's name is being typed: Return ends the edit, not the dialog.
                          EXPECT_TRUE(dialog.IsRunningModal());
                          TypeText(QStringLiteral("Strings"));
                          TypeKey(Qt::Key_Return);
                        },
                        [&] {
                          EXPECT_TRUE(dialog.IsRunningModal());
                          ASSERT_NE(dialog.SelectedLink(), nullptr);
                          EXPECT_EQ(dialog.SelectedLink()->name, "Strings");
                          // An empty name keeps the old one.
                          dialog.btn_RENAME_LINK->click();
                          TypeKey(Qt::Key_A, QStringLiteral("a"));
                          TypeKey(Qt::Key_Backspace);
                          TypeKey(Qt::Key_Escape);
                        },
                        [&] {
                          EXPECT_TRUE(dialog.IsRunningModal());
                          EXPECT_EQ(dialog.SelectedLink()->name, "Strings");
                          for (int i = 0; i < 4; ++i) dialog.btn_ADD_MEMBER->click();
                          EXPECT_THAT(captions, testing::ElementsAre("Port already linked", "Not linkable"));
                          ASSERT_EQ(dialog.list_LINK_MEMBERS->topLevelItemCount(), 2);
                          EXPECT_EQ(dialog.list_LINK_MEMBERS->topLevelItem(0)->text(0).toStdString(), "Left");
                          SaveToGallery(dialog, "presets_links_dialog");
                          // "No" keeps the member, "Yes" removes it.
                          dialog.list_LINK_MEMBERS->topLevelItem(1)->setSelected(true);
                          dialog.btn_REMOVE_MEMBER->click();
                          EXPECT_EQ(dialog.list_LINK_MEMBERS->topLevelItemCount(), 2);
                          answer = MBA_YES;
                          dialog.list_LINK_MEMBERS->topLevelItem(1)->setSelected(true);
                          dialog.btn_REMOVE_MEMBER->click();
                          EXPECT_EQ(dialog.list_LINK_MEMBERS->topLevelItemCount(), 1);
                          EXPECT_EQ(captions.back(), "Confirmation");
                          // Deleting the only link leaves nothing selected.
                          dialog.btn_DELETE_LINK->click();
                          EXPECT_EQ(dialog.list_LINKS->topLevelItemCount(), 0);
                          EXPECT_FALSE(dialog.btn_RENAME_LINK->isEnabled());
                          EXPECT_FALSE(dialog.btn_ADD_MEMBER->isEnabled());
                          TypeKey(Qt::Key_Escape);
                        }});
  EXPECT_EQ(result, kd::forms::kModalCancel);
  links.DiscardPresetsLinksCopy();
  EXPECT_EQ(links.Active().size(), active);
}

// The links are listed alphabetically whatever the letter case of their names; deleting the first selects the
// new first.
TEST_F(PresetsPopups, TheLinksEditorListsLinksAlphabeticallyAndDeletingTheFirstSelectsTheNext) {
  ASSERT_EQ(window_->LoadDocument(path_, false), 0);
  TZN_PresetsLinks& links = core_->EventSequencer().PresetsLinks();
  PresetsLinkList& edit = links.GetPresetsLinksCopy();
  for (const char* name : {"drums", "Brass", "Strings", "alto"}) {
    edit.push_back(links.NewPresetsLink());
    edit.back()->name = name;
  }
  links.CommitPresetsLinks();

  TZNGUI_PresetsLinks dialog(core_->EventSequencer(), window_->Master());
  QStringList names;
  for (int i = 0; i < dialog.list_LINKS->topLevelItemCount(); ++i)
    names << dialog.list_LINKS->topLevelItem(i)->text(0);
  EXPECT_EQ(names, (QStringList{"alto", "Brass", "drums", "Strings"}));
  dialog.list_LINKS->topLevelItem(0)->setSelected(true);
  dialog.btn_DELETE_LINK->click();
  ASSERT_NE(dialog.SelectedLink(), nullptr);
  EXPECT_EQ(dialog.SelectedLink()->name, "Brass");
  EXPECT_TRUE(dialog.btn_RENAME_LINK->isEnabled());
  links.DiscardPresetsLinksCopy();
}

// From the Live menu: Cancel leaves the links as they were, Ok makes them active; linked presets then follow
// each other, and the link is saved and loaded with the live file.
TEST_F(PresetsPopups, LinkedPresetsFollowEachOtherAndTheLinkIsSavedAndLoaded) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TModule& left = Module(11);
  TModule& right = Module(12);
  TZN_PresetsLinks& links = core_->EventSequencer().PresetsLinks();
  for (TModule* module : {&left, &right}) {
    ASSERT_EQ(core_callback(kd::CCB_STORE_PRESET, *module, 4u), 0);
    ASSERT_EQ(core_callback(kd::CCB_STORE_PRESET, *module, 9u), 0);
  }
  auto edit = [&](bool ok) {
    RunWhileModal([&] { window_->Items()["mit_LIVE_PRESETS_LINKS"].trigger(); }, {[&] {
                    auto* dialog = dynamic_cast<TZNGUI_PresetsLinks*>(ActiveModal());
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_EQ(dialog->windowTitle().toStdString(), "Korvanda - Presets Links");
                    std::vector<TMod_PRESETS*> picks{left.presets.get(), right.presets.get()};
                    dialog->pick_port = [picks]() mutable -> PickedEntry {
                      TMod_PRESETS* port = picks.front();
                      picks.erase(picks.begin());
                      return port;
                    };
                    dialog->btn_NEW_LINKClick();
                    TypeKey(Qt::Key_Return);
                    dialog->btn_ADD_MEMBERClick();
                    dialog->btn_ADD_MEMBERClick();
                    (ok ? dialog->btn_OK : dialog->btn_CANCEL)->click();
                  }});
  };
  edit(false);
  EXPECT_TRUE(links.Active().empty());
  edit(true);
  ASSERT_EQ(links.Active().size(), 1u);
  EXPECT_EQ(links.Active().front()->name, "New presets link...");
  EXPECT_EQ(links.Active().front()->members.size(), 2u);

  // A preset chosen on one member is chosen on the other.
  left.presets->Post(kPostNow, ControlValue::FromUInt(9));
  EXPECT_TRUE(Eventually([&] { return right.presets->Value().AsUInt() == 9; }));
  right.presets->Post(kPostNow, ControlValue::FromUInt(4));
  EXPECT_TRUE(Eventually([&] { return left.presets->Value().AsUInt() == 4; }));

  ASSERT_EQ(window_->SaveDocument(), 0);
  window_->CloseDocument();
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(core_->EventSequencer().PresetsLinks().Active().size(), 1u);
  EXPECT_EQ(core_->EventSequencer().PresetsLinks().Active().front()->members.size(), 2u);
  Module(12).presets->Post(kPostNow, ControlValue::FromUInt(9));
  EXPECT_TRUE(Eventually([&] { return Module(11).presets->Value().AsUInt() == 9; }));
}

// A preset layout that differs while the type id is the same (a plug-in in another presets mode) is never
// pasted into: its cells would be read as something else.
TEST_F(PresetsPopups, PasteIsOfferedOnlyWhereTheLayoutIsTheSame) {
  ASSERT_EQ(window_->LoadDocument(path_, false), 0);
  TModule& left = Module(11);
  TModule& right = Module(12);
  std::unique_ptr<PRESET_SLOT> record = left.StorePreset(0, 3);
  ASSERT_EQ(left.PlacePreset(record, 3), 0);
  right.presets->SetPresetLayout(right.presets->presetLayout + "U");
  Presets().SelectModule(left.presets.get());
  Presets().CopyBank(0);
  ASSERT_TRUE(Presets().ClipboardHoldsBank());
  Presets().SelectModule(right.presets.get());
  EXPECT_FALSE(Choose(Presets(), true, 0, "mit_PASTE_BANK"));
  Presets().PasteBank(0);
  EXPECT_EQ(right.presets->Slot(3), nullptr);
  Presets().SelectModule(left.presets.get());
  Presets().Copy(3);
  ASSERT_TRUE(Presets().ClipboardHolds(presets::CLIP_SINGLE));
  Presets().SelectModule(right.presets.get());
  EXPECT_FALSE(Choose(Presets(), false, 5, "mit_PASTE_PRESET"));
  Presets().Paste(5);
  EXPECT_EQ(right.presets->Slot(5), nullptr);
  // The module that made the copies goes: so does the clipboard.
  core_->NotifyModuleEvent(kd::MODULE_DESTROYING, left);
  EXPECT_FALSE(Presets().ClipboardHolds(presets::CLIP_SINGLE));
  EXPECT_FALSE(Presets().ClipboardHoldsBank());
  core_->NotifyModuleEvent(kd::MODULE_RENAMED, right);
  EXPECT_EQ(Presets().windowTitle().toStdString(), "Presets : Right");
  core_->NotifyModuleEvent(kd::MODULE_REMOVED, right);
  EXPECT_EQ(Presets().Presets(), nullptr);
}

// Numbers from 100 on (mappings, files) show no bank; hovering then names nothing.
TEST_F(PresetsPopups, NumbersAboveTheShownBanksShowNoBank) {
  ASSERT_EQ(window_->LoadDocument(path_, false), 0);
  TModule& left = Module(11);
  left.presets->SetValue(ControlValue::FromUInt(105));
  Presets().SelectModule(left.presets.get());
  Presets().PowerOn();
  EXPECT_EQ(Presets().CurrentNumber(), 105u);
  EXPECT_EQ(Presets().DisplayedBank(), presets::kNone);
  Presets().SetWindowVisible(true);
  left.presets->SetValue(ControlValue::FromUInt(126));
  Presets().OnRefreshTimer();
  EXPECT_EQ(Presets().CurrentNumber(), 126u);
  EXPECT_EQ(Presets().DisplayedBank(), presets::kNone);
  QTest::mouseMove(&Presets(), Led(false, 4));
  EXPECT_TRUE(Presets().NameField().text().isEmpty());
  for (uint32_t b = 0; b < presets::kBanks; ++b) EXPECT_FALSE(Presets().LedLit(true, b));

  TiXmlElement section(TZN_MetaSequencer::kSceneSnapshotsElement);
  section.SetAttribute("asid", 120);
  core_->MetaSequencer().LoadSceneSnapshotsXML(section);
  Snapshots().RefreshBankState();
  EXPECT_EQ(Snapshots().CurrentNumber(), 120u);
  EXPECT_EQ(Snapshots().DisplayedBank(), presets::kNone);
}

// A deletion that cannot be carried out (no engine runs) is taken back: the record stays, and is recalled
// rather than deleted when its number comes later.
TEST_F(PresetsPopups, ADeletionThatTimesOutIsWithdrawn) {
  ASSERT_EQ(window_->LoadDocument(path_, false), 0);
  TModule& left = Module(11);
  std::unique_ptr<PRESET_SLOT> record = left.StorePreset(0, 3);
  ASSERT_EQ(left.PlacePreset(record, 3), 0);
  std::unique_ptr<PRESET_SLOT> other = left.StorePreset(0, 4);
  ASSERT_EQ(left.PlacePreset(other, 4), 0);
  Presets().SelectModule(left.presets.get());
  Presets().Copy(4);
  Presets().Paste(3);
  EXPECT_THAT(notices, testing::ElementsAre("Preset deletion time-out"));
  ASSERT_NE(left.presets->Slot(3), nullptr);
  EXPECT_EQ(left.presets->Slot(3)->kind.load() & PRESET_DELETION_REQUESTED, 0u);
  EXPECT_EQ(*left.presets->Slot(3)->name, "Preset A3");

  ASSERT_NO_FATAL_FAILURE(StartAudio());
  left.presets->Post(kPostNow, ControlValue::FromUInt(3));
  EXPECT_TRUE(Eventually([&] { return left.presets->Value().AsUInt() == 3; }));
  EXPECT_NE(left.presets->Slot(3), nullptr);
}

TEST_F(PresetsPopups, ASnapshotDeletionThatTimesOutIsWithdrawn) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TZN_MetaSequencer& meta = core_->MetaSequencer();
  ASSERT_EQ(meta.StoreSnapshot(2, "Two"), 0);
  ASSERT_EQ(meta.StoreSnapshot(3, "Three"), 0);
  ASSERT_EQ(window_->DisableAudio(false), PR_OK);
  Snapshots().RefreshBankState();
  Snapshots().Copy(3);
  Snapshots().Paste(2);
  EXPECT_THAT(notices, testing::ElementsAre("Snapshot deletion time-out"));
  ASSERT_NE(meta.Snapshot(2), nullptr);
  EXPECT_EQ(meta.Snapshot(2)->name, "Two");
}

// A store that fails after the old record was deleted puts the old record back.
TEST_F(PresetsPopups, AFailedStoreKeepsTheRecordItReplaces) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TModule& left = Module(11);
  ASSERT_EQ(core_callback(kd::CCB_STORE_PRESET, left, 3u), 0);
  left.presets->Slot(3)->name = "Keep";
  core_callback.Serve(kd::CCB_STORE_PRESET, [](TModule&, uint32_t) { return 1; });
  Presets().SelectModule(left.presets.get());
  Presets().Store(3);
  ASSERT_NE(left.presets->Slot(3), nullptr);
  EXPECT_EQ(*left.presets->Slot(3)->name, "Keep");
  EXPECT_TRUE(Presets().BankHasRecords(0));
}

// Pinned at a point by a panel, the popup closes after its first recall.
TEST_F(PresetsPopups, APinnedPopupClosesAfterItsRecall) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TModule& left = Module(11);
  ASSERT_EQ(core_callback(kd::CCB_STORE_PRESET, left, 2u), 0);
  left.presets->SetValue(ControlValue::FromUInt(kNoPreset));
  core_callback(kd::CCB_SHOW_PRESETS, left, SCREEN_POINT{300, 200});
  ASSERT_TRUE(Presets().isVisible());
  EXPECT_TRUE(Presets().Pinned());
  EXPECT_EQ(Presets().windowTitle().toStdString(), "Presets : Left (pinned)");
  EXPECT_EQ(Presets().toolTip().toStdString(), "Presets : Left (pinned)");
  // A pinned popup keeps its module when another is focused.
  core_callback(kd::CCB_FOCUS_MODULE, Module(12), nullptr);
  EXPECT_EQ(Presets().Module(), &left);
  QTest::mouseMove(&Presets(), Led(true, 0));
  EXPECT_EQ(Presets().NameField().text().toStdString(), "Bank A");
  Click(Presets(), false, 2);
  EXPECT_FALSE(Presets().isVisible());
  EXPECT_FALSE(Presets().Pinned());
  EXPECT_FALSE(window_->Items()["mit_VIEW_PRESETS"].isChecked());
  EXPECT_TRUE(Eventually([&] { return left.presets->Value().AsUInt() == 2; }));
}

// The snapshot menus offer what the running engine and the clipboard allow; a bank clear waits for each of
// its snapshots; Previous and Next step to the nearest stored snapshot.
TEST_F(PresetsPopups, TheSnapshotMenusFollowTheEngineAndABankClearTakesEachSnapshot) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TZN_MetaSequencer& meta = core_->MetaSequencer();
  for (const uint32_t n : {3u, 5u, 10u, 12u, 19u})
    ASSERT_EQ(meta.StoreSnapshot(n, "S" + std::to_string(n)), 0);
  window_->Items()["mit_VIEW_SNAPSHOTS"].trigger();
  TZNGUI_SnapshotPopup& popup = Snapshots();
  ASSERT_TRUE(popup.IsBound());
  // The enabled items of the menu that a right click opens.
  const auto offered = [&](bool bank_row, uint32_t column) {
    std::vector<std::string> names;
    popup.open_menu = [&](QMenu& menu, QPoint) {
      for (QAction* action : menu.actions())
        if (action->isEnabled()) names.push_back(action->text().toStdString());
    };
    QTest::mouseClick(&popup, Qt::RightButton, {}, Led(bank_row, column));
    popup.open_menu = nullptr;
    return names;
  };
  using testing::ElementsAre;
  Click(popup, true, 1);
  EXPECT_THAT(offered(false, 0), ElementsAre("Recall", "Store", "Copy", "Cut", "Clear"));
  EXPECT_THAT(offered(false, 1), ElementsAre("Store"));
  EXPECT_THAT(offered(true, 1), ElementsAre("Copy", "Cut", "Clear"));
  ASSERT_TRUE(Choose(popup, false, 0, "mit_COPY_SNAPSHOT"));
  EXPECT_THAT(offered(false, 1), ElementsAre("Store", "Paste"));
  ASSERT_TRUE(Choose(popup, true, 1, "mit_COPY_BANK"));
  EXPECT_THAT(offered(true, 2), ElementsAre("Paste"));

  ASSERT_TRUE(Choose(popup, true, 1, "mit_CLEAR_BANK"));
  for (const uint32_t n : {10u, 12u, 19u}) EXPECT_EQ(meta.SlotRecord(n), nullptr) << n;
  EXPECT_FALSE(popup.BankHasRecords(1));
  EXPECT_TRUE(popup.LedEmpty(true, 1));

  Click(popup, true, 0);
  ASSERT_TRUE(Choose(popup, false, 3, "mit_COPY_SNAPSHOT"));
  Click(popup, false, 5);
  EXPECT_EQ(popup.CurrentNumber(), 5u);
  EXPECT_TRUE(Eventually([&] { return meta.SceneSnapshotsPort().Value().AsUInt() == 5; }));
  QTest::mouseClick(&popup.PreviousButton(), Qt::LeftButton);
  EXPECT_EQ(popup.CurrentNumber(), 3u);
  EXPECT_TRUE(Eventually([&] { return meta.SceneSnapshotsPort().Value().AsUInt() == 3; }));
  QTest::mouseClick(&popup.PreviousButton(), Qt::LeftButton);
  EXPECT_EQ(popup.CurrentNumber(), 3u);  // none below
  QTest::mouseClick(&popup.NextButton(), Qt::LeftButton);
  EXPECT_EQ(popup.CurrentNumber(), 5u);

  // Engine stopped: only a held clipboard is offered, and a click only moves the selection.
  ASSERT_EQ(window_->DisableAudio(false), PR_OK);
  EXPECT_THAT(offered(false, 3), ElementsAre("Paste"));
  EXPECT_THAT(offered(true, 0), ElementsAre());
  Click(popup, false, 4);
  EXPECT_EQ(popup.CurrentNumber(), 4u);
  EXPECT_EQ(popup.DisplayedBank(), 0u);

  // The document gone: nothing is shown, the clipboard is empty and the keys do nothing.
  window_->CloseDocument();
  EXPECT_FALSE(popup.IsBound());
  EXPECT_FALSE(popup.ClipboardHolds(presets::CLIP_SINGLE));
  EXPECT_FALSE(popup.ClipboardHoldsBank());
  EXPECT_EQ(popup.CurrentNumber(), presets::kNone);
  QTest::mouseClick(&popup.NextButton(), Qt::LeftButton);
  EXPECT_EQ(popup.CurrentNumber(), presets::kNone);
  EXPECT_THAT(notices, testing::IsEmpty());
}

// A module that goes leaves the copied snapshots before it is freed.
TEST_F(PresetsPopups, ADestroyedModuleLeavesTheCopiedSnapshots) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TZN_MetaSequencer& meta = core_->MetaSequencer();
  ASSERT_EQ(meta.StoreSnapshot(1, "One"), 0);
  Snapshots().RefreshBankState();
  Snapshots().Copy(1);
  TModule& left = Module(11);
  core_->NotifyModuleEvent(kd::MODULE_DESTROYING, left);
  Snapshots().Paste(4);
  const SCENE_SNAPSHOT* pasted = meta.Snapshot(4);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->name, "One (copy)");
  for (const SNAPSHOT_ENTRY& entry : pasted->entries) {
    if (entry.uid == 11) {
      EXPECT_EQ(entry.preset, nullptr);
    }
  }
}

// A name half typed when the field takes the focus again (its window deactivated and activated again, as when
// another window held the keyboard for a moment) keeps what was typed.
TEST_F(PresetsPopups, ANameBeingTypedStaysWhenItsFieldTakesTheFocusAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TMod_CPORT& pan = *Module(11).controlPorts[0];
  TZN_MetaSequencer& meta = core_->MetaSequencer();
  window_->Items()["mit_VIEW_SNAPSHOTS"].trigger();
  ASSERT_TRUE(Snapshots().isVisible());
  Move(pan, 0.25f);
  ASSERT_TRUE(Choose(Snapshots(), false, 7, "mit_STORE_SNAPSHOT"));
  ASSERT_NE(meta.Snapshot(7), nullptr) << AudioState();
  const std::string before = AudioState();
  ASSERT_TRUE(Eventually([&] { return AudioState() != before; })) << before;

  QLineEdit& field = Snapshots().NameField();
  QTest::mouseClick(&field, Qt::LeftButton);
  field.setFocus();
  QCoreApplication::processEvents();
  field.selectAll();
  QTest::keyClicks(&field, "Ver");
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(&field, &out);
  QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(&field, &in);
  QTest::keyClicks(&field, "se");
  QTest::keyClick(&field, Qt::Key_Return);
  EXPECT_EQ(meta.Snapshot(7)->name, "Verse");
}

}  // namespace
}  // namespace kd::test
