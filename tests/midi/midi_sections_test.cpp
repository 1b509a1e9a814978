/*
 * Checks how the MIDI engine's mappings and links between modules are saved to XML, loaded back
 * and torn down, and how keyboard focus follows the modules. Each test builds a fresh fixture of
 * four modules, drives the engine through its public calls, then inspects either the written XML
 * or the engine's own lookups. The calls report success as 0. Modules are named by uid in XML and
 * by pointer in the engine, so the tests cross between the two constantly.
 */
#include "midi/engine/midi_sections.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <string>
#include <tuple>
#include <utility>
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
  // The uid is set by hand so that tests can write it literally in XML, and each module gets a
  // note port for links and keyboard focus to use.
  SectionModule(const CoreCallback& host, uint32_t uid, bool plugin) : TModule(host), plugin(plugin) {
    identity.uniqueId = uid;
    notePorts.push_back(TMod_NPORT::Construct(host, "Notes In"));
  }
  bool plugin;
};

// Keeps document order, so an ElementsAre check on the result also pins the order in which
// sections are written.
std::vector<std::string> Children(const TiXmlElement& data) {
  std::vector<std::string> names;
  for (const TiXmlElement* e = data.FirstChildElement(); e; e = e->NextSiblingElement())
    names.push_back(e->ValueStr());
  return names;
}

// A null section yields an empty list, so a section that was not written shows up as a failed
// match instead of a crash.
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
      // Modules 1 and 3 are plug-ins, 2 and 4 are not.
      modules.push_back(std::make_unique<SectionModule>(rig.core, uid, uid == 1 || uid == 3));
      modules.back()->controlPorts.push_back(rig.RealPort(0.0f, 1.0f));
      // All four go into the rig's table, module 3 included, while the document list below leaves
      // it out.
      rig.modules[uid] = modules.back().get();
      if (uid != 3) document.AddModule(modules.back().get(), MODLIST_INTERNAL, "Test", 0);
    }
    MIDI_BRAIN_SERVICES services;
    // The cast holds only because every module in this fixture is a SectionModule; adding another
    // type here would break it.
    services.isPluginModule = [](const TModule& m) { return static_cast<const SectionModule&>(m).plugin; };
    engine = std::make_unique<TZN_MIDIBrain>(rig.master, rig.core, *rig.sequencer, std::move(services));
  }
  // The engine keeps pointers to modules, so it goes first, while the modules and the rig are
  // still alive.
  ~SectionsFixture() { engine.reset(); }
  // Uids start at 1 and the vector at 0: M(3) is modules[2]. A uid of 0 would wrap around to a
  // huge index.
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
  // Module 3 gets a mapping and a link of its own, which succeed in the engine but must not appear
  // in the XML.
  ASSERT_EQ(engine.CreateMapping(&f.M(3), f.M(3).controlPorts[0].get(), 2, MCM_LINEAR, MMK_CONTROL_CHANGE, 8),
            0);
  ASSERT_EQ(engine.CreateInterlink(f.M(1), f.M(2)), 0);
  ASSERT_EQ(engine.CreateInterlink(f.M(3), f.M(4)), 0);

  TiXmlElement data("ZN-data-section");
  SaveMidiSectionsXML(engine, f.document, data);
  EXPECT_THAT(Children(data), ElementsAre("MIDI-mappings", "MIDI-effects", "MIDI-interlinks"));
  EXPECT_THAT(Attributes(data.FirstChildElement("MIDI-mappings"), "MIDI-mapping", "uid"), ElementsAre("1"));
  // Modules are listed here whether or not they are plug-ins; 3 is absent only because the
  // document does not hold it.
  EXPECT_THAT(Attributes(data.FirstChildElement("MIDI-effects"), "module", "uid"),
              ElementsAre("1", "2", "4"));
  EXPECT_THAT(Attributes(data.FirstChildElement("MIDI-interlinks"), "MIDI-interlink", "src_uid"),
              ElementsAre("1"));

  // The engine is emptied first, so whatever is found after loading can only have come from the
  // XML.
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
  // Checked first because the load below dereferences the root element, which a failed parse may
  // not provide.
  ASSERT_FALSE(parsed.Error());
  // Two bad mappings and two refused links (a source that is no plug-in, a module linked to itself) make two
  // failed sections; a link to a module that is not there is skipped.
  EXPECT_EQ(LoadMidiSectionsXML(*f.engine, *parsed.RootElement()), 2);
  EXPECT_TRUE(f.engine->Mappings().empty());
  EXPECT_EQ(f.engine->InterlinkCount(), 0u);
}

