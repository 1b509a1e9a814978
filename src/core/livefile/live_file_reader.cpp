/*
 * Turns a live file into the core's current document, or closes the half-made document and reports
 * one failure. Load makes a blank document, has ParseLiveFile check the file, then lets a Pass
 * read the file info, the patch and the data section in that order, because links, panels and
 * configs find their modules by the unique ids the patch registered. Damage found on the way
 * throws LoadStop, which Load turns into a report. Lesser faults are logged or collected in the
 * pass's result and shown at the end. CheckLiveFile runs the same parse without a document.
 */
#include "core/livefile/live_file_reader.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <stdexcept>

#include "audio/samples/sample_manager.h"
#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/numeric.h"
#include "base/text.h"
#include "base/xml_gate.h"
#include "core/zarnow.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "midi/engine/midi_sections.h"
#include "midi/musical_scale.h"
#include "modules/masters/master.h"
#include "modules/missing/missing_module.h"
#include "modules/vst/vst_module.h"

namespace {

using Gate = TXMLGate;

// A failure that ends the load; the pass unwinds to the reader, which reports it.
struct LoadStop {
  // The struct does not derive from std::exception, so a handler for that type lets it through;
  // Load has a separate one.
  LoadFailure failure;
};

[[noreturn]] void Corrupted() { throw LoadStop{LoadFailure::CorruptedContent}; }

bool LoadConfirmationsOff() { return kd::Config().Get(kd::config::GUI_DisableLoadConfirmations); }

// Parses the file into the gate and checks that it is a live file of a generation we read, of version 1:
// its root then, or the failure with its reason. A load's progress is told to `host`, when there is one.
const TiXmlElement* ParseLiveFile(Gate& gate, const std::filesystem::path& path, LoadFailure& failure,
                                  std::string& why, LiveFileHost* host = nullptr) {
  // `failure` and `why` are written only on the paths that return null, so callers set them up
  // beforehand. The returned root belongs to the gate and is valid only as long as the gate keeps
  // its document.
  if (gate.NewDocument(path.string()) != 0) {
    failure = LoadFailure::NoXmlDocument;
    return nullptr;
  }
  if (host) host->SetProgress(5);
  if (gate.LoadFile(path) != 0) {
    failure = LoadFailure::FileNotParsed;
    why = gate.LastError();
    return nullptr;
  }
  const TiXmlElement* root = gate.Root();
  if (!root || !GenerationOfRoot(root->ValueStr())) {
    failure = LoadFailure::WrongRoot;
    why = root ? "the root element is \"" + root->ValueStr() + "\"" : "there is no root element";
    return nullptr;
  }
  // A missing version, or one not made of digits, is version 1.
  uint32_t version = 1;
  Gate::GetUIntAttrDef(root, "version", version, 1);
  if (version != 1) {
    failure = LoadFailure::WrongVersion;
    why = "version " + std::to_string(version);
    return nullptr;
  }
  return root;
}

}  // namespace

// Without a host no progress is shown. Success is seen in check.failure keeping its initial value.
// An exception is turned into an Unexpected result and does not reach the caller if it derives
// from std::exception.
LIVEFILE_CHECK CheckLiveFile(const std::filesystem::path& path) {
  LIVEFILE_CHECK check;
  try {
    Gate gate;
    ParseLiveFile(gate, path, check.failure, check.reason);
  } catch (const std::exception& error) {
    check.failure = LoadFailure::Unexpected;
    check.reason = error.what();
  }
  return check;
}

// Null when the identity claims no clock, or when the clock object is of another type. The pointer
// is borrowed from the module and must not outlive it.
TMod_CLOCK* OwnClock(TModule& module) {
  return module.identity.hasOwnClock ? dynamic_cast<TMod_CLOCK*>(module.clock.get()) : nullptr;
}

