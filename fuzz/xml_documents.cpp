// The XML gate under every document the program reads (live files, live-sets, configuration, lists):
// parse, then walk every element with each typed attribute reader, as the readers do.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/xml_gate.h"

namespace {

void Walk(const TiXmlElement* element, int depth) {
  for (; element; element = TXMLGate::NextSibling(element, nullptr)) {
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
      const char* name = a->Name();
      uint32_t u = 0;
      int32_t i = 0;
      bool b = false;
      float f = 0;
      double d = 0;
      std::string s;
      TXMLGate::GetUIntAttr(element, name, u);
      TXMLGate::GetUIntAttrOrNone(element, name, u);
      TXMLGate::GetIntAttr(element, name, i);
      TXMLGate::GetBoolAttr(element, name, b);
      TXMLGate::GetFloatAttr(element, name, f);
      TXMLGate::GetRealAttr(element, name, f);
      TXMLGate::GetDoubleAttr(element, name, d);
      TXMLGate::GetStringAttr(element, name, s);
      TXMLGate::GetSampleRateAttr(element, name, u);
      TXMLGate::GetBase64Attr(element, name, s);
    }
    Walk(TXMLGate::FirstChild(element, nullptr), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TXMLGate gate;
  if (gate.Parse(std::string_view(reinterpret_cast<const char*>(data), size)) != 0) return 0;
  Walk(gate.Root(), 0);
  (void)gate.ToText();
  return 0;
}