TEST(MidiInterlinks, OneLinkEachWayFromAPluginAndAModuleGoneTakesBothOfItsLinks) {
  SectionsFixture f;
  auto& engine = *f.engine;
  ASSERT_EQ(engine.CreateInterlink(f.M(1), f.M(3)), 0);
  const struct {
    uint32_t source, destination;
    const char* why;
  } refused[] = {
      {1, 4, "the source has a link already"},
      {3, 3, "a module linked to itself"},
      {2, 4, "a source that is no plug-in"},
  };
  // Module 4 is still free at this point, so the first and last rows can be refused only for the
  // reason they give.
  for (const auto& r : refused)
    EXPECT_EQ(engine.CreateInterlink(f.M(r.source), f.M(r.destination)), 1) << r.why;
  // Being the destination of one link does not stop a module from being the source of another,
  // giving the chain 1 to 3 to 4.
  ASSERT_EQ(engine.CreateInterlink(f.M(3), f.M(4)), 0);
  EXPECT_EQ(engine.CreateInterlink(f.M(3), f.M(4)), 1);  // the destination has a link already
  EXPECT_EQ(f.M(1).midiInterlink.load(), engine.FindInterlinkBySource(f.M(1)));

  // Module 3 is the destination of one link and the source of the other: both go, and the notes held
  // through them are let go, a note-off (velocity 64) for every note of every channel.
  PostRecorder into3, into4;
  // The recorders must be attached before the event, since the note-offs are posted while it is
  // handled.
  into3.Attach(*f.M(3).notePorts[0]);
  into4.Attach(*f.M(4).notePorts[0]);
  engine.OnModuleEvent(MODULE_DESTROYING, f.M(3));
  EXPECT_EQ(engine.InterlinkCount(), 0u);
  EXPECT_EQ(f.M(1).midiInterlink.load(), nullptr);
  EXPECT_EQ(f.M(3).midiInterlink.load(), nullptr);
  const std::vector<RecordedPost> offs = into4.Take();
  ASSERT_EQ(offs.size(), 16u * 128u);
  // Status is in the low byte, then the note, then the velocity. Channel 0, note 0 gives 0x400080
  // as the first post; channel 15, note 127 gives 0x407F8F as the last.
  EXPECT_EQ(offs.front().bits, 0x80u | (0u << 8) | (64u << 16));
  EXPECT_EQ(offs.back().bits, 0x8Fu | (127u << 8) | (64u << 16));
  EXPECT_EQ(into3.Count(), 16u * 128u);
}

TEST(MidiKeyboardFocus, TheKeyboardsChannelIsDeviceTimesSixteenPlusChannel) {
  SectionsFixture f;
  auto& engine = *f.engine;
  // 35 is 2 * 16 + 3, so device 2, channel 3, both counted from zero.
  engine.SetKeyboardChannel(35);
  EXPECT_EQ(std::pair(engine.KeyboardDevice(), engine.KeyboardChannel()), std::pair(2u, 3u));

  TMod_NPORT* notes2 = f.M(2).notePorts[0].get();
  engine.SetKeyboardFocus(&f.M(2), notes2);
  const MIDI_MAPPING* focus = engine.FocusMapping();
  ASSERT_NE(focus, nullptr);
  // The focus mapping carries the combined number 35 as its code, not the device and channel
  // apart.
  EXPECT_EQ(std::tuple(focus->code, focus->kind, focus->mode, focus->index),
            std::tuple(35u, uint32_t{MMK_CHANNEL_WIDE}, uint32_t{MCM_NOTE_PORT_CHANNEL_INERT}, 0u));
  EXPECT_TRUE(engine.Mappings().empty());  // in no chain and not listed

  // A module that the keyboard's channel reaches already gets no focus mapping.
  TMod_NPORT* notes4 = f.M(4).notePorts[0].get();
  // This ordinary mapping has the same code and kind as the focus mapping would have, so a second
  // one would make the port hear the keyboard twice.
  ASSERT_EQ(engine.CreateMapping(&f.M(4), notes4, 35, MCM_NOTE_PORT_CHANNEL_INERT, MMK_CHANNEL_WIDE, 0), 0);
  engine.SetKeyboardFocus(&f.M(4), notes4);
  // The port still holds the focus; only the extra mapping is left out. A null FocusMapping
  // therefore does not mean that nothing is focused.
  EXPECT_EQ(engine.FocusPort(), notes4);
  EXPECT_EQ(engine.FocusMapping(), nullptr);

  // Removing the module the focus is locked on releases the focus and the lock.
  engine.SetKeyboardFocus(&f.M(2), notes2);
  engine.SetKeyboardLock(&f.M(2));
  engine.OnModuleEvent(MODULE_REMOVED, f.M(2));
  EXPECT_EQ(engine.FocusPort(), nullptr);
  EXPECT_EQ(engine.FocusMapping(), nullptr);
  EXPECT_EQ(engine.GetKeyboardLock(), nullptr);

  // 128 would split into device 8, channel 0, but both values come back as ZN_NONE, so callers
  // must test for that before using them.
  engine.SetKeyboardChannel(128);
  EXPECT_EQ(std::pair(engine.KeyboardDevice(), engine.KeyboardChannel()), std::pair(ZN_NONE, ZN_NONE));
}

}  // namespace
}  // namespace kd::test
