// What a document keeps of its live file for writing it back: the sections whose readers are not part of
// the program yet, and for each module what only the file knows (its box position when no patch bay
// reports one, the wrapper and presets mode a placeholder must give back, a kind text of no known kind).
// GUI thread.
#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One module entry's values as the file gave them.
struct LIVEFILE_MODULE_NOTE {
  int32_t x = 0;
  int32_t y = 0;
  std::string wrapper;  // the "wrapper" text: a wrapper id, or empty
  uint32_t pmode = 0;
  std::string kind_text;  // set for a kind the program does not know; written back as it was
  bool placeholder = false;
};

// A "module-gui" entry that named a module whose panel the loader could not place (a placeholder), kept so
// that the file keeps the place for the day the module is installed again.
struct LIVEFILE_PANEL_NOTE {
  uint32_t monitor = 0;
  uint32_t uid = 0;
  uint32_t screen = 0;
  uint32_t x = 0;
  uint32_t y = 0;
};

class LIVEFILE_KEPT {
 public:
  // Keeps a deep copy of a section of the data section, by its element name.
  void KeepSection(const TiXmlElement& section) {
    sections_[section.ValueStr()] = std::unique_ptr<TiXmlElement>(section.Clone()->ToElement());
  }
  const TiXmlElement* Section(std::string_view name) const {
    const auto found = sections_.find(std::string(name));
    return found == sections_.end() ? nullptr : found->second.get();
  }
  void Clear() {
    sections_.clear();
    modules.clear();
    panels.clear();
  }

  std::map<uint32_t, LIVEFILE_MODULE_NOTE> modules;  // by unique id
  std::vector<LIVEFILE_PANEL_NOTE> panels;

 private:
  std::map<std::string, std::unique_ptr<TiXmlElement>, std::less<>> sections_;
};
