// Every remote surface and the LFO bound to the controls, the presets and the global ports of a playing
// patch: they drive their targets while the engine runs, the bindings come back with the saved file, and the
// target's deletion, its undo and its destruction for good leave every remote running, bound as its panel
// says, and the audio thread off freed memory.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/livefile/live_file_host.h"
#include "core/livefile/live_file_reader.h"
#include "core/livefile/live_file_writer.h"
#include "framework/module.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/remotes/remote_panels.h"
#include "gui/panels/remotes/remote_target.h"
#include "gui/patch_edit_audio.h"
#include "gui/patch_edit_rig.h"
#include "gui/widgets/label.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/widget.h"
#include "gui/widgets/xy_pad.h"
#include "midi/meta_sequencer.h"
#include "modules/control/remotes/automation_lfo.h"
#include "modules/control/remotes/remote_surfaces.h"
#include "modules/control/remotes/target_word.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

using kd::panels::RemotePanel;
using kd::remote::kNoTarget;
using kd::remote::kPresetsPortIndex;
using kd::remote::TargetWord;

// The window's side of saving and opening a file for the patch-edit rig: boxes go to the rig's bay, reports
// are kept, screens and places are not.
class FileWindow final : public LiveFileHost {
 public:
  explicit FileWindow(PatchEditRig& rig) : rig_(rig) {}
  void ShowMessageBox(MESSAGE_BOX_PARAMS& box) override {
    box.Answer = MBA_OK;
    reports.push_back(box.Text);
  }
  void ShowMessageOnAllMonitors(std::string_view text) override { reports.emplace_back(text); }
  void SetStatusText(std::string_view) override {}
  void SetProgress(uint32_t) override {}
  void FreezePatchBay(bool) override {}
  PATCH_POINT NextCascadePosition() override { return rig_.host.NextInsertPoint(); }
  bool AddPatchObject(TModule& module, PATCH_POINT at) override { return rig_.host.AddModuleBox(module, at); }
  std::optional<PATCH_POINT> PatchObjectPosition(const TModule& module) const override {
    const auto found = rig_.host.boxes.find(&module);
    if (found == rig_.host.boxes.end()) return std::nullopt;
    return found->second;
  }
  void ChooseWrapper(TModule& module, std::string_view) override { module.guiWrapperType = 0; }
  std::optional<MONITOR_GRID> MonitorInUse(uint32_t) const override { return std::nullopt; }
  void CreateScreen(uint32_t, uint32_t) override {}
  void SwitchToScreen(uint32_t, uint32_t) override {}
  void PlacePanel(TModule&, bool, const GUI_PLACE&) override {}
  void ShowMasterPanels() override {}
  std::optional<std::vector<MONITOR_LAYOUT>> PanelLayout() const override { return std::nullopt; }
  void FocusModule(TModule* module) override { rig_.Document().focused = module; }
  int PreConnectDocument() override { return 0; }
  void DisconnectDocument() override {}
  void CloseDocument() override {
    rig_.host.boxes.clear();
    rig_.zarnow.CloseDocument();
  }

  std::vector<std::string> reports;

 private:
  PatchEditRig& rig_;
};

// What the remotes of the patch aim at. The target is a mixer in the audio path: its master and group gains
// and its presets; besides, the presets of the noise source that feeds it, and global ports of the meta
// sequencer.
enum class Aim { Control, Presets, SourcePresets, Global };
struct BINDING {
  const char* remote;  // class id
  size_t column;
  Aim aim;
  uint32_t index;  // control port of the mixer, or global port
};
constexpr BINDING kBindings[] = {
    {"RMC-KNOB1", 0, Aim::Control, 1},       {"RMC-KNOB4", 0, Aim::Control, 2},
    {"RMC-KNOB4", 1, Aim::SourcePresets, 0}, {"RMC-FADER2", 0, Aim::Control, 3},
    {"RMC-FADER2", 1, Aim::Global, 0},       {"RMC-SWITCH1", 0, Aim::Control, 0},
    {"RMC-SWITCH4", 3, Aim::Control, 0},     {"RMC-XYPAD1", 0, Aim::Control, 1},
    {"RMC-XYPAD1", 1, Aim::Control, 2},      {"RMC-XYPAD2", 0, Aim::Global, 0},
    {"RMC-XYPAD2", 1, Aim::Control, 3},      {"RMC-LCD1", 0, Aim::Control, 1},
    {"RMC-PRESETS1", 0, Aim::Presets, 0},    {"RBC-LFO", 0, Aim::Control, 4},
};
// A second LFO drives a global port (the monitor's volume, which the fader and a pad drive too), a word that
// reaches it from a file: its picker lists no global ports.
constexpr uint32_t kLfoGlobal = 0;

