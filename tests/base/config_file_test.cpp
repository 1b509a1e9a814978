// The configuration file: what is saved comes back, what cannot be read keeps its default.
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <tinyxml.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/config.h"
#include "base/config_rig.h"

namespace {

using namespace kd::config;
namespace fs = std::filesystem;

// A value of the key's kind that differs from its default and that the file can hold.
template <Kind K>
Value<K> ChangedScalar(Value<K> fallback) {
  // A Bool has just one other value, so flipping it is the only change that differs from the
  // default.
  if constexpr (K == Kind::Bool) {
    return !fallback;
  } else if constexpr (K == Kind::Int) {
    return fallback - 3;
  } else if constexpr (K == Kind::Double) {
    // Adding 0.1 gives a value with no exact binary form, such as 3600000.1, and the round-trip
    // test compares with plain equality. A save that writes too few digits therefore fails there.
    return fallback + 0.1;
  } else if constexpr (K == Kind::Real) {
    return fallback + 0.3f;
  } else if constexpr (K == Kind::SampleRate) {
    // The loader refuses a rate it does not know, such as 44101, so the change swaps between two
    // rates it accepts instead of adding to the default: 96000 becomes 48000, and any other
    // default becomes 96000.
    return fallback == 96000 ? 48000 : 96000;
  } else if constexpr (K == Kind::BitDepth) {
    return fallback == 4 ? 3 : 4;  // INT32, INT24PACK
  } else {
    // This branch takes the remaining unsigned kinds. A default of ZN_NONE gets a plain number, 5,
    // instead of being added to, so that the file has to hold a number where it would otherwise
    // say none.
    return fallback == ZN_NONE ? 5 : fallback + 7;
  }
}

// Depends on the key alone, so a test can call it again after a load to get the expected value and
// needs no copy of what was stored.
template <Kind K>
Value<K> Changed(Key<K> key) {
  const KeyInfo& info = Info(key.id);
  if constexpr (K == Kind::String) {
    // The text holds the characters XML must escape inside an attribute and a two-byte UTF-8
    // letter. The key's own name makes each string different, so two keys swapped on the way to
    // disk or back would show.
    return std::string("changed <&\"> ") + info.name + " \xc3\xa9";
  } else {
    return ChangedScalar<K>(FromBits<K>(info.fallback_bits));
  }
}

// Gives a new object that knows its folder but has read nothing. Two objects made for the same
// folder share only the file, which is how the tests tell saved state from state left in memory.
std::unique_ptr<TZN_ConfigObject> MakeConfig(const fs::path& folder) {
  auto config = std::make_unique<TZN_ConfigObject>();
  config->SetUserFolder(folder);
  return config;
}

// Fills the keys, device tables, filters, recent files and floating windows with fixed values that
// vary by position. A slot that is lost, shifted or written to the wrong direction then compares
// unequal after a load.
void ChangeEverything(TZN_ConfigObject& config) {
  kd::test::ForEveryKey([&](auto key) { config.Set(key, Changed(key)); });
  for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
    for (uint32_t pair = 0; pair < kDevicePairCount; ++pair) {
      // Adding the side keeps the output and input tables apart: pair 3 stores 6 plus the value of
      // side.
      config.MMEDeviceIdMap(side)[pair] = pair * 2 + side;
      config.DXDeviceNameMap(side)[pair] = "Sink \xc3\xa9 " + std::to_string(pair) + (side ? " in" : " out");
    }
    for (uint32_t slot = 0; slot < kMIDIDeviceSlotCount; ++slot) {
      // Routing and feedback get numbers on the input side only, so input slot 2 holds 2 and 102,
      // while output slots hold ZN_NONE. Both the numeric and the none form pass through the file.
      config.MIDIDeviceMap(side)[slot] = {.name = "Port " + std::to_string(slot),
                                          .active_sense = slot % 2 == 0,
                                          .routing = side == DEVICE_INPUT ? slot : ZN_NONE,
                                          .feedback = side == DEVICE_INPUT ? 100 + slot : ZN_NONE};
    }
  }
  for (size_t i = 0; i < kMIDIFilterCount; ++i) {
    MIDI_FILTER filter{.active = i % 3 != 0};
    // The flags spell the filter's index in binary, lowest bit first: index 5 sets classes 0 and
    // 2. Neighbouring filters therefore differ in at least one class.
    for (size_t c = 0; c < kMIDIMessageClassCount; ++c) filter.filters[c] = (i >> c) & 1;
    config.SetMIDIFilter(i, filter);
  }
  for (int i = 0; i < 10; ++i) config.AddRecentFile("/shows/set " + std::to_string(i) + ".kdl");
  // The ids leave a gap between 1 and 15, so a window has to be stored with its id and not just by
  // its position. Window 1 is the hidden one, and the X values are negative to exercise the sign.
  for (uint32_t id : {0u, 1u, 15u}) {
    FLOATING_WINDOW& window = config.StoreFloatingWindow(id, nullptr, nullptr, nullptr);
    window.X = -200 + static_cast<int32_t>(id);
    window.Y = 300 + static_cast<int32_t>(id);
    window.Visible = id != 1;
  }
}

