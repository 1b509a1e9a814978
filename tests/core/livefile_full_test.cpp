// The fullest live file there is: every module of the catalogue, chained to the master, and two plug-ins, one
// sending its MIDI to the other, with every section of the file filled. It loads without a missing module,
// plays a signal down the whole chain with no module giving anything but finite samples, carries a note from
// the first plug-in to the second, and saves back to the text it was loaded from.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <string>

#include "base/xml_gate.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "framework/module.h"
#include "midi/engine/midi_brain.h"
#include "midi/engine/midi_mapping.h"
#include "midi/event_sequencer.h"
#include "modules/masters/master.h"
#include "modules/module_catalogue.h"
#include "modules/vst/vst_module.h"
#include "support/core/live_file_rig.h"
#include "support/engines/silent_devices.h"
#include "support/modules/vst_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

// What a module's linked outputs carried while the patch played, as a hook behind its step sees them.
struct OutputWatch {
  TModule* module = nullptr;
  std::atomic<float> peak{0.0f};
  std::atomic<bool> not_finite{false};

  static int Look(void* data, const AUDIO_TOKEN& token) {
    auto& watch = *static_cast<OutputWatch*>(data);
    float peak = watch.peak.load(std::memory_order_relaxed);
    for (const auto& port : watch.module->audioOutputs) {
      if (!port || !port->Connected() || !port->Buffer()) continue;
      for (uint32_t i = 0; i < token.frame_size; ++i) {
        const float sample = port->Buffer()[i];
        if (!std::isfinite(sample))
          watch.not_finite.store(true, std::memory_order_relaxed);
        else
          peak = std::max(peak, std::abs(sample));
      }
    }
    watch.peak.store(peak, std::memory_order_relaxed);
    return 0;
  }
};

// Replaces the data section's element of that name (or adds it) by the text given.
void PutSection(TiXmlElement& data, const char* name, const std::string& text) {
  TiXmlDocument parsed;
  parsed.Parse(text.c_str());
  ASSERT_NE(parsed.RootElement(), nullptr) << text;
  if (TiXmlElement* old = data.FirstChildElement(name)) {
    data.ReplaceChild(old, *parsed.RootElement());
  } else {
    data.InsertEndChild(*parsed.RootElement());
  }
}

// The test instrument as a scan of its folder lists it: its file's name, its own name and its id ('KD' and
// its form). It plays while a note is held and sends on the MIDI it receives.
constexpr uint32_t kInstrumentId = 0x4B440002;
// "Receive MIDI" of the first instrument: the second device, its third channel (device x 16 + channel).
constexpr uint32_t kReceiveDevice = 1, kReceiveChannel = 2;

// The modules that silence what they are given at their defaults, and the control that a user turns so that
// the signal goes on down the chain.
struct Setting {
  std::string_view class_id, port;
  float value;
};
constexpr Setting kSettings[] = {
    {"RADIDORIDU2", "Order 1", 100.0f},  // every order weighs 0; the first up, as the other variant has it
    {"KONSOLE16", "Ch1 Volume", 0.0f},   // the channel faders are down
};

// Sets a control of a module to a value as a user typing it does with audio off.
void Turn(TModule& module, std::string_view name, float value) {
  for (const auto& port : module.controlPorts) {
    if (!port || port->name != name) continue;
    ControlValue position = ControlValue::FromFloat(value);
    port->valueToCurve(*port, position);
    port->Post(kPostNow, position);
    return;
  }
  ADD_FAILURE() << module.identity.name << " has no control " << name;
}

class FullLiveFile : public LiveFileTest {
 protected:
  void SetUp() override {
    LiveFileTest::SetUp();
    rig->zarnow.vst_instruments.Add({CATALOGUE_PLUGIN, TestPluginPath("instrument").string(),
                                     "Test Instrument", "instrument", kInstrumentId, 0});
  }

  // An instrument added as the patch editor adds a plug-in: its presets on its parameters.
  TModule_VST* AddInstrument() {
    std::unique_ptr<TModule> made = rig->zarnow.CreateModule(CATALOGUE_PLUGIN, "instrument", kInstrumentId);
    auto* plugin = dynamic_cast<TModule_VST*>(made.get());
    if (!plugin || plugin->SetupPresets(VST_PRESETS_PARAMETERS, VstPresetsSuffix(*plugin)) != 0) {
      ADD_FAILURE() << "the test instrument is not made";
      return nullptr;
    }
    rig->AddModule(std::move(made), "instrument", MODLIST_PLUGIN, kInstrumentId);
    return plugin;
  }

