/*
 * Moves the MIDI engine's state between the engine and the live file's data section. Loading walks
 * a table that pairs a section name with an error text and an engine reader, while saving calls
 * the engine's writers directly, so a new section needs both an entry and a call.
 */
#include "midi/engine/midi_sections.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "midi/engine/midi_brain.h"

namespace {

struct MIDI_SECTION_READER {
  const char* name;
  const char* error;
  int (*read)(TZN_MIDIBrain& engine, const TiXmlElement* section);
};

constexpr MIDI_SECTION_READER kReaders[] = {
    {"MIDI-mappings", "INVALID MIDI MAPPING DATA IN FILE",
     [](TZN_MIDIBrain& engine, const TiXmlElement* section) { return engine.LoadMappingsXML(section); }},
    {"MIDI-effects", "INVALID MIDI EFFECTS DATA IN FILE",
     [](TZN_MIDIBrain& engine, const TiXmlElement* section) { return engine.LoadEffectsXML(section); }},
    {"MIDI-interlinks", "INVALID MIDI INTERLINKS DATA IN FILE",
     [](TZN_MIDIBrain& engine, const TiXmlElement* section) { return engine.LoadInterlinksXML(section); }},
};

}  // namespace

int LoadMidiSectionsXML(TZN_MIDIBrain& engine, const TiXmlElement& data) {
  int failed = 0;
  for (const MIDI_SECTION_READER& reader : kReaders) {
    const TiXmlElement* section = TXMLGate::FirstChild(&data, reader.name);
    // An absent section is not a failure, and a failed one does not keep the later ones from being
    // read.
    if (!section || reader.read(engine, section) == 0) continue;
    TDELWIN::LogError(reader.error);
    ++failed;
  }
  return failed;
}

void SaveMidiSectionsXML(const TZN_MIDIBrain& engine, const TZN_ModuleList& modules, TiXmlElement& data) {
  const auto in_document = [&modules](const TModule& module) { return modules.Contains(&module); };
  // release() gives up ownership of the element; the TinyXML parent deletes it from then on.
  data.LinkEndChild(engine.SaveMappingsXML(in_document).release());
  std::vector<TModule*> listed;
  listed.reserve(modules.Count());
  // Elements without a module are skipped, so the effects writer gets no null pointers.
  for (const auto& element : modules)
    if (element->module) listed.push_back(element->module);
  data.LinkEndChild(engine.SaveEffectsXML(listed).release());
  data.LinkEndChild(engine.SaveInterlinksXML(in_document).release());
}