// Saves with one object and loads with another, so whatever matches must have gone through the
// file. The first-launch flag is checked on both sides of the load, because a successful load is
// what clears it.
TEST(ConfigFile, EveryChangedValueSurvivesSaveAndLoad) {
  const fs::path folder = kd::test::TestFolder();
  auto saved = MakeConfig(folder);
  ChangeEverything(*saved);
  ASSERT_EQ(saved->SaveConfig(), 0);

  auto loaded = MakeConfig(folder);
  EXPECT_TRUE(loaded->IsFirstLaunch());
  ASSERT_EQ(loaded->LoadConfig(), 0);
  EXPECT_FALSE(loaded->IsFirstLaunch());

  kd::test::ForEveryKey([&](auto key) {
    // The return leaves the lambda for this one key; the remaining keys are still compared.
    if (key.id == GUI_PatcherHorizontal.id) return;  // saved, never read back
    EXPECT_EQ(loaded->Get(key), Changed(key)) << Info(key.id).name;
  });
  for (const DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
    EXPECT_EQ(loaded->MMEDeviceIdMap(side), saved->MMEDeviceIdMap(side));
    EXPECT_EQ(loaded->DXDeviceNameMap(side), saved->DXDeviceNameMap(side));
    EXPECT_EQ(loaded->MIDIDeviceMap(side), saved->MIDIDeviceMap(side));
  }
  for (size_t i = 0; i < kMIDIFilterCount; ++i) EXPECT_EQ(loaded->MIDIFilter(i), saved->MIDIFilter(i)) << i;
  // Compared with the list the saving object kept, not with the ten paths that were added, so the
  // check holds whatever length limit the list applies.
  EXPECT_EQ(loaded->RecentFiles(), saved->RecentFiles());
  // Must be an ASSERT, as the loop below indexes three windows and would read past the end of a
  // shorter list.
  ASSERT_EQ(loaded->FloatingWindows().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const FLOATING_WINDOW& a = saved->FloatingWindows()[i];
    const FLOATING_WINDOW& b = loaded->FloatingWindows()[i];
    // Tying the fields compares just the id, position and visibility, the four values the test
    // set.
    EXPECT_EQ(std::tie(a.WindowId, a.X, a.Y, a.Visible), std::tie(b.WindowId, b.X, b.Y, b.Visible));
  }
}

