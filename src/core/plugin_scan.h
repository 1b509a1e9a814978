// The plug-in scan: walks the configured plug-in folders, probes every library it does not know yet, and
// keeps two lists in the user data folder: the cached list of plug-ins found ("cached_vst_plugins.list")
// and the black list of libraries that crashed while probed ("vst_plugin_black.list"). A library goes on
// the black list on disk before it is probed and comes off after, so that a scan that dies with it resumes
// past it. The catalogues of plug-in effects and instruments are filled from the cached list. GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/requests.h"
#include "core/plugin_list.h"

class TModule;
class TModule_VST;
struct PLUGLIST_ELEM;

// One library of either list.
struct VST_LIST_ENTRY {
  std::string pname;  // display name
  std::string cname;  // class name: the file name without its extension
  std::string path;
  uint32_t cuid = 0;        // the plug-in's unique id
  uint32_t crc32 = 0;       // of the file, when the deeper duplicate check is on
  bool instrument = false;  // a sound source: listed among the instruments
  std::string reason;       // black list only
};

inline constexpr std::string_view kCachedListFile = "cached_vst_plugins.list";
inline constexpr std::string_view kBlackListFile = "vst_plugin_black.list";

class TZN_VSTScanner {
 public:
  explicit TZN_VSTScanner(std::filesystem::path data_folder);

  // Reads both lists; a missing or unreadable file gives an empty list.
  void LoadLists();
  // The effects folder ("VST-FXpath") and the instruments folder ("VST-INSTpath"), none when empty.
  static std::filesystem::path EffectsFolder();
  static std::vector<std::filesystem::path> EffectsFolders();
  static std::filesystem::path InstrumentsFolder();

  // Walks the folders and probes what is new; `progress` hears 0..100. 0, or 1 when a list cannot be
  // written.
  int Scan(const std::function<void(uint32_t percent)>& progress);
  // Deletes the black-list file and empties the list.
  void DeleteBlackList();
  // The cached plug-ins of the effects folders into `effects` and of the instruments folder into
  // `instruments` (both, when the folders are the same).
  void FillCatalogues(TZN_PluginList& effects, TZN_PluginList& instruments) const;

  const std::vector<VST_LIST_ENTRY>& Cached() const { return cached_; }
  const std::vector<VST_LIST_ENTRY>& BlackList() const { return black_; }
  std::filesystem::path CachedListPath() const { return folder_ / kCachedListFile; }
  std::filesystem::path BlackListPath() const { return folder_ / kBlackListFile; }

 private:
  enum class ProbeResult { kPlugin, kNotPlugin, kCrashed, kHung };
  // Probes one library; for a plug-in `entry` is filled.
  ProbeResult Probe(const std::filesystem::path& path, VST_LIST_ENTRY& entry);
  bool SaveCached() const;
  bool SaveBlackList() const;

  std::filesystem::path folder_;
  std::vector<VST_LIST_ENTRY> cached_;
  std::vector<VST_LIST_ENTRY> black_;
};

// Makes the module of a catalogued plug-in: loads its library, calls its entry and builds the module, whose
// library stays loaded while it lives. Failures are logged ("DLL HAS NOT PROVIDED ANY PLUGIN: ",
// "CORE CREATE VST MODULE: ") and give null. `SetupPresets` is the caller's next step.
std::unique_ptr<TModule_VST> CreateVSTModule(const kd::CoreCallback& core, const kd::MasterCallback& master,
                                             const PLUGLIST_ELEM& entry);