namespace {

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// above 127 can be.
std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The entries of a run: the first child of that name, then every following sibling whatever its name.
template <typename Visit>
void ForEachRunEntry(const TiXmlElement* parent, const char* first, Visit visit) {
  // Callers pass the result of FirstChild untested, so `parent` is null when the file lacks the
  // section. Since later siblings are taken whatever their name, `visit` must cope with an element
  // that is not of the expected kind.
  for (const TiXmlElement* entry = Gate::FirstChild(parent, first); entry;
       entry = Gate::NextSibling(entry, nullptr)) {
    visit(*entry);
  }
}

// Every child element, whatever its name.
template <typename Visit>
void ForEachChild(const TiXmlElement* parent, Visit visit) {
  ForEachRunEntry(parent, nullptr, visit);
}

// For attributes a file cannot do without: one that is missing or does not read as a number ends
// the whole load through Corrupted.
uint32_t RequiredUInt(const TiXmlElement& element, const char* name) {
  uint32_t value = 0;
  if (Gate::GetUIntAttr(&element, name, value) != 0) Corrupted();
  return value;
}

// Marks the channels whose character is '1'; any other character, or a short text, leaves the flag.
void ReadChannelFlags(std::string_view text, std::array<char, kGridChannels>& flags) {
  // "101" marks channels 0 and 2 and leaves the rest as they were; characters beyond the grid's
  // channels are ignored.
  for (size_t k = 0; k < flags.size() && k < text.size(); ++k) {
    if (text[k] == '1') flags[k] = kGridUsed;
  }
}

// The message box of a load report, or its short text on the monitors when load confirmations are off.
void ShowReport(LiveFileHost& host, std::string_view short_text, std::string text, std::string_view caption,
                uint32_t icon) {
  if (LoadConfirmationsOff()) {
    host.ShowMessageOnAllMonitors(short_text);
    return;
  }
  MESSAGE_BOX_PARAMS box;
  box.Flags = MBF_OK | icon;
  box.Text = std::move(text);
  box.Caption = std::string(caption);
  host.ShowMessageBox(box);
}

// A box with "Don't tell me again" that only shows while load confirmations are on; its check box turns
// the warning's setting off.
void AskOnce(LiveFileHost& host, kd::config::Key<kd::config::Kind::Bool> warning, std::string_view text,
             std::string_view caption) {
  // Callers test the warning's setting and LoadConfirmationsOff themselves; nothing here does.
  // DontTellMeAgain goes in as true to request the check box and comes back as the user's answer,
  // which is why it is read after the box has closed and stored inverted.
  MESSAGE_BOX_PARAMS box;
  box.Flags = MBF_OK | MBF_ICON_INFORMATION;
  box.Text = std::string(text);
  box.Caption = std::string(caption);
  box.DontTellMeAgain = true;
  host.ShowMessageBox(box);
  kd::Config().Set(warning, !box.DontTellMeAgain);
}

// The line break comes before each name, so the list starts on its own line under the text it is
// appended to.
std::string JoinedList(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\r\n" + name;
  return text;
}

}  // namespace

void ReportLiveFileFailure(LiveFileHost& host, const LIVEFILE_FAILURE_REPORT& report,
                           const std::filesystem::path& file, std::string_view reason) {
  // A reason that starts with the file's path (as the gate words it) names it once.
  const std::string path = file.string();
  // The 2 stands for the ": " after the path: for the file "/a/b.kdl", the reason "/a/b.kdl: bad
  // tag" shrinks to "bad tag".
  if (!path.empty() && reason.starts_with(path + ": ")) reason.remove_prefix(path.size() + 2);
  std::string named = path;
  if (!reason.empty()) named += ": " + std::string(reason);
  TDELWIN::Log(report.log_type, std::string(report.log_text) + " (" + named + ")", LOG_GENERAL);
  // The log and the status line get every failure; the box, or its short form on the monitors,
  // only those that have a box text.
  if (!report.box_text.empty()) {
    std::string text = std::string(report.box_text) + "\r\n\r\n" + path;
    if (!reason.empty()) text += "\r\n" + std::string(reason);
    ShowReport(host, std::string(report.short_text) + ": " + file.filename().string(), std::move(text),
               report.caption, report.icon);
  }
  host.SetStatusText(report.status);
}

// One load: the state kept while one file is read.
class TZN_LiveFileReader::Pass {
 public:
  // The pass holds references only, so the reader and the document must outlive it.
  Pass(TZN_LiveFileReader& reader, TZN_Document& document)
      : core_(reader.core_), master_(reader.master_), host_(reader.host_), document_(document) {}

  void ReadFileInfo(const TiXmlElement* root);
  void ReportMissingSamples(const std::array<uint32_t, SPL_LOADING>& failed);
  void ReadPatch(const TiXmlElement* root);
  void ReadDataSection(const TiXmlElement* root);
  void Report();

  // Filled while reading and handed back by Load on failure too, with whatever was gathered by
  // then.
  LIVEFILE_LOAD_RESULT result;

 private:
  void ReadModuleEntry(const TiXmlElement& entry);
  void ReadMasterEntry(std::string_view class_name);
  void CheckChannelOffsets() const;
  void ReadPatchLinks(const TiXmlElement* links);
  void ReadClockLinks(const TiXmlElement* links);
  void ReadTimecode(const TiXmlElement* timecode);
  void ReadMonitors(const TiXmlElement& monitors);
  void ReadMonitor(uint32_t monitor, const TiXmlElement& element);
  void ReadModuleConfigs(const TiXmlElement* configs);
  void ReadKeyboardMappings(const TiXmlElement& section);
  void ReadControlFocus(const TiXmlElement* focus);
  // Capped because callers count up by one per entry: the module list starts at 26, so its 76th
  // entry would already ask for 101.
  void Progress(uint32_t position) { host_.SetProgress(std::min<uint32_t>(position, 100)); }

  TZarnow& core_;
  const kd::MasterCallback& master_;
  LiveFileHost& host_;
  TZN_Document& document_;
  // The place for the next box without coordinates of its own, renewed as soon as a box takes it.
  PATCH_POINT default_position_;
  // The ids given so far in this file, kept to catch a second use.
  std::set<uint32_t> uids_;
  bool master_read_ = false;
};

