// The fullest live file there is: every module of the catalogue, chained to the master, with every section of
// the file filled. It loads without a missing module, plays a signal to the master with no module giving
// anything but finite samples, and saves back to the text it was loaded from.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>

#include "base/xml_gate.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "framework/module.h"
#include "modules/masters/master.h"
#include "modules/module_catalogue.h"
#include "support/core/live_file_rig.h"
#include "support/engines/silent_devices.h"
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

// A second of a 16-bit mono sine at 44100 Hz, as a WAVE file.
void WriteSampleFile(const std::filesystem::path& path) {
  constexpr uint32_t kFrames = 44100;
  std::string data(2 * kFrames, '\0');
  for (uint32_t i = 0; i < kFrames; ++i) {
    const auto value = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100.0));
    std::memcpy(&data[2 * i], &value, 2);
  }
  auto word = [](uint32_t v, int bytes) { return std::string(reinterpret_cast<const char*>(&v), bytes); };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << word(36 + data.size(), 4) << "WAVEfmt " << word(16, 4) << word(1, 2) << word(1, 2)
      << word(44100, 4) << word(88200, 4) << word(2, 2) << word(16, 2) << "data" << word(data.size(), 4)
      << data;
}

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

class FullLiveFile : public LiveFileTest {
 protected:
  // Starts from the fixture whose sections are all filled (file information, timecode, screens, snapshots,
  // MIDI and keyboard mappings, focus) and adds one module of each class. Every source plays into the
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
    for (const TModule* source : sources) link(source, 0);
    chain_head = chain.front()->identity.uniqueId;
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
  // and waits for blocks to go through. A module off every path to the master has no step: it is idle.
  void Play(std::deque<OutputWatch>& watches, std::vector<std::string>& idle) {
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
    core.StopEngine();
    for (const HOOK_TICKET& ticket : tickets) master->RemoveLinkEntry(ticket);
    PowerDown();
  }

  ModuleUid chain_head = 0;      // the first module the noise feeds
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
    for (const char* section :
         {"musical-scale", "samples", "monitors", "module-configs", "monitor-groups", "record-groups",
          "scene-snapshots", "MIDI-mappings", "MIDI-effects", "keyboard-mappings", "presets-links"}) {
      const TiXmlElement* element = data->FirstChildElement(section);
      EXPECT_TRUE(element && element->FirstChildElement()) << section << " is empty";
    }
    for (const char* section : {"timecode", "control-focus"}) {
      EXPECT_NE(data->FirstChildElement(section), nullptr) << section;
    }
  }

  const LIVEFILE_LOAD_RESULT loaded = rig->Load(generated);
  ASSERT_TRUE(loaded.Loaded());
  EXPECT_THAT(loaded.missing_modules, testing::IsEmpty());
  EXPECT_THAT(loaded.version_mismatches, testing::IsEmpty());
  // The fixture's own three modules and the master, besides the catalogue's.
  EXPECT_EQ(rig->Document()->modules.Count(), added + 4);

  std::deque<OutputWatch> watches;
  std::vector<std::string> idle;
  Play(watches, idle);
  // Only the fixture's second pan, which it leaves unlinked.
  EXPECT_THAT(idle, testing::ElementsAre("Pan (2)"));
  float head = 0.0f, loudest_source = 0.0f;
  for (const OutputWatch& watch : watches) {
    EXPECT_FALSE(watch.not_finite) << watch.module->identity.name << " gave a sample that is not finite";
    const ModuleUid uid = watch.module->identity.uniqueId;
    if (uid == chain_head) head = watch.peak;
    if (std::find(tones.begin(), tones.end(), uid) != tones.end())
      loudest_source = std::max(loudest_source, watch.peak.load());
  }
  // The noise went into the chain and the sources into the master (a module at its defaults may silence
  // what follows it in the chain: a shaper whose orders are all 0).
  EXPECT_GT(head, 0.01f);
  EXPECT_GT(loudest_source, 0.01f);

  const std::filesystem::path saved = Path("saved_again.kdl");
  ASSERT_EQ(rig->Save(saved), 0);
  EXPECT_EQ(ReadText(saved), text);
}

}  // namespace
}  // namespace kd::test
