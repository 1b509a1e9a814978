// The automation LFO: a low-frequency oscillator that moves one control port elsewhere in the patch (a
// control port of another module, its presets port, or a global port) by posting time-stamped values to
// it, once a control period, the way a panel or a preset recall does. In absolute mode it swings around
// Center; in relative mode around the value the user last gave the target. Phase and pivot travel with
// presets and the snapshot.
//
// Threads: construction, Connect, Disconnect, the panel and `PrepareTarget` on the GUI thread; Process on the
// audio thread. The words the Target port can receive are resolved on the GUI thread into a table (at
// Connect, and by `PrepareTarget` before a panel posts a new word), so that the audio thread never walks the
// document. A target module about to be destroyed is taken out of the table in step with the audio thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "base/module_events.h"
#include "framework/module.h"

struct ACU_TABLE;
struct ACU_INTERPOLATOR;
class TMB_EnvelopeSA_LinFixLenght;

class TModule_RBCLFO final : public TModule {
 public:
  enum Port : uint32_t {
    PORT_TARGET = 0,
    PORT_PHASE = 1,
    PORT_RATE = 2,
    PORT_RANGE = 3,
    PORT_CENTER = 4,
    PORT_WAVEFORM = 5,
    PORT_MODE = 6,
    PORT_BYPASS = 7,
    PORT_COUNT = 8,
  };
  static constexpr uint32_t kWaveforms = 5;
  static constexpr uint32_t kTablePoints = 256;
  // Preset cell of the relative-mode pivot in the full-state layout.
  static constexpr uint32_t kBaseCell = 8;

  explicit TModule_RBCLFO(const kd::CoreCallback& host);
  ~TModule_RBCLFO() override;

  int Process(const AUDIO_TOKEN& token) override;
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int RecallPreset(uint32_t flags, const PRESET_SLOT& record, uint32_t slot, PostTime time) override;
  int LoadCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position, PostTime time) override;
  int StoreCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position) override;
  ModulePanel* GetGUI() override;

  // GUI thread, while connected: makes `word` known to the audio thread before it is posted to the Target
  // port. Words stored in the presets and the snapshot are known from Connect on.
  void PrepareTarget(uint32_t word);

  // Readouts for the panel, any thread.
  bool OverRange() const { return overRange_.load(std::memory_order_relaxed); }
  bool RateLit() const { return rateLit_.load(std::memory_order_relaxed); }
  double Phase() const { return phase_.load(std::memory_order_relaxed); }
  ControlValue Base() const { return ControlValue::FromBits(base_.load(std::memory_order_relaxed)); }
  float MaximumRate() const { return maxRate_; }
  // The port the LFO drives now, or null; GUI thread, for display.
  TMod_CPORT* BoundPort() const;

 private:
  struct TargetEntry {
    uint32_t word = 0;
    TModule* module = nullptr;  // null for a global port; read on the GUI thread only
    uint32_t delay = 0;         // frames added to every time stamp
    std::atomic<TMod_CPORT*> port{nullptr};
  };
  static constexpr uint32_t kTableSize = kPresetSlotCount + 64;

  // GUI thread.
  void ResetTable();
  int AddTarget(uint32_t word, const AUDIO_TOKEN* token);
  void OnModuleEvent(kd::ModuleEvent event, TModule& module);
  // The entry of a word, or -1; any thread.
  int FindTarget(uint32_t word) const;
  // Audio thread: binds a Target word; answers whether it differs from the bound one.
  bool Bind(uint32_t word);
  void Step(const AUDIO_TOKEN& token, uint32_t frame, TMod_CPORT* target);
  float Wave(double phase) const;

  float maxRate_ = 100.0f;
  std::array<const ACU_TABLE*, kWaveforms> tables_{};
  std::array<const ACU_INTERPOLATOR*, kWaveforms> interpolators_{};
  TMB_EnvelopeSA_LinFixLenght* rate_ = nullptr;  // owned by their ports
  TMB_EnvelopeSA_LinFixLenght* range_ = nullptr;
  TMB_EnvelopeSA_LinFixLenght* center_ = nullptr;

  std::array<TargetEntry, kTableSize> targets_;
  std::atomic<uint32_t> targetCount_{0};
  std::atomic<bool> busy_{false};  // the audio thread is inside Process
  std::optional<kd::ModuleEventSubscription> moduleEvents_;

  // Audio thread state (written between blocks only by Connect and full-state recall).
  int bound_ = -1;  // entry of the bound word
  uint32_t boundWord_ = 0xFFFFFFFF;
  uint32_t waveform_ = 0, mode_ = 0;
  bool bypass_ = false;
  bool over_ = false;
  float rateNow_ = 0.0f, rangeNow_ = 50.0f, centerNow_ = 50.0f;
  double phaseNow_ = 0.0;
  ControlValue lastWritten_;
  float lastPosition_ = 0.0f;

  std::atomic<double> phase_{0.0};
  std::atomic<uint32_t> base_{0};
  std::atomic<bool> overRange_{false}, rateLit_{false};
};
