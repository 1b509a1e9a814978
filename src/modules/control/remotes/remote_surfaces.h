// The remote-control surfaces: knobs, faders, switches, X/Y pads, a display and a presets remote that drive
// or show a control port (or the presets) of another module. The module carries no audio; it owns only its
// target ports, whose words (target_word.h) say what each control of its panel is bound to, so that files,
// presets and the snapshot keep the bindings. The panel resolves the words and drives the targets itself.
//
// One class a surface, all made from one row of the table. Construction and the panel on the GUI thread;
// Process on the audio thread, once a block, takes each target port's value for the block.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/module.h"

namespace kd::remote {

enum class Surface : uint8_t { Knob1, Knob4, Fader2, Switch1, Switch4, XYPad1, XYPad2, Lcd1, Presets1 };

struct SURFACE_ROW {
  Surface surface;
  std::string_view name;
  std::string_view classId;
  std::string_view presetsTypeId;
  std::string_view smallBitmap;
  std::string_view description;
  std::string_view failureText;
  uint32_t ports;
  uint32_t width, height;  // grid units
};

const SURFACE_ROW& SurfaceRow(Surface surface);

}  // namespace kd::remote

class TRemoteSurfaceModule : public TModule {
 public:
  TRemoteSurfaceModule(const kd::CoreCallback& host, const kd::remote::SURFACE_ROW& row);

  int Process(const AUDIO_TOKEN& token) override;
  ModulePanel* GetGUI() override;

  const kd::remote::SURFACE_ROW& Row() const { return row_; }
  TMod_CPORT& Target(uint32_t index) { return *controlPorts.at(index); }

 private:
  const kd::remote::SURFACE_ROW& row_;
};

template <kd::remote::Surface S>
class TModule_RMC final : public TRemoteSurfaceModule {
 public:
  explicit TModule_RMC(const kd::CoreCallback& host)
      : TRemoteSurfaceModule(host, kd::remote::SurfaceRow(S)) {}
};

using TModule_RMCKNOB1 = TModule_RMC<kd::remote::Surface::Knob1>;
using TModule_RMCKNOB4 = TModule_RMC<kd::remote::Surface::Knob4>;
using TModule_RMCFADER2 = TModule_RMC<kd::remote::Surface::Fader2>;
using TModule_RMCSWITCH1 = TModule_RMC<kd::remote::Surface::Switch1>;
using TModule_RMCSWITCH4 = TModule_RMC<kd::remote::Surface::Switch4>;
using TModule_RMCXYPAD1 = TModule_RMC<kd::remote::Surface::XYPad1>;
using TModule_RMCXYPAD2 = TModule_RMC<kd::remote::Surface::XYPad2>;
using TModule_RMCLCD1 = TModule_RMC<kd::remote::Surface::Lcd1>;
using TModule_RMCPRESETS1 = TModule_RMC<kd::remote::Surface::Presets1>;