// Reads the saved file with TinyXML directly instead of LoadConfig. A mistake made the same way in
// saving and loading would pass the round trip but shows up here.
TEST(ConfigFile, HasOneElementPerKeyWithTheValueInAnAttributeNamedByItsKind) {
  const fs::path folder = kd::test::TestFolder();
  auto config = MakeConfig(folder);
  config->Set(MON_Volume, -6.5f);
  config->Set(REC_OutputBitdepth, 11u);  // REAL is written as FLOAT32
  ASSERT_EQ(config->SaveConfig(), 0);

  TiXmlDocument document;
  ASSERT_TRUE(document.LoadFile(config->ConfigFilePath().string()));
  const TiXmlElement* root = document.RootElement();
  EXPECT_EQ(root->ValueStr(), "KD-config-document");
  EXPECT_STREQ(root->Attribute("version"), "1");
  // A missing element and a missing attribute both give the text "(missing)". A value written
  // under the wrong kind thus fails with a readable message, and no null pointer reaches
  // std::string.
  const auto value = [&](const char* key, const char* attribute) -> std::string {
    const TiXmlElement* element = root->FirstChildElement(key);
    const char* text = element ? element->Attribute(attribute) : nullptr;
    return text ? text : "(missing)";
  };
  EXPECT_EQ(value("CORE-PrefDriverType", "uint"), "0");
  EXPECT_EQ(value("CORE-DIOthreadPriority", "int"), "-1");
  EXPECT_EQ(value("ACU-ClipAudioOutput", "bool"), "1");
  EXPECT_EQ(value("MME-PrefSISO", "string"), "Riviv Ivud MME");
  // Compared as a number because the same double can be spelled in several ways, for instance
  // 3600000 or 3.6e+06.
  EXPECT_EQ(std::strtod(value("CORE-DefaultTimecodeOffset", "double").c_str(), nullptr), 3600000.0);
  EXPECT_EQ(value("MON-Volume", "real"), "-6.5");
  EXPECT_EQ(value("DX-HOsrate", "srate"), "44100");
  EXPECT_EQ(value("DX-HObitdepth", "bitdepth"), "INT16");
  EXPECT_EQ(value("REC-OutputBitdepth", "bitdepth"), "FLOAT32");
  EXPECT_EQ(value("SMME-wiDeviceID", "id"), "none");

  size_t keys = 0;
  // Elements that are not keys, such as the device tables, add 0 to the sum, while a key written
  // twice adds 2. The total has to come out at exactly kKeyCount.
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
    keys += !!FindKey(e->Value());
  EXPECT_EQ(keys, kKeyCount);
  // Accepts a null parent and returns 0, so a table that was not written fails the comparison
  // below instead of crashing the test.
  const auto count = [](const TiXmlElement* parent, const char* name) {
    size_t n = 0;
    for (const TiXmlElement* e = parent ? parent->FirstChildElement(name) : nullptr; e;
         e = e->NextSiblingElement(name)) {
      ++n;
    }
    return n;
  };
  // This test fills none of these tables, yet the full number of records is expected: unset slots
  // are written too, which keeps a record's position equal to its slot number.
  EXPECT_EQ(count(root->FirstChildElement("MME-woDeviceIDMap"), "MME-device"), 16u);
  EXPECT_EQ(count(root->FirstChildElement("DX-wiDeviceNameMap"), "DX-device"), 16u);
  EXPECT_EQ(count(root->FirstChildElement("MIDI-miDeviceMap"), "MIDI-device"), 8u);
  const TiXmlElement* filters = root->FirstChildElement("MIDI-InputFilters");
  // Stops here if the element is absent, since the lines below call through the pointer.
  ASSERT_TRUE(filters);
  EXPECT_EQ(count(filters, "MIDI-GlobalInputFilter") + count(filters, "MIDI-DefModuleInputFilter"), 2u);
  EXPECT_EQ(count(filters->FirstChildElement("MIDI-DeviceInputFilters"), "MIDI-DeviceInputFilter"), 8u);
  EXPECT_EQ(count(filters->FirstChildElement("MIDI-ChannelInputFilters"), "MIDI-ChannelInputFilter"), 128u);
}

