// Live files through a load and a save and a second load and save: both saves write the same text, in the
// file's own generation, with what the program does not read kept as it was.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include "base/config.h"
#include "base/xml_gate.h"
#include "core/livefile/live_file_reader.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "modules/masters/master.h"
#include "support/core/live_file_rig.h"

namespace kd::test {
namespace {

using testing::ElementsAre;

class LiveFileRoundTrip : public LiveFileTest {
 protected:
  // Load, save, load, save: the text of the first save, after checking that the second is the same.
  std::string SavedTwice(const std::filesystem::path& fixture, std::string_view extension) {
    const std::filesystem::path first = Path(std::string("first") += extension);
    const std::filesystem::path second = Path(std::string("second") += extension);
    EXPECT_TRUE(rig->Load(fixture).Loaded());
    EXPECT_EQ(rig->Save(first), 0);
    EXPECT_TRUE(rig->Load(first).Loaded());
    EXPECT_EQ(rig->Save(second), 0);
    const std::string text = ReadText(first);
    EXPECT_EQ(text, ReadText(second));
    return text;
  }

  // The element at a path of names below the root of a text, printed; empty when absent.
  static std::string Element(const std::string& text, std::initializer_list<const char*> names,
                             std::string_view attribute = {}, std::string_view value = {}) {
    TXMLGate gate;
    if (gate.Parse(text) != 0) return {};
    const TiXmlElement* element = gate.Root();
    size_t depth = 0;
    for (const char* name : names) {
      element = TXMLGate::FirstChild(element, name);
      // The last name may repeat: pick the sibling whose attribute has the value.
      if (++depth == names.size() && !attribute.empty()) {
        while (element && TXMLGate::RawAttr(element, std::string(attribute).c_str()) != value) {
          element = TXMLGate::NextSibling(element, name);
        }
      }
    }
    if (!element) return {};
    TiXmlPrinter printer;
    element->Accept(&printer);
    return printer.Str();
  }
  static std::string Attr(const std::string& text, std::initializer_list<const char*> names,
                          std::string_view key, std::string_view value, const char* name) {
    TXMLGate gate;
    const std::string element = Element(text, names, key, value);
    if (element.empty() || gate.Parse(element) != 0) return "<absent>";
    const char* found = gate.Root()->Attribute(name);
    return found ? found : "<absent>";
  }
};

TEST_F(LiveFileRoundTrip, ACurrentFileComesBackWhole) {
  const std::string text = SavedTwice(LiveFileFixture("current.kdl"), ".kdl");
  const TZN_Document& document = *rig->Document();
  EXPECT_EQ(document.generation, GENERATION_CURRENT);
  EXPECT_EQ(document.info.title, "Night set");
  EXPECT_EQ(document.info.author, "Ines Varga");
  EXPECT_EQ(document.info.comments, "Two voices, one pan.\r\nKeep the master low.");
  EXPECT_EQ(document.info.creation, "2026-12-28");
  EXPECT_EQ(document.modules.Count(), 4u);
  EXPECT_EQ(document.links.Count(), 4u);
  // Two entries named alike: the second gets the first free number.
  EXPECT_EQ(document.modules.FindModuleByUID(11)->identity.name, "Pan");
  EXPECT_EQ(document.modules.FindModuleByUID(12)->identity.name, "Pan (2)");
  EXPECT_EQ(document.focused, document.modules.FindModuleByUID(11));

  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u);
  EXPECT_NE(text.find("<KDL-document version=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("<KD-data-section>"), std::string::npos);
  EXPECT_EQ(Element(text, {"patch", "module-list", "module"}),
            "<module type=\"MASTER\" cname=\"MASTMUSE\" />\n");
  // Every attribute of an entry, in the file's order; class names are upper-cased on reading.
  const std::string warm = Element(text, {"patch", "module-list", "module"}, "uid", "10");
  EXPECT_EQ(warm.substr(0, warm.find(" iports")),
            "<module uid=\"10\" type=\"INTERNAL\" cname=\"ASYMGAIN\" uname=\"Warm\" cuid=\"0\"");
  EXPECT_NE(warm.find("wrapper=\"6\""), std::string::npos);
  EXPECT_NE(warm.find("pmode=\"0\" x=\"100\" y=\"40\" />"), std::string::npos);
  EXPECT_EQ(Attr(text, {"patch", "connections"}, {}, {}, "inputs"), "11000000000000000000000000000000");
  EXPECT_EQ(Element(text, {"patch", "patch-links", "patch-link"}),
            "<patch-link src_uid=\"10\" spin=\"0\" dest_uid=\"0\" dpin=\"0\" />\n");
  EXPECT_EQ(Attr(text, {"KD-data-section", "timecode"}, {}, {}, "format"), "3");
  EXPECT_EQ(Attr(text, {"KD-data-section", "control-focus"}, {}, {}, "uid"), "11");

  // Panels on the screens the file named; the window's places are what is written.
  const std::string monitor = Element(text, {"KD-data-section", "monitors", "monitor"});
  EXPECT_EQ(monitor,
            "<monitor width=\"24\" height=\"16\" screens=\"11000000\" active=\"1\">\n"
            "    <module-gui uid=\"MO\" screen=\"0\" x=\"0\" y=\"0\" />\n"
            "    <module-gui uid=\"MI\" screen=\"0\" x=\"0\" y=\"4\" />\n"
            "    <module-gui uid=\"10\" screen=\"1\" x=\"2\" y=\"2\" />\n"
            "</monitor>\n");

  EXPECT_EQ(Element(text, {"KD-data-section", "scene-snapshots"}), "<scene-snapshots asid=\"127\" />\n");
  EXPECT_FALSE(Logged("[ERROR] INVALID SCENE SNAPSHOT DATA IN FILE"));
  // Read by their owners or kept, and written back as the fixture has them.
  EXPECT_FALSE(Logged("[ERROR] INVALID MIDI MAPPING DATA IN FILE"));
  const std::string fixture = ReadText(LiveFileFixture("current.kdl"));
  for (const char* name : {"MIDI-mappings", "keyboard-mappings"}) {
    EXPECT_EQ(Element(text, {"KD-data-section", name}), Element(fixture, {"KD-data-section", name})) << name;
    EXPECT_FALSE(Element(text, {"KD-data-section", name}).empty()) << name;
  }
}

// The names of an element's children, in the file's order.
std::vector<std::string> ChildNames(const std::string& text, std::initializer_list<const char*> names) {
  TXMLGate gate;
  if (gate.Parse(text) != 0) return {};
  const TiXmlElement* element = gate.Root();
  for (const char* name : names) element = TXMLGate::FirstChild(element, name);
  std::vector<std::string> children;
  for (const TiXmlElement* child = TXMLGate::FirstChild(element, nullptr); child;
       child = TXMLGate::NextSibling(child, nullptr)) {
    children.push_back(child->ValueStr());
  }
  return children;
}

TEST_F(LiveFileRoundTrip, EverySectionIsWrittenInItsPlace) {
  const std::string text = SavedTwice(LiveFileFixture("current.kdl"), ".kdl");
  EXPECT_THAT(ChildNames(text, {}), ElementsAre("file-info", "patch", "KD-data-section"));
  EXPECT_THAT(ChildNames(text, {"file-info"}), ElementsAre("title", "author", "creation", "comments"));
  EXPECT_THAT(ChildNames(text, {"patch"}),
              ElementsAre("connections", "module-list", "patch-links", "clock-links"));
  EXPECT_THAT(
      ChildNames(text, {"KD-data-section"}),
      ElementsAre("timecode", "musical-scale", "samples", "monitors", "module-configs", "scene-snapshots",
                  "monitor-groups", "record-groups", "MIDI-mappings", "MIDI-effects", "MIDI-interlinks",
                  "keyboard-mappings", "presets-links", "control-focus"));
  EXPECT_EQ(Element(text, {"patch", "connections"}),
            "<connections inputs=\"11000000000000000000000000000000\" in_offset=\"0\" "
            "outputs=\"11000000000000000000000000000000\" out_offset=\"0\" />\n");
  EXPECT_EQ(Element(text, {"KD-data-section", "timecode"}), "<timecode format=\"3\" offset=\"3600000\" />\n");
}

TEST_F(LiveFileRoundTrip, TheClockLinksNameTheDocumentClockAndEachClocksLeader) {
  std::string fixture = ReadText(LiveFileFixture("current.kdl"));
  const std::string none = "<clock-links masterclk=\"none\" />";
  ASSERT_NE(fixture.find(none), std::string::npos);
  // The master owns a clock: 0 names it as the document clock; its own entry names what drives it.
  fixture.replace(fixture.find(none), none.size(),
                  "<clock-links masterclk=\"0\"><clock-link uid=\"0\" masterclk=\"12\" /></clock-links>");
  const std::string text = SavedTwice(Write("clocked.kdl", fixture), ".kdl");
  const TZN_Document& document = *rig->Document();
  ASSERT_NE(document.master, nullptr);
  ASSERT_NE(document.clock, nullptr);
  EXPECT_EQ(document.clock, OwnClock(*document.master));
  EXPECT_EQ(document.clock->leaderClockId, 12u);
  EXPECT_EQ(Element(text, {"patch", "clock-links"}),
            "<clock-links masterclk=\"0\">\n    <clock-link uid=\"0\" masterclk=\"12\" />\n</clock-links>\n");

  // "none": no document clock from the file, and the master's clock follows none.
  const std::string plain = SavedTwice(LiveFileFixture("current.kdl"), ".kdl");
  EXPECT_EQ(rig->Document()->clock, nullptr);
  EXPECT_EQ(
      Element(plain, {"patch", "clock-links"}),
      "<clock-links masterclk=\"none\">\n    <clock-link uid=\"0\" masterclk=\"none\" />\n</clock-links>\n");
}

TEST_F(LiveFileRoundTrip, ALegacyFileIsWrittenBackUnderItsOwnNames) {
  const std::string text = SavedTwice(LiveFileFixture("legacy.znl"), ".znl");
  EXPECT_EQ(rig->Document()->generation, GENERATION_LEGACY);
  EXPECT_NE(text.find("<ZNL-document version=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("<ZN-data-section>"), std::string::npos);
  EXPECT_EQ(text.find("KD-data-section"), std::string::npos);
  EXPECT_EQ(text.find("KDL-document"), std::string::npos);
  EXPECT_EQ(Attr(text, {"patch", "module-list", "module"}, "uid", "31", "cname"), "STPAN");
  // A short channel text marks what it has and leaves the rest.
  EXPECT_EQ(Attr(text, {"patch", "connections"}, {}, {}, "outputs"), "11000000000000000000000000000000");
  // No file information is logged; no places: the master's panels go where they go.
  EXPECT_TRUE(Logged("[WARNING] MISSING FILE-INFO STRUCTURE"));
  EXPECT_EQ(rig->default_master_placements, 1);
  EXPECT_FALSE(Element(text, {"ZN-data-section", "MIDI-effects"}).empty());
  // No scale in the file: the default one, written back.
  ASSERT_NE(rig->Document()->scale, nullptr);
  EXPECT_EQ(rig->Document()->scale->name, "Twelve-tone equal temperament (12TET)");
  EXPECT_EQ(rig->Document()->scale->reference, 440.0f);
  EXPECT_EQ(Attr(text, {"ZN-data-section", "musical-scale"}, {}, {}, "a4"), "440");
}

TEST_F(LiveFileRoundTrip, TheRootNotTheExtensionDecidesTheGeneration) {
  const std::filesystem::path renamed = Write("renamed.znl", ReadText(LiveFileFixture("current.kdl")));
  const std::string text = SavedTwice(renamed, ".znl");
  EXPECT_EQ(rig->Document()->generation, GENERATION_CURRENT);
  EXPECT_NE(text.find("<KD-data-section>"), std::string::npos);
}

TEST_F(LiveFileRoundTrip, MissingModulesKeepTheirEntriesStatesAndPlaces) {
  const LIVEFILE_LOAD_RESULT result = rig->Load(LiveFileFixture("missing.kdl"));
  ASSERT_TRUE(result.Loaded());
  EXPECT_THAT(result.missing_modules, ElementsAre("OLDVERB", "SUPERSAW", "STPAN", "THING"));
  EXPECT_THAT(result.version_mismatches, ElementsAre("ASYMGAIN"));
  EXPECT_EQ(rig->Document()->links.Count(), 5u);
  // The placeholder has the entry's ports and version.
  const TModule& room = *rig->Document()->modules.FindModuleByUID(10);
  EXPECT_EQ(room.audioInputs.size(), 2u);
  EXPECT_EQ(room.controlPorts.size(), 3u);
  EXPECT_EQ(room.notePorts.size(), 1u);
  EXPECT_EQ(room.identity.versionHigh, 2u);
  // A timecode format no meta sequencer knows takes the default.
  EXPECT_EQ(rig->Document()->timecode_format, 3u);

  const std::string text = SavedTwice(LiveFileFixture("missing.kdl"), ".kdl");
  const std::string fixture = ReadText(LiveFileFixture("missing.kdl"));
  // A placeholder writes its entry back as the file had it: kind, class, ports, wrapper and presets mode.
  // The reader keeps class names in upper case.
  const std::pair<const char*, std::pair<std::string, std::string>> classes[] = {
      {"10", {"oldverb", "OLDVERB"}},
      {"11", {"Supersaw", "SUPERSAW"}},
      {"12", {"STPAN", "STPAN"}},
      {"13", {"Thing", "THING"}}};
  for (const auto& [uid, names] : classes) {
    std::string entry = Element(fixture, {"patch", "module-list", "module"}, "uid", uid);
    entry.replace(entry.find("cname=\"" + names.first), names.first.size() + 7, "cname=\"" + names.second);
    EXPECT_EQ(Element(text, {"patch", "module-list", "module"}, "uid", uid), entry) << uid;
    EXPECT_EQ(Element(text, {"KD-data-section", "module-configs", "module-config"}, "uid", uid),
              Element(fixture, {"KD-data-section", "module-configs", "module-config"}, "uid", uid))
        << uid;
  }
  EXPECT_EQ(Element(text, {"KD-data-section", "samples"}), Element(fixture, {"KD-data-section", "samples"}));
  // The placeholder's panel place is kept; a screen beyond the eighth and an unknown module are not.
  const std::string monitor = Element(text, {"KD-data-section", "monitors", "monitor"});
  EXPECT_NE(monitor.find("<module-gui uid=\"10\" screen=\"0\" x=\"4\" y=\"0\" />"), std::string::npos);
  EXPECT_NE(monitor.find("<module-gui uid=\"14\" screen=\"0\" x=\"4\" y=\"2\" />"), std::string::npos);
  EXPECT_EQ(monitor.find("uid=\"99\""), std::string::npos);
  EXPECT_EQ(monitor.find("screen=\"9\""), std::string::npos);
}

TEST_F(LiveFileRoundTrip, TheMissingAndOlderModulesAreReported) {
  ASSERT_TRUE(rig->Load(LiveFileFixture("missing.kdl")).Loaded());
  // Its one sample asks for its loading mode, which a stored sample cannot do.
  ASSERT_EQ(rig->boxes.size(), 3u);
  EXPECT_EQ(rig->boxes[0].Caption, "Missing Sample(s)");
  EXPECT_EQ(rig->boxes[0].Text,
            "A total of 1 sample(s) couldn't be loaded.\r\n\r\n1 for unexpected errors\r\n");
  EXPECT_EQ(rig->boxes[1].Caption, "Missing module(s)");
  EXPECT_EQ(rig->boxes[1].Flags, MBF_OK | MBF_ICON_INFORMATION);
  EXPECT_TRUE(rig->boxes[1].Text.ends_with("connected:\r\n\r\nOLDVERB\r\nSUPERSAW\r\nSTPAN\r\nTHING"));
  EXPECT_EQ(rig->boxes[2].Caption, "Module version mismatch");
  EXPECT_TRUE(rig->boxes[2].Text.ends_with("not guaranteed:\r\n\r\nASYMGAIN"));
  EXPECT_TRUE(Logged("[OK] Room HAS UID 10"));
  const std::string path = LiveFileFixture("missing.kdl").string();
  EXPECT_EQ(rig->Document()->file_path, path);
  EXPECT_EQ(Config().Get(config::CORE_LastOpenFileFolder), path.substr(0, path.rfind('/') + 1));
  ASSERT_FALSE(Config().RecentFiles().empty());
  EXPECT_EQ(Config().RecentFiles().front(), path);
  EXPECT_EQ(rig->statuses.back(), "Ready");
  EXPECT_FALSE(rig->frozen);
  EXPECT_EQ(rig->progress.back(), 100u);
}

}  // namespace
}  // namespace kd::test
