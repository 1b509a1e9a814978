#include "base/config_midi_filter.h"

#include <tinyxml.h>

#include <exception>
#include <string>

void ClearMIDIFilter(MIDI_FILTER& filter) { filter = MIDI_FILTER{}; }

int LoadMIDIFilterXML(const TiXmlElement* element, MIDI_FILTER& filter) {
  int failures = 0;
  try {
    const char* active = element ? element->Attribute("active") : nullptr;
    if (active && (std::string_view(active) == "1" || std::string_view(active) == "0")) {
      filter.active = *active == '1';
    } else {
      ++failures;
    }
    const char* flags = element ? element->Attribute("filters") : nullptr;
    if (!flags) ++failures;
    const std::string_view text = flags ? flags : "";
    for (size_t i = 0; i < kMIDIMessageClassCount; ++i) filter.filters[i] = i < text.size() && text[i] == '1';
  } catch (const std::exception&) {
    ++failures;
  }
  return failures;
}

std::unique_ptr<TiXmlElement> SaveMIDIFilterXML(std::string_view name, const MIDI_FILTER& filter) {
  auto element = std::make_unique<TiXmlElement>(std::string(name));
  element->SetAttribute("active", filter.active ? "1" : "0");
  std::string flags(kMIDIMessageClassCount, '0');
  for (size_t i = 0; i < kMIDIMessageClassCount; ++i) flags[i] = filter.filters[i] ? '1' : '0';
  element->SetAttribute("filters", flags);
  return element;
}
