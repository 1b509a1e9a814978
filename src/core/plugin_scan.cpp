/*
 * Finds plug-in libraries under the configured folders, loads and probes those not yet known, and
 * keeps two XML lists: plug-ins that answered and libraries that broke the probe. Scan drives
 * this: LibrariesIn gathers the files, Probe asks each new library for its name, id and kind, and
 * the entry ends in cached_ or stays in black_. LoadLists has to run first for earlier results to
 * count, since Scan saves cached_ over its file. FillCatalogues turns the cache into catalogue
 * entries, and CreateVSTModule loads a library again to make a module from one.
 */
#include "core/plugin_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/config.h"
#include "base/crc32.h"
#include "base/log.h"
#include "base/text.h"
#include "base/xml_gate.h"
#include "modules/vst/plugin_guard.h"
#include "modules/vst/vst_library.h"
#include "modules/vst/vst_module.h"
#include "platform/floating_point.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCachedRoot = "Cached-VST-list";
constexpr const char* kBlackRoot = "Black-listed-VST-plugins";
constexpr const char* kEntryElement = "plugin";
constexpr const char* kProbing = "crashed while being loaded";

// Only the last extension counts, in either case: "Foo.SO" passes, while "foo.so.1" has the
// extension ".1" and is left out.
bool IsLibrary(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".so";
}

