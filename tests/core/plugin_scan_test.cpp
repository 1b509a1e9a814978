// The plug-in scan over folders of the host's test plug-ins: the cached list and the catalogues, files that
// are no plug-in, a plug-in that kills the scan, duplicates; plug-in modules made from the catalogue and kept
// in a live file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/config.h"
#include "core/plugin_scan.h"
#include "support/core/live_file_rig.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

class PluginScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kd_scan_" + std::to_string(::getpid()) + "_" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "effects" / "deeper");
    fs::create_directories(root_ / "instruments");
    fs::create_directories(root_ / "data");
    saved_fx_ = Config().Get(config::VST_FXpath);
    saved_inst_ = Config().Get(config::VST_INSTpath);
    Config().Set(config::VST_FXpath, (root_ / "effects").string());
    Config().Set(config::VST_INSTpath, (root_ / "instruments").string());
  }
  void TearDown() override {
    Config().Set(config::VST_FXpath, saved_fx_);
    Config().Set(config::VST_INSTpath, saved_inst_);
    unsetenv("KD_TEST_PLUGIN_CRASH");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path Copy(std::string_view form, const fs::path& to) {
    fs::copy_file(TestPluginPath(form), to, fs::copy_options::overwrite_existing);
    return to;
  }
  static std::vector<std::string> Names(const std::vector<VST_LIST_ENTRY>& list) {
    std::vector<std::string> names;
    for (const auto& entry : list) names.push_back(entry.cname);
    return names;
  }

  fs::path root_;
  std::string saved_fx_, saved_inst_;
};