// A file as another program or an older version writes it: values are read by their element and attribute
// names, wherever they stand.
TEST(ConfigFile, ReadsAHandWrittenFile) {
  const fs::path folder = kd::test::TestFolder();
  auto config = MakeConfig(folder);
  kd::test::WriteText(config->ConfigFilePath(), R"(<?xml version="1.0" encoding="UTF-8"?>
<KD-config-document version="1">
  <MIDI-miDeviceMap>
    <MIDI-device name="Keys" active_sense="0" routing="3" feedback="none"/>
  </MIDI-miDeviceMap>
  <MME-TPbitdepth bitdepth="INT24PACK"/>
  <SMME-woDeviceID id="-1"/>
  <SMME-wiDeviceID id="4"/>
  <MON-Volume real="-6.25"/>
  <ASIO-TLsrate srate="48000"/>
  <CORE-DSPthreadPriority int="-15"/>
  <GUI-PatcherHorizontal bool="1"/>
  <MTRO-OperatingMode uint="3"/>
  <VST-FXpath string="/usr/lib/vst"/>
  <MME-woDeviceIDMap><MME-device id="2"/><MME-device id="none"/><MME-device id="7"/></MME-woDeviceIDMap>
  <MIDI-InputFilters>
    <MIDI-GlobalInputFilter active="1" filters="00010001"/>
    <MIDI-ChannelInputFilters>
      <MIDI-ChannelInputFilter active="1" filters="1"/>
      <MIDI-ChannelInputFilter active="0" filters="01"/>
    </MIDI-ChannelInputFilters>
  </MIDI-InputFilters>
  <CORE-MRUF><Recent-file path="/a.kdl"/><Recent-file path="/b.kds"/></CORE-MRUF>
  <GUI-FloatingWindows><GUI-FloatingWindow fwid="13" xpos="-40" ypos="none" visible="1"/></GUI-FloatingWindows>
  <Unknown-Entry uint="5"/>
</KD-config-document>
)");
  // The result is 0 although the file has an unknown element, short tables and many absent keys;
  // none of these makes the file unreadable.
  ASSERT_EQ(config->LoadConfig(), 0);
  EXPECT_EQ(config->Get(MME_TPbitdepth), 3u);
  // An id accepts "-1" and ends up with all 32 bits set. A uint entry with the same text is
  // refused, as AnUnreadableEntryKeepsItsDefaultAndTheRestIsRead checks.
  EXPECT_EQ(config->Get(SMME_woDeviceID), 0xFFFFFFFFu);
  EXPECT_EQ(config->Get(SMME_wiDeviceID), 4u);
  EXPECT_EQ(config->Get(MON_Volume), -6.25f);
  EXPECT_EQ(config->Get(ASIO_TLsrate), 48000u);
  EXPECT_EQ(config->Get(CORE_DSPthreadPriority), -15);
  EXPECT_FALSE(config->Get(GUI_PatcherHorizontal));  // the patch layout starts vertical
  EXPECT_EQ(config->Get(MTRO_OperatingMode), 3u);
  EXPECT_EQ(config->Get(VST_FXpath), "/usr/lib/vst");
  EXPECT_EQ(config->Get(SYNC_CtrlRateReference), 800u);  // absent: default

  const MIDI_DEVICE_SLOT keys = config->MIDIDeviceMap(DEVICE_INPUT)[0];
  EXPECT_EQ(keys,
            (MIDI_DEVICE_SLOT{.name = "Keys", .active_sense = false, .routing = 3, .feedback = ZN_NONE}));
  // The table in the file has one record, so slot 1 keeps its default.
  EXPECT_EQ(config->MIDIDeviceMap(DEVICE_INPUT)[1], MIDI_DEVICE_SLOT{});
  // Records are placed by position: the "none" in the middle takes up slot 1, so 7 lands in slot
  // 2. The 13 slots after it were not in the file and stay at ZN_NONE.
  EXPECT_THAT(config->MMEDeviceIdMap(DEVICE_OUTPUT),
              testing::ElementsAre(2u, ZN_NONE, 7u, ZN_NONE, ZN_NONE, ZN_NONE, ZN_NONE, ZN_NONE, ZN_NONE,
                                   ZN_NONE, ZN_NONE, ZN_NONE, ZN_NONE, ZN_NONE, ZN_NONE, ZN_NONE));

  // Builds the expected filter from the same text form as the file, where character i stands for
  // class i: "00010001" sets classes 3 and 7. Classes past the end of a short text keep their
  // default. The text must not be longer than the filter array.
  const auto filter = [](bool active, std::string flags) {
    MIDI_FILTER f{.active = active};
    for (size_t i = 0; i < flags.size(); ++i) f.filters[i] = flags[i] == '1';
    return f;
  };
  EXPECT_EQ(config->MIDIFilter(kMIDIFilterGlobal), filter(true, "00010001"));
  EXPECT_EQ(config->MIDIFilter(MIDIChannelFilterIndex(0, 0)), filter(true, "1"));
  EXPECT_EQ(config->MIDIFilter(MIDIChannelFilterIndex(0, 1)), filter(false, "01"));
  EXPECT_EQ(config->MIDIFilter(MIDIChannelFilterIndex(0, 2)), MIDI_FILTER{});
  EXPECT_EQ(config->MIDIFilter(kMIDIFilterDefaultModule), MIDI_FILTER{});

  EXPECT_THAT(config->RecentFiles(), testing::ElementsAre("/a.kdl", "/b.kds"));
  ASSERT_EQ(config->FloatingWindows().size(), 1u);
  const FLOATING_WINDOW& window = config->FloatingWindows()[0];
  EXPECT_EQ(window.WindowId, 13u);
  EXPECT_EQ(window.X, -40);
  // The coordinate is signed, so "none" arrives as the ZN_NONE value converted to int32_t, and the
  // test has to apply the same cast.
  EXPECT_EQ(window.Y, static_cast<int32_t>(ZN_NONE));
  EXPECT_TRUE(window.Visible);
}

