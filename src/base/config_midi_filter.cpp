/*
 * Resets a MIDI filter record and converts it to and from an XML element, packing the class flags
 * into one string of '0' and '1' indexed by message class. Loading writes straight into the
 * caller's record and turns a std::exception into one more failure.
 */
#include "base/config_midi_filter.h"

#include <exception>
#include <string>

#include "base/xml_gate.h"

void ClearMIDIFilter(MIDI_FILTER& filter) { filter = MIDI_FILTER{}; }

int LoadMIDIFilterXML(const TiXmlElement* element, MIDI_FILTER& filter) {
  int failures = 0;
  try {
    failures += TXMLGate::GetBoolAttr(element, "active", filter.active);
    const char* flags = element ? element->Attribute("filters") : nullptr;
    if (!flags) ++failures;
    const std::string_view text = flags ? flags : "";
    // Text that is too short clears the remaining flags: "0001" sets only index 3, control change.
    for (size_t i = 0; i < kMIDIMessageClassCount; ++i) filter.filters[i] = i < text.size() && text[i] == '1';
  } catch (const std::exception&) {
    ++failures;
  }
  return failures;
}

std::unique_ptr<TiXmlElement> SaveMIDIFilterXML(std::string_view name, const MIDI_FILTER& filter) {
  auto element = std::make_unique<TiXmlElement>(std::string(name));
  TXMLGate::SetBoolAttr(element.get(), "active", filter.active);
  std::string flags(kMIDIMessageClassCount, '0');
  for (size_t i = 0; i < kMIDIMessageClassCount; ++i) flags[i] = filter.filters[i] ? '1' : '0';
  TXMLGate::SetStringAttr(element.get(), "filters", flags);
  return element;
}
