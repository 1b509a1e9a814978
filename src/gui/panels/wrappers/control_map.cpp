/*
 * Keeps the table of which slot drives which control port, and changes it through one route.
 * Picking a port, mapping a small module and loading saved state all call map_, which leads to the
 * panel's MapControl; that in turn is expected to call Bind, where the indices are checked and the
 * table is written. Slots therefore have to be added before any mapping is made.
 */
#include "gui/panels/wrappers/control_map.h"

#include <tinyxml.h>

#include <stdexcept>
#include <variant>

#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/widgets/widget.h"

TWrapperControlMap::TWrapperControlMap(TModule& module, std::string error_name, MapControl map)
    : module_(module), error_name_(std::move(error_name)), map_(std::move(map)) {}

// A slot's index is its place in the order of adding. Save writes that index, so a changed order
// gives saved mappings to other widgets.
void TWrapperControlMap::AddSlot(TGUI_Compo& widget) { slots_.push_back({&widget, ZN_NONE}); }

uint32_t TWrapperControlMap::Mapped(uint32_t slot) const {
  return slot < slots_.size() ? slots_[slot].port : ZN_NONE;
}

bool TWrapperControlMap::Bind(uint32_t slot, uint32_t port) {
  if (slot >= slots_.size() || port >= module_.controlPorts.size() || !module_.controlPorts[port])
    return false;
  slots_[slot].widget->BindPort(module_.controlPorts[port].get());
  slots_[slot].port = port;
  return true;
}

void TWrapperControlMap::MapSmallModule() {
  const auto ports = static_cast<uint32_t>(module_.controlPorts.size());
  // It is all or nothing: with 8 slots, 3 ports fill slots 0 to 2, while 9 ports map none.
  if (ports > slots_.size()) return;
  for (uint32_t i = 0; i < ports; ++i) map_(i, i);
}

void TWrapperControlMap::Assign(uint32_t slot, const kd::CoreCallback& host) {
  if (slot >= slots_.size()) return;
  const PickedEntry picked = host(kd::CCB_PICK_OWN_PORT, &module_);
  const auto* chosen = std::get_if<TMod_CPORT*>(&picked);
  if (!chosen || !*chosen) return;  // cancelled
  const auto& ports = module_.controlPorts;
  uint32_t p = 0;
  while (p < ports.size() && ports[p].get() != *chosen) ++p;
  // The slot being assigned is compared too, so picking the port it already carries is also
  // refused.
  for (const Slot& taken : slots_) {
    if (taken.port == p) {
      MESSAGE_BOX_PARAMS box;
      box.Flags = 0x11;  // one OK button, information icon
      box.Text = "This control port is already mapped!";
      box.Caption = "Control already mapped";
      host(kd::CCB_NOTIFY, box);
      return;
    }
  }
  map_(slot, p);
}

void TWrapperControlMap::Save(TiXmlElement& element) const {
  for (uint32_t s = 0; s < slots_.size(); ++s) {
    if (slots_[s].port == ZN_NONE) continue;
    auto mapping = std::make_unique<TiXmlElement>("mapping");
    TXMLGate::SetUIntAttr(mapping.get(), "controlid", s);
    TXMLGate::SetUIntAttr(mapping.get(), "cpid", slots_[s].port);
    // LinkEndChild takes ownership of the element, hence the release.
    element.LinkEndChild(mapping.release());
  }
}

// Slots that the saved state does not name keep the mapping they had, and of two entries for one
// slot the later is applied last. After an exception the mappings already made remain.
int TWrapperControlMap::Load(const TiXmlElement& element) {
  try {
    for (const TiXmlElement* mapping = TXMLGate::FirstChild(&element, "mapping"); mapping;
         mapping = mapping->NextSiblingElement()) {
      uint32_t slot = ZN_NONE;
      uint32_t port = ZN_NONE;
      // A mapping without both numbers names no slot.
      if (TXMLGate::GetUIntAttr(mapping, "controlid", slot) != 0 ||
          TXMLGate::GetUIntAttr(mapping, "cpid", port) != 0)
        continue;
      map_(slot, port);
    }
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError(error_name_ + " WRAPPER LOAD XML");
    return 1;
  }
}

// The lambda calls a pure virtual method, so the map must not be used for mapping until the
// derived panel is under construction.
TMappedWrapper_GUI::TMappedWrapper_GUI(TModule& module, const kd::CoreCallback& host, std::string error_name)
    : TMod_GUI(module, host),
      map_(module, std::move(error_name), [this](uint32_t slot, uint32_t port) { MapControl(slot, port); }) {}

int TMappedWrapper_GUI::LoadXMLState(const TiXmlElement& element) {
  if (TMod_GUI::LoadXMLState(element) != 0) return 1;
  return map_.Load(element);
}

// The mappings are added to the base class's element. If that fails, the partly filled element is
// freed and null is returned.
std::unique_ptr<TiXmlElement> TMappedWrapper_GUI::SaveXMLState() {
  std::unique_ptr<TiXmlElement> element = TMod_GUI::SaveXMLState();
  if (!element) return nullptr;
  try {
    map_.Save(*element);
    return element;
  } catch (const std::exception&) {
    TDELWIN::LogUXError(map_.ErrorName() + " WRAPPER SAVE XML");
    return nullptr;
  }
}