// Each case gets its own folder and is checked for three things: the result code, the log line,
// and a return to the defaults. Code 1 means there was no file, and 2 that a file was there but
// could not be used.
TEST(ConfigFile, AnUnreadableFileGivesDefaultsAndKeepsTheFirstLaunch) {
  const fs::path folder = kd::test::TestFolder();
  std::string whole;
  {
    auto config = MakeConfig(folder / "whole");
    ChangeEverything(*config);
    ASSERT_EQ(config->SaveConfig(), 0);
    // A complete, valid save is needed only as raw text, for the case below that cuts it in half.
    whole = kd::test::ReadText(config->ConfigFilePath());
  }
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
    int result;
  };
  // The last case is well-formed XML and even contains a known key with a valid value, so it is
  // the name of the root element that must cause the refusal.
  const Case kCases[] = {
      {"missing", std::nullopt, 1},
      {"empty", "", 2},
      {"cut off", whole.substr(0, whole.size() / 2), 2},
      {"not XML", "KD-config-document version=1", 2},
      {"another document", R"(<KDL-document version="1"><CORE-PrefDriverType uint="2"/></KDL-document>)", 2},
  };
  const TZN_ConfigObject defaults;
  kd::test::ScopedLogs logs(folder / "logs");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto config = MakeConfig(folder / c.name);
    // Tests whether a text is present, not whether it has characters: the "empty" case does write
    // a file, of zero bytes, and only "missing" writes none.
    if (c.text) kd::test::WriteText(config->ConfigFilePath(), *c.text);
    config->Set(CORE_PrefDriverType, 2u);  // a load starts from the defaults
    // Takes out the lines logged so far, so that the line matched below comes from this load.
    logs.TakeGeneral();
    EXPECT_EQ(config->LoadConfig(), c.result);
    EXPECT_THAT(
        logs.TakeGeneral(),
        testing::Contains(testing::HasSubstr(c.text ? "[ERROR] CONFIGURATION FILE UNREADABLE, DEFAULTS KEPT"
                                                    : "NO CONFIGURATION FILE, DEFAULTS KEPT")));
    EXPECT_TRUE(config->IsFirstLaunch());
    kd::test::ForEveryKey(
        [&](auto key) { EXPECT_EQ(config->Get(key), defaults.Get(key)) << Info(key.id).name; });
    EXPECT_TRUE(config->RecentFiles().empty());
    EXPECT_EQ(config->MMEDeviceIdMap(DEVICE_INPUT)[3], ZN_NONE);
  }
}

TEST(ConfigFile, AnUnreadableFileIsKeptAsideBeforeAnySaveCanOverwriteIt) {
  const fs::path folder = kd::test::TestFolder();
  kd::test::ScopedLogs logs(folder / "logs");
  auto config = MakeConfig(folder);
  ChangeEverything(*config);
  ASSERT_EQ(config->SaveConfig(), 0);
  const fs::path file = config->ConfigFilePath();
  std::string damaged = kd::test::ReadText(file);
  // The search starts at the middle, so a good part of the document is valid before the parser
  // meets the damage.
  damaged[damaged.find('=', damaged.size() / 2)] = ' ';  // one byte: an attribute without its '='

  std::vector<fs::path> kept;
  // The second round follows at once with identical contents, so the name of the kept copy has to
  // be unique even for two loads in quick succession.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    // Has to be written again in each round, because the load moves the damaged file away and the
    // save at the end of the round puts a valid one in its place.
    kd::test::WriteText(file, damaged);
    logs.TakeGeneral();
    EXPECT_EQ(config->LoadConfig(), 2);
    EXPECT_TRUE(config->IsFirstLaunch());
    const fs::path copy = config->UnreadableFileKept();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.parent_path(), file.parent_path());
    EXPECT_THAT(copy.filename().string(), testing::StartsWith("KD_config.unreadable-"));
    EXPECT_EQ(copy.extension(), ".xml");
    EXPECT_EQ(kd::test::ReadText(copy), damaged);
    // The damaged file was moved, not copied: nothing is left at the normal path for the next save
    // to overwrite.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_THAT(logs.TakeGeneral(), testing::Contains(testing::HasSubstr("KEPT AS " + copy.string())));
    // The settings in force are the defaults; saving them leaves the user's file where it was kept.
    ASSERT_EQ(config->SaveConfig(), 0);
    EXPECT_EQ(kd::test::ReadText(copy), damaged);
    kept.push_back(copy);
  }
  EXPECT_NE(kept[0], kept[1]) << "a second damaged file keeps the first one kept";
  // The last save in the loop left a valid file here, so this load succeeds, and it also clears
  // the path of the kept copy from the previous load.
  EXPECT_EQ(config->LoadConfig(), 0);
  EXPECT_TRUE(config->UnreadableFileKept().empty());
  EXPECT_EQ(config->LoadConfig(), 0) << "the defaults saved over the damaged file read back";
}

