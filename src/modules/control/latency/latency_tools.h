// The latency tools. A round trip is measured by two parts that exist once each in a document: the out part
// sends a pulse when its panel asks, the user loops a physical output back to an input, and the in part
// finds the returning pulse and keeps the time it took, whole (FULL) or less the latency that the engine
// reports (DIFF), for fine-tuning the configuration's converter latencies. The latency report passes its
// eight channels through unchanged and only declares a delay, so that the patch-delay compensation treats
// the path through it as that much late.
//
// Construction, connect and the panel's requests run on the GUI thread; Process on the audio thread. The
// panel and the audio thread meet through atomics written by one side each.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/connectors/retard.h"
#include "framework/module.h"

// The shared state of a round-trip measurement: one for the whole program.
struct ROUNDTRIP_PING {
  std::atomic<bool> sent{false};
  std::atomic<StreamPosition> position{0};  // the running position of the block that carried the pulse
};
ROUNDTRIP_PING& RoundTripPing();

// "Latency Calibration (out)": a source whose output is silent but for the pulse.
class TModule_LATENCY_CALIBRATION_OUT final : public TModule {
 public:
  static constexpr uint32_t kPulseLength = 10;

  // Throws "single instance allowed" after showing the box, when the document already holds one.
  explicit TModule_LATENCY_CALIBRATION_OUT(const kd::CoreCallback& host);
  ~TModule_LATENCY_CALIBRATION_OUT() override;

  int Process(const AUDIO_TOKEN& token) override;
  ModulePanel* GetGUI() override;

  // The panel's PING: the next block carries the pulse.
  void RequestPing() { ping_requested_.store(true, std::memory_order_release); }
  bool PingRequested() const { return ping_requested_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> ping_requested_{false};
};

// "Latency Calibration (in)": passes its input on and watches it for the pulse.
class TModule_LATENCY_CALIBRATION_IN final : public TModule {
 public:
  static constexpr float kThreshold = 0.99f;

  explicit TModule_LATENCY_CALIBRATION_IN(const kd::CoreCallback& host);
  ~TModule_LATENCY_CALIBRATION_IN() override;

  int Process(const AUDIO_TOKEN& token) override;
  ModulePanel* GetGUI() override;

  // The readings of the last measurement.
  bool ResultReady() const { return result_ready_.load(std::memory_order_acquire); }
  uint32_t Elapsed() const { return elapsed_.load(std::memory_order_relaxed); }
  int32_t Difference() const { return difference_.load(std::memory_order_relaxed); }
  // The engine's input plus output latency that the last measurement took away.
  uint32_t EngineLatency() const { return engine_latency_.load(std::memory_order_relaxed); }

  // Whether the panel shows the whole round trip (FULL) or its difference (DIFF). Kept here, and written to
  // the panel's settings whichever panel shows the module, so that a wrapper panel does not lose it. GUI
  // thread.
  bool FullMode() const { return full_mode_; }
  void SetFullMode(bool full) { full_mode_ = full; }
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

 private:
  std::atomic<uint32_t> elapsed_{0};
  std::atomic<int32_t> difference_{0};
  std::atomic<bool> result_ready_{false};
  std::atomic<uint32_t> engine_latency_{0};
  bool full_mode_ = true;
};

// "Latency Report (PDC only)": the delay family's setting and panel, with no delay in the audio.
class TModule_LATENCY_REPORT final : public TModule_DELAY8 {
 public:
  explicit TModule_LATENCY_REPORT(const kd::CoreCallback& host);

  // Declares the set delay as the module's latency.
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;
};
