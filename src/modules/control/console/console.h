// The Z-Uvaver live mixing console: sixteen channels of a mono or stereo source each, with pre-gain, pan, a
// switchable three-band equaliser, pre-fader listen, a fader, mute and solo, summed into a stereo (or, with
// one output linked, mono) mix under a master fader with after-fader listen. PFL and AFL fill the console's
// own monitoring bus, a tap point of its own that the audio monitor is asked to play.
//
// What the panel shows (the channels' signal and peak lights, the mix meters) are readouts that the audio
// thread writes once a block and the panel polls at its refresh tick; the channel names live here too, so
// that a panel can be destroyed at any moment. Construction, the names, Connect and Disconnect on the GUI
// thread (never during Process); Process on the audio thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/blocks/filters.h"
#include "dsp/blocks/linear_envelopes.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/module.h"

namespace kd::console {

// Control ports: the master's two, then ten a channel from kFirstChannelPort.
inline constexpr uint32_t kMasterVolume = 0;
inline constexpr uint32_t kMasterAfl = 1;
inline constexpr uint32_t kFirstChannelPort = 2;
inline constexpr uint32_t kPortsPerChannel = 10;
enum StripPort : uint32_t {
  kPfl = 0,
  kGain = 1,
  kEqIn = 2,
  kEqHigh = 3,
  kEqMid = 4,
  kEqLow = 5,
  kPan = 6,
  kMute = 7,
  kSolo = 8,
  kVolume = 9,
};
constexpr uint32_t ChannelPortIndex(uint32_t channel, StripPort port) {
  return kFirstChannelPort + kPortsPerChannel * channel + port;
}

inline constexpr uint32_t kChannels = 16;
inline constexpr uint32_t kMeterLeds = 26;
// Sixteen channel names and the master section's.
inline constexpr uint32_t kLabelSlots = kChannels + 1;
inline constexpr uint32_t kMasterLabel = kChannels;

// Lit LEDs of a mix meter for a peak of `db` dBFS: 26 at 0 dB, one fewer a dB down to 16 at -10 dB, then one
// fewer every 2 dB down to 1 at -40 dB; none below (or for no number).
uint32_t MeterLeds(float db);

// The equaliser's coefficients for a band value in dB, into the left filter of a band.
// `t` is the prewarped tangent of the band's design frequency: tan(pi f / rate).
void DesignHighShelf(TMB_FilterIIR1& filter, double db, double t);
void DesignLowShelf(TMB_FilterIIR1& filter, double db, double t);
void DesignBell(TMB_FilterTSVF& filter, double db, double g);

// The console's solo state a block.
enum SoloState : uint32_t {
  SOLO_NONE = 0,
  SOLO_ENGAGED = 1,  // a solo came on in this block
  SOLO_HELD = 2,
  SOLO_RELEASED = 3,  // the last solo went off in this block
};

}  // namespace kd::console

class TModule_KONSOLE final : public TModule {
 public:
  // The factory passes 16 channels; the identity texts are those of 16.
  TModule_KONSOLE(const kd::CoreCallback& host, uint32_t channels = kd::console::kChannels);
  ~TModule_KONSOLE() override;

  int Process(const AUDIO_TOKEN& token) override;
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  ModulePanel* GetGUI() override;

  uint32_t ChannelCount() const { return static_cast<uint32_t>(channels_.size()); }
  TMod_CPORT& ChannelPort(uint32_t channel, kd::console::StripPort port) const {
    return *controlPorts[kd::console::ChannelPortIndex(channel, port)];
  }
  // The tap point that PFL and AFL fill.
  MONITOR_HOOK_SLOT& MonitoringSlot() const { return *hookSlots[hookSlots.size() - 2]; }

  // Readouts of the last block: a channel's signal (-32 dBFS) and peak (-5 dBFS) lights, and the lit LEDs
  // of the left and right mix meters. Any thread.
  bool SignalLit(uint32_t channel) const { return readings_[channel].signal.load(std::memory_order_relaxed); }
  bool PeakLit(uint32_t channel) const { return readings_[channel].peak.load(std::memory_order_relaxed); }
  uint32_t MeterLit(uint32_t side) const { return meters_[side].load(std::memory_order_relaxed); }