// Nothing in here ends the load: without the section the document keeps the info it was created
// with.
void TZN_LiveFileReader::Pass::ReadFileInfo(const TiXmlElement* root) {
  const TiXmlElement* info = Gate::FirstChild(root, "file-info");
  if (!info) {
    TDELWIN::LogWarning("MISSING FILE-INFO STRUCTURE");
    return;
  }
  document_.tutorial = Gate::FirstChild(info, "tutorial") != nullptr;
  Gate::GetBase64Attr(Gate::FirstChild(info, "title"), "base64", document_.info.title);
  // An author that cannot be read gets a substitute text; title and comments have none.
  if (Gate::GetBase64Attr(Gate::FirstChild(info, "author"), "base64", document_.info.author) != 0) {
    document_.info.author = "Undefined";
  }
  if (const TiXmlElement* creation = Gate::FirstChild(info, "creation")) {
    if (const char* date = creation->Attribute("date")) document_.info.creation = kd::TextFromStorage(date);
  }
  Gate::GetBase64Attr(Gate::FirstChild(info, "comments"), "base64", document_.info.comments);
}

// The modules come before the links, which name them by unique id. "connections" and "module-list"
// are required, whereas a patch without link lists is accepted.
void TZN_LiveFileReader::Pass::ReadPatch(const TiXmlElement* root) {
  const TiXmlElement* patch = Gate::FirstChild(root, "patch");
  const TiXmlElement* connections = Gate::FirstChild(patch, "connections");
  if (!connections) Corrupted();
  CONNECTION_GRID& grid = document_.grid;
  ReadChannelFlags(Gate::RawAttr(connections, "inputs"), grid.input_flags);
  ReadChannelFlags(Gate::RawAttr(connections, "outputs"), grid.output_flags);
  Gate::GetUIntAttr(connections, "in_offset", grid.input_offset);
  Gate::GetUIntAttr(connections, "out_offset", grid.output_offset);

  const TiXmlElement* modules = Gate::FirstChild(patch, "module-list");
  if (!modules) Corrupted();
  default_position_ = host_.NextCascadePosition();
  uint32_t progress = 26;
  ForEachChild(modules, [&](const TiXmlElement& entry) {
    ReadModuleEntry(entry);
    Progress(progress++);
  });
  // Has to wait for the whole list, since the master's entry may stand anywhere in it and its port
  // counts are needed for the check.
  CheckChannelOffsets();

  Progress(35);
  ReadPatchLinks(Gate::FirstChild(patch, "patch-links"));
  Progress(40);
  ReadClockLinks(Gate::FirstChild(patch, "clock-links"));
  Progress(45);
}

// The master comes from the callback and not from CreateModule, and nothing but its class name is
// taken from the entry.
void TZN_LiveFileReader::Pass::ReadMasterEntry(std::string_view class_name) {
  // A document has one master; a second one is a damaged file, not a second patch.
  if (master_read_) Corrupted();
  master_read_ = true;
  TMaster* master = master_(kd::MCB_CREATE_MASTER, class_name, false);
  if (!master) Corrupted();
}

