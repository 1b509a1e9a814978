/*
 * Turns the current document into an XML tree and has the gate save it to a path. Save creates the
 * gate and calls Build, which writes the file info, the patch and then a data section that the
 * core's parts add to; the save to disk is asked for after the tree is complete. Sections refer to
 * modules by unique id, so the module list, links, clocks, panels and states have to agree on it,
 * while the master has forms of its own in some of them. Where a module or the window has nothing
 * to say, values kept in the document fill in.
 */
#include "core/livefile/live_file_writer.h"

#include <cerrno>

#include <tinyxml.h>

#include "base/log.h"
#include "base/xml_gate.h"
#include "core/livefile/live_file_format.h"
#include "core/livefile/live_file_reader.h"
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

TiXmlElement* Add(TiXmlElement* parent, const char* name) { return Gate::NewElement(parent, name); }

// InsertEndChild adds a copy, so the document keeps its own element for the next save. With
// nothing kept under the name, no element is written.
void AddKept(TiXmlElement* data, const TZN_Document& document, const char* name) {
  if (const TiXmlElement* kept = document.kept.Section(name)) data->InsertEndChild(*kept);
}

// One character per channel, the first channel leftmost: with only channels 0 and 2 used, the text
// starts "101" and the rest is zeros. Any flag other than kGridUsed reads as '0'.
std::string ChannelFlags(const std::array<char, kGridChannels>& flags) {
  std::string text(kGridChannels, '0');
  for (size_t k = 0; k < flags.size(); ++k) {
    if (flags[k] == kGridUsed) text[k] = '1';
  }
  return text;
}

void WriteFileInfo(TiXmlElement* root, const TZN_Document& document) {
  TiXmlElement* info = Add(root, "file-info");
  Gate::SetBase64Attr(Add(info, "title"), "base64", document.info.title);
  Gate::SetBase64Attr(Add(info, "author"), "base64", document.info.author);
  Gate::SetStringAttr(Add(info, "creation"), "date", document.info.creation);
  Gate::SetBase64Attr(Add(info, "comments"), "base64", document.info.comments);
}

void WriteModuleEntry(TiXmlElement* list, const TZN_Document& document, const MODLIST_ELEM& element,
                      const LiveFileHost& host) {
  TiXmlElement* entry = Add(list, "module");
  const TModule& module = *element.module;
  // The master's entry ends after its type and class name. It carries no uid, ports or position,
  // so code that reads the list can't expect them on every entry.
  if (&module == document.master) {
    Gate::SetStringAttr(entry, "type", TypeTextOfKind(LIVEFILE_MASTER));
    Gate::SetStringAttr(entry, "cname", element.className);
    return;
  }
  const TMod_IDC& id = module.identity;
  const auto noted = document.kept.modules.find(id.uniqueId);
  // Points into the document's map, so it holds only while that map is unchanged. It is null when
  // nothing was kept for this uid, hence the test at each use below.
  const LIVEFILE_MODULE_NOTE* note = noted == document.kept.modules.end() ? nullptr : &noted->second;
  Gate::SetUIntAttr(entry, "uid", id.uniqueId);
  // A type text kept for the module wins over the one derived from the element's kind, so it goes
  // back unchanged.
  Gate::SetStringAttr(
      entry, "type",
      note && !note->kind_text.empty() ? std::string_view(note->kind_text) : TypeTextOfKind(element.type));
  Gate::SetStringAttr(entry, "cname", element.className);
  Gate::SetStringAttr(entry, "uname", id.name);
  Gate::SetUIntAttr(entry, "cuid", element.classId);
  Gate::SetUIntAttr(entry, "iports", id.audioInputCount);
  Gate::SetUIntAttr(entry, "oports", id.audioOutputCount);
  Gate::SetUIntAttr(entry, "cports", id.controlPortCount);
  Gate::SetUIntAttr(entry, "nports", id.notePortCount);
  // A placeholder gives back what the file said, so that the module finds its wrapper and its presets
  // layout again once it is installed.
  Gate::SetStringAttr(entry, "wrapper", note && note->placeholder ? note->wrapper : host.WrapperId(module));
  Gate::SetUIntAttr(entry, "version_hi", id.versionHigh);
  Gate::SetUIntAttr(entry, "version_lo", id.versionLow);
  Gate::SetUIntAttr(entry, "exec_weight", id.executionWeight);
  // The later source wins: first the kept note, or 0 without one, then the value held by a
  // placeholder or a plug-in. Any other kind of module keeps the note's value.
  uint32_t presets_mode = note ? note->pmode : 0;
  if (const auto* placeholder = dynamic_cast<const TModule_MISSING*>(&module))
    presets_mode = placeholder->presetsMode;
  if (const auto* plugin = dynamic_cast<const TModule_VST*>(&module)) presets_mode = plugin->presetsMode;
  Gate::SetUIntAttr(entry, "pmode", presets_mode);
  // The kept position is only the fallback, for a module the host has no patch object for. With
  // neither, the default point is written.
  PATCH_POINT at = note ? PATCH_POINT{note->x, note->y} : PATCH_POINT{};
  if (const std::optional<PATCH_POINT> box = host.PatchObjectPosition(module)) at = *box;
  Gate::SetIntAttr(entry, "x", at.x);
  Gate::SetIntAttr(entry, "y", at.y);
}

