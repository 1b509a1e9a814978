// What a musician sets comes back: every class the modules tree offers, masters included, made as the patch
// editor makes it, each control port turned off its default, the module's own state, its name, wrapper, box
// and panel place changed; the document saved with the program's writer and read back by its reader into a
// new document, and every value compared with what was set.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/config.h"
#include "core/document.h"
#include "core/livefile/live_file_reader.h"
#include "core/zarnow.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "framework/presets_port.h"
#include "modules/control/console/console.h"
#include "modules/control/latency/latency_tools.h"
#include "modules/control/sampler/one_shot_sampler.h"
#include "modules/control/tools/label_module.h"
#include "modules/masters/master.h"
#include "modules/masters/master_catalogue.h"
#include "modules/module_catalogue.h"
#include "modules/vst/vst_module.h"
#include "support/core/live_file_rig.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

// The test effect that keeps its state as chunks, as a scan of its folder lists it ('KD' and its form).
constexpr uint32_t kChunksId = 0x4B440003;

// A port's value in its display units.
ControlValue Shown(const TMod_CPORT& port, ControlValue value) {
  port.valueToDisplay(port, value);
  return value;
}

// The value a user sets instead of the default, in display units: a switch the other way, a list or any
// whole-number port its last item (its first when the default is the last), a real port a quarter of its
// shown range from one end, a number that the file's text keeps exactly.
ControlValue Chosen(const TMod_CPORT& port) {
  const ControlValue now = Shown(port, port.Value());
  // A signature the clock takes: a power of two below the line.
  if (port.type == CPT_TIME_SIGNATURE)
    return ControlValue::FromUInt(now.AsUInt() == 0x80007 ? 0x40003 : 0x80007);
  if (port.IsReal()) {
    const float low = port.displayLower.AsFloat(), high = port.displayUpper.AsFloat();
    const float quarter = low + 0.25f * (high - low);
    const float chosen =
        std::abs(now.AsFloat() - quarter) > 1e-3f * (high - low) ? quarter : low + 0.75f * (high - low);
    return ControlValue::FromFloat(chosen);
  }
  if (port.IsSigned()) {
    const int32_t high = port.displayUpper.AsInt();
    return ControlValue::FromInt(now.AsInt() != high ? high : port.displayLower.AsInt());
  }
  const uint32_t high = port.displayUpper.AsUInt();
  return ControlValue::FromUInt(now.AsUInt() != high ? high : port.displayLower.AsUInt());
}

// Sets a port to a shown value through its posting closure with the audio off, where it takes effect at once.
void SetShown(TMod_CPORT& port, ControlValue shown) {
  ControlValue position = shown;
  port.displayToValue(port, position);
  port.valueToCurve(port, position);
  port.Post(kPostNow, position);
}

// Whether two shown values are the same, as the port's kind compares them; a real value within the
// rounding of the conversions of its law, a millionth of its shown range.
bool SameShown(const TMod_CPORT& port, ControlValue a, ControlValue b) {
  if (!port.IsReal()) return a.AsUInt() == b.AsUInt();
  const float range = std::abs(port.displayUpper.AsFloat() - port.displayLower.AsFloat());
  return std::abs(a.AsFloat() - b.AsFloat()) <= std::max(1e-6f * range, 1e-6f * std::abs(a.AsFloat()));
}

std::string Text(const TMod_CPORT& port, ControlValue shown) {
  return port.IsReal()     ? std::to_string(shown.AsFloat())
         : port.IsSigned() ? std::to_string(shown.AsInt())
                           : std::to_string(shown.AsUInt());
}

// The ports a user does not set to a value of their own: what they hold follows from the others or from
// the sequencers.
bool Settable(const TMod_CPORT& port) {
  return port.type != CPT_PRESETS && port.type != CPT_PATTERNS && port.type != CPT_TRANSPORT;
}

// What a live file does not keep: the values of a module without a presets port, whose state is only its
// ports' user bounds, and the clock's bias, which only an outside clock source sets.
bool Kept(const TModule& module, const TMod_CPORT& port, bool clock_port) {
  if (clock_port) return port.name != "Clock Bias";
  return module.presets != nullptr;
}

// A module's own state beyond its ports: how a user changes it and what comes back.
struct OwnState {
  std::function<bool(TModule&)> set;           // false: not a module of this kind
  std::function<std::string(TModule&)> shown;  // what the user sees of it
  std::string expected;
};