  // Starts from the fixture whose sections are all filled (file information, timecode, screens, snapshots,
  // MIDI and keyboard mappings, focus) and adds one module of each class, and two instruments: the first
  // receives on a MIDI channel and sends what it gets on to the second. Every source plays into the
  // master; the white noise also feeds one chain of every module that takes and gives audio, in catalogue
  // order, into the master; the modules that only take audio listen to the noise. The result, saved, is the
  // file under test.
  std::filesystem::path Generate(size_t& added) {
    EXPECT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
    TZN_Document& document = *rig->Document();
    std::vector<const TModule*> sources, chain, sinks;
    const TModule* noise = nullptr;
    added = 0;
    for (const MODULE_CLASS& row : ModuleCatalogue()) {
      if (row.class_id == "MISSING") continue;  // the stand-in for what a file names and nobody builds
      std::unique_ptr<TModule> module = row.make(rig->core, row.variant);
      if (!module) {
        ADD_FAILURE() << row.class_id << " is not built";
        continue;
      }
      TModule& placed = rig->AddModule(std::move(module), row.class_id);
      ++added;
      if (row.class_id == "WHITENOISE1") noise = &placed;
      for (const Setting& setting : kSettings) {
        if (row.class_id == setting.class_id) Turn(placed, setting.port, setting.value);
      }
      const bool takes = !placed.audioInputs.empty(), gives = !placed.audioOutputs.empty();
      if (gives)
        (takes ? chain : sources).push_back(&placed);
      else if (takes)
        sinks.push_back(&placed);
    }
    EXPECT_NE(noise, nullptr);
    if (!noise) return {};
    auto link = [&](const TModule* from, uint32_t to) {
      document.links.CreateLink(to, 0, from->identity.uniqueId, 0);
    };
    // Two instruments into the master: the first plays what it receives and sends it on to the second.
    TModule_VST* lead = AddInstrument();
    TModule_VST* layer = AddInstrument();
    if (!lead || !layer) return {};
    TZN_MIDIBrain& midi = rig->zarnow.MidiEngine();
    EXPECT_EQ(midi.CreateMapping(lead, lead->notePorts.front().get(), kReceiveDevice * 16 + kReceiveChannel,
                                 MCM_MIDI_PORT_CHANNEL, MMK_CHANNEL_WIDE, 1),
              0);
    EXPECT_EQ(midi.CreateInterlink(*lead, *layer), 0);
    sender = lead->identity.uniqueId;
    receiver = layer->identity.uniqueId;

    for (const TModule* source : sources) link(source, 0);
    link(lead, 0);
    link(layer, 0);
    chain_head = chain.front()->identity.uniqueId;
    chain_end = chain.back()->identity.uniqueId;
    tones.clear();
    for (const TModule* source : sources) tones.push_back(source->identity.uniqueId);
    const TModule* feeder = noise;
    for (const TModule* module : chain) {
      link(feeder, module->identity.uniqueId);
      feeder = module;
    }
    link(feeder, 0);
    for (const TModule* sink : sinks) link(noise, sink->identity.uniqueId);
    {
      // The engine takes a snapshot between two blocks.
      SilentDevices devices;
      PowerUp();
      EXPECT_EQ(rig->zarnow.MetaSequencer().StoreSnapshot(0, "Everything"), 0);
      PowerDown();
    }
    // A new module may hold a default outside the range a file's value is held to (the dub delay's
    // high-pass of 0.0001 Hz against its 1 Hz floor): one load and save bring the file to what it keeps.
    const std::filesystem::path built = Path("built.kdl");
    const std::filesystem::path path = Path("every_module.kdl");
    EXPECT_EQ(rig->Save(built), 0);
    FillSections(built, chain.front()->identity.uniqueId, chain.back()->identity.uniqueId);
    EXPECT_TRUE(rig->Load(built).Loaded());
    EXPECT_EQ(rig->Save(path), 0);
    return path;
  }

  // The sections that a document filled by hand would hold and the fixture leaves empty: a sample, a
  // presets link between two modules, and a monitor and a record group on their taps.
  void FillSections(const std::filesystem::path& file, uint32_t first, uint32_t last) {
    const std::filesystem::path sample = Path("tone.wav");
    WriteSampleFile(sample);
    TXMLGate gate;
    ASSERT_EQ(gate.LoadFile(file), 0) << gate.LastError();
    TiXmlElement* data = gate.Root()->FirstChildElement("KD-data-section");
    ASSERT_NE(data, nullptr);
    TiXmlElement samples("samples");
    TiXmlElement* entry = TXMLGate::NewElement(&samples, "sample");
    TXMLGate::SetBase64Attr(entry, "src", sample.string());
    TXMLGate::SetUIntAttr(entry, "rights", 0);
    TXMLGate::SetUIntAttr(entry, "mode", 1);
    data->ReplaceChild(data->FirstChildElement("samples"), samples);
    const std::string a = std::to_string(first), b = std::to_string(last);
    PutSection(*data, "presets-links",
               "<presets-links><presets-link name=\"Ends\"><link-member uid=\"" + a +
                   "\"/><link-member uid=\"" + b + "\"/></presets-link></presets-links>");
    PutSection(*data, "monitor-groups",
               "<monitor-groups gid=\"0\"><monitor-group name=\"Ends\"><monitor-hook-slot uid=\"" + a +
                   "\" mhs=\"0\"/><monitor-hook-slot uid=\"" + b +
                   "\" mhs=\"0\"/></monitor-group></monitor-groups>");
    PutSection(*data, "record-groups",
               "<record-groups gid=\"0\"><record-group name=\"Last\"><record-hook-slot uid=\"" + b +
                   "\" rhs=\"0\"/></record-group></record-groups>");
    ASSERT_EQ(gate.SaveFile(file), 0) << gate.LastError();
  }