  // The state the connect fixed.
  bool StereoOutput() const { return stereoOutput_; }
  uint32_t MonoOutput() const { return monoOutput_; }
  bool ChannelActive(uint32_t channel) const { return channels_[channel].active; }
  bool StereoSource(uint32_t channel) const { return channels_[channel].stereoSource; }
  uint32_t SoloFadeLength() const { return soloFadeLength_; }
  uint32_t SoloStateNow() const { return soloState_; }

  // The names the panel shows under the channels (slot 16: the master section); GUI thread.
  const std::string& ChannelLabel(uint32_t slot) const { return labels_.at(slot); }
  void SetChannelLabel(uint32_t slot, std::string text) { labels_.at(slot) = std::move(text); }
  // The names in the panel's settings: one "channel-label" element a slot, its text in Base64. Loading gives
  // the elements in order from the first "channel-label" to the slots, whatever each is called; 1 when a
  // text is not Base64 (the slots before it keep what they took).
  int SaveChannelLabels(TiXmlElement& settings) const;
  int LoadChannelLabels(const TiXmlElement& settings);
  // Every module's element, with the names in the panel's settings whichever panel shows the console: a
  // wrapper panel knows nothing of them.
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

 private:
  struct Channel {
    // The pan's left and right gains, smoothed.
    TMB_EnvelopeFA_RCFilter panLeft{0.70793f, 0.0f, 1.0f};
    TMB_EnvelopeFA_RCFilter panRight{0.70793f, 0.0f, 1.0f};
    std::array<TMB_FilterIIR1, 2> lowShelf;
    std::array<TMB_FilterIIR1, 2> highShelf;
    std::array<TMB_FilterTSVF, 2> bell;
    uint32_t monoInput = 0;  // the input that feeds a mono source
    bool stereoSource = false;
    bool active = false;  // at least one input was linked at the connect
    bool signal = false;
    bool peak = false;
  };
  struct Readings {
    std::atomic<bool> signal{false};
    std::atomic<bool> peak{false};
  };

  template <typename Envelope>
  Envelope& EnvelopeOf(uint32_t index) const {
    return static_cast<Envelope&>(*controlPorts[index]->envelope);
  }
  TMod_CPORT& Port(uint32_t channel, kd::console::StripPort port) const { return ChannelPort(channel, port); }

  void BuildPorts();
  void TakeMonitoringRequests();
  void AdvanceSolo();
  void IdleChannel(uint32_t c);
  void RunChannel(uint32_t c, uint32_t frames);
  void GainStage(uint32_t c, uint32_t frames);
  void PanStage(uint32_t c, uint32_t frames);
  void Equalise(uint32_t c, uint32_t frames);
  void Detect(uint32_t c, uint32_t frames);
  void FaderStage(uint32_t c, uint32_t frames);
  void MuteAndSolo(uint32_t c, uint32_t frames);
  void MasterSection(uint32_t frames);
  void Publish();
  // Recomputes one band's coefficients for both sides (the right side only in stereo-output mode).
  void DesignBand(uint32_t c, kd::console::StripPort band, float db);
  void AimPan(Channel& channel, float pan);
  void JumpPan(Channel& channel, float pan);
  // Starts the solo fade towards 1 (in) or 0 (out).
  void ArmFade(bool in);
  float* Output(uint32_t side) const;

  std::vector<Channel> channels_;
  std::vector<Readings> readings_;
  std::array<std::atomic<uint32_t>, 2> meters_{};
  std::array<std::vector<float>, 2> work_;
  std::array<std::vector<float>, 2> bus_;
  TMB_EnvelopeFA_LinFixLenghtTrigger soloFade_{1, 1.0f, 0.0f};
  uint32_t soloState_ = kd::console::SOLO_NONE;
  uint32_t soloFadeLength_ = 32;
  uint32_t firstActive_ = 0;
  uint32_t endActive_;
  uint32_t monoOutput_ = 0;
  bool stereoOutput_ = false;
  double bellPrewarp_ = 0.0;  // tan(1280 pi / rate)
  double highPrewarp_ = 0.0;  // tan(pi 10240 / rate), the frequency held below 0.49 x the rate
  double lowPrewarp_ = 0.0;   // tan(pi 80 / rate)
  std::array<float, 2> peaks_{};
  std::array<std::string, kd::console::kLabelSlots> labels_{};
};
