// The console's channel names in a live file. They belong to the panel's settings, but the console keeps and
// writes them itself, so that a wrapper panel shown in its place does not lose them.
#include <tinyxml.h>

#include <string>

#include "base/base64.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "modules/control/console/console.h"

namespace {

constexpr const char* kSettings = "modgui-config";
constexpr const char* kLabel = "channel-label";
constexpr const char* kText = "base64";

}  // namespace

int TModule_KONSOLE::SaveChannelLabels(TiXmlElement& settings) const {
  for (const std::string& name : labels_) {
    std::string encoded;
    if (Base64EncodeText(name, encoded) != 0) return 1;
    TiXmlElement label(kLabel);
    TXMLGate::SetStringAttr(&label, kText, encoded);
    settings.InsertEndChild(label);
  }
  return 0;
}

int TModule_KONSOLE::LoadChannelLabels(const TiXmlElement& settings) {
  const TiXmlElement* child = TXMLGate::FirstChild(&settings, kLabel);
  for (uint32_t slot = 0; slot < kd::console::kLabelSlots && child; ++slot) {
    std::string name;
    if (!TXMLGate::RawAttr(child, kText).empty() && TXMLGate::GetBase64Attr(child, kText, name) != 0)
      return 1;
    labels_[slot] = std::move(name);
    child = child->NextSiblingElement();
  }
  return 0;
}

int TModule_KONSOLE::LoadXMLState(const TiXmlElement& element) {
  if (TModule::LoadXMLState(element) != 0) return 1;
  const TiXmlElement* settings = element.FirstChildElement(kSettings);
  if (!settings || LoadChannelLabels(*settings) == 0) return 0;
  TDELWIN::LogUXError("KONSOLE LOAD XML STATE");
  return 1;
}

std::unique_ptr<TiXmlElement> TModule_KONSOLE::SaveXMLState() {
  std::unique_ptr<TiXmlElement> element = TModule::SaveXMLState();
  if (!element) return element;
  TiXmlElement& settings = PanelSettings(*element);
  // The console's own panel has written them already.
  if (!settings.FirstChildElement(kLabel) && SaveChannelLabels(settings) != 0)
    TDELWIN::LogUXError("KONSOLE SAVE XML STATE");
  return element;
}
