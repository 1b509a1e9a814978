// The audio monitor: lets the user listen to any tap point of the patch while the document plays, on
// output channels of its own ("dedicated") or laid over the patch's outputs (mixed or talk-over). Its two
// global ports pick the source and set the level.
//
// GUI thread: construction, settings, channel reservation, connect and disconnect (engine stopped), groups,
// single-source choices, module events, status dump. Engine thread: OutputProcess and the hooks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <tinyxml.h>

#include "audio/hook_groups.h"
#include "base/audio_token.h"
#include "base/module_events.h"
#include "base/requests.h"

class TMod_CPORT;
class TMB_EnvelopeFA_RCFilterFVEC2;

namespace kd::audio {

enum MonitorMode : uint32_t { MONITOR_DEDICATED = 0, MONITOR_OVERLAY = 1 };
enum MonitorOverlay : uint32_t { OVERLAY_MIX = 0, OVERLAY_TALK_OVER = 1 };
enum MonitorMonoMix : uint32_t { MONO_FIRST_CHANNEL = 0, MONO_MIX_ALL = 1 };

class TZN_PreviewEngine {
 public:
  static constexpr uint32_t kMaxChannels = kGridChannels;
  // Called once a produced channel and block with the unscaled sum of that channel.
  using LevelCallback = std::function<void(const AUDIO_TOKEN& token, uint32_t channel, const float* samples)>;

  explicit TZN_PreviewEngine(const CoreCallback& core);
  ~TZN_PreviewEngine();
  TZN_PreviewEngine(const TZN_PreviewEngine&) = delete;
  TZN_PreviewEngine& operator=(const TZN_PreviewEngine&) = delete;

  TMod_CPORT& VolumePort() const { return *volume_; }
  TMod_CPORT& SelectionPort() const { return *selection_; }
  HookSources& Sources() { return sources_; }
  const HookSources& Sources() const { return sources_; }
  // GUI thread, engine stopped.
  void SetLevelCallback(LevelCallback callback) { level_callback_ = std::move(callback); }
  void SetHookHost(HookHost* host) { sources_.SetHost(host); }

  void LoadSettings();
  void StoreVolume() const;
  // Reserves the dedicated channels on the engine's copy of the grid; 0, or 1 when they do not fit (the
  // grid is then unchanged). `moves`, when given, receives the new place of every grid output channel.
  int ReserveOutputChannels(CONNECTION_GRID& grid, std::array<uint32_t, kGridChannels>* moves = nullptr) const;
  // `outputs` are the engine's float output buffers by grid channel; a silent engine (no devices) needs
  // nothing. 0, or 1 on failure.
  int Connect(const AUDIO_TOKEN& token, const CONNECTION_GRID& grid,
              const std::array<float*, kGridChannels>& outputs, bool silent_engine);
  int Disconnect();
  void Reset();
  int LoadXMLState(const TiXmlElement* section) { return sources_.LoadXMLState(section); }
  std::unique_ptr<TiXmlElement> SaveXMLState() const { return sources_.SaveXMLState(); }
  void SelectSingleSource(MONITOR_HOOK_SLOT* slot) { sources_.SelectSingleSource(slot); }
  bool IsInCurrentGroup(const MONITOR_HOOK_SLOT* slot) const { return sources_.IsInCurrentGroup(slot); }
  void OnModuleEvent(ModuleEvent event, TModule& module) { sources_.OnModuleEvent(event, module); }
  void StatusDump() const;

  // Engine thread, once a block after the patch ran: the process of the connected mode. 0, or 1.
  int OutputProcess(const AUDIO_TOKEN& token);
  bool Connected() const { return connected_; }

  uint32_t OperatingMode() const { return mode_; }
  uint32_t ChannelCount() const { return channel_count_; }
  uint32_t BaseChannel() const { return base_channel_; }
  uint32_t RealChannelPeak() const { return real_peak_.load(std::memory_order_relaxed); }
  uint32_t CurrentChannelPeak() const { return current_peak_.load(std::memory_order_relaxed); }

 private:
  enum class Combine { kReplace, kMix, kTalkOver };
  static int Hook(void* data, const AUDIO_TOKEN& token);
  static int HookMonoMix(void* data, const AUDIO_TOKEN& token);
  void Attached(HOOK_LINK_ENTRY& entry);
  int RunOutput(const AUDIO_TOKEN& token, Combine combine);
  void AddHook(const HOOK_LINK_ENTRY& entry, uint32_t frames);
  void AddHookMonoMix(const HOOK_LINK_ENTRY& entry, uint32_t frames);
  bool DedicatedMono() const { return mode_ == MONITOR_DEDICATED && channel_count_ == 1; }

  const CoreCallback& core_;
  std::unique_ptr<TMod_CPORT> volume_;
  std::unique_ptr<TMod_CPORT> selection_;
  TMB_EnvelopeFA_RCFilterFVEC2* envelope_ = nullptr;  // owned by the volume port
  HookSources sources_;
  ModuleEventSubscription listener_;
  LevelCallback level_callback_;
  uint32_t mode_ = MONITOR_OVERLAY;
  uint32_t overlay_ = OVERLAY_MIX;
  uint32_t mono_mix_ = MONO_MIX_ALL;
  uint32_t channel_count_ = 0;
  uint32_t base_channel_ = 0;
  std::atomic<uint32_t> real_peak_{0};
  std::atomic<uint32_t> current_peak_{0};
  bool expand_mono_ = true;  // read once a block
  bool connected_ = false;
  Combine combine_ = Combine::kMix;
  uint32_t frames_ = 0;
  std::array<float*, kMaxChannels> outputs_{};
  std::vector<float> accumulators_;  // channel_count_ blocks of frames_
  std::vector<float> mono_mix_buffer_;
};

}  // namespace kd::audio