TEST(ConfigFile, AnUnreadableEntryKeepsItsDefaultAndTheRestIsRead) {
  // Covers wrong text, wrong attribute kind, missing attributes and values out of range.
  // 4294967296 is one past the largest 32-bit unsigned value, 3000000000 exceeds the signed limit
  // of 2147483647, and 1e39 exceeds the float limit of about 3.4e38. Near misses such as "+3",
  // "0x10", "int16" and "None" show that parsing is strict about form and case.
  const char* kEntries[] = {
      R"(<CORE-PrefDriverType uint="two"/>)",
      R"(<CORE-PrefDriverType uint="-1"/>)",
      R"(<CORE-PrefDriverType uint="4294967296"/>)",
      R"(<CORE-PrefDriverType int="2"/>)",
      R"(<CORE-PrefDriverType/>)",
      R"(<GUI-DisplayHints bool="yes"/>)",
      R"(<GUI-DisplayHints bool=""/>)",
      R"(<MON-Volume real="nan"/>)",
      R"(<MON-Volume real="inf"/>)",
      R"(<MON-Volume real="1e39"/>)",
      R"(<MON-Volume real="-6 dB"/>)",
      R"(<CORE-DefaultTimecodeOffset double="0x10"/>)",
      R"(<ASIO-TLsrate srate="44101"/>)",
      R"(<ASIO-TLsrate srate="44100 Hz"/>)",
      R"(<MME-TPbitdepth bitdepth="int16"/>)",
      R"(<MME-TPbitdepth bitdepth="2"/>)",
      R"(<CORE-GUIthreadPriority int="+3"/>)",
      R"(<CORE-GUIthreadPriority int="3000000000"/>)",
      R"(<SMME-woDeviceID id=""/>)",
      R"(<SMME-woDeviceID id="None"/>)",
      R"(<VST-FXpath uint="1"/>)",
  };
  const fs::path folder = kd::test::TestFolder();
  const TZN_ConfigObject defaults;
  kd::test::ScopedLogs logs(folder / "logs");
  for (const char* entry : kEntries) {
    SCOPED_TRACE(entry);
    auto config = MakeConfig(folder);
    // The valid NOA-fsize entry stands after the bad one, so reading 512 proves that the load went
    // on past it.
    kd::test::WriteText(config->ConfigFilePath(), std::string("<KD-config-document version=\"1\">") + entry +
                                                      R"(<NOA-fsize uint="512"/></KD-config-document>)");
    logs.TakeGeneral();
    ASSERT_EQ(config->LoadConfig(), 0);
    // Cuts the element name out of the entry: it starts after the '<' and ends before the first
    // space or slash. For <CORE-PrefDriverType/> the slash is at index 20, which gives a length of
    // 19.
    const std::string key = std::string(entry).substr(1, std::string(entry).find_first_of(" /") - 1);
    EXPECT_THAT(logs.TakeGeneral(),
                testing::Contains("[WARNING] CONFIGURATION ENTRY UNREADABLE, DEFAULT KEPT: " + key));
    EXPECT_EQ(config->Get(NOA_fsize), 512u);
    // Going through every other key also catches a bad value that was stored under a neighbouring
    // key.
    kd::test::ForEveryKey([&](auto key) {
      if (key.id != NOA_fsize.id) {
        EXPECT_EQ(config->Get(key), defaults.Get(key)) << Info(key.id).name;
      }
    });
  }
}