// A missing file gives an empty list silently, an unreadable one an empty list and a warning.
// with_kind drops entries that do not say whether they are instruments.
std::vector<VST_LIST_ENTRY> ReadList(const fs::path& path, const char* root_name, bool with_kind) {
  std::vector<VST_LIST_ENTRY> entries;
  std::error_code error;
  if (!fs::exists(path, error)) return entries;
  TXMLGate gate;
  if (gate.LoadFile(path) != 0 || !gate.Root(root_name)) {
    TDELWIN::LogWarningF(LOG_GENERAL, "[CORE] UNREADABLE PLUG-IN LIST: %s", path.string().c_str());
    return entries;
  }
  for (const TiXmlElement* e = TXMLGate::FirstChild(gate.Root(), kEntryElement); e;
       e = TXMLGate::NextSibling(e, kEntryElement)) {
    VST_LIST_ENTRY entry;
    TXMLGate::GetStringAttr(e, "pname", entry.pname);
    TXMLGate::GetStringAttr(e, "cname", entry.cname);
    TXMLGate::GetStringAttr(e, "path", entry.path);
    TXMLGate::GetUIntAttr(e, "cuid", entry.cuid);
    TXMLGate::GetUIntAttr(e, "crc32", entry.crc32);
    TXMLGate::GetStringAttr(e, "reason", entry.reason);
    // A cache written before plug-ins were told apart lacks the kind: the next scan probes it again.
    const bool kind_known = TXMLGate::GetBoolAttr(e, "instrument", entry.instrument) == 0;
    if (with_kind && !kind_known) continue;
    // Scan matches entries to files by path, so an entry without one could never be found again.
    if (!entry.path.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

// The two lists differ in one attribute: the black list carries the reason, the cache the
// instrument flag that ReadList demands of it.
bool WriteList(const fs::path& path, const char* root_name, const std::vector<VST_LIST_ENTRY>& entries,
               bool with_reason) {
  TXMLGate gate;
  TiXmlElement* root = gate.CreateDocument(root_name);
  for (const VST_LIST_ENTRY& entry : entries) {
    TiXmlElement* e = TXMLGate::NewElement(root, kEntryElement);
    TXMLGate::SetStringAttr(e, "pname", entry.pname);
    TXMLGate::SetStringAttr(e, "cname", entry.cname);
    TXMLGate::SetStringAttr(e, "path", entry.path);
    TXMLGate::SetUIntAttr(e, "cuid", entry.cuid);
    TXMLGate::SetUIntAttr(e, "crc32", entry.crc32);
    if (with_reason)
      TXMLGate::SetStringAttr(e, "reason", entry.reason);
    else
      TXMLGate::SetBoolAttr(e, "instrument", entry.instrument);
  }
  // The error is not looked at here; only the save's own result decides what is returned.
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  return gate.SaveFile(path) == 0;
}

// Walks the folder and its subfolders without throwing: an error ends the walk and what was found
// so far is returned. Paths are normalised so that one file reached by two spellings compares
// equal in Scan.
std::vector<fs::path> LibrariesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return found;
  for (auto it =
           fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && IsLibrary(it->path())) found.push_back(it->path().lexically_normal());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A library whose call was broken off stays loaded: what it left running may still be in its code.
void KeepLoaded(const VstLibraryHandle& library) {
  // Nothing is erased from this vector, so a handle put here lasts for the rest of the run.
  static std::vector<VstLibraryHandle> kept;
  kept.push_back(library);
}

}  // namespace

TZN_VSTScanner::TZN_VSTScanner(fs::path data_folder) : folder_(std::move(data_folder)) {}

// The kind is demanded of the cache only: black-list entries are written without it and would all
// be dropped.
void TZN_VSTScanner::LoadLists() {
  cached_ = ReadList(CachedListPath(), kCachedRoot, true);
  black_ = ReadList(BlackListPath(), kBlackRoot, false);
}

fs::path TZN_VSTScanner::EffectsFolder() { return fs::path(kd::Config().Get(kd::config::VST_FXpath)); }

// Only the folder the user chose: the first-launch configuration proposes the system's plug-in folder.
std::vector<fs::path> TZN_VSTScanner::EffectsFolders() {
  const fs::path configured = EffectsFolder();
  if (configured.empty()) return {};
  return {configured};
}

fs::path TZN_VSTScanner::InstrumentsFolder() { return fs::path(kd::Config().Get(kd::config::VST_INSTpath)); }

bool TZN_VSTScanner::SaveCached() const { return WriteList(CachedListPath(), kCachedRoot, cached_, false); }
bool TZN_VSTScanner::SaveBlackList() const { return WriteList(BlackListPath(), kBlackRoot, black_, true); }

// Clears the file and the list in memory together; otherwise the next SaveBlackList would write
// the old entries back.
void TZN_VSTScanner::DeleteBlackList() {
  std::error_code error;
  fs::remove(BlackListPath(), error);
  black_.clear();
}

// Loads the library, makes its plug-in and questions it under watch. The names, path and reason of
// the entry are filled in only when the result is kPlugin.
TZN_VSTScanner::ProbeResult TZN_VSTScanner::Probe(const fs::path& path, VST_LIST_ENTRY& entry) {
  std::string error;
  VstLibraryHandle library = VstLibraries::Instance().Acquire(path, &error);
  const auto given_up = [&] {
    KeepLoaded(library);
    return ProbeResult::kHung;
  };
  if (!library) {
    TDELWIN::LogWarningF(LOG_GENERAL, "[CORE] NOT A VST PLUGIN: %s (%s)", path.string().c_str(),
                         error.c_str());
    return ProbeResult::kNotPlugin;
  }
  vst::AEffect* effect = InstantiatePlugin(*library, 0, &error);
  if (!effect) {
    // InstantiatePlugin tells a crash or a hang apart by the error text. The difference matters to
    // Scan: those two leave the file on the black list, kNotPlugin takes it off.
    if (error == kEntryCrashed) return ProbeResult::kCrashed;
    if (error == kEntryHung) return given_up();
    TDELWIN::LogWarningF(LOG_GENERAL, "[CORE] NOT A VST PLUGIN: %s (%s)", path.string().c_str(),
                         error.c_str());
    return ProbeResult::kNotPlugin;
  }
  if (effect->magic != vst::kEffectMagic)
    TDELWIN::LogWarningF(LOG_GENERAL, "THE PLUGIN IS NOT MAGIC! (%s)", path.string().c_str());
  std::array<char, 1000> name{};
  bool hung = false;
  const vst::GuardResult result = WatchedLibraryCall(
      [&] {
        effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
        // A plug-in that answers 0 for its effect name is asked for its product string instead.
        if (effect->dispatcher(effect, vst::effGetEffectName, 0, 0, name.data(), 0.0f) == 0)
          effect->dispatcher(effect, vst::effGetProductString, 0, 0, name.data(), 0.0f);
        entry.cuid = static_cast<uint32_t>(effect->uniqueID);
        entry.instrument = VST_PLUGIN_TRAITS::Read(*effect, [effect](int32_t opcode, void* ptr) {
                             return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
                           }).Source();
        // Closing ends the plug-in's instance, so its id and traits have to be read before this
        // call.
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
      },
      hung);
  // Done before the outcome is judged, so the exceptions are masked again whether the call
  // returned, crashed or hung.
  kd::platform::MaskFPUExceptions();
  if (hung) return given_up();
  if (result != vst::GuardResult::kReturned) return ProbeResult::kCrashed;
  // Ends the text even if the plug-in filled the whole buffer. An empty name or a single blank
  // gives way to the file's stem: "/fx/Echo.so" then shows as "Echo".
  name.back() = 0;
  entry.cname = path.stem().string();
  entry.pname = name[0] != 0 && std::string_view(name.data()) != " " ? std::string(name.data()) : entry.cname;
  entry.path = path.string();
  entry.reason.clear();
  return ProbeResult::kPlugin;
}

// Returns 0, or 1 when a list could not be saved; a failed save does not stop the scan. Plug-ins
// that fail to load do not change the result.
int TZN_VSTScanner::Scan(const std::function<void(uint32_t percent)>& progress) {
  // A one-time request: the setting is switched off again, so only this scan probes everything
  // anew.
  if (kd::Config().Get(kd::config::VST_ClearWhiteList)) {
    cached_.clear();
    kd::Config().Set(kd::config::VST_ClearWhiteList, false);
  }
  const bool black_listing = kd::Config().Get(kd::config::VST_EnableBlackList);
  const bool name_check = kd::Config().Get(kd::config::VST_DLLnameCheck);
  const bool crc_check = kd::Config().Get(kd::config::VST_PerformCRC32Check);

  std::vector<fs::path> files;
  for (const fs::path& folder : EffectsFolders()) {
    for (fs::path& file : LibrariesIn(folder)) files.push_back(std::move(file));
  }
  for (fs::path& file : LibrariesIn(InstrumentsFolder())) files.push_back(std::move(file));
  // The two folders may be the same or nested and yield a file twice. unique drops only
  // neighbours, hence the sort before it.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());

  // Libraries that are gone leave the cache.
  std::erase_if(cached_, [&](const VST_LIST_ENTRY& entry) {
    return std::find(files.begin(), files.end(), fs::path(entry.path)) == files.end();
  });
  int result = 0;
  // Seeded from the cache, so new files are also compared with plug-ins of earlier scans. A
  // checksum of 12 and an id of 3 make the key "12/3"; the slash keeps it apart from 1 and 23.
  std::set<std::string> names, sums;
  for (const VST_LIST_ENTRY& entry : cached_) {
    names.insert(entry.cname);
    if (crc_check) sums.insert(std::to_string(entry.crc32) + "/" + std::to_string(entry.cuid));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // With 8 files the fourth reports 3 * 100 / 8 = 37. The loop does not run for an empty list,
    // so the division never meets zero.
    if (progress) progress(static_cast<uint32_t>(i * 100 / files.size()));
    const fs::path& file = files[i];
    const std::string path = file.string();
    const auto same = [&](const VST_LIST_ENTRY& entry) { return entry.path == path; };
    // A path in the cache is not probed again, even if the file behind it has changed since.
    if (std::any_of(cached_.begin(), cached_.end(), same)) continue;
    if (black_listing && std::any_of(black_.begin(), black_.end(), same)) {
      TDELWIN::LogInfoF(LOG_GENERAL, "[CORE] [SKIP] BLACK-LISTED VST PLUGIN: %s", path.c_str());
      continue;
    }
    VST_LIST_ENTRY entry;
    entry.cname = file.stem().string();
    entry.path = path;
    // Judged by the file's stem before anything is loaded. Files come in path order, so of two new
    // plug-ins "/a/Echo.so" and "/b/Echo.so" the first is kept.
    if (name_check && names.count(entry.cname)) {
      TDELWIN::LogInfoF(LOG_GENERAL, "[CORE] [SKIP] DUPLICATED VST PLUGIN: %s", path.c_str());
      continue;
    }
    if (crc_check) entry.crc32 = ComputeFileCRC32(file).value_or(0);
    if (black_listing) {
      // On disk before the library runs any of its code: a scan that dies with it resumes past it.
      entry.reason = kProbing;
      black_.push_back(entry);
      if (!SaveBlackList()) result = 1;
    }
    const ProbeResult probed = Probe(file, entry);
    // With black-listing off nothing records the failure, and the next scan tries the file again.
    if (probed == ProbeResult::kCrashed || probed == ProbeResult::kHung) {
      TDELWIN::LogWarningF(LOG_GENERAL, "[CORE] VST PLUGIN %s WHILE SCANNED: %s",
                           probed == ProbeResult::kHung ? "HUNG" : "CRASHED", path.c_str());
      continue;  // it stays on the black list
    }
    if (black_listing) {
      // The probe came back, so the provisional entry goes, also for a library that is no plug-in.
      // Such a library is in neither list and is loaded again at the next scan.
      std::erase_if(black_, same);
      if (!SaveBlackList()) result = 1;
    }
    if (probed == ProbeResult::kPlugin) {
      const std::string sum = std::to_string(entry.crc32) + "/" + std::to_string(entry.cuid);
      // This check has to follow the probe, because the id in the key is known only from the
      // plug-in itself.
      if (crc_check && sums.count(sum)) {
        TDELWIN::LogInfoF(LOG_GENERAL, "[CORE] [SKIP] DUPLICATED VST PLUGIN: %s", path.c_str());
        continue;
      }
      // Both sets read the entry and must be filled before it is moved into the cache.
      names.insert(entry.cname);
      sums.insert(sum);
      cached_.push_back(std::move(entry));
    }
  }
  if (progress) progress(100);
  std::sort(cached_.begin(), cached_.end(),
            [](const VST_LIST_ENTRY& a, const VST_LIST_ENTRY& b) { return a.path < b.path; });
  if (!SaveCached()) result = 1;
  TDELWIN::LogInfoF(LOG_GENERAL, "[CORE] [OK] VST SCAN: %zu PLUGINS, %zu BLACK-LISTED", cached_.size(),
                    black_.size());
  return result;
}

// Adds to both catalogues without emptying them: filling them twice without Clear doubles the
// entries.
void TZN_VSTScanner::FillCatalogues(TZN_PluginList& effects, TZN_PluginList& instruments) const {
  // Both folders may hold either kind: what the plug-in says of itself at the scan decides its list. A live
  // file's reader turns class names into upper case, so the catalogue offers them so too: a new module and
  // one loaded from a file are then kept and saved alike.
  for (const VST_LIST_ENTRY& entry : cached_) {
    // Works on a copy: cached_ keeps the stem's own case, which the name check in Scan compares
    // exactly.
    std::string class_name = entry.cname;
    for (char& c : class_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const PLUGLIST_ELEM element{CATALOGUE_PLUGIN, entry.path, entry.pname, class_name, entry.cuid, 0};
    (entry.instrument ? instruments : effects).Add(element);
  }
}

// Gives null after logging when the library, the plug-in or the module cannot be made.
std::unique_ptr<TModule_VST> CreateVSTModule(const kd::CoreCallback& core, const kd::MasterCallback& master,
                                             const PLUGLIST_ELEM& entry) {
  std::string error;
  // Set before the plug-in is made, because a shell library asks the host during its entry which
  // of its plug-ins is wanted.
  Vst().shellPluginId = static_cast<int32_t>(entry.cuid);
  VstLibraryHandle library = VstLibraries::Instance().Acquire(entry.path, &error);
  vst::AEffect* effect =
      library ? InstantiatePlugin(*library, static_cast<int32_t>(entry.cuid), &error) : nullptr;
  if (!effect) {
    // As in Probe, a library whose entry hung must outlive the local handle.
    if (error == kEntryHung) KeepLoaded(library);
    TDELWIN::LogWarningF(LOG_GENERAL, "DLL HAS NOT PROVIDED ANY PLUGIN: %s (%s)", entry.path.c_str(),
                         error.c_str());
    return nullptr;
  }
  if (effect->magic != vst::kEffectMagic)
    TDELWIN::LogWarningF(LOG_GENERAL, "THE PLUGIN IS NOT MAGIC! (%s)", entry.path.c_str());
  const std::string name = fs::path(entry.path).stem().string();
  try {
    auto module = std::make_unique<TModule_VST>(core, master, effect, name,
                                                kd::Config().Get(kd::config::VST_ControlRate));
    // Until here the local handle keeps the library loaded while the constructor uses the effect;
    // from now on the module holds it.
    module->library = std::move(library);
    module->libraryPath = entry.path;
    module->libraryFolder = fs::path(entry.path).parent_path().string();
    kd::platform::MaskFPUExceptions();
    return module;
  } catch (const std::exception& failure) {
    TDELWIN::LogUXErrorF(LOG_GENERAL, "CORE CREATE VST MODULE: %s (%s)", name.c_str(), failure.what());
  } catch (...) {
    TDELWIN::LogUXErrorF(LOG_GENERAL, "CORE CREATE VST MODULE: %s", name.c_str());
  }
  // Reached after an exception only; the successful path masks before its own return.
  kd::platform::MaskFPUExceptions();
  return nullptr;
}
