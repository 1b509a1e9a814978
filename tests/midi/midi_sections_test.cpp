#include "midi/engine/midi_sections.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "base/xml_gate.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "framework/note_port.h"
#include "midi/engine/midi_brain.h"
#include "support/midi/midi_engine_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;

class SectionModule : public TModule {
 public:
  SectionModule(const CoreCallback& host, uint32_t uid, bool plugin) : TModule(host), plugin(plugin) {
    identity.uniqueId = uid;
    notePorts.push_back(TMod_NPORT::Construct(host, "Notes In"));
  }
  bool plugin;
};

std::vector<std::string> Children(const TiXmlElement& data) {
  std::vector<std::string> names;
  for (const TiXmlElement* e = data.FirstChildElement(); e; e = e->NextSiblingElement())
    names.push_back(e->ValueStr());
  return names;
}

std::vector<std::string> Attributes(const TiXmlElement* section, const char* child, const char* attribute) {
  std::vector<std::string> values;
  for (const TiXmlElement* e = section ? section->FirstChildElement(child) : nullptr; e;
       e = e->NextSiblingElement(child))
    values.emplace_back(TXMLGate::RawAttr(e, attribute));
  return values;
}

// A patch of four modules whose third was deleted and is kept only for undo: the document lists the others.
struct SectionsFixture {
  SectionsFixture() {
    for (uint32_t uid = 1; uid <= 4; ++uid) {
      modules.push_back(std::make_unique<SectionModule>(rig.core, uid, uid == 1 || uid == 3));
      modules.back()->controlPorts.push_back(rig.RealPort(0.0f, 1.0f));
      rig.modules[uid] = modules.back().get();
      if (uid != 3) document.AddModule(modules.back().get(), MODLIST_INTERNAL, "Test", 0);
    }
    MIDI_BRAIN_SERVICES services;
    services.isPluginModule = [](const TModule& m) { return static_cast<const SectionModule&>(m).plugin; };
    engine = std::make_unique<TZN_MIDIBrain>(rig.master, rig.core, *rig.sequencer, std::move(services));
  }
  ~SectionsFixture() { engine.reset(); }
  TModule& M(uint32_t uid) { return *modules[uid - 1]; }

  MidiEngineRig rig;
  std::vector<std::unique_ptr<SectionModule>> modules;
  TZN_ModuleList document;
  std::unique_ptr<TZN_MIDIBrain> engine;
};

TEST(MidiSections, WrittenInOrderWithOnlyTheDocumentsModulesAndReadBack) {
  SectionsFixture f;
  auto& engine = *f.engine;
  ASSERT_EQ(engine.CreateMapping(&f.M(1), f.M(1).controlPorts[0].get(), 2, MCM_LINEAR, MMK_CONTROL_CHANGE, 7),
            0);
  ASSERT_EQ(engine.CreateMapping(&f.M(3), f.M(3).controlPorts[0].get(), 2, MCM_LINEAR, MMK_CONTROL_CHANGE, 8),
            0);
  ASSERT_EQ(engine.CreateInterlink(f.M(1), f.M(2)), 0);
  ASSERT_EQ(engine.CreateInterlink(f.M(3), f.M(4)), 0);

  TiXmlElement data("ZN-data-section");
  SaveMidiSectionsXML(engine, f.document, data);
  EXPECT_THAT(Children(data), ElementsAre("MIDI-mappings", "MIDI-effects", "MIDI-interlinks"));
  EXPECT_THAT(Attributes(data.FirstChildElement("MIDI-mappings"), "MIDI-mapping", "uid"), ElementsAre("1"));
  EXPECT_THAT(Attributes(data.FirstChildElement("MIDI-effects"), "module", "uid"),
              ElementsAre("1", "2", "4"));
  EXPECT_THAT(Attributes(data.FirstChildElement("MIDI-interlinks"), "MIDI-interlink", "src_uid"),
              ElementsAre("1"));

  engine.ClearMappings();
  engine.ClearInterlinks();
  EXPECT_EQ(LoadMidiSectionsXML(engine, data), 0);
  ASSERT_EQ(engine.Mappings().size(), 1u);
  const MIDI_MAPPING* mapping = engine.FindMappingForPort(*f.M(1).controlPorts[0]);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(std::tuple(mapping->module, mapping->code, mapping->index), std::tuple(&f.M(1), 2u, 7u));
  ASSERT_EQ(engine.InterlinkCount(), 1u);
  EXPECT_EQ(engine.FindInterlinkBySource(f.M(1))->destination, &f.M(2));
}

TEST(MidiSections, EachFailingSectionCountsOnceAndAnAbsentOneIsNoFailure) {
  SectionsFixture f;
  TiXmlElement empty("ZN-data-section");
  EXPECT_EQ(LoadMidiSectionsXML(*f.engine, empty), 0);

  TiXmlDocument parsed;
  parsed.Parse(
      "<ZN-data-section>"
      "<MIDI-mappings><MIDI-mapping uid=\"1\" cpid=\"0\" /><MIDI-mapping uid=\"1\" cpid=\"9\" chan=\"0\" "
      "type=\"0\" source=\"1\" index=\"1\" /></MIDI-mappings>"
      "<MIDI-interlinks><MIDI-interlink src_uid=\"2\" dest_uid=\"4\" />"
      "<MIDI-interlink src_uid=\"1\" dest_uid=\"1\" /><MIDI-interlink src_uid=\"1\" dest_uid=\"77\" />"
      "</MIDI-interlinks>"
      "</ZN-data-section>");
  ASSERT_FALSE(parsed.Error());
  // Two bad mappings and two refused links (a source that is no plug-in, a module linked to itself) make two
  // failed sections; a link to a module that is not there is skipped.
  EXPECT_EQ(LoadMidiSectionsXML(*f.engine, *parsed.RootElement()), 2);
  EXPECT_TRUE(f.engine->Mappings().empty());
  EXPECT_EQ(f.engine->InterlinkCount(), 0u);
}

}  // namespace
}  // namespace kd::test
