// A module's panel whose whole state is one attribute of its "modgui-config" element, as a label's text or a
// colour is to a real panel; it counts its refresh ticks.
#pragma once

#include <tinyxml.h>

#include <memory>
#include <string>
#include <utility>

#include "framework/module_panel.h"

namespace kd::test {

class AttributePanel : public ModulePanel {
 public:
  // With `required`, an element without the attribute is refused; without, it empties the value.
  explicit AttributePanel(std::string attribute, std::string initial = "", bool required = true)
      : value(std::move(initial)), attribute_(std::move(attribute)), required_(required) {}

  void PowerOn() override {}
  void PowerOff() override {}
  void EnterPerformanceMode() override {}
  void ExitPerformanceMode() override {}
  int LoadXMLState(const TiXmlElement& element) override {
    const char* saved = element.Attribute(attribute_.c_str());
    if (!saved && required_) return 1;
    value = saved ? saved : "";
    return 0;
  }
  std::unique_ptr<TiXmlElement> SaveXMLState() override {
    auto element = std::make_unique<TiXmlElement>("modgui-config");
    element->SetAttribute(attribute_.c_str(), value.c_str());
    return element;
  }
  void RefreshTick(uint64_t) override { ++ticks; }

  std::string value;
  int ticks = 0;

 private:
  std::string attribute_;
  bool required_;
};

}  // namespace kd::test