// Reads one entry, creates its module or a placeholder with the same ports, and enters it in the
// document, the window and the kept notes. The attributes are checked before anything is created,
// so a damaged entry ends the load with no module half set up.
void TZN_LiveFileReader::Pass::ReadModuleEntry(const TiXmlElement& entry) {
  std::string type_text, class_name;
  if (Gate::GetStringAttr(&entry, "type", type_text) != 0 ||
      Gate::GetStringAttr(&entry, "cname", class_name) != 0)
    Corrupted();
  uint32_t class_id = 0;
  Gate::GetUIntAttrDef(&entry, "cuid", class_id, 0);
  // Tested before the port counts, versions and unique id are demanded, so a master's entry may
  // lack them.
  if (type_text == TypeTextOfKind(LIVEFILE_MASTER)) {
    ReadMasterEntry(class_name);
    return;
  }

  LIVEFILE_MODULE_NOTE note;
  const std::optional<uint32_t> known = KindOfTypeText(type_text);
  // A kind of no known name cannot be created: it stays as a placeholder that writes its entry back.
  const uint32_t kind = known.value_or(LIVEFILE_FORMER);
  if (!known) note.kind_text = type_text;
  class_name = UpperCase(class_name);

  MODULE_PORT_COUNTS counts;
  counts.audio_inputs = RequiredUInt(entry, "iports");
  counts.audio_outputs = RequiredUInt(entry, "oports");
  counts.control_ports = RequiredUInt(entry, "cports");
  counts.note_ports = RequiredUInt(entry, "nports");
  // Checked before a module or placeholder is built from these numbers, so a damaged count cannot
  // ask for a huge number of ports: 256 audio inputs pass, 257 end the load.
  if (counts.audio_inputs > kMaxAudioPortsPerEntry || counts.audio_outputs > kMaxAudioPortsPerEntry ||
      counts.control_ports > kMaxControlPortsPerEntry || counts.note_ports > kMaxNotePortsPerEntry) {
    Corrupted();
  }
  const uint32_t version_high = RequiredUInt(entry, "version_hi");
  const uint32_t version_low = RequiredUInt(entry, "version_lo");
  std::string user_name;
  if (Gate::GetStringAttr(&entry, "uname", user_name) != 0) Corrupted();
  const uint32_t uid = RequiredUInt(entry, "uid");
  // 0 is the master's; an id given twice would make links and places name two modules at once.
  if (uid == 0 || !uids_.insert(uid).second) Corrupted();
  Gate::GetUIntAttrDef(&entry, "pmode", note.pmode, 0);
  Gate::GetStringAttrDef(&entry, "wrapper", note.wrapper, "");

  std::unique_ptr<TModule> module = core_.CreateModule(kind, class_name, class_id);
  if (module) {
    const TMod_IDC& id = module->identity;
    // More ports than the file names are fine, because each stored pin still exists. An entry with
    // 2 inputs accepts a module with 4 but not one with 1, whose links would point at a missing
    // pin.
    const bool fewer_ports =
        id.audioInputCount < counts.audio_inputs || id.audioOutputCount < counts.audio_outputs ||
        id.controlPortCount < counts.control_ports || id.notePortCount < counts.note_ports;
    // A plug-in module sets up its presets with the entry's presets mode; a refusal makes it a placeholder.
    auto* plugin = dynamic_cast<TModule_VST*>(module.get());
    // The port test comes first, so presets are not set up on a module that is about to be
    // dropped.
    if (fewer_ports || (plugin && plugin->SetupPresets(note.pmode, VstPresetsSuffix(*plugin)) != 0)) {
      module->Release();
      module.reset();
    }
  }
  if (!module) {
    std::unique_ptr<TModule> placeholder = CreateMissingModule(master_.Core(), counts);
    if (!placeholder) Corrupted();
    // Kept whatever the kind, so that the module finds its presets layout again once it is installed.
    static_cast<TModule_MISSING&>(*placeholder).presetsMode = note.pmode;
    module = std::move(placeholder);
    // The placeholder takes the file's own version, which makes the comparison below come out
    // equal: a missing module is not listed as a version mismatch as well.
    module->identity.versionHigh = version_high;
    module->identity.versionLow = version_low;
    note.placeholder = true;
    result.missing_modules.push_back(class_name);
  }
  const TMod_IDC& id = module->identity;
  // Only an older module is reported. For an entry saved with 2.1, an installed 2.0 is listed,
  // while 2.1, 2.2 and 3.0 are not.
  if (id.versionHigh < version_high || (id.versionHigh == version_high && id.versionLow < version_low)) {
    result.version_mismatches.push_back(class_name);
  }

  // The document owns the module from here on, and the raw pointer serves the remaining steps.
  TModule* placed = document_.Adopt(std::move(module));
  host_.ChooseWrapper(*placed, note.wrapper);
  Gate::GetUIntAttrDef(&entry, "exec_weight", placed->identity.executionWeight, 0);
  document_.modules.AddModule(placed, kind, class_name, class_id);
  placed->identity.name = document_.modules.MakeUniqueName(placed, user_name);
  placed->identity.uniqueId = uid;
  document_.NoteModuleUid(uid);
  TDELWIN::LogInfoF(LOG_GENERAL, "[OK] %s HAS UID %u", placed->identity.name.c_str(), uid);
  // The clock carries its module's unique id, the number by which ReadClockLinks looks up the
  // owner of the document's clock.
  if (TMod_CLOCK* clock = OwnClock(*placed)) clock->clockId = uid;

  PATCH_POINT at = default_position_;
  Gate::GetIntAttrDef(&entry, "x", at.x, default_position_.x);
  Gate::GetIntAttrDef(&entry, "y", at.y, default_position_.y);
  // The spot also counts as taken when the file's own coordinates happen to match it, so the next
  // box without coordinates does not land on top of this one.
  if (at == default_position_) default_position_ = host_.NextCascadePosition();
  note.x = at.x;
  note.y = at.y;
  // The note is moved from here and must not be used below this line.
  document_.kept.modules[uid] = std::move(note);
  if (!host_.AddPatchObject(*placed, at)) Corrupted();
}

void TZN_LiveFileReader::Pass::CheckChannelOffsets() const {
  const CONNECTION_GRID& grid = document_.grid;
  // The counts are 64 bits wide so that the sums below cannot wrap: an offset of 4294967295 plus 2
  // ports would be 1 in 32 bits and pass. Without a master the counts are 0 and the offsets alone
  // must stay within the grid.
  const uint64_t inputs = document_.master ? document_.master->inputPorts.size() : 0;
  const uint64_t outputs = document_.master ? document_.master->outputPorts.size() : 0;
  // The grid has 32 channels a direction: a master's channels must fit from its offset on.
  if (grid.input_offset + inputs > kGridChannels || grid.output_offset + outputs > kGridChannels) Corrupted();
}

// All four numbers are required, and a link the callback turns down counts as damage, unlike the
// clock links, where an unknown id is passed over.
void TZN_LiveFileReader::Pass::ReadPatchLinks(const TiXmlElement* links) {
  ForEachChild(links, [&](const TiXmlElement& entry) {
    auto link = std::make_unique<PATCH_LINK>();
    link->srcUid = RequiredUInt(entry, "src_uid");
    link->srcPin = RequiredUInt(entry, "spin");
    link->destUid = RequiredUInt(entry, "dest_uid");
    link->destPin = RequiredUInt(entry, "dpin");
    if (!master_(kd::MCB_CREATE_LINK, std::move(link), true)) Corrupted();
  });
}

