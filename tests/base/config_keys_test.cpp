// The key table against what the program's parts ask of it.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "base/config.h"
#include "base/config_rig.h"

namespace {

using namespace kd::config;

// Every row of the table as its identifier and its text, for one loop over them.
struct KeyRow {
  const char* identifier;
  const char* text;
  KeyId id;
};
// The table file is expanded once more with a macro that keeps the identifier as text, the key's
// text and its id, and drops the kind and the default. A key added to the table therefore joins
// the loop below without a change here.
const KeyRow kRows[] = {
#define KD_CONFIG_KEY(kind, id, text, fallback) {#id, text, KeyId::id},
#include "base/config_keys.def"
#undef KD_CONFIG_KEY
};

// Ties three things together for each row: the C++ identifier, the text, and what FindKey makes of
// that text. A key renamed on one side alone fails here.
TEST(ConfigKeys, IdentifiersFollowTheirTextsAndNamesAreUnique) {
  std::set<std::string> names;
  for (const KeyRow& row : kRows) {
    std::string identifier = row.identifier;
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    std::string expected = row.text;
    // The text is normalised as well, because it may hold underscores of its own:
    // GUI-GUI_ScrSelectCollapsed3 and the same name spelled with underscores both become
    // GUI-GUI-ScrSelectCollapsed3.
    std::replace(expected.begin(), expected.end(), '_', '-');
    EXPECT_EQ(identifier, expected);
    // insert reports false for a text already in the set, so a duplicate is named at the row that
    // repeats it.
    EXPECT_TRUE(names.insert(row.text).second) << row.text;
    EXPECT_EQ(FindKey(row.text), row.id) << row.text;
  }
  // With no duplicates the set holds one name per row, so this compares the number of rows with
  // the constant the program loops by.
  EXPECT_EQ(names.size(), kKeyCount);
  EXPECT_EQ(FindKey("CORE-NoSuchKey"), std::nullopt);
}

using Expected = std::variant<uint32_t, int32_t, bool, double, float, std::string>;

// Defaults as the parts and the decisions state them, a sample of every family.
const std::pair<const char*, Expected> kDefaults[] = {
    {"CORE-PrefDriverType", 0u},
    {"CORE-ContinueWhenModulesFail", true},
    {"CORE-PatchDelayCompensation", true},
    {"CORE-EditorUndoHistorySize", 100u},
    {"CORE-ProcessPriority", 0x80u},
    {"CORE-DIOthreadPriority", -1},
    {"CORE-MIDIthreadPriority", 15},
    {"CORE-AutoPowerOnLoad", true},
    {"CORE-DefaultTimecodeFormat", 3u},
    {"CORE-DefaultTimecodeOffset", 3600000.0},
    {"CORE-SupportMailAddress", std::string()},
    {"CORE-UpdateHost", std::string()},
    {"CPU-ThreadAffinityModel", 1u},
    {"DIO-ReadChunkSize", 4194304u},
    {"GUI-PatcherShowModulesTree", true},
    {"GUI-DisplayHints", true},
    {"GUI-WarningGUIRedispatch", true},
    {"GUI-LiveConsolePinned", true},
    {"GUI-DisableLoadConfirmations", false},
    {"GUI-DisableSaveConfirmations", false},
    {"GUI-ModulesTreeWidth", 300u},
    {"GUI-VirtualKBDBaseOctave", 4u},
    {"GUI-VirtualKBDOctaveRange", 2u},
    {"GUI-ScreenWallPaperType", 4u},
    {"GUI-DefaultWrapperVST", ZN_NONE},
    {"GUI-PatcherFPSlimiter", 50u},
    {"GUI-GUI_ScrSelectCollapsed3", false},
    {"ACU-MaxBestWaveTables", 10u},
    {"ACU-oOnetimeResamplingQuality", 32u},
    {"ASIO-OpenAllChans", false},
    {"ASIO-TLsrate", 44100u},
    {"ASIO-PrefMIMO", std::string("Roder Adedudi ZUZA")},
    {"MME-PrefNISO", std::string("Rudid-odavuv Ovirid OVI")},
    {"SMME-PrefMIMO", std::string("Rudoziv Orozevo DAV (single)")},
    {"SMME-woDeviceID", ZN_NONE},
    {"SDX-wiDeviceName", std::string("none")},
    {"DX-PrefSISO", std::string("Darove VE")},
    {"DX-AgressiveCoopLevel", false},
    {"MIDI-KeyboardINchannel", ZN_NONE},
    {"MON-Volume", -12.0f},
    {"MON-DedicatedBaseChan", 2u},
    {"MTRO-MIDItime2", 222u},
    {"MUD-DisplayTime", 2000u},
    {"NOA-fsize", 2048u},
    {"REC-OutputBitdepth", 5u},
    {"SYNC-CtrlRateReference", 800u},
    {"SYNC-ClockInSYSEXID", 127u},
    {"SYNC-FreewheelingTreshold", 300.0},
    {"SYNC-InputOffset", 0.0f},
    {"VST-ControlRate", ZN_NONE},
    {"VST-SanitizeOutput", false},
    {"VST-AlwaysClearBuffers", true},
    {"VST-ClkAllowSrateSkew", true},
    {"VST-ListingGroupsSize", 20u},
};

// The object is fresh and const, so what Get returns here are the defaults, untouched by any Set.
TEST(ConfigKeys, DefaultsAreThoseThePartsGive) {
  const TZN_ConfigObject config;
  for (const auto& [name, expected] : kDefaults) {
    const auto id = FindKey(name);
    ASSERT_TRUE(id) << name;
    // FindKey yields a bare id known at run time, while Get takes its return type from the key's
    // kind. WithKey bridges the two by calling the lambda with the matching typed key.
    kd::test::WithKey(*id, [&](auto key) {
      using T = std::remove_cvref_t<decltype(config.Get(key))>;
      // The kind is compared before the value, since std::get would throw on another alternative.
      // This makes the literals above strict: 0u, 0.0 and 0.0f are three different expectations. A
      // failed assertion leaves just the lambda, so the loop goes on with the next row.
      ASSERT_TRUE(std::holds_alternative<T>(expected)) << name << " has another kind";
      EXPECT_EQ(config.Get(key), std::get<T>(expected)) << name;
    });
  }
  // This default is built from the environment, so it cannot stand among the constants above. The
  // test needs HOME to be set.
  EXPECT_EQ(config.Get(CORE_UserDataDirPath), std::string(std::getenv("HOME")) + "/Documents/Korvanda/");
}

// Every device engine has its tag's keys: "bsize", "bcount" unless double-buffered, "srate" and "bitdepth".
TEST(ConfigKeys, EngineKeysFollowTheEngineTable) {
  struct Engine {
    const char* api;
    const char* tags;
  };
  const Engine kEngines[] = {{"MME", "LWP FP AP CP RF FA FB TP PL HP CC WB DA FC"},
                             {"DX", "EDL EXL HD EDC EXC EDM EXM RD MD BP HO SD TD PD"}};
  // The engines listed here have no "bcount" key and a default "bsize" of 8192 instead of 4096.
  // Tags in neither group of six are expected to have both keys, with a count of 4.
  const std::set<std::string> double_buffered = {"LWP", "CP",  "FA",  "TP", "CC", "DA",
                                                 "EDL", "EDC", "EDM", "RD", "HO", "TD"};
  const TZN_ConfigObject config;
  int engines = 0;
  for (const Engine& engine : kEngines) {
    std::istringstream tags(engine.tags);
    // Reads the tags separated by blanks and counts one engine per tag. The stem for the first is
    // "MME-LWP", which gives names such as "MME-LWPbsize".
    for (std::string tag; tags >> tag; ++engines) {
      const std::string stem = std::string(engine.api) + "-" + tag;
      const bool two = double_buffered.contains(tag);
      const auto bsize = FindKey(stem + "bsize");
      const auto bcount = FindKey(stem + "bcount");
      const auto srate = FindKey(stem + "srate");
      const auto bitdepth = FindKey(stem + "bitdepth");
      // These three are dereferenced below, so a missing one must end the test. "bcount" is left
      // out because its absence is right for the double-buffered engines.
      ASSERT_TRUE(bsize && srate && bitdepth) << stem;
      EXPECT_EQ(bcount.has_value(), !two) << stem;
      EXPECT_EQ(config.Get(Key<Kind::UInt>{*bsize}), two ? 8192u : 4096u) << stem;
      if (bcount) {
        EXPECT_EQ(config.Get(Key<Kind::UInt>{*bcount}), 4u) << stem;
      }
      // The kind is checked apart from the value: the typed key below is made by hand from the id,
      // and its number alone would not show that the table gives the row another kind.
      EXPECT_EQ(Info(*srate).kind, Kind::SampleRate);
      EXPECT_EQ(config.Get(Key<Kind::SampleRate>{*srate}), 44100u) << stem;
      EXPECT_EQ(Info(*bitdepth).kind, Kind::BitDepth);
      EXPECT_EQ(config.Get(Key<Kind::BitDepth>{*bitdepth}), 2u) << stem;
    }
  }
  // Two lists of 14 tags. The count shows that the loops ran over all of them.
  EXPECT_EQ(engines, 28);
}

// Zero comes back as 1 while 7 comes back unchanged, so the limit is a floor and not a fixed
// value.
TEST(ConfigKeys, UndoHistoryNeverShrinksBelowOneAction) {
  TZN_ConfigObject config;
  config.Set(CORE_EditorUndoHistorySize, 0u);
  EXPECT_EQ(config.Get(CORE_EditorUndoHistorySize), 1u);
  config.Set(CORE_EditorUndoHistorySize, 7u);
  EXPECT_EQ(config.Get(CORE_EditorUndoHistorySize), 7u);
}

// The number is part of the key's name, counted from 0: monitor 3 must give
// GUI-GUI_ScrSelectCollapsed3. Comparing names catches keys that are out of order in the table.
TEST(ConfigKeys, ScreenSelectorKeysFollowTheMonitorNumber) {
  for (uint32_t monitor = 0; monitor < 4; ++monitor) {
    EXPECT_EQ(Info(ScrSelectCollapsedKey(monitor).id).name,
              "GUI-GUI_ScrSelectCollapsed" + std::to_string(monitor));
  }
}

}  // namespace