  // Powers the document on the silent devices, with a watch behind every module that has audio outputs,
  // waits for blocks to go through and runs `meanwhile` before it stops. A module off every path to the
  // master has no step: it is idle.
  void Play(std::deque<OutputWatch>& watches, std::vector<std::string>& idle,
            const std::function<void()>& meanwhile) {
    SilentDevices devices;
    TZarnow& core = rig->zarnow;
    TMaster* master = rig->Document()->master;
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(core.PreConnect(), CORE_OK);
    ASSERT_EQ(core.Connect(), CORE_OK);
    ASSERT_EQ(master->PowerOn(), 0);
    std::vector<HOOK_TICKET> tickets;
    for (const auto& element : rig->Document()->modules) {
      TModule* module = element->module;
      if (!module || module == master || module->audioOutputs.empty()) continue;
      OutputWatch& watch = watches.emplace_back();
      watch.module = module;
      const std::optional<HOOK_TICKET> ticket =
          master->AddOutputLinkEntry(module, {&OutputWatch::Look, &watch});
      if (!ticket) {
        idle.push_back(module->identity.name);
        watches.pop_back();
        continue;
      }
      tickets.push_back(*ticket);
    }
    ASSERT_EQ(core.Engine()->Start(), WE_OK);
    // Each block moves the stream on by its frames: enough blocks for 4096 frames went through.
    const uint64_t start = core.Engine()->BlocksDone();
    const uint64_t blocks = 4096 / std::max(core.Engine()->GetOutputBufferSize(false), 1u) + 1;
    EXPECT_TRUE(
        WaitFor([&] { return core.Engine()->IsRunning() && core.Engine()->BlocksDone() > start + blocks; }));
    meanwhile();
    core.StopEngine();
    for (const HOOK_TICKET& ticket : tickets) master->RemoveLinkEntry(ticket);
    PowerDown();
  }

  ModuleUid chain_head = 0;      // the first module the noise feeds
  ModuleUid chain_end = 0;       // the last one, which plays into the master
  ModuleUid sender = 0;          // the instrument whose MIDI goes on through the interlink
  ModuleUid receiver = 0;        // the instrument it goes to
  std::vector<ModuleUid> tones;  // the sources, played into the master

  // The patch connected, powered and running on the silent devices, and back.
  void PowerUp() {
    TZarnow& core = rig->zarnow;
    ASSERT_NE(rig->Document()->master, nullptr);
    ASSERT_EQ(core.PreConnect(), CORE_OK);
    ASSERT_EQ(core.Connect(), CORE_OK);
    ASSERT_EQ(rig->Document()->master->PowerOn(), 0);
    ASSERT_EQ(core.Engine()->Start(), WE_OK);
    ASSERT_TRUE(WaitFor([&] { return core.Engine()->IsRunning() && core.Engine()->BlocksDone() > 0; }));
  }
  void PowerDown() {
    rig->zarnow.StopEngine();
    rig->Document()->master->PowerOff();
    rig->zarnow.Disconnect();
  }
};

