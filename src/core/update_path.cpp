#include "core/update_path.h"

#include <array>
#include <optional>

#include "base/numeric.h"
#include "base/xml_gate.h"

namespace {

std::string Text(const TiXmlElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value ? value : "";
}

struct VersionTexts {
  std::string hi, lo, build;
  bool operator==(const VersionTexts&) const = default;
};

VersionTexts TextsOf(const TiXmlElement& element) {
  return {Text(element, "hi"), Text(element, "lo"), Text(element, "build")};
}

// A number that is absent or not decimal makes the answer unusable.
struct BadAnswer {};

int32_t Number(const TiXmlElement& element, const char* name) {
  const std::optional<int32_t> value = kd::ParseInt(Text(element, name));
  if (!value) throw BadAnswer{};
  return *value;
}

}  // namespace

UPDATE_PATH WalkUpdatePath(std::string_view answer, UPDATE_VERSION running) {
  UPDATE_PATH path;
  TXMLGate gate;
  if (gate.Parse(answer) != 0) return path;
  const TiXmlElement* root = gate.Root();
  const TiXmlElement* first = root ? root->FirstChildElement("Version") : nullptr;
  if (!first) return path;
  try {
    const TiXmlElement* current = nullptr;
    for (const TiXmlElement* version = first; version && !current; version = version->NextSiblingElement()) {
      // All three are read before they are compared: a bad number anywhere on the way spoils the answer.
      const int32_t hi = Number(*version, "hi"), lo = Number(*version, "lo"),
                    build = Number(*version, "build");
      if (hi == running.hi && lo == running.lo && build == running.build) current = version;
    }
    if (!current) return path;
    const TiXmlElement* next = current->FirstChildElement("Next-update");
    if (!next) {
      path.outcome = UpdatePathOutcome::UpToDate;
      return path;
    }
    VersionTexts target = TextsOf(*next);
    // Each step of the path must lead to a later version; a chain back to an older or the same one is a
    // malformed answer, never an update.
    std::array<int32_t, 3> reached{running.hi, running.lo, running.build};
    TXMLGate beacon;
    TiXmlElement* beacon_root = beacon.CreateDocument("Update-information");
    beacon_root->SetAttribute("product", kUpdateProduct);
    std::string notes;
    const TiXmlElement* newest = nullptr;
    // Every later version adds its notes, on the path or not; the path's steps add their packages.
    for (const TiXmlElement* version = current->NextSiblingElement(); version && !newest;
         version = version->NextSiblingElement()) {
      const TiXmlElement* version_notes = version->FirstChildElement("Release-notes");
      if (!version_notes) throw BadAnswer{};
      notes = Text(*version_notes, "text") + "\r\n\r\n" + notes;
      if (TextsOf(*version) != target) continue;
      const std::array<int32_t, 3> step{Number(*version, "hi"), Number(*version, "lo"),
                                        Number(*version, "build")};
      if (step <= reached) throw BadAnswer{};
      reached = step;
      const TiXmlElement* source = version->FirstChildElement("Download-source");
      if (!source) throw BadAnswer{};
      beacon_root->InsertEndChild(*source);
      if (const TiXmlElement* following = version->FirstChildElement("Next-update")) {
        target = TextsOf(*following);
      } else {
        newest = version;
      }
    }
    if (!newest) throw BadAnswer{};
    TiXmlElement release_notes("Release-notes");
    release_notes.SetAttribute("text", notes);
    beacon_root->InsertEndChild(release_notes);
    path.outcome = UpdatePathOutcome::Found;
    path.beacon = beacon.ToText();
    path.release_notes = std::move(notes);
    path.last_version = Text(*newest, "hi") + "." + Text(*newest, "lo") + Text(*newest, "tag") + " (build " +
                        Text(*newest, "build") + ")";
  } catch (const BadAnswer&) {
    path = {};
    path.outcome = UpdatePathOutcome::Error;
  }
  return path;
}