void WritePatch(TiXmlElement* root, const TZN_Document& document, const LiveFileHost& host) {
  TiXmlElement* patch = Add(root, "patch");
  TiXmlElement* connections = Add(patch, "connections");
  Gate::SetStringAttr(connections, "inputs", ChannelFlags(document.grid.input_flags));
  Gate::SetUIntAttr(connections, "in_offset", document.grid.input_offset);
  Gate::SetStringAttr(connections, "outputs", ChannelFlags(document.grid.output_flags));
  Gate::SetUIntAttr(connections, "out_offset", document.grid.output_offset);

  TiXmlElement* list = Add(patch, "module-list");
  for (const auto& element : document.modules) {
    // An element without a module gets no entry; the clock and config loops below skip it too, so
    // no section describes a module that the list lacks.
    if (element->module) WriteModuleEntry(list, document, *element, host);
  }

  TiXmlElement* links = Add(patch, "patch-links");
  for (const auto& link : document.links) {
    TiXmlElement* entry = Add(links, "patch-link");
    Gate::SetUIntAttr(entry, "src_uid", link->srcUid);
    Gate::SetUIntAttr(entry, "spin", link->srcPin);
    Gate::SetUIntAttr(entry, "dest_uid", link->destUid);
    Gate::SetUIntAttr(entry, "dpin", link->destPin);
  }

  TiXmlElement* clocks = Add(patch, "clock-links");
  // Stays ZN_NONE when the document has no clock or no listed module owns it. The owner's uid is
  // written otherwise, except that the master is written as 0: a clock owned by module 7 gives 7.
  uint32_t document_clock = ZN_NONE;
  for (const auto& element : document.modules) {
    if (element->module && document.clock && OwnClock(*element->module) == document.clock) {
      document_clock = element->module == document.master ? 0 : element->module->identity.uniqueId;
    }
  }
  Gate::SetUIntAttrOrNone(clocks, "masterclk", document_clock);
  for (const auto& element : document.modules) {
    TModule* module = element->module;
    if (!module) continue;
    const TMod_CLOCK* clock = OwnClock(*module);
    // A module with no clock of its own that follows none has no entry. One that does both gets
    // both attributes: clkuid for the clock it follows, masterclk for the leader of the clock it
    // owns.
    if (!clock && !module->identity.followsClock) continue;
    TiXmlElement* entry = Add(clocks, "clock-link");
    Gate::SetUIntAttr(entry, "uid", module->identity.uniqueId);
    if (module->identity.followsClock) Gate::SetUIntAttrOrNone(entry, "clkuid", module->followedClockId);
    if (clock) Gate::SetUIntAttrOrNone(entry, "masterclk", clock->leaderClockId);
  }
}

// The order of the tests matters: an input panel is "MI" whatever module it names, even the
// master. The module must not be null past the first test; WriteMonitors checks that before
// calling.
std::string PanelUid(const TZN_Document& document, const PANEL_PLACE& place) {
  if (place.input_panel) return "MI";
  if (place.module == document.master) return "MO";
  return std::to_string(place.module->identity.uniqueId);
}

void WriteModuleGui(TiXmlElement* monitor, std::string_view uid, uint32_t screen, uint32_t x, uint32_t y) {
  TiXmlElement* entry = Add(monitor, "module-gui");
  Gate::SetStringAttr(entry, "uid", uid);
  Gate::SetUIntAttr(entry, "screen", screen);
  Gate::SetUIntAttr(entry, "x", x);
  Gate::SetUIntAttr(entry, "y", y);
}

void WriteMonitors(TiXmlElement* data, const TZN_Document& document, const LiveFileHost& host) {
  const std::optional<std::vector<MONITOR_LAYOUT>> layout = host.PanelLayout();
  // No layout differs from an empty one. Without a layout the section goes back as it was kept; an
  // empty layout writes a count of 0 and drops the kept section.
  if (!layout) {
    AddKept(data, document, "monitors");
    return;
  }
  TiXmlElement* monitors = Add(data, "monitors");
  Gate::SetUIntAttr(monitors, "count", static_cast<uint32_t>(layout->size()));
  for (uint32_t index = 0; index < layout->size(); ++index) {
    const MONITOR_LAYOUT& source = (*layout)[index];
    TiXmlElement* monitor = Add(monitors, "monitor");
    Gate::SetUIntAttr(monitor, "width", source.size.columns);
    Gate::SetUIntAttr(monitor, "height", source.size.rows);
    std::string screens(kScreensPerMonitor, '0');
    for (uint32_t k = 0; k < kScreensPerMonitor; ++k) {
      // Bit k becomes character k, so the lowest bit is leftmost: a mask of 5 gives "101" followed
      // by zeros. The shift needs kScreensPerMonitor to be at most 32.
      if (source.screens & (1u << k)) screens[k] = '1';
    }
    Gate::SetStringAttr(monitor, "screens", screens);
    Gate::SetUIntAttr(monitor, "active", source.active);
    for (const PANEL_PLACE& place : source.panels) {
      if (place.module) WriteModuleGui(monitor, PanelUid(document, place), place.screen, place.x, place.y);
    }
    for (const LIVEFILE_PANEL_NOTE& kept : document.kept.panels) {
      // Kept panels go back under the monitor of the same index, and only while their module is
      // still in the document. This drops the panels of removed modules, and those of monitors
      // beyond the current layout.
      if (kept.monitor == index && document.modules.FindModuleByUID(kept.uid)) {
        WriteModuleGui(monitor, std::to_string(kept.uid), kept.screen, kept.x, kept.y);
      }
    }
  }
}

