/*
 * Turns the XML document at a path into a list of packages and a notes text, or into nothing at
 * all. ReadBeacon demands both child elements, walks the download sources in document order and
 * hands their numbers to two strict parsers. One bad entry rejects the whole document, so a caller
 * never gets a partial list.
 */
#include "updater/beacon.h"

#include <tinyxml.h>

#include <charconv>
#include <stdexcept>

#include "base/xml_gate.h"

uint32_t ParseDecimalUInt(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw std::invalid_argument("Invalid conversion");
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // cannot wrap 64 bits. "4294967296" passes the limit on its last digit and throws.
    if (value > UINT32_MAX) throw std::invalid_argument("Invalid conversion");
  }
  return static_cast<uint32_t>(value);
}

namespace {

std::optional<int32_t> ParseSize(const char* text) {
  if (!text || !*text) return std::nullopt;
  const std::string_view view(text);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  // from_chars stops at the first character it cannot use, so end must reach the end of the text:
  // "12kB" gives 12 with end at the k, and is refused.
  if (error != std::errc{} || end != view.data() + view.size() || value <= 0) return std::nullopt;
  return value;
}

std::string Attribute(const TiXmlElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value ? value : "";
}

}  // namespace

std::optional<UPDATE_BEACON> ReadBeacon(const std::filesystem::path& path) {
  // Through the gate, which bounds the document and keeps the parser inside it.
  TXMLGate gate;
  if (gate.LoadFile(path) != 0) return std::nullopt;
  const TiXmlElement* root = gate.Root();
  if (!root) return std::nullopt;
  const TiXmlElement* source = root->FirstChildElement("Download-source");
  const TiXmlElement* notes = root->FirstChildElement("Release-notes");
  if (!source || !notes) return std::nullopt;

  UPDATE_BEACON beacon;
  try {
    for (; source; source = source->NextSiblingElement("Download-source")) {
      UPDATE_PACKAGE package;
      package.url = Attribute(*source, "url");
      const std::optional<int32_t> size = ParseSize(source->Attribute("size"));
      const char* crc = source->Attribute("crc");
      // An empty crc is refused here because ParseDecimalUInt would read it as 0.
      if (!size || !crc || !*crc) return std::nullopt;
      package.size = *size;
      package.crc = ParseDecimalUInt(crc);
      package.signature = Attribute(*source, "signature");
      beacon.packages.push_back(std::move(package));
    }
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  beacon.release_notes = Attribute(*notes, "text");
  return beacon;
}