// The states, with the sample file that the sampler is given.
std::vector<OwnState> OwnStates(const std::string& sample) {
  return {
      // The sampler's sample, chosen with its load key while it is powered, kept in its saved state.
      {[sample](TModule& m) {
         auto* sampler = dynamic_cast<TModule_OSMTS1*>(&m);
         if (!sampler) return false;
         sampler->powered = true;
         const bool loaded = sampler->LoadSample(false);
         sampler->powered = false;
         EXPECT_TRUE(loaded) << sample;
         return true;
       },
       [sample](TModule& m) {
         const std::unique_ptr<TiXmlElement> state = m.SaveXMLState();
         TiXmlPrinter printer;
         state->Accept(&printer);
         const std::string encoded =
             Base64Encode({reinterpret_cast<const uint8_t*>(sample.data()), sample.size()});
         return printer.Str().find(encoded) != std::string::npos ? sample : printer.Str();
       },
       sample},
      // A plug-in's state is its own: its parameters as its editor sets them, kept in its chunk.
      {[](TModule& m) {
         auto* plugin = dynamic_cast<TModule_VST*>(&m);
         if (!plugin) return false;
         for (uint32_t i = 0; i < plugin->ParameterCount(); ++i) plugin->SetParameter(i, 0.125f * (i + 1));
         return true;
       },
       [](TModule& m) {
         auto& plugin = dynamic_cast<TModule_VST&>(m);
         std::string values;
         for (uint32_t i = 0; i < plugin.ParameterCount(); ++i)
           values += std::to_string(plugin.GetParameter(i)) + " ";
         return values;
       },
       "0.125000 0.250000 0.375000 "},
      {[](TModule& m) {
         auto* label = dynamic_cast<TModule_LABEL*>(&m);
         if (label) label->SetText("Verse <2> & \"chorus\"");
         return label != nullptr;
       },
       [](TModule& m) { return dynamic_cast<TModule_LABEL&>(m).Text(); }, "Verse <2> & \"chorus\""},
      {[](TModule& m) {
         auto* console = dynamic_cast<TModule_KONSOLE*>(&m);
         if (console) {
           console->SetChannelLabel(0, "Kick");
           console->SetChannelLabel(16, "Front of house");
         }
         return console != nullptr;
       },
       [](TModule& m) {
         auto& console = dynamic_cast<TModule_KONSOLE&>(m);
         return console.ChannelLabel(0) + "|" + console.ChannelLabel(16);
       },
       "Kick|Front of house"},
      {[](TModule& m) {
         auto* calibration = dynamic_cast<TModule_LATENCY_CALIBRATION_IN*>(&m);
         if (calibration) calibration->SetFullMode(!calibration->FullMode());
         return calibration != nullptr;
       },
       [](TModule& m) {
         return std::string(dynamic_cast<TModule_LATENCY_CALIBRATION_IN&>(m).FullMode() ? "full" : "short");
       },
       "short"},
  };
}

// What was set on one module, by its unique id.
struct Expected {
  std::string class_id;
  std::string name;
  uint32_t wrapper = ZN_NONE;
  PATCH_POINT box{};
  uint32_t preset = 0;
  std::map<uint32_t, ControlValue> ports;           // control-port index: shown value
  std::map<uint32_t, ControlValue> clock_ports;     // the module's own clock's ports
  std::vector<std::pair<size_t, std::string>> own;  // index in the states, what was set
};

class EverySetting : public LiveFileTest {
 protected:
  void SetUp() override {
    LiveFileTest::SetUp();
    rig->zarnow.vst_effects.Add(
        {CATALOGUE_PLUGIN, TestPluginPath("chunks").string(), "Test Effect", "chunks", kChunksId, 0});
    const std::filesystem::path sample = Path("tone.wav");
    WriteSampleFile(sample);
    states_ = OwnStates(sample.string());
    // Samples load as they are, without the question of how.
    Config().Set(config::SAM_SampleLoadingMethod, 5u);
    rig->zarnow.Samples().SetDialogs(
        {.openSample = [sample](const std::string&) { return sample.string(); }});
  }

  void TearDown() override {
    Config().Set(config::SAM_SampleLoadingMethod, 0u);
    LiveFileTest::TearDown();
  }

