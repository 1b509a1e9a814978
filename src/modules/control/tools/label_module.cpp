/*
 * Fills in the label's identity from a table of widths and carries its text to and from the XML.
 * The constructor takes the row whose cell count matches. Loading reads the caption before the
 * base class runs; saving lets the base class build the element first, then adds the caption from
 * text_.
 */
#include "modules/control/tools/label_module.h"

#include <tinyxml.h>

#include "base/xml_gate.h"

namespace {

struct LabelSize {
  uint32_t cells;
  const char* name;
  const char* bitmap;
};
constexpr LabelSize kSizes[] = {
    {1, "Label 1x1", "MOD_LABEL_X1_SMALL_BMP"},
    {2, "Label 2x1", "MOD_LABEL_X2_SMALL_BMP"},
    {4, "Label 4x1", "MOD_LABEL_X4_SMALL_BMP"},
};

constexpr const char* kPanelElement = "modgui-config";

}  // namespace

TModule_LABEL::TModule_LABEL(const kd::CoreCallback& host, uint32_t size) : TModule(host), size_(size) {
  TMod_IDC& id = identity;
  for (const LabelSize& each : kSizes) {
    // The cell counts differ, so one row matches at most: size 2 gives "Label 2x1" and a width of
    // 2 cells.
    if (each.cells != size) continue;
    id.name = each.name;
    id.smallBitmap = each.bitmap;
    id.ownPanelWidth = id.panelWidth = each.cells;
  }
  id.maker = "Ostrel";
  id.description = "Simple label module to display arbitrary text on the Virtual Screens.";
  id.versionHigh = 1;
  id.versionLow = 0;
  id.ownPanelHeight = id.panelHeight = 1;
  id.kind = MODULE_PROCESSOR;
  id.neverExecuted = true;
  id.selfPowered = true;
  id.hasOwnPanel = true;
}

ModulePanel* TModule_LABEL::GetGUI() { return BuildPanel("MOD LABEL GET GUI"); }

int TModule_LABEL::LoadXMLState(const TiXmlElement& element) {
  if (const TiXmlElement* panel = element.FirstChildElement(kPanelElement)) {
    if (const TiXmlElement* caption = panel->FirstChildElement(kCaptionElement)) {
      std::string text;
      TXMLGate::GetBase64Attr(caption, kCaptionAttribute, text);
      text_ = text;
    }
  }
  // A missing caption is no failure: text_ keeps what it held, and the base class alone decides
  // the result.
  return TModule::LoadXMLState(element);
}

std::unique_ptr<TiXmlElement> TModule_LABEL::SaveXMLState() {
  auto element = TModule::SaveXMLState();
  if (!element) return element;
  TiXmlElement& panel = PanelSettings(*element);
  // The label's own panel writes the text itself; another panel knows nothing of it.
  if (!panel.FirstChildElement(kCaptionElement)) {
    TiXmlElement caption(kCaptionElement);
    TXMLGate::SetBase64Attr(&caption, kCaptionAttribute, text_);
    // TinyXML inserts a copy, so the attribute has to be set before this.
    panel.InsertEndChild(caption);
  }
  return element;
}