// "masterclk" on the list itself picks the document's clock: 0 takes the master's own clock, 5
// that of the module with unique id 5, and none leaves the document's clock as it is. The entries
// below it then say which clock each module follows and which leader its own clock has. Modules
// must be loaded by now, since both parts look them up by id.
void TZN_LiveFileReader::Pass::ReadClockLinks(const TiXmlElement* links) {
  if (!links) return;
  uint32_t document_clock = ZN_NONE;
  Gate::GetUIntAttrOrNoneDef(links, "masterclk", document_clock, ZN_NONE);
  if (document_clock == 0) {
    if (document_.master) document_.clock = OwnClock(*document_.master);
  } else if (document_clock != ZN_NONE) {
    if (TModule* owner = document_.modules.FindModuleByUID(document_clock))
      document_.clock = OwnClock(*owner);
  }
  ForEachChild(links, [&](const TiXmlElement& entry) {
    uint32_t uid = 0;
    if (Gate::GetUIntAttr(&entry, "uid", uid) != 0) return;
    TModule* module = document_.modules.FindModuleByUID(uid);
    if (!module) return;
    if (module->identity.followsClock) Gate::GetUIntAttrOrNone(&entry, "clkuid", module->followedClockId);
    if (TMod_CLOCK* clock = OwnClock(*module))
      Gate::GetUIntAttrOrNone(&entry, "masterclk", clock->leaderClockId);
  });
}

void TZN_LiveFileReader::Pass::ReadDataSection(const TiXmlElement* root) {
  // Either section name is accepted whatever the root's generation. Without a data section the
  // load still succeeds with what the patch gave.
  const TiXmlElement* data = Gate::FirstChild(root, "ZN-data-section");
  if (!data) data = Gate::FirstChild(root, "KD-data-section");
  if (!data) return;

  ReadTimecode(Gate::FirstChild(data, "timecode"));
  if (const TiXmlElement* scale = Gate::FirstChild(data, kMusicalScaleElement)) {
    document_.scale = LoadMusicalScaleXML(scale);
  }
  // Sections whose readers are not part of the program yet stay with the document as they were read.
  // The samples first, so that the modules' presets find them loaded.
  if (const TiXmlElement* samples = Gate::FirstChild(data, "samples")) {
    TZN_SampleManager& manager = core_.Samples();
    if (!manager.IsConnected()) manager.Connect(document_.token);
    ReportMissingSamples(manager.LoadSamples(*samples));
  }
  // From here on a section its owner refuses is logged and the next one is read, so one bad
  // section does not cost the user the document.
  if (core_.Monitor().LoadXMLState(Gate::FirstChild(data, "monitor-groups")) != 0)
    TDELWIN::LogError("INVALID MONITOR GROUPS DATA IN FILE");
  if (core_.Recorder().LoadXMLState(Gate::FirstChild(data, "record-groups")) != 0)
    TDELWIN::LogError("INVALID RECORD GROUPS DATA IN FILE");
  Progress(65);
  if (const TiXmlElement* monitors = Gate::FirstChild(data, "monitors")) {
    // KeepSection clones the element, so the copy stays usable after the gate's document is freed.
    document_.kept.KeepSection(*monitors);
    ReadMonitors(*monitors);
  } else {
    host_.ShowMasterPanels();
  }
  Progress(75);
  ReadModuleConfigs(Gate::FirstChild(data, "module-configs"));
  if (const TiXmlElement* section = Gate::FirstChild(data, TZN_MetaSequencer::kSceneSnapshotsElement)) {
    if (core_.MetaSequencer().LoadSceneSnapshotsXML(*section) != 0) {
      TDELWIN::LogError("INVALID SCENE SNAPSHOT DATA IN FILE");
    }
  }
  LoadMidiSectionsXML(core_.MidiEngine(), *data);
  Progress(96);
  if (const TiXmlElement* section = Gate::FirstChild(data, "keyboard-mappings"))
    ReadKeyboardMappings(*section);
  if (const TiXmlElement* section = Gate::FirstChild(data, "presets-links")) {
    if (core_.EventSequencer().PresetsLinks().LoadPresetsLinksXML(section) != 0) {
      TDELWIN::LogError("INVALID PRESETS LINKS DATA IN FILE");
    }
  }
  // The focus is given at the end, when the panels are placed and the modules have their configs.
  ReadControlFocus(Gate::FirstChild(data, "control-focus"));
}

void TZN_LiveFileReader::Pass::ReadTimecode(const TiXmlElement* timecode) {
  // Without the element neither the document's timecode nor the meta sequencer is touched.
  if (!timecode) return;
  uint32_t format = 0;
  // The meta sequencer knows 14 formats; any other number takes the configured default.
  if (Gate::GetUIntAttr(timecode, "format", format) != 0 || format >= kTimecodeFormats) {
    format = kd::Config().Get(kd::config::CORE_DefaultTimecodeFormat);
  }
  document_.timecode_format = format;
  Gate::GetDoubleAttrDef(timecode, "offset", document_.timecode_offset, 0.0);
  core_.MetaSequencer().SetTimecodeFormat(document_.timecode_format, document_.timecode_offset);
  Progress(55);
}

