// The control mapping of the wrappers with assignable controls (fader boxes, popup wrappers): N slots, each
// a widget that the user binds to one control port of the module through the module's port picker. A port
// that a slot carries already is refused with a message. A module with no more ports than slots is mapped
// port i to slot i at once. The mapping is saved as "mapping" elements after the panel's own. GUI thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/requests.h"
#include "gui/panels/panel.h"

class TGUI_Compo;
class TModule;
class TiXmlElement;

class TWrapperControlMap {
 public:
  // `map` shows a new mapping on the panel (MapControl); `error_name` ("FADERS", "POPUP") names the panel in
  // the errors of saving and loading.
  using MapControl = std::function<void(uint32_t slot, uint32_t port)>;
  TWrapperControlMap(TModule& module, std::string error_name, MapControl map);

  void AddSlot(TGUI_Compo& widget);
  uint32_t Count() const { return static_cast<uint32_t>(slots_.size()); }
  const std::string& ErrorName() const { return error_name_; }
  // The control-port index the slot carries; ZN_NONE while unmapped.
  uint32_t Mapped(uint32_t slot) const;

  // Binds the slot's widget to the port; false (nothing done) when either index is out of range.
  bool Bind(uint32_t slot, uint32_t port);
  // Port i to slot i when the module has no more ports than there are slots.
  void MapSmallModule();
  // The port picker for a slot, with the refusal of a port already mapped.
  void Assign(uint32_t slot, const kd::CoreCallback& host);

  void Save(TiXmlElement& element) const;
  // Every "mapping" element from the first one on; 1 when reading failed.
  int Load(const TiXmlElement& element);

 private:
  struct Slot {
    TGUI_Compo* widget;
    uint32_t port;
  };
  TModule& module_;
  std::string error_name_;
  MapControl map_;
  std::vector<Slot> slots_;
};

// The panel base of the wrappers with assignable controls: the mapping, its assignment flow and its part of
// the saved state. A wrapper adds its slots, shows a mapping in MapControl and calls MapSmallModule last.
class TMappedWrapper_GUI : public TMod_GUI {
 public:
  // Shows a new mapping on the panel: binds the slot through the map, then labels it.
  virtual void MapControl(uint32_t slot, uint32_t port) = 0;
  void AssignControl(uint32_t slot) { map_.Assign(slot, Host()); }
  // The control-port index a slot carries; ZN_NONE while unmapped.
  uint32_t MappedPort(uint32_t slot) const { return map_.Mapped(slot); }

  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

 protected:
  TMappedWrapper_GUI(TModule& module, const kd::CoreCallback& host, std::string error_name);
  TWrapperControlMap& Map() { return map_; }

 private:
  TWrapperControlMap map_;
};