class RemoteScene {
 public:
  RemoteScene() : application_(TestApplication()) {
    InstallPanelMakers();
    rig.host.on_event = [this](ModuleEvent event, TModule& module) {
      rig.zarnow.NotifyModuleEvent(event, module);
    };
    // The user's choice in the port picker.
    rig.core.Serve(CCB_PICK_PORT, [this](uint32_t, uint32_t) -> PickedEntry {
      if (!choice) return std::monostate{};
      return choice;
    });
  }
  ~RemoteScene() { std::filesystem::remove_all(folder_); }

  // Master, a noise source through the mixer to it, and every remote.
  void Build() {
    ASSERT_NE(rig.CreateMaster("MASTMUSE"), nullptr);
    TModule* noise = rig.Create("WHITENOISE1");
    TModule* mixer = rig.Create("CAMOMIXER4");
    ASSERT_TRUE(noise && mixer);
    ASSERT_NE(rig.Link(*noise, 0, *mixer, 0), nullptr);
    ASSERT_NE(rig.Link(*mixer, 0, 0, 0), nullptr);
    ASSERT_NE(rig.Link(*noise, 0, 0, 1), nullptr);
    // Presets for the remotes to recall: two of the mixer's, and the noise's at the ends of its presets
    // port's travel.
    for (uint32_t slot : {0u, 1u}) {
      mixer->presets->SetValue(ControlValue::FromUInt(slot));
      mixer->StorePreset(STORE_INTO_SLOT, slot);
      ASSERT_NE(mixer->presets->Slot(slot), nullptr);
    }
    for (uint32_t slot : {0u, 127u}) {
      noise->presets->SetValue(ControlValue::FromUInt(slot));
      noise->StorePreset(STORE_INTO_SLOT, slot);
      ASSERT_NE(noise->presets->Slot(slot), nullptr);
    }
    std::set<std::string> remotes;
    for (const BINDING& binding : kBindings) remotes.insert(binding.remote);
    for (const std::string& remote : remotes) ASSERT_NE(rig.Create(remote), nullptr) << remote;
    ASSERT_NE(rig.Create("RBC-LFO"), nullptr);  // the second one
    rig.Document().history.Clear();
  }

  TModule* Find(std::string_view class_name, size_t nth = 0) {
    for (const auto& element : rig.Document().modules) {
      if (element->className == class_name && nth-- == 0) return element->module;
    }
    return nullptr;
  }
  TModule& Mixer() { return *Find("CAMOMIXER4"); }
  TModule_RBCLFO& Lfo(size_t nth = 0) { return dynamic_cast<TModule_RBCLFO&>(*Find("RBC-LFO", nth)); }
  TMod_CPORT* Global(uint32_t index) { return rig.zarnow.MetaSequencer().GlobalPort(index); }
  // The port a binding aims at in the patch as it is now.
  TMod_CPORT* Aimed(const BINDING& binding, TModule& mixer) {
    switch (binding.aim) {
      case Aim::Control:
        return mixer.controlPorts.at(binding.index).get();
      case Aim::Presets:
        return mixer.presets.get();
      case Aim::SourcePresets:
        return Find("WHITENOISE1")->presets.get();
      case Aim::Global:
        return Global(binding.index);
    }
    return nullptr;
  }
  uint32_t AimedWord(const BINDING& binding, const TModule& mixer) {
    const uint32_t uid = mixer.identity.uniqueId;
    if (binding.aim == Aim::Global) return TargetWord(kd::remote::kGlobalModule, binding.index);
    if (binding.aim == Aim::SourcePresets)
      return TargetWord(Find("WHITENOISE1")->identity.uniqueId, kPresetsPortIndex);
    if (std::string_view(binding.remote) == "RMC-PRESETS1") return uid;
    return TargetWord(uid, binding.aim == Aim::Presets ? kPresetsPortIndex : binding.index);
  }