// A monitor's number is its position in the section, not an attribute. The count is capped at
// kLiveFileMonitors, and entries beyond it are not read: with a count of 2 and three entries, the
// third is left out.
void TZN_LiveFileReader::Pass::ReadMonitors(const TiXmlElement& monitors) {
  uint32_t count = 1;
  Gate::GetUIntAttrDef(&monitors, "count", count, 1);
  count = std::min(count, kLiveFileMonitors);
  uint32_t monitor = 0;
  for (const TiXmlElement* entry = Gate::FirstChild(&monitors, "monitor"); entry && monitor < count;
       entry = Gate::NextSibling(entry, nullptr), ++monitor) {
    ReadMonitor(monitor, *entry);
  }
}

void TZN_LiveFileReader::Pass::ReadMonitor(uint32_t monitor, const TiXmlElement& element) {
  uint32_t columns = 0, rows = 0;
  Gate::GetUIntAttrDef(&element, "width", columns, 0);
  Gate::GetUIntAttrDef(&element, "height", rows, 0);
  const std::optional<MONITOR_GRID> size = host_.MonitorInUse(monitor);
  // The flag is only ever lowered, so a single misfit marks the whole load. A file made for 64
  // columns does not fit a monitor of 60, but its panels are still handed to the host; a monitor
  // that is not in use gets nothing.
  if (!size || size->columns < columns || size->rows < rows) result.resolution_fits = false;
  if (!size) return;

  const std::string_view screens = Gate::RawAttr(&element, "screens");
  // "101" creates screens 0 and 2. This comes before the panels, which are placed on these
  // screens.
  for (uint32_t k = 0; k < kScreensPerMonitor && k < screens.size(); ++k) {
    if (screens[k] != '1') continue;
    // A screen that cannot be made leaves its panels to the garage; the load goes on.
    try {
      host_.CreateScreen(monitor, k);
    } catch (...) {
      TDELWIN::LogWarningF(LOG_GENERAL, "COULD NOT CREATE SCREEN %u OF MONITOR %u", k, monitor);
    }
  }
  uint32_t active = 0;
  Gate::GetUIntAttrDef(&element, "active", active, 0);
  if (active < kScreensPerMonitor) host_.SwitchToScreen(monitor, active);

  uint32_t progress = 66;
  ForEachRunEntry(&element, "module-gui", [&](const TiXmlElement& entry) {
    // Besides numbers, two texts are valid here: "MI" for the master's input panel and "MO" for
    // its other one. Both leave uid at 0, the master's id, and input_panel tells them apart.
    const std::string_view uid_text = Gate::RawAttr(&entry, "uid");
    const bool input_panel = uid_text == "MI";
    uint32_t uid = 0;
    if (!input_panel && uid_text != "MO") {
      const std::optional<uint32_t> parsed = kd::ParseUInt(uid_text);
      // This is no LoadStop, so Load reports it as Unexpected with this text as the reason. An
      // incomplete or out-of-range place further down costs just its own entry.
      if (!parsed || uid_text.empty()) throw std::invalid_argument("module-gui names no module");
      uid = *parsed;
    }
    Progress(progress++);
    GUI_PLACE place{monitor, 0, 0, 0};
    if (Gate::GetUIntAttr(&entry, "screen", place.screen) != 0 ||
        Gate::GetUIntAttr(&entry, "x", place.cell_x) != 0 ||
        Gate::GetUIntAttr(&entry, "y", place.cell_y) != 0) {
      return;
    }
    // A monitor has 8 screens: a place on any other is not one the screens can hold.
    if (place.screen >= kScreensPerMonitor) return;
    TModule* module = document_.modules.FindModuleByUID(uid);
    if (!module) return;
    const uint32_t kind = module->identity.kind;
    if (kind == MODULE_MISSING || kind == ZN_NONE) {
      document_.kept.panels.push_back({monitor, uid, place.screen, place.cell_x, place.cell_y});
      return;
    }
    host_.PlacePanel(*module, input_panel, place);
  });
}

// Each config goes to the module with its id, and an entry whose id is missing or unknown is
// skipped. A module that refuses its state stays in the patch, with an error in the log.
void TZN_LiveFileReader::Pass::ReadModuleConfigs(const TiXmlElement* configs) {
  ForEachRunEntry(configs, "module-config", [&](const TiXmlElement& entry) {
    uint32_t uid = 0;
    if (Gate::GetUIntAttr(&entry, "uid", uid) != 0) return;
    TModule* module = document_.modules.FindModuleByUID(uid);
    if (!module) return;
    if (module->LoadXMLState(entry) != 0) {
      TDELWIN::LogErrorF(LOG_GENERAL, "INVALID MODULE CONFIG CHUNK IN FILE (%s)",
                         module->identity.name.c_str());
    }
  });
  Progress(80);
}