TEST_F(FullLiveFile, EveryModuleAndSectionLoadsPlaysAndSavesTheSame) {
  size_t added = 0;
  const std::filesystem::path generated = Generate(added);
  const std::string text = ReadText(generated);
  {
    TXMLGate gate;
    ASSERT_EQ(gate.LoadFile(generated), 0);
    const TiXmlElement* root = gate.Root();
    const TiXmlElement* patch = root->FirstChildElement("patch");
    const TiXmlElement* data = root->FirstChildElement("KD-data-section");
    ASSERT_TRUE(patch && data);
    // Every section holds something of its own.
    EXPECT_NE(root->FirstChildElement("file-info")->FirstChildElement("comments"), nullptr);
    for (const char* section : {"module-list", "patch-links"}) {
      EXPECT_NE(TXMLGate::FirstChild(patch, section)->FirstChildElement(), nullptr) << section;
    }
    for (const char* section : {"musical-scale", "samples", "monitors", "module-configs", "monitor-groups",
                                "record-groups", "scene-snapshots", "MIDI-mappings", "MIDI-effects",
                                "MIDI-interlinks", "keyboard-mappings", "presets-links"}) {
      const TiXmlElement* element = data->FirstChildElement(section);
      EXPECT_TRUE(element && element->FirstChildElement()) << section << " is empty";
    }
    // The first instrument sends to the second, as "Send MIDI" left it.
    const TiXmlElement* interlinks = data->FirstChildElement("MIDI-interlinks");
    ASSERT_NE(interlinks, nullptr);
    const TiXmlElement* interlink = interlinks->FirstChildElement();
    ASSERT_NE(interlink, nullptr);
    EXPECT_EQ(interlink->ValueStr(), "MIDI-interlink");
    EXPECT_EQ(TXMLGate::RawAttr(interlink, "src_uid"), std::to_string(sender));
    EXPECT_EQ(TXMLGate::RawAttr(interlink, "dest_uid"), std::to_string(receiver));
    EXPECT_EQ(interlink->NextSiblingElement(), nullptr);
    for (const char* section : {"timecode", "control-focus"}) {
      EXPECT_NE(data->FirstChildElement(section), nullptr) << section;
    }
  }

  const LIVEFILE_LOAD_RESULT loaded = rig->Load(generated);
  ASSERT_TRUE(loaded.Loaded());
  EXPECT_THAT(loaded.missing_modules, testing::IsEmpty());
  EXPECT_THAT(loaded.version_mismatches, testing::IsEmpty());
  // The fixture's own three modules, the master and the two instruments, besides the catalogue's.
  EXPECT_EQ(rig->Document()->modules.Count(), added + 6);
  TZN_MIDIBrain& midi = rig->zarnow.MidiEngine();
  TModule* lead = rig->Document()->modules.FindModuleByUID(sender);
  TModule* layer = rig->Document()->modules.FindModuleByUID(receiver);
  ASSERT_TRUE(lead && layer);
  ASSERT_EQ(midi.InterlinkCount(), 1u);
  ASSERT_NE(midi.FindInterlinkBySource(*lead), nullptr);
  EXPECT_EQ(midi.FindInterlinkBySource(*lead)->destination, layer);

  std::deque<OutputWatch> watches;
  std::vector<std::string> idle;
  const auto watch_of = [&](ModuleUid uid) -> const OutputWatch* {
    for (const OutputWatch& watch : watches)
      if (watch.module->identity.uniqueId == uid) return &watch;
    return nullptr;
  };
  Play(watches, idle, [&] {
    const OutputWatch* first = watch_of(sender);
    const OutputWatch* second = watch_of(receiver);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->peak, 0.0f);
    EXPECT_EQ(second->peak, 0.0f);
    // A note from the device the first instrument receives on, as the device's input delivers it: the
    // first plays it, and the second only through the interlink.
    const uint32_t note_on = (0x90 | kReceiveChannel) | (60 << 8) | (100 << 16);
    const StreamPosition now = rig->zarnow.EventSequencer().Now();
    ASSERT_TRUE(midi.PreprocessInput(kReceiveDevice, note_on, now));
    midi.DispatchMessage(kReceiveDevice, note_on, now);
    EXPECT_TRUE(WaitFor([&] { return first->peak > 0.0f && second->peak > 0.0f; }));
    // While a note is held the instrument gives its first parameter, 0.5 at its defaults.
    EXPECT_EQ(first->peak, 0.5f);
    EXPECT_EQ(second->peak, 0.5f);
  });
  // Only the fixture's second pan, which it leaves unlinked.
  EXPECT_THAT(idle, testing::ElementsAre("Pan (2)"));
  float head = 0.0f, end = 0.0f, loudest_source = 0.0f;
  for (const OutputWatch& watch : watches) {
    EXPECT_FALSE(watch.not_finite) << watch.module->identity.name << " gave a sample that is not finite";
    const ModuleUid uid = watch.module->identity.uniqueId;
    if (uid == chain_head) head = watch.peak;
    if (uid == chain_end) end = watch.peak;
    if (std::find(tones.begin(), tones.end(), uid) != tones.end())
      loudest_source = std::max(loudest_source, watch.peak.load());
  }
  // The noise went through the whole chain, some fifty modules that each take a little off it, and the
  // sources into the master.
  EXPECT_GT(head, 0.01f);
  EXPECT_GT(end, 0.001f);
  EXPECT_GT(loudest_source, 0.01f);

  const std::filesystem::path saved = Path("saved_again.kdl");
  ASSERT_EQ(rig->Save(saved), 0);
  EXPECT_EQ(ReadText(saved), text);
}

}  // namespace
}  // namespace kd::test