void WriteModuleConfigs(TiXmlElement* data, const TZN_Document& document) {
  TiXmlElement* configs = Add(data, "module-configs");
  for (const auto& element : document.modules) {
    TModule* module = element->module;
    if (!module) continue;
    // The module hands over a new element, or null when it has no state to save. The uid is set
    // here rather than by the module, and ties the state to its entry in the list.
    std::unique_ptr<TiXmlElement> state = module->SaveXMLState();
    if (!state) continue;
    Gate::SetUIntAttr(state.get(), "uid", module->identity.uniqueId);
    // LinkEndChild takes the element itself, not a copy, so ownership must be released to the
    // tree.
    configs->LinkEndChild(state.release());
  }
}

}  // namespace

TZN_LiveFileWriter::TZN_LiveFileWriter(TZarnow& core, LiveFileHost& host) : core_(core), host_(host) {}

// The generation decides the names of the root and of the data section, so a document goes back in
// the form it belongs to. The 1 is the version that CheckLiveFile requires.
void TZN_LiveFileWriter::Build(TXMLGate& gate, TZN_Document& document) {
  const LIVEFILE_GENERATION& generation = GenerationRecord(document.generation);
  TiXmlElement* root = gate.CreateDocument(generation.root, 1);
  WriteFileInfo(root, document);
  WritePatch(root, document, host_);

  TiXmlElement* data = Add(root, std::string(generation.data_section).c_str());
  TiXmlElement* timecode = Add(data, "timecode");
  Gate::SetUIntAttr(timecode, "format", document.timecode_format);
  Gate::SetDoubleAttr(timecode, "offset", document.timecode_offset);
  // A document without a scale gets no scale element at all.
  if (document.scale) SaveMusicalScaleXML(*document.scale, *data);
  core_.Samples().SaveSamples(*data);
  WriteMonitors(data, document, host_);
  WriteModuleConfigs(data, document);
  core_.MetaSequencer().SaveSceneSnapshotsXML(*data);
  // The tree takes over both elements. Unlike a module's state, these are linked without a test
  // and must not be null.
  data->LinkEndChild(core_.Monitor().SaveXMLState().release());
  data->LinkEndChild(core_.Recorder().SaveXMLState().release());
  SaveMidiSectionsXML(core_.MidiEngine(), document.modules, *data);
  core_.KBDMapper().SaveMappingsXML(*data);
  core_.EventSequencer().PresetsLinks().SavePresetsLinksXML(*data);
  // The element is present even when no module has the focus; ZN_NONE then stands for the missing
  // uid.
  Gate::SetUIntAttrOrNone(Add(data, "control-focus"), "uid",
                          document.focused ? document.focused->identity.uniqueId : ZN_NONE);
}

// A missing document, a failed write and an exception all end as a text in one variable, so they
// share a single report and no exception from building or writing reaches the caller.
int TZN_LiveFileWriter::Save(const std::filesystem::path& path) {
  std::string why;
  bool disk_full = false;
  try {
    TXMLGate gate;
    if (TZN_Document* document = core_.Document()) {
      Build(gate, *document);
      if (gate.SaveFile(path) != 0) {
        why = gate.LastError();
        // A full device and an exhausted quota count alike as a full disk, which selects a
        // different report. The code has to be read here, as the gate is gone once the try block
        // ends.
        disk_full = gate.LastErrorCode() == ENOSPC || gate.LastErrorCode() == EDQUOT;
      }
    } else {
      why = "no document";
    }
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "unknown exception";
  }
  if (!why.empty()) {
    ReportLiveFileFailure(host_, disk_full ? kDiskFullSaveReport : kSaveFailureReport, path, why);
    return 1;
  }
  // "[OK] SAVED DOCUMENT" is the window's to log, once the document's path and the recent files follow.
  host_.SetStatusText("Ready");
  return 0;
}

// An empty text means no wrapper; otherwise the number is written in decimal, so 3 gives "3".
std::string LiveFileHost::WrapperId(const TModule& module) const {
  return module.guiWrapperType == ZN_NONE ? std::string() : std::to_string(module.guiWrapperType);
}