// Records that were read are kept without a word, also when an older file lacks one of their attributes;
// only what is there and cannot be read is named.
TEST(ConfigFile, WarnsOnlyForTheRecordsThatWereNotRead) {
  const fs::path folder = kd::test::TestFolder();
  kd::test::ScopedLogs logs(folder / "logs");
  auto config = MakeConfig(folder);
  // The first record of each faulty table merely lacks attributes and must load silently; the
  // second has one that cannot be parsed. The warning counts records from 0, hence the 1 in both
  // expected lines.
  kd::test::WriteText(config->ConfigFilePath(), R"(<KD-config-document version="1">
  <MIDI-moDeviceMap><MIDI-device name="Synth"/><MIDI-device name="Lights" active_sense="maybe"/></MIDI-moDeviceMap>
  <MIDI-miDeviceMap><MIDI-device name="Keys" active_sense="1"/></MIDI-miDeviceMap>
  <MIDI-InputFilters>
    <MIDI-GlobalInputFilter active="1" filters="00010001"/>
    <MIDI-DeviceInputFilters>
      <MIDI-DeviceInputFilter filters="1"/>
      <MIDI-DeviceInputFilter active="often" filters="01"/>
    </MIDI-DeviceInputFilters>
  </MIDI-InputFilters>
</KD-config-document>
)");
  logs.TakeGeneral();
  ASSERT_EQ(config->LoadConfig(), 0);
  std::vector<std::string> warnings;
  for (const std::string& line : logs.TakeGeneral()) {
    // Keeps only the warnings, so unrelated log lines do not matter, while ElementsAre below still
    // fixes their exact number and order.
    if (line.find("UNREADABLE") != std::string::npos) warnings.push_back(line);
  }
  EXPECT_THAT(warnings,
              testing::ElementsAre(
                  "[WARNING] CONFIGURATION ENTRY UNREADABLE, DEFAULT KEPT: MIDI-moDeviceMap 1",
                  "[WARNING] CONFIGURATION ENTRY UNREADABLE, DEFAULT KEPT: MIDI-DeviceInputFilter 1"));
  EXPECT_EQ(config->MIDIDeviceMap(DEVICE_OUTPUT)[0].name, "Synth");
  EXPECT_EQ(config->MIDIDeviceMap(DEVICE_INPUT)[0].name, "Keys");
  EXPECT_TRUE(config->MIDIFilter(kMIDIFilterGlobal).active);
  EXPECT_TRUE(config->MIDIFilter(MIDIDeviceFilterIndex(0)).filters[0]);
}

TEST(ConfigFile, EraseConfigOnTheDesktopDeletesTheFileAndKeepsTheDefaults) {
  const fs::path folder = kd::test::TestFolder();
  // The marker lies in the real home folder, not in the test folder, and HOME must be set, because
  // a null pointer cannot be made into a path.
  const fs::path marker = fs::path(std::getenv("HOME")) / "Desktop" / "erase.config";
  auto config = MakeConfig(folder);
  config->Set(CORE_PrefDriverType, 2u);
  ASSERT_EQ(config->SaveConfig(), 0);

  EXPECT_EQ(MakeConfig(folder)->LoadConfigAtStartUp(), 0);  // no marker: read as usual

  kd::test::WriteText(marker, "");
  auto erased = MakeConfig(folder);
  EXPECT_EQ(erased->LoadConfigAtStartUp(), 3);
  // Removed before the remaining checks, since a marker left behind would make later start-ups
  // with this home folder erase their configuration too. The EXPECT above does not end the test,
  // so this line runs even if that check fails.
  fs::remove(marker);
  EXPECT_FALSE(fs::exists(erased->ConfigFilePath()));
  EXPECT_EQ(erased->Get(CORE_PrefDriverType), 0u);
  EXPECT_TRUE(erased->IsFirstLaunch());
}

TEST(ConfigFile, AFailedSaveReportsItAndLeavesTheOldFileWhole) {
  const fs::path folder = kd::test::TestFolder();
  kd::test::ScopedLogs logs(folder / "logs");
  auto config = MakeConfig(folder);
  ASSERT_EQ(config->SaveConfig(), 0);
  const std::string old = kd::test::ReadText(config->ConfigFilePath());
  config->Set(CORE_PrefDriverType, 2u);

  // A full disk: the file may not grow past a few bytes.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  // With SIGXFSZ ignored, a write past the limit returns an error to the caller. The signal's
  // default action would end the whole test process.
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards without special rights.
  small.rlim_cur = 8192;  // well below the configuration, above the few lines of the log
  setrlimit(RLIMIT_FSIZE, &small);
  // The result is held until the limit and the signal handler are restored, so that a failing
  // check can still write its output freely.
  const int full = config->SaveConfig();
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(kd::test::ReadText(config->ConfigFilePath()), old);
  EXPECT_THAT(logs.TakeGeneral(),
              testing::Contains(testing::StartsWith("[ERROR] COULD NOT SAVE THE CONFIGURATION (")));

  // A folder that cannot be made, as a file stands in its place.
  kd::test::WriteText(folder / "blocked", "");
  // This failure comes before any data is written, unlike the one above, but it is reported with
  // the same code.
  EXPECT_EQ(config->SaveConfigTo(folder / "blocked" / "KD_config.xml"), 1);

  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(config->ConfigFilePath().parent_path()))
    left.push_back(entry);
  EXPECT_THAT(left, testing::ElementsAre(config->ConfigFilePath()));  // no temporary file stays behind
}

