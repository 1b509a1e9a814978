// Two utilities: a polarity inverter of up to eight channels, and a stress tool that stalls the audio thread
// for a set time every block, so that a user sees how the system copes with overload.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/processing_module.h"

// Inverts the polarity of every channel whose input and output are linked; an output whose input is unlinked
// carries silence. No bypass.
class TModule_PHASEINVERT final : public TProcessingModule {
 public:
  explicit TModule_PHASEINVERT(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// No audio ports; kept in the execution list without any link. While "Constant Mode" or "Burst Mode" is on,
// each block sleeps for "Stress Amount" milliseconds, rounded to the nearest whole one. Without a presets
// port the settings are kept in the song as a full state of the three ports, in port order.
class TModule_STRESS_TOOL final : public TModule {
 public:
  explicit TModule_STRESS_TOOL(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
  ModulePanel* GetGUI() override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  // The milliseconds a block sleeps at the current settings; none when both switches are off.
  int32_t StallMilliseconds() const;
};
