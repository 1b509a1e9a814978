// Modules that delay audio by a whole number of samples.
//
// `TModule_RETARD` is the connector that the master inserts into a link to align converging paths; it
// exists only while the patch is built. `TModule_DELAY8` is the family of eight-channel delays that the user
// places: the non-compensated delay, whose delay the patch-delay compensation does not see, and the manual
// delay compensation, which reports its delay as its latency so that other paths are compensated for it.
// The delay amount lives in the module (its panel edits it and saves it with its own settings); it takes
// effect at the next connect.
//
// Construction, XML state and connect run on the GUI thread with the engine stopped; processing on the
// audio thread, where nothing is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dsp/blocks/delays.h"
#include "framework/module.h"

class TModule_RETARD : public TModule {
 public:
  TModule_RETARD(const kd::CoreCallback& host, uint32_t delay);

  int Process(const AUDIO_TOKEN& token) override;
  uint32_t Delay() const { return delay_; }

 private:
  uint32_t delay_;
  TMB_Retard line_;
};

// The largest amount the delay panels offer, in milliseconds or samples.
inline constexpr uint32_t kMaxDelayAmount = 50000;

struct DELAY8_KIND {
  std::string_view name;
  std::string_view description;
  std::string_view smallBitmap;
  std::string_view failureText;  // logged when the panel cannot be built
  bool reportsLatency;
};

class TModule_DELAY8 : public TModule {
 public:
  static constexpr uint32_t kChannels = 8;

  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int Process(const AUDIO_TOKEN& token) override;
  ModulePanel* GetGUI() override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  // The setting, as the panel edits it; clamped to kMaxDelayAmount.
  void SetDelay(uint32_t amount, bool in_samples);
  uint32_t DelayAmount() const { return amount_; }
  bool DelayInSamples() const { return inSamples_; }
  // The delay of each delayed channel in samples, as computed at the last connect (0 without lines).
  uint32_t DelayLength() const { return length_; }
  // The length in samples of an amount at a rate, halves rounded up.
  uint32_t LengthAt(uint32_t sample_rate) const;

 protected:
  TModule_DELAY8(const kd::CoreCallback& host, const DELAY8_KIND& kind);

 private:
  const DELAY8_KIND& kind_;
  uint32_t amount_ = 0;
  bool inSamples_ = false;
  uint32_t length_ = 0;
  std::array<std::unique_ptr<TMB_Retard>, kChannels> lines_;
};

// "Non-Compensated Delay" ("NDCRETARD").
class TModule_NDC_RETARD : public TModule_DELAY8 {
 public:
  explicit TModule_NDC_RETARD(const kd::CoreCallback& host);
};

// "Manual Delay-Compensation" ("DCRETARD").
class TModule_DC_RETARD : public TModule_DELAY8 {
 public:
  explicit TModule_DC_RETARD(const kd::CoreCallback& host);
};