void TZN_LiveFileReader::Pass::ReadKeyboardMappings(const TiXmlElement& section) {
  uint32_t keyboard_type = 0;
  const bool typed = Gate::GetUIntAttr(&section, "kbd-type", keyboard_type) == 0;
  bool holds_mappings = false;
  // Stops at the first key map with a child element, which is enough to know that there are
  // mappings to lose.
  for (const TiXmlElement* map = Gate::FirstChild(&section, "key-map"); map && !holds_mappings;
       map = Gate::NextSibling(map, "key-map")) {
    holds_mappings = Gate::FirstChild(map, nullptr) != nullptr;
  }
  // Asks only when there is something to lose: the file names another keyboard type, holds at
  // least one mapping, and neither the warning nor load confirmations are switched off. The
  // mappings are loaded afterwards in either case.
  if (typed && keyboard_type != kd::Config().Get(kd::config::KBDM_KeyboardType) &&
      kd::Config().Get(kd::config::KBDM_WarningMismatch) && holds_mappings && !LoadConfirmationsOff()) {
    // The bay does not repaint while frozen, so it is thawed for as long as the box is open and
    // frozen again for the rest of the load.
    host_.FreezePatchBay(false);
    AskOnce(
        host_, kd::config::KBDM_WarningMismatch,
        "The keyboard mapping data found in this file is for a different keyboard type than the one you are "
        "using.\r\n\r\nSome key mappings might be lost...",
        "Different keyboard configuration");
    host_.FreezePatchBay(true);
  }
  if (core_.KBDMapper().LoadMappingsXML(section) != 0)
    TDELWIN::LogError("INVALID KEYBOARD MAPPING DATA IN FILE");
}

void TZN_LiveFileReader::Pass::ReadControlFocus(const TiXmlElement* focus) {
  uint32_t uid = ZN_NONE;
  // A file that stores no focus leaves the window's focus alone; it does not release it.
  if (Gate::GetUIntAttrOrNone(focus, "uid", uid) != 0 || uid == ZN_NONE) return;
  if (TModule* module = document_.modules.FindModuleByUID(uid)) host_.FocusModule(module);
}

void TZN_LiveFileReader::Pass::ReportMissingSamples(const std::array<uint32_t, SPL_LOADING>& failed) {
  // Indexed by the manager's failure codes, so the texts must stay in the order of those codes.
  // Counts of 2 at index 0 and 1 at index 2 give a total of 3 and the lines "2 couldn't be found"
  // and "1 were invalid".
  static constexpr const char* kReasons[SPL_LOADING] = {
      " couldn't be found\r\n",       " couldn't be opened\r\n",           " were invalid\r\n",
      " for insufficient memory\r\n", " for locking settings not met\r\n", " for unexpected errors\r\n"};
  uint32_t total = 0;
  std::string lines;
  for (size_t reason = 0; reason < failed.size(); ++reason) {
    if (failed[reason] == 0) continue;
    total += failed[reason];
    lines += std::to_string(failed[reason]) + kReasons[reason];
  }
  if (total == 0) return;
  host_.FreezePatchBay(false);
  ShowReport(host_, "There are missing samples",
             "A total of " + std::to_string(total) + " sample(s) couldn't be loaded.\r\n\r\n" + lines,
             "Missing Sample(s)", MBF_ICON_INFORMATION);
  host_.FreezePatchBay(true);
}

// Load calls this once the patch bay is thawed, so these boxes need no thawing of their own. The
// first two go through ShowReport, which has a short form for switched-off confirmations; the last
// uses AskOnce, which has none, hence the extra test.
void TZN_LiveFileReader::Pass::Report() {
  if (!result.missing_modules.empty()) {
    ShowReport(
        host_, "There are missing modules",
        "The following module(s) could not be loaded, either because there was an error or because no "
        "plugin with exact same port count could be found (note: this can happen after an upgrade)\r\n\r\n"
        "They were automatically replaced by 'Missing modules' in order to keep the patch tree "
        "connected:\r\n" +
            JoinedList(result.missing_modules),
        "Missing module(s)", MBF_ICON_INFORMATION);
  }
  if (!result.version_mismatches.empty()) {
    ShowReport(host_, "There are module version mismatches",
               "The version of the following modules is different than the one saved inside the file, "
               "compatibility is not guaranteed:\r\n" +
                   JoinedList(result.version_mismatches),
               "Module version mismatch", MBF_ICON_INFORMATION);
  }
  if (!result.resolution_fits && kd::Config().Get(kd::config::GUI_WarningGUIRedispatch) &&
      !LoadConfirmationsOff()) {
    AskOnce(host_, kd::config::GUI_WarningGUIRedispatch,
            "This document has been created with a screen resolution greater than or incompatible with the "
            "current one, and/or a different monitor count.\r\n\r\nModule GUIs must be redispatched.",
            "Screen resolution mismatch");
  }
}