  RemotePanel& Panel(std::string_view remote, size_t nth = 0) {
    TModule* module = Find(remote, nth);
    EXPECT_NE(module, nullptr) << remote;
    return dynamic_cast<RemotePanel&>(*module->GetGUI());
  }
  // The screens' refresh: every remote panel, powered as its module is; and the widgets' own timers.
  void Tick() {
    QCoreApplication::processEvents();
    for (const auto& element : rig.Document().modules) {
      TModule& module = *element->module;
      if (module.identity.kind != MODULE_REMOTE && module.identity.kind != MODULE_PLUGIN_LFO) continue;
      auto& panel = dynamic_cast<RemotePanel&>(*module.GetGUI());
      if (module.powered && !panel.Powered()) panel.PowerOn();
      panel.RefreshTick(++now_);
    }
  }
  // Waits for a condition, the panels refreshing meanwhile.
  bool Until(const std::function<bool()>& condition) {
    return WaitFor([&] {
      Tick();
      return condition();
    });
  }
  bool Start() { return audio.Start() && Playing(); }
  // Blocks go through: the second LFO, which never loses its global target, moves its phase. (The stream
  // position is the engine thread's alone.)
  bool Playing() {
    const double phase = Lfo(1).Phase();
    return WaitFor([&] { return rig.zarnow.Engine() && Lfo(1).Phase() != phase; });
  }