// Passing true sends the save to data/crash_config.xml and leaves the normal path untouched. The
// value 1 differs from the default of 0, so the second object can only have it from that copy.
TEST(ConfigFile, TheCrashCopyGoesToTheDataFolder) {
  const fs::path folder = kd::test::TestFolder();
  auto config = MakeConfig(folder);
  config->Set(CORE_PrefDriverType, 1u);
  ASSERT_EQ(config->SaveConfig(true), 0);
  EXPECT_FALSE(fs::exists(config->ConfigFilePath()));
  auto copy = MakeConfig(folder);
  ASSERT_EQ(copy->LoadConfigFrom(folder / "data" / "crash_config.xml"), 0);
  EXPECT_EQ(copy->Get(CORE_PrefDriverType), 1u);
}

TEST(ConfigRunValues, AreInForceForTheRunAndNeverSaved) {
  const fs::path folder = kd::test::TestFolder();
  auto config = MakeConfig(folder);
  config->SetRunOverride(GUI_AutoEditModeOnLoad, true);  // "-EDIT"
  config->SetRunOverride(VST_FXpath, std::string("/run/only"));
  EXPECT_TRUE(config->Get(GUI_AutoEditModeOnLoad));
  EXPECT_EQ(config->Get(VST_FXpath), "/run/only");

  // A dialog that shows the value in force and stores it back changes nothing for good.
  config->Set(GUI_AutoEditModeOnLoad, true);
  config->Set(VST_FXpath, std::string("/run/only"));
  // Get would still give true here because the run value covers the saved one. GetSaved looks
  // beneath it and shows that storing the value already in force was not taken as a choice by the
  // user.
  EXPECT_FALSE(config->GetSaved(GUI_AutoEditModeOnLoad));
  ASSERT_EQ(config->SaveConfig(), 0);
  auto next_run = MakeConfig(folder);
  ASSERT_EQ(next_run->LoadConfig(), 0);
  EXPECT_FALSE(next_run->Get(GUI_AutoEditModeOnLoad));
  EXPECT_EQ(next_run->Get(VST_FXpath), "");

  // A value the user chose replaces the run's value.
  config->Set(VST_FXpath, std::string("/chosen"));
  // Because this text differs from the run's value, Set stores it and also drops the override, as
  // the next line checks.
  EXPECT_EQ(config->Get(VST_FXpath), "/chosen");
  EXPECT_EQ(config->RunOverride(VST_FXpath), std::nullopt);
  // Clearing the override brings the saved value back into view, which is still false because the
  // earlier Set did not touch it.
  config->ClearRunOverride(GUI_AutoEditModeOnLoad.id);
  EXPECT_FALSE(config->Get(GUI_AutoEditModeOnLoad));
}

// Covers both states a scope can find on entry: a key that already has an override, which must get
// it back, and a key without one, which must end up without one again.
TEST(ConfigRunValues, AScopedValueRestoresWhatWasInForce) {
  TZN_ConfigObject config;
  config.SetRunOverride(CORE_AutoPowerOnLoad, false);  // from the command line
  {
    ScopedRunOverride power(config, CORE_AutoPowerOnLoad, true);  // a live-set switch
    ScopedRunOverride quiet(config, GUI_DisableLoadConfirmations, true);
    EXPECT_TRUE(config.Get(CORE_AutoPowerOnLoad));
    EXPECT_TRUE(config.Get(GUI_DisableLoadConfirmations));
  }
  // An empty optional does not equal false, so this checks that the earlier override itself was
  // put back, not merely that the setting reads as off.
  EXPECT_EQ(config.RunOverride(CORE_AutoPowerOnLoad), false);
  EXPECT_FALSE(config.Get(CORE_AutoPowerOnLoad));
  EXPECT_EQ(config.RunOverride(GUI_DisableLoadConfirmations), std::nullopt);
  EXPECT_FALSE(config.Get(GUI_DisableLoadConfirmations));
}

}  // namespace