  // A new document with the master of that class, as a file that names only its master leaves it.
  void NewDocument(std::string_view master) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<KDL-document version=\"1\"><patch>"
        "<connections inputs=\"\" in_offset=\"0\" outputs=\"\" out_offset=\"0\" /><module-list>"
        "<module type=\"MASTER\" cname=\"" +
        std::string(master) + "\" /></module-list></patch></KDL-document>\n";
    ASSERT_TRUE(rig->Load(Write("blank.kdl", text)).Loaded()) << master;
    ASSERT_NE(rig->Document()->master, nullptr) << master;
    // The samples a module is given are read at the document's rate.
    if (!rig->zarnow.Samples().IsConnected()) {
      ASSERT_EQ(rig->zarnow.Samples().Connect(rig->Document()->token), 0);
    }
  }

  // Turns every settable port of the module and the module's own state, gives it a name, a wrapper, a box
  // and a panel place, and notes it all.
  void Change(TModule& module, std::string_view class_id, uint32_t ordinal) {
    Expected& expected = expected_[module.identity.uniqueId];
    expected.class_id = class_id;
    // A plug-in's program and parameter ports follow the plug-in: its own state below sets them.
    auto* plugin = dynamic_cast<TModule_VST*>(&module);
    for (uint32_t index = 0; index < module.controlPorts.size(); ++index) {
      TMod_CPORT* port = module.controlPorts[index].get();
      if (!port || !Settable(*port) || !Kept(module, *port, false)) continue;
      if (plugin && index <= plugin->ParameterCount()) continue;
      const ControlValue chosen = Chosen(*port);
      SetShown(*port, chosen);
      expected.ports[index] = chosen;
    }
    if (TMod_CLOCK* clock = OwnClock(module)) {
      for (uint32_t index = 0; index < clock->Ports().size(); ++index) {
        TMod_CPORT* port = clock->Ports()[index].get();
        if (!port || !Settable(*port) || !Kept(module, *port, true)) continue;
        const ControlValue chosen = Chosen(*port);
        SetShown(*port, chosen);
        expected.clock_ports[index] = chosen;
      }
    }
    // A port set later may move one set earlier (a mode that limits another): what a user sees once all
    // are set is what must come back, and each still shows what was set unless another moved it.
    for (auto& [index, shown] : expected.ports) {
      const TMod_CPORT& port = *module.controlPorts[index];
      const ControlValue now = Shown(port, port.Value());
      EXPECT_TRUE(SameShown(port, now, shown))
          << class_id << " port " << index << " \"" << port.name << "\" set to " << Text(port, shown)
          << " shows " << Text(port, now);
      shown = now;
    }
    if (module.presets) {
      expected.preset = 5;
      module.presets->SetValue(ControlValue::FromUInt(expected.preset));
    }
    for (size_t index = 0; index < states_.size(); ++index) {
      if (states_[index].set(module)) expected.own.emplace_back(index, states_[index].expected);
    }
    if (&module != rig->Document()->master) {
      module.identity.name = "Set " + std::to_string(ordinal);
      expected.name = module.identity.name;
      module.guiWrapperType = 1 + ordinal % 13;
      expected.wrapper = module.guiWrapperType;
      expected.box = {40 + 10 * static_cast<int32_t>(ordinal), 700 - 5 * static_cast<int32_t>(ordinal)};
      rig->AddPatchObject(module, expected.box);
    }
    // One screen a module, one cell apart, so that no two share a place.
    places_.push_back({&module, false, ordinal % 8, ordinal % 24, ordinal / 24});
  }

  // The panels' places as the screens hold them when the file is saved.
  void PlacePanels() {
    MONITOR_LAYOUT monitor;
    monitor.size = {24, 16};
    monitor.screens = 0xff;
    monitor.active = 3;
    monitor.panels = places_;
    rig->layout = {monitor};
  }

  // Saves, reads back into a new document, and compares.
  void SaveAndCompare(std::string_view master) {
    PlacePanels();
    const std::filesystem::path path = Path(std::string(master) + ".kdl");
    ASSERT_EQ(rig->Save(path), 0);
    const LIVEFILE_LOAD_RESULT loaded = rig->Load(path);
    ASSERT_TRUE(loaded.Loaded());
    EXPECT_THAT(loaded.missing_modules, testing::IsEmpty());
    for (const std::string& line : LogTexts())
      EXPECT_EQ(line.find("INVALID MODULE CONFIG CHUNK"), line.npos) << line;

    TZN_Document& document = *rig->Document();
    std::map<const TModule*, const PANEL_PLACE*> placed;
    ASSERT_EQ(rig->layout.size(), 1u);
    for (const PANEL_PLACE& place : rig->layout[0].panels) placed[place.module] = &place;
    EXPECT_EQ(rig->layout[0].screens, 0xff);
    EXPECT_EQ(rig->layout[0].active, 3u);

    uint32_t ordinal = 0;
    for (const auto& [uid, expected] : expected_) {
      SCOPED_TRACE(expected.class_id);
      TModule* module = document.modules.FindModuleByUID(uid);
      ASSERT_NE(module, nullptr);
      for (const auto& [index, shown] : expected.ports) {
        const TMod_CPORT& port = *module->controlPorts.at(index);
        const ControlValue now = Shown(port, port.Value());
        EXPECT_TRUE(SameShown(port, now, shown)) << "port " << index << " \"" << port.name << "\" was "
                                                 << Text(port, shown) << ", comes back " << Text(port, now);
      }
      if (TMod_CLOCK* clock = OwnClock(*module)) {
        for (const auto& [index, shown] : expected.clock_ports) {
          const TMod_CPORT& port = clock->Port(index);
          const ControlValue now = Shown(port, port.Value());
          EXPECT_TRUE(SameShown(port, now, shown))
              << "clock port " << index << " \"" << port.name << "\" was " << Text(port, shown)
              << ", comes back " << Text(port, now);
        }
      }
      if (module->presets) {
        EXPECT_EQ(module->presets->Value().AsUInt(), expected.preset) << "current preset";
      }
      for (const auto& [index, text] : expected.own)
        EXPECT_EQ(states_[index].shown(*module), text) << "own state";
      if (module != document.master) {
        EXPECT_EQ(module->identity.name, expected.name);
        EXPECT_EQ(module->guiWrapperType, expected.wrapper) << "wrapper";
        const std::optional<PATCH_POINT> box = rig->PatchObjectPosition(*module);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->x, expected.box.x);
        EXPECT_EQ(box->y, expected.box.y);
      }
      const PANEL_PLACE* place = placed.count(module) ? placed[module] : nullptr;
      const PANEL_PLACE& was = places_[ordinal++];
      ASSERT_NE(place, nullptr) << "no panel place";
      EXPECT_EQ(place->screen, was.screen);
      EXPECT_EQ(place->x, was.x);
      EXPECT_EQ(place->y, was.y);
    }
  }

  std::vector<OwnState> states_;
  std::map<ModuleUid, Expected> expected_;
  std::vector<PANEL_PLACE> places_;
};