// Building the placeholder with the entry's port counts keeps the file's links valid, since each
// stored pin has a port to land on. An exception becomes null, which ReadModuleEntry treats as
// corrupted content.
std::unique_ptr<TModule> CreateMissingModule(const kd::CoreCallback& host, const MODULE_PORT_COUNTS& counts) {
  try {
    return std::make_unique<TModule_MISSING>(host, counts.audio_inputs, counts.audio_outputs,
                                             counts.control_ports, counts.note_ports);
  } catch (...) {
    TDELWIN::LogUXError("CREATING MISSING MODULE");
    return nullptr;
  }
}

TZN_LiveFileReader::TZN_LiveFileReader(TZarnow& core, const kd::MasterCallback& master, LiveFileHost& host)
    : core_(core), master_(master), host_(host) {}

// Up to the sample workspace a failure leaves through fail_early, where closing the core's
// document is enough. Once the pass has begun there may be modules, boxes and panels as well, so a
// failure there is closed through the window. Both ways set the failure in the result and report
// it once.
LIVEFILE_LOAD_RESULT TZN_LiveFileReader::Load(const std::filesystem::path& path, bool add_to_recent_files) {
  TDELWIN::LogInfo("[GUI] LOADING DOCUMENT...");
  host_.SetProgress(0);
  TDELWIN::LogInfo("-TRACE04-");

  LIVEFILE_LOAD_RESULT early;
  const auto fail_early = [&](LoadFailure failure, std::string_view reason = {}) {
    core_.CloseDocument();
    ReportLiveFileFailure(host_, FailureReport(failure), path, reason);
    early.failure = failure;
    return early;
  };

  TZN_Document* created = nullptr;
  try {
    // The document is made before the file is looked at, so even an unreadable file ends in
    // closing a document.
    created = &core_.NewDocument();
  } catch (...) {
    created = nullptr;
  }
  if (created && core_.MetaSequencer().CreateWorkspace(*created) != 0) {
    TDELWIN::LogUXError("COULD NOT CREATE METASEQ WORKSPACE {$CORE012A}");
    created = nullptr;
  }
  if (!created) return fail_early(LoadFailure::NoBlankDocument);
  TZN_Document& document = *created;

  TXMLGate gate;
  LoadFailure unread = LoadFailure::None;
  std::string unread_why;
  const TiXmlElement* root = ParseLiveFile(gate, path, unread, unread_why, &host_);
  if (!root) return fail_early(unread, unread_why);
  host_.SetProgress(10);
  // The pointer cannot be null here: ParseLiveFile returns a root only when this same lookup found
  // its name.
  document.generation = GenerationOfRoot(root->ValueStr())->generation;
  document.format_version = 1;
  host_.SetProgress(15);
  if (core_.Samples().CreateWorkspace() != 0) return fail_early(LoadFailure::NoSampleMemory);
  host_.SetProgress(20);

  Pass pass(*this, document);
  LoadFailure failure = LoadFailure::None;
  std::string why;
  // Tells the failure path whether the freeze still has to be undone.
  bool frozen = false;
  try {
    pass.ReadFileInfo(root);
    host_.SetProgress(25);
    host_.FreezePatchBay(true);
    frozen = true;
    pass.ReadPatch(root);
    // Done between the patch and the data section, so that the modules are in place when the
    // engine is made and the samples and configs come after it. A failure is merely logged.
    if (host_.PreConnectDocument() != 0) TDELWIN::LogWarning("DOCUMENT NOT PRE-CONNECTED");
    host_.SetProgress(50);
    pass.ReadDataSection(root);
    // `root` and every element under it are gone after this call, so no reading may follow it.
    gate.FreeDocument();
    // Covers both a file without a scale and one whose scale loaded as null.
    if (!document.scale) document.scale = CreateDefaultScale(440.0);
    host_.SetProgress(100);
    host_.FreezePatchBay(false);
    frozen = false;
    pass.Report();
  } catch (const LoadStop& stop) {
    // A LoadStop carries no text, so `why` stays empty and the report names just the file.
    failure = stop.failure;
  } catch (const std::exception& error) {
    failure = LoadFailure::Unexpected;
    why = error.what();
  } catch (...) {
    failure = LoadFailure::Unexpected;
  }
  if (failure != LoadFailure::None) {
    gate.FreeDocument();
    if (frozen) host_.FreezePatchBay(false);
    host_.CloseDocument();
    ReportLiveFileFailure(host_, FailureReport(failure), path, why);
    pass.result.failure = failure;
    return pass.result;
  }

  // Ends the pre-connection made between the patch and the data section; connecting for real is
  // left to the caller.
  host_.DisconnectDocument();
  const std::string text = path.string();
  // Keeps the separator: "/sets/a.kdl" stores "/sets/". For a bare file name find_last_of gives
  // npos, and npos + 1 wraps to 0, so an empty folder is stored.
  kd::Config().Set(kd::config::CORE_LastOpenFileFolder, text.substr(0, text.find_last_of("/\\:") + 1));
  document.file_path = text;
  if (add_to_recent_files) kd::Config().AddRecentFile(text);
  // The loader's master and links are no edits of the user's: nothing before this point can be undone.
  document.history.Clear();
  host_.SetStatusText("Ready");
  // "[OK] LOADED DOCUMENT" is the window's to log, once its modes, clock and power follow the settings.
  return pass.result;
}
