/*
 * Turns a live-set XML file into a TZN_DocumentSet and back. Reading goes from the root name
 * through the version to the file list and the mappings, and the first check that fails decides
 * the result code, which LiveSetFailureReport turns into the texts for the user. Live-file paths
 * travel as base64 in an attribute, and an entry that can't be decoded or encoded stays in the
 * list as an empty one, so that the entries after it keep their index. Writing uses the current
 * root name, also for a set read from a legacy root.
 */
#include "core/liveset/document_set_file.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "base/base64.h"
#include "base/xml_gate.h"

namespace {

constexpr const char* kRoot = "KDS-document";
constexpr const char* kLegacyRoot = "ZNS-document";

// One row per failure, in the order of LIVESET_READ_RESULT from LSR_LOAD_FAILURE on; LSR_OK has
// none. A new code needs its row at the same place.
constexpr std::array<LIVESET_FAILURE_REPORT, 5> kFailureReports{{
    {"Could not load the specified file.", "Load error", "File load error",
     "Error while loading document (can't load file)", "COULDN'T LOAD FILE", false},
    {"The file is not a valid document.", "Incorrect file type", "Incorrect file type",
     "Error while loading document (not a valid file)", "NOT A VALID LIVE-SET FILE", false},
    {"Unsupported document version.", "File version problem", "File version problem",
     "Error while loading document (unsupported file version)", "NOT A VERSION 1 FILE", false},
    {"The file seems to be corrupted, try to edit it with a text editor.", "Corrupted file problem",
     "Corrupted file", "Error while loading document (corrupted file)", "CORRUPTED LIVE-SET FILE", false},
    {"Couldn't load the document, an unexpected error occured.", "Unexpected error",
     "File load unexpected error", "Error while loading document set (unexpected error)",
     "LOADING DOCUMENT SET {$GUI054S}", true},
}};

// With the error-code overload, a path that can't be queried counts as missing.
bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string DecodePath(const TiXmlElement& element) {
  const char* text = element.Attribute("base64");
  if (!text || !*text) return {};
  const auto bytes = Base64Decode(text);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

LIVESET_READ Fail(LIVESET_READ_RESULT result) { return LIVESET_READ{result, nullptr}; }

}  // namespace

const LIVESET_FAILURE_REPORT& LiveSetFailureReport(LIVESET_READ_RESULT result) {
  // LSR_VERSION (3) gives row 2. LSR_OK and values out of range get the last row, so the index
  // stays inside the table.
  const size_t row = result >= LSR_LOAD_FAILURE && result <= LSR_UNEXPECTED ? result - 1 : LSR_UNEXPECTED - 1;
  return kFailureReports[row];
}

LIVESET_READ ReadDocumentSet(const std::string& path) {
  try {
    auto set = std::make_unique<TZN_DocumentSet>();
    set->path = path;
    TXMLGate gate;
    if (gate.NewDocument(path) != 0) return Fail(LSR_UNEXPECTED);
    if (gate.LoadFile(path) != 0) return Fail(LSR_LOAD_FAILURE);
    TiXmlElement* root = gate.Root();
    if (!root) return Fail(LSR_INVALID);
    const std::string root_name = root->ValueStr();
    if (root_name == kLegacyRoot) {
      set->native_format = 0;
    } else if (root_name == kRoot) {
      set->native_format = 1;
    } else {
      return Fail(LSR_INVALID);
    }
    TXMLGate::GetUIntAttrDef(root, "version", set->version, 1);
    if (set->version != 1) return Fail(LSR_VERSION);

    const TiXmlElement* files = root->FirstChildElement("live-files");
    // The first entry is looked up by name; the loop below then steps through its sibling elements
    // whatever they are called.
    const TiXmlElement* file = files ? files->FirstChildElement("live-file") : nullptr;
    if (!file) return Fail(LSR_CORRUPTED);
    const std::string folder = LiveSetFolder(path);
    for (; file; file = file->NextSiblingElement()) {
      std::string entry = DecodePath(*file);
      // For a set in /gigs/ that lists /old/song, /gigs/song is tried. When that is missing too,
      // the stored path stays, so that the missing song can still be named.
      if (!FileExists(entry) && !entry.empty()) {
        const std::string beside = folder + LiveSetFileName(entry);
        if (FileExists(beside)) entry = beside;
      }
      set->live_files.push_back(std::move(entry));
    }

    if (const TiXmlElement* mappings = root->FirstChildElement("mappings")) {
      TXMLGate::GetUIntAttrDef(mappings, "mode", set->mode, LSM_DIRECT_SELECT);
      if (const TiXmlElement* midi = mappings->FirstChildElement("MIDI-mappings")) {
        const TiXmlElement* element = midi->FirstChildElement("MIDI-mapping");
        // The set starts with free slots and the loop ends at their number, so the adds find room;
        // further elements in the file are dropped.
        for (uint32_t slot = 0; element && slot < kLiveSetMIDISlots; ++slot) {
          set->AddMIDIMapping(*element);
          element = element->NextSiblingElement();
        }
      }
      if (const TiXmlElement* keys = mappings->FirstChildElement("keyboard-mappings")) {
        const TiXmlElement* element = keys->FirstChildElement("key-mapping");
        for (uint32_t slot = 0; element && slot < kLiveSetKeySlots; ++slot) {
          set->AddKeyMapping(*element);
          element = element->NextSiblingElement();
        }
      }
    }
    return LIVESET_READ{LSR_OK, std::move(set)};
  } catch (...) {
    // An exception on the way, such as a failed allocation, becomes a result code; the half-filled
    // set is freed with its unique_ptr.
    return Fail(LSR_UNEXPECTED);
  }
}

int WriteDocumentSet(const TZN_DocumentSet& set, const std::string& path) {
  // ReadDocumentSet would reject such a file as LSR_CORRUPTED.
  if (set.live_files.empty()) return 1;
  TXMLGate gate;
  if (gate.NewDocument(path) != 0) return 1;
  TiXmlElement* root = gate.CreateDocument(kRoot, 1);
  if (!root) return 1;
  // LinkEndChild hands the new element to its parent, which deletes it with the document.
  auto* files = root->LinkEndChild(new TiXmlElement("live-files"))->ToElement();
  for (const std::string& file : set.live_files) {
    auto* element = files->LinkEndChild(new TiXmlElement("live-file"))->ToElement();
    std::string encoded;
    if (Base64EncodeText(file, encoded) != 0) encoded.clear();
    element->SetAttribute("base64", encoded);
  }
  auto* mappings = root->LinkEndChild(new TiXmlElement("mappings"))->ToElement();
  mappings->SetAttribute("mode", std::to_string(set.mode));
  // Slots are filled without gaps, so an empty first one means there are no mappings and the group
  // is left out.
  if (set.midi_mappings[0]) {
    auto* midi = mappings->LinkEndChild(new TiXmlElement("MIDI-mappings"));
    for (const auto& slot : set.midi_mappings) {
      // InsertEndChild adds a clone, unlike LinkEndChild: the set keeps its own element.
      if (slot) midi->InsertEndChild(*slot);
    }
  }
  if (set.key_mappings[0]) {
    auto* keys = mappings->LinkEndChild(new TiXmlElement("keyboard-mappings"));
    for (const auto& slot : set.key_mappings) {
      if (slot) keys->InsertEndChild(*slot);
    }
  }
  return gate.SaveFile(path) == 0 ? 0 : 1;
}