TEST_F(EverySetting, EveryModuleAndMasterComesBackAsSet) {
  bool first = true;
  for (const MASTER_CLASS& master : MasterCatalogue()) {
    if (!master.make) continue;  // the menu's spacer
    SCOPED_TRACE(master.class_id);
    expected_.clear();
    places_.clear();
    NewDocument(master.class_id);
    if (HasFatalFailure()) return;
    uint32_t ordinal = 0;
    Change(*rig->Document()->master, master.class_id, ordinal++);
    // The catalogue's modules and a plug-in in the first document; the others hold their master alone.
    if (first) {
      for (const MODULE_CLASS& row : ModuleCatalogue()) {
        if (row.category == kHiddenCategory) continue;  // not offered in the tree
        std::unique_ptr<TModule> made = rig->zarnow.CreateModule(CATALOGUE_INTERNAL, row.class_id, 0);
        ASSERT_NE(made, nullptr) << row.class_id;
        TModule& module = rig->AddModule(std::move(made), row.class_id);
        Change(module, row.class_id, ordinal++);
      }
      std::unique_ptr<TModule> made = rig->zarnow.CreateModule(CATALOGUE_PLUGIN, "chunks", kChunksId);
      auto* plugin = dynamic_cast<TModule_VST*>(made.get());
      ASSERT_NE(plugin, nullptr);
      ASSERT_EQ(plugin->SetupPresets(VST_PRESETS_FULL_CHUNKS, VstPresetsSuffix(*plugin)), 0);
      TModule& module = rig->AddModule(std::move(made), "chunks", MODLIST_PLUGIN, kChunksId);
      Change(module, "chunks", ordinal++);
      first = false;
    }
    SaveAndCompare(master.class_id);
  }
}

}  // namespace
}  // namespace kd::test