  // Saves the document and opens the file again, as File > Save and File > Open do.
  void SaveAndReopen() {
    folder_ = std::filesystem::temp_directory_path() / ("kd_remote_drive_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const std::filesystem::path path = folder_ / "remotes.kdl";
    FileWindow window(rig);
    ASSERT_EQ(TZN_LiveFileWriter(rig.zarnow, window).Save(path), 0);
    audio.Stop();
    const LIVEFILE_LOAD_RESULT loaded = TZN_LiveFileReader(rig.zarnow, rig.master, window).Load(path, false);
    ASSERT_TRUE(loaded.Loaded());
    EXPECT_TRUE(window.reports.empty()) << window.reports.front();
    rig.host.document = rig.zarnow.Document();
    rig.Document().history.Clear();
  }

  PatchEditRig rig;
  PatchEditAudio audio{rig};
  TMod_CPORT* choice = nullptr;

 private:
  QApplication& application_;
  uint64_t now_ = 0;
  std::filesystem::path folder_;
};

// The control that drives a column of a remote panel.
TGUI_Compo* Control(RemotePanel& panel, std::string_view remote, size_t column) {
  const auto& widgets = panel.Widgets();
  if (remote == "RMC-XYPAD1") return widgets.at(0).get();
  if (remote == "RMC-XYPAD2") return widgets.at(0).get();
  if (remote == "RMC-PRESETS1") return widgets.at(0).get();
  if (remote == "RMC-LCD1" || remote == "RBC-LFO") return nullptr;
  return widgets.at(column).get();
}
TMod_CPORT* Driven(RemotePanel& panel, std::string_view remote, size_t column) {
  TGUI_Compo* control = Control(panel, remote, column);
  if (!control) return nullptr;
  if (column == 1 && remote.starts_with("RMC-XYPAD")) return dynamic_cast<TGUI_GXYPad&>(*control).PortY();
  return control->BoundPort();
}

// A user bound of a port as a value.
ControlValue Bound(const TMod_CPORT& port, ControlValue position) {
  port.curveToValue(port, position);
  return position;
}

// The user works a surface's control: a double click on a knob or a fader sends its target to one end of
// its travel, a click toggles a switch between them, the pad's cursor goes to the corner of the lower bounds
// (or of the upper ones when the worked axis is at its lower bound), the presets box steps up from the
// first slot and down from the others.
void Work(RemotePanel& panel, std::string_view remote, size_t column) {
  TGUI_Compo* control = Control(panel, remote, column);
  ASSERT_NE(control, nullptr);
  Mouse mouse(*control);
  const QPoint centre = control->rect().center();
  if (remote.starts_with("RMC-KNOB") || remote == "RMC-FADER2") {
    mouse.FullDoubleClick(centre);
  } else if (remote.starts_with("RMC-SWITCH")) {
    mouse.Press(centre);
    mouse.Release(centre);
  } else if (remote.starts_with("RMC-XYPAD")) {
    const TMod_CPORT* port = Driven(panel, remote, column);
    const bool low = port && port->Value() == Bound(*port, port->UserLower());
    const QPoint corner = low ? QPoint(2000, 2000) : QPoint(-2000, -2000);
    mouse.Press(centre);
    mouse.Move(centre + corner);
    mouse.Release(centre + corner);
  } else if (remote == "RMC-PRESETS1") {
    // The box's arrows: the left one steps down, the right one up.
    const TMod_CPORT* port = control->BoundPort();
    const QPoint arrow = port && port->Value().AsUInt() == 0 ? QPoint(50, 8) : QPoint(5, 8);
    mouse.Press(arrow);
    mouse.Release(arrow);
  }
}

// Whether the target took what the worked control sent, from its value before: the pad the other bound, the
// presets box the next slot from the first and the one before from the others; a knob, fader or switch one
// of the user bounds.
bool Took(std::string_view remote, const TMod_CPORT& port, ControlValue before) {
  const ControlValue lower = Bound(port, port.UserLower()), upper = Bound(port, port.UserUpper());
  const ControlValue now = port.Value();
  if (remote.starts_with("RMC-XYPAD")) return now == (before == lower ? upper : lower);
  if (remote == "RMC-PRESETS1") return now.AsUInt() == (before.AsUInt() == 0 ? 1u : 0u);
  return now == lower || now == upper;
}

void Post(TMod_CPORT& port, float value) {
  ControlValue position = ControlValue::FromFloat(value);
  port.valueToCurve(port, position);
  port.Post(kPostNow, position);
}

// Waits until the LFO has moved its target through several values; a failure tells how far it got and how the
// second LFO stands.
testing::AssertionResult Swings(RemoteScene& scene, const TMod_CPORT& port) {
  std::set<uint32_t> seen;
  if (scene.Until([&] {
        seen.insert(port.Value().Bits());
        return seen.size() >= 4;
      }))
    return testing::AssertionSuccess();
  TModule_RBCLFO& lfo = scene.Lfo(1);
  return testing::AssertionFailure() << seen.size() << " values seen; the second LFO bypassed "
                                     << lfo.controlPorts[TModule_RBCLFO::PORT_BYPASS]->Value().IsOn()
                                     << ", bound to the global port " << (lfo.BoundPort() == &port)
                                     << ", engine running " << scene.rig.host.running;
}

// Works every surface column that has a control and waits until each target shows the value sent. The LFO
// on the surfaces' global port is bypassed meanwhile.
void WorkEverySurface(RemoteScene& scene, TModule& mixer) {
  // First the mixer plays again, its first LFO moving it: what was posted to it while it was out of the patch
  // (a preset stepped while it was deleted) comes in its first block, and must not land on the values sent
  // here, which may be already at the end they ask for.
  EXPECT_TRUE(Swings(scene, *mixer.controlPorts[4]));
  TMod_CPORT& bypass = *scene.Lfo(1).controlPorts[TModule_RBCLFO::PORT_BYPASS];
  bypass.Post(kPostNow, ControlValue::FromUInt(1));
  EXPECT_TRUE(scene.Until([&] { return bypass.Value().IsOn(); }));
  for (const BINDING& binding : kBindings) {
    const std::string_view remote = binding.remote;
    if (remote == "RMC-LCD1" || remote == "RBC-LFO") continue;
    SCOPED_TRACE(std::string(remote) + " column " + std::to_string(binding.column));
    RemotePanel& panel = scene.Panel(remote);
    TMod_CPORT& port = *scene.Aimed(binding, mixer);
    ASSERT_EQ(Driven(panel, remote, binding.column), &port);
    const ControlValue before = port.Value();
    Work(panel, remote, binding.column);
    EXPECT_TRUE(scene.Until([&] { return Took(remote, port, before); }))
        << "before " << port.Text(before) << ", now " << port.Text(port.Value());
  }
  bypass.Post(kPostNow, ControlValue::FromUInt(0));
}

// Checks that every column shows and drives the port its binding aims at in the patch as it is now.
void ExpectBound(RemoteScene& scene, TModule& mixer) {
  for (const BINDING& binding : kBindings) {
    SCOPED_TRACE(std::string(binding.remote) + " column " + std::to_string(binding.column));
    RemotePanel& panel = scene.Panel(binding.remote);
    TMod_CPORT* port = scene.Aimed(binding, mixer);
    const uint32_t word = scene.AimedWord(binding, mixer);
    EXPECT_TRUE(scene.Until([&] { return panel.Column(binding.column).ShownWord() == word; }));
    EXPECT_EQ(panel.Column(binding.column).ShownPort(), port);
    if (Control(panel, binding.remote, binding.column)) {
      EXPECT_EQ(Driven(panel, binding.remote, binding.column), port);
    }
  }
  EXPECT_EQ(scene.Lfo(0).BoundPort(), mixer.controlPorts[4].get());
  EXPECT_EQ(scene.Lfo(1).BoundPort(), scene.Global(kLfoGlobal));
}

// The display shows the value of its target as the port's own text.
void ExpectDisplayFollows(RemoteScene& scene, const TMod_CPORT& port) {
  RemotePanel& display = scene.Panel("RMC-LCD1");
  EXPECT_TRUE(scene.Until([&] {
    const std::string shown = display.ValueLabel(0)->ShownCaption();
    return !shown.empty() && port.Text(port.Value()).starts_with(shown);
  })) << display.ValueLabel(0)->ShownCaption();
}

TEST(RemoteDrive, RemotesAndLfosDriveTheirTargetsKeepThemThroughAFileAndOutliveTheirDestruction) {
  RemoteScene scene;
  scene.Build();
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_NE(scene.Global(0), nullptr);
  ASSERT_NE(scene.Global(kLfoGlobal), nullptr);
  scene.Lfo(1).controlPorts[TModule_RBCLFO::PORT_TARGET]->SetValue(
      ControlValue::FromUInt(TargetWord(kd::remote::kGlobalModule, kLfoGlobal)));
  for (size_t nth = 0; nth < 2; ++nth) {
    Post(*scene.Lfo(nth).controlPorts[TModule_RBCLFO::PORT_RATE], 20.0f);
    Post(*scene.Lfo(nth).controlPorts[TModule_RBCLFO::PORT_RANGE], 100.0f);
  }
  ASSERT_TRUE(scene.Start());

  // Every column assigned through its picker while the patch plays, and driving its target.
  {
    TModule& mixer = scene.Mixer();
    for (const BINDING& binding : kBindings) {
      SCOPED_TRACE(std::string(binding.remote) + " column " + std::to_string(binding.column));
      scene.choice = scene.Aimed(binding, mixer);
      RemotePanel& panel = scene.Panel(binding.remote);
      ASSERT_TRUE(scene.Until([&] { return panel.Powered(); }));
      panel.AssignColumn(binding.column);
    }
    ExpectBound(scene, mixer);
    WorkEverySurface(scene, mixer);
    ExpectDisplayFollows(scene, *mixer.controlPorts[1]);
    EXPECT_TRUE(Swings(scene, *mixer.controlPorts[4]));
    EXPECT_TRUE(Swings(scene, *scene.Global(kLfoGlobal)));
  }

  // The file keeps every binding.
  std::map<uint32_t, std::vector<uint32_t>> words;
  for (const auto& element : scene.rig.Document().modules) {
    TModule& module = *element->module;
    if (module.identity.kind != MODULE_REMOTE && module.identity.kind != MODULE_PLUGIN_LFO) continue;
    const size_t targets = module.identity.kind == MODULE_REMOTE ? module.controlPorts.size() : 1;
    for (size_t i = 0; i < targets; ++i)
      words[module.identity.uniqueId].push_back(module.controlPorts[i]->Value().AsUInt());
  }
  scene.SaveAndReopen();
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(scene.Find("CAMOMIXER4"));
  for (const auto& [uid, stored] : words) {
    std::vector<uint32_t> loaded;
    if (const MODLIST_ELEM* element = scene.rig.Document().modules.FindElemByUID(uid)) {
      for (size_t i = 0; i < stored.size(); ++i)
        loaded.push_back(element->module->controlPorts[i]->Value().AsUInt());
    }
    EXPECT_EQ(loaded, stored) << "module " << uid;
  }
  ASSERT_TRUE(scene.Start());
  TModule& mixer = scene.Mixer();
  ExpectBound(scene, mixer);
  WorkEverySurface(scene, mixer);
  EXPECT_TRUE(Swings(scene, *mixer.controlPorts[4]));
  EXPECT_TRUE(Swings(scene, *scene.Global(kLfoGlobal)));

  // Deleted, the mixer lives on in its undo action: the remotes stay on it, and working them posts into a
  // module that no block runs. The patch keeps playing through the source's own link to the master.
  PatchEditRig& rig = scene.rig;
  rig.master(MCB_DELETE_MODULE, mixer);
  ASSERT_EQ(scene.Find("CAMOMIXER4"), nullptr);
  if (!rig.host.running) {
    ASSERT_TRUE(scene.Start());
  }
  ASSERT_TRUE(scene.Playing());
  for (const BINDING& binding : kBindings) {
    if (!Control(scene.Panel(binding.remote), binding.remote, binding.column)) continue;
    Work(scene.Panel(binding.remote), binding.remote, binding.column);
  }
  EXPECT_TRUE(scene.Playing());
  EXPECT_TRUE(Swings(scene, *scene.Global(kLfoGlobal)));
  for (const BINDING& binding : kBindings) {
    SCOPED_TRACE(std::string(binding.remote) + " column " + std::to_string(binding.column));
    EXPECT_EQ(scene.Panel(binding.remote).Column(binding.column).ShownPort(), scene.Aimed(binding, mixer));
  }

  // Undone, it is back with every binding.
  ASSERT_EQ(rig.Undo(), 0);
  ASSERT_EQ(scene.Find("CAMOMIXER4"), &mixer);
  if (!rig.host.running) {
    ASSERT_TRUE(scene.Start());
  }
  ExpectBound(scene, mixer);
  WorkEverySurface(scene, mixer);
  EXPECT_TRUE(Swings(scene, *mixer.controlPorts[4]));

  // Deleted again and destroyed for good with its action: the columns on it let go, the pads' axes and the
  // LFO forget it, the rest keep their words; the global ports stay driven.
  rig.master(MCB_DELETE_MODULE, mixer);
  if (!rig.host.running) {
    ASSERT_TRUE(scene.Start());
  }
  std::map<const BINDING*, TMod_CPORT*> globals;
  for (const BINDING& binding : kBindings) {
    if (binding.aim == Aim::Global || binding.aim == Aim::SourcePresets)
      globals[&binding] = scene.Aimed(binding, mixer);
  }
  std::map<const BINDING*, uint32_t> stale;
  for (const BINDING& binding : kBindings) stale[&binding] = scene.AimedWord(binding, mixer);
  rig.Document().history.Clear();
  EXPECT_TRUE(scene.Playing());
  for (const BINDING& binding : kBindings) {
    SCOPED_TRACE(std::string(binding.remote) + " column " + std::to_string(binding.column));
    const std::string_view remote = binding.remote;
    RemotePanel& panel = scene.Panel(remote);
    TModule& module = *scene.Find(remote);
    const TMod_CPORT& target = *module.controlPorts[binding.column];
    if (globals.contains(&binding)) {
      EXPECT_EQ(panel.Column(binding.column).ShownPort(), globals[&binding]);
      EXPECT_EQ(target.Value().AsUInt(), stale[&binding]);
      continue;
    }
    EXPECT_EQ(panel.Column(binding.column).ShownPort(), nullptr);
    if (Control(panel, remote, binding.column)) {
      EXPECT_EQ(Driven(panel, remote, binding.column), nullptr);
    }
    const bool forgets = remote.starts_with("RMC-XYPAD") || remote == "RBC-LFO";
    const uint32_t word = forgets ? kNoTarget : stale[&binding];
    EXPECT_TRUE(scene.Until([&] { return target.Value().AsUInt() == word; })) << target.Value().AsUInt();
  }
  EXPECT_EQ(scene.Lfo(0).BoundPort(), nullptr);
  EXPECT_TRUE(Swings(scene, *scene.Global(kLfoGlobal)));
  for (const BINDING& binding : kBindings) {
    if (!Control(scene.Panel(binding.remote), binding.remote, binding.column)) continue;
    Work(scene.Panel(binding.remote), binding.remote, binding.column);
  }
  EXPECT_TRUE(scene.Playing());
}

}  // namespace
}  // namespace kd::test