TEST_F(PluginScanTest, FindsEffectsAndInstrumentsAndPassesOverOtherFiles) {
  ScopedLogs logs;
  Copy("recorder", root_ / "effects" / "recorder.so");
  Copy("chunks", root_ / "effects" / "deeper" / "chunks.so");
  // Either folder may hold either kind: the instrument lies among the effects.
  Copy("instrument", root_ / "effects" / "instrument.SO");
  std::ofstream(root_ / "effects" / "notes.so") << "not a library";
  std::ofstream(root_ / "effects" / "readme.txt") << "ignored";
  TZN_VSTScanner scanner(root_ / "data");
  std::vector<uint32_t> progress;
  ASSERT_EQ(scanner.Scan([&](uint32_t percent) { progress.push_back(percent); }), 0);
  EXPECT_THAT(Names(scanner.Cached()), ::testing::UnorderedElementsAre("recorder", "chunks", "instrument"));
  EXPECT_TRUE(scanner.BlackList().empty());
  EXPECT_EQ(progress.back(), 100u);
  EXPECT_TRUE(logs.Has(LOG_GENERAL, "NOT A VST PLUGIN"));
  for (const auto& entry : scanner.Cached()) {
    if (entry.cname == "recorder") {
      EXPECT_EQ(entry.pname, "Test Effect");
      EXPECT_EQ(entry.cuid, 0x4B440001u);
    }
  }

  // The list on disk, read back by a scanner of the next run.
  TiXmlDocument list;
  ASSERT_TRUE(list.LoadFile((root_ / "data" / "cached_vst_plugins.list").string()));
  ASSERT_STREQ(list.RootElement()->Value(), "Cached-VST-list");
  const TiXmlElement* first = list.RootElement()->FirstChildElement();
  ASSERT_TRUE(first);
  for (const char* attribute : {"pname", "cname", "path", "cuid", "crc32", "instrument"})
    EXPECT_TRUE(first->Attribute(attribute));
  TZN_VSTScanner next(root_ / "data");
  next.LoadLists();
  EXPECT_EQ(next.Cached().size(), 3u);

  TZN_PluginList effects, instruments;
  next.FillCatalogues(effects, instruments);
  EXPECT_EQ(effects.Count(), 2u);
  ASSERT_EQ(instruments.Count(), 1u);
  EXPECT_EQ(instruments.At(0).pname, "Test Instrument");
  EXPECT_EQ(instruments.At(0).kind, uint32_t{CATALOGUE_PLUGIN});

  // A list written before the kind was kept: its entries are probed again, so none is misfiled.
  ASSERT_TRUE(list.LoadFile((root_ / "data" / "cached_vst_plugins.list").string()));
  for (TiXmlElement* e = list.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
    e->RemoveAttribute("instrument");
  ASSERT_TRUE(list.SaveFile());
  TZN_VSTScanner old(root_ / "data");
  old.LoadLists();
  EXPECT_TRUE(old.Cached().empty());
  ASSERT_EQ(old.Scan(nullptr), 0);
  TZN_PluginList old_effects, old_instruments;
  old.FillCatalogues(old_effects, old_instruments);
  EXPECT_EQ(old_effects.Count(), 2u);
  EXPECT_EQ(old_instruments.Count(), 1u);
}

TEST_F(PluginScanTest, APlugInThatKillsTheScanIsPassedOverNextTime) {
  Copy("recorder", root_ / "effects" / "recorder.so");
  Copy("crasher", root_ / "effects" / "crasher.so");
  setenv("KD_TEST_PLUGIN_CRASH", "abort", 1);
  EXPECT_EXIT(
      {
        TZN_VSTScanner dying(root_ / "data");
        dying.Scan(nullptr);
      },
      ::testing::KilledBySignal(SIGABRT), "");
  unsetenv("KD_TEST_PLUGIN_CRASH");

  TZN_VSTScanner scanner(root_ / "data");
  scanner.LoadLists();
  ASSERT_EQ(scanner.BlackList().size(), 1u);
  EXPECT_EQ(scanner.BlackList()[0].cname, "crasher");
  EXPECT_FALSE(scanner.BlackList()[0].reason.empty());
  ASSERT_EQ(scanner.Scan(nullptr), 0);
  EXPECT_THAT(Names(scanner.Cached()), ::testing::ElementsAre("recorder"));
  EXPECT_EQ(scanner.BlackList().size(), 1u);

  scanner.DeleteBlackList();
  EXPECT_FALSE(fs::exists(scanner.BlackListPath()));
  ASSERT_EQ(scanner.Scan(nullptr), 0);  // it behaves now
  EXPECT_THAT(Names(scanner.Cached()), ::testing::UnorderedElementsAre("recorder", "crasher"));
}

// A fault, an exception, or a call that never returns (broken off by the watch after its thirty seconds).
TEST_F(PluginScanTest, AnEntryThatFailsStaysBlackListedWithoutEndingTheScan) {
  Copy("crasher", root_ / "effects" / "crasher.so");
  Copy("recorder", root_ / "effects" / "recorder.so");
  setenv("KD_TEST_PLUGIN_CRASH", "entry", 1);
  for (const char* how : {"", "KD_TEST_PLUGIN_CRASH_THROW", "KD_TEST_PLUGIN_CRASH_HANG"}) {
    SCOPED_TRACE(how);
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds a signal back until its thread calls into the sanitizer's runtime, which
    // a plug-in's bare loop never does: the watch's signal could not break the loop off.
    if (std::string_view(how) == "KD_TEST_PLUGIN_CRASH_HANG") continue;
#endif
    if (*how) setenv(how, "1", 1);
    fs::remove_all(root_ / "data");
    fs::create_directories(root_ / "data");
    TZN_VSTScanner scanner(root_ / "data");
    ASSERT_EQ(scanner.Scan(nullptr), 0);
    EXPECT_THAT(Names(scanner.Cached()), ::testing::ElementsAre("recorder"));
    EXPECT_THAT(Names(scanner.BlackList()), ::testing::ElementsAre("crasher"));
    if (*how) unsetenv(how);
  }
  unsetenv("KD_TEST_PLUGIN_CRASH");
}

TEST_F(PluginScanTest, EveryPlugInOfTheSystemFolderIsFound) {
  const fs::path system = "/usr/lib/vst";
  std::vector<std::string> libraries;
  std::error_code error;
  if (fs::is_directory(system, error)) {
    for (const auto& entry : fs::recursive_directory_iterator(system, error))
      if (entry.is_regular_file() && entry.path().extension() == ".so") libraries.push_back(entry.path());
  }
  if (libraries.empty()) GTEST_SKIP() << "no plug-ins in " << system;
  std::sort(libraries.begin(), libraries.end());
  Config().Set(config::VST_FXpath, system.string());
  Config().Set(config::VST_INSTpath, system.string());
  TZN_VSTScanner scanner(root_ / "data");
  ASSERT_EQ(scanner.Scan(nullptr), 0);
  std::vector<std::string> found;
  for (const VST_LIST_ENTRY& entry : scanner.Cached()) {
    found.push_back(entry.path);
    EXPECT_FALSE(entry.pname.empty()) << entry.path;
  }
  EXPECT_EQ(found, libraries);
  EXPECT_TRUE(scanner.BlackList().empty());
  // Each one is offered once, the synthesizers among the instruments.
  TZN_PluginList effects, instruments;
  scanner.FillCatalogues(effects, instruments);
  EXPECT_EQ(effects.Count() + instruments.Count(), libraries.size());
  std::vector<std::string> synths;
  for (uint32_t i = 0; i < instruments.Count(); ++i)
    synths.push_back(fs::path(instruments.At(i).path).stem());
  for (const char* synth : {"Kars-vst", "Nekobi-vst"}) {
    if (fs::exists(system / (std::string(synth) + ".so"))) {
      EXPECT_THAT(synths, ::testing::Contains(synth));
    }
  }
  for (uint32_t i = 0; i < effects.Count(); ++i) EXPECT_NE(fs::path(effects.At(i).path).stem(), "Kars-vst");
}

// Neither folder chosen: nothing is scanned, not even where the system keeps its plug-ins.
TEST_F(PluginScanTest, WithNoFolderChosenTheScanFindsNothing) {
  Copy("recorder", root_ / "effects" / "recorder.so");
  Config().Set(config::VST_FXpath, "");
  Config().Set(config::VST_INSTpath, "");
  const char* saved = std::getenv("VST_PATH");
  const std::optional<std::string> kept = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("VST_PATH", (root_ / "effects").string().c_str(), 1);
  TZN_VSTScanner scanner(root_ / "data");
  EXPECT_EQ(scanner.Scan(nullptr), 0);
  if (kept) {
    setenv("VST_PATH", kept->c_str(), 1);
  } else {
    unsetenv("VST_PATH");
  }
  EXPECT_TRUE(scanner.Cached().empty()) << scanner.Cached().size() << " found";
}

// A live file's reader keeps class names in upper case; the catalogue names its plug-ins the same way, so
// a module made from it is kept and saved as one read from a file.
TEST_F(PluginScanTest, TheCatalogueNamesPlugInsInUpperCase) {
  Copy("recorder", root_ / "effects" / "recorder.so");
  Copy("instrument", root_ / "instruments" / "Instrument.so");
  TZN_VSTScanner scanner(root_ / "data");
  ASSERT_EQ(scanner.Scan(nullptr), 0);
  TZN_PluginList effects, instruments;
  scanner.FillCatalogues(effects, instruments);
  ASSERT_EQ(effects.Count(), 1u);
  ASSERT_EQ(instruments.Count(), 1u);
  EXPECT_EQ(effects.At(0).cname, "RECORDER");
  EXPECT_EQ(instruments.At(0).cname, "INSTRUMENT");
  // The list on disk keeps the name as the scan found it.
  EXPECT_THAT(Names(scanner.Cached()), ::testing::UnorderedElementsAre("recorder", "Instrument"));
}

TEST_F(PluginScanTest, DuplicatesAreLeftOut) {
  const bool saved_crc = Config().Get(config::VST_PerformCRC32Check);
  Copy("recorder", root_ / "effects" / "recorder.so");
  Copy("recorder", root_ / "effects" / "deeper" / "recorder.so");  // the same file name
  Copy("recorder", root_ / "effects" / "copy.so");                 // the same content
  Config().Set(config::VST_PerformCRC32Check, true);
  TZN_VSTScanner scanner(root_ / "data");
  ASSERT_EQ(scanner.Scan(nullptr), 0);
  Config().Set(config::VST_PerformCRC32Check, saved_crc);
  EXPECT_EQ(scanner.Cached().size(), 1u);
  EXPECT_NE(scanner.Cached()[0].crc32, 0u);
}

TEST_F(PluginScanTest, CatalogueEntriesMakeModulesThatKeepTheirLibrary) {
  const fs::path copy = Copy("recorder", root_ / "effects" / "recorder.so");
  LiveFileRig rig;
  ASSERT_EQ(rig.zarnow.ScanVSTPlugins(nullptr), 0);
  EXPECT_EQ(rig.zarnow.GetVSTPluginCount(), 1u);
  {
    std::unique_ptr<TModule> module = rig.zarnow.CreateModule(CATALOGUE_PLUGIN, "RECORDER", 0x4B440001);
    ASSERT_TRUE(module);
    auto* plugin = dynamic_cast<TModule_VST*>(module.get());
    ASSERT_TRUE(plugin);
    EXPECT_EQ(rig.core(CCB_GET_PLUGIN_PATH, *plugin).value_or(""), copy.string());
    EXPECT_EQ(VstLibraries::Instance().UseCount(copy), 1);
    EXPECT_EQ(rig.zarnow.CreateModule(CATALOGUE_PLUGIN, "recorder", 7), nullptr);  // another plug-in's id
  }
  EXPECT_EQ(VstLibraries::Instance().UseCount(copy), 0);
}

// The scan has loaded and closed the library; once its file has gone, the catalogue entry makes nothing, in
// every build.
TEST_F(PluginScanTest, AnEntryWhoseLibraryHasGoneSinceTheScanMakesNoModule) {
  const fs::path copy = Copy("recorder", root_ / "effects" / "recorder.so");
  LiveFileRig rig;
  ASSERT_EQ(rig.zarnow.ScanVSTPlugins(nullptr), 0);
  ASSERT_EQ(rig.zarnow.GetVSTPluginCount(), 1u);
  fs::remove(copy);
  EXPECT_EQ(rig.zarnow.CreateModule(CATALOGUE_PLUGIN, "RECORDER", 0x4B440001), nullptr);
  EXPECT_EQ(VstLibraries::Instance().UseCount(copy), 0);
}

TEST_F(PluginScanTest, APlugInKeepsItsPresetsModeAndChunksInALiveFile) {
  Copy("chunks", root_ / "effects" / "chunks.so");
  const fs::path file = root_ / "plugin.kdl";
  {
    LiveFileRig rig;
    ASSERT_EQ(rig.zarnow.ScanVSTPlugins(nullptr), 0);
    rig.zarnow.NewDocument();
    auto module = rig.zarnow.CreateModule(CATALOGUE_PLUGIN, "chunks", 0x4B440003);
    ASSERT_TRUE(module);
    auto& plugin = static_cast<TModule_VST&>(*module);
    ASSERT_EQ(plugin.SetupPresets(VST_PRESETS_FULL_CHUNKS, VstPresetsSuffix(plugin)), 0);
    plugin.SetParameter(1, 0.125f);
    plugin.StorePreset(STORE_INTO_SLOT, 4);
    plugin.SetParameter(1, 0.875f);
    rig.AddModule(std::move(module), "chunks", MODLIST_PLUGIN, 0x4B440003);
    ASSERT_EQ(rig.Save(file), 0);
  }
  EXPECT_NE(ReadText(file).find("pmode=\"2\""), std::string::npos);
  LiveFileRig rig;
  ASSERT_EQ(rig.zarnow.ScanVSTPlugins(nullptr), 0);
  rig.Load(file);
  ASSERT_TRUE(rig.Document());
  TModule_VST* loaded = nullptr;
  for (const auto& element : rig.Document()->modules) {
    if (auto* plugin = dynamic_cast<TModule_VST*>(element->module)) loaded = plugin;
  }
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->presetsMode, VST_PRESETS_FULL_CHUNKS);
  EXPECT_FLOAT_EQ(loaded->GetParameter(1), 0.875f);
  ASSERT_TRUE(loaded->presets->Slot(4));
  loaded->RecallPreset(RECALL_EVENTS, *loaded->presets->Slot(4), 4, kPostNow);
  EXPECT_FLOAT_EQ(loaded->GetParameter(1), 0.125f);
}

}  // namespace
}  // namespace kd::test
