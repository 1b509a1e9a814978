// The concrete masters: one implementation over a table of layouts. A master has the same number of
// sound-card channels on each side; it groups them into volume controls (a channel each, or a stereo pair
// each with a balance), may give every channel a mute with a 9 ms ramp, and may carry a master clock. The
// input stage scales the sound-card input in place before the patch reads it; the output stage runs the
// block, then scales the patch's final signal into the buffers the engine plays. Both stages measure a peak
// per channel.
//
// Construction, Connect, the panels and the panel handlers run on the GUI thread; the two stages run on the
// audio thread. What the panels show (meter levels, running lights) are relaxed atomics that the stages store
// and the panels read at their refresh tick, so a panel can go at any moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dsp/blocks/linear_envelopes.h"
#include "dsp/blocks/rc_envelopes.h"
#include "modules/masters/master.h"

// The sides of a master, as its control ports are laid out: the output side first.
enum MasterSide : uint32_t {
  SIDE_OUTPUT = 0,  // the patch's final signal to the sound card
  SIDE_INPUT = 1,   // the sound card's input to the patch
};

// How a master shows that blocks are being processed.
enum class MasterLights : uint8_t {
  None,
  InputPanel,  // the input panel's light moves on by one each block
  BothPanels,  // the input panel lights the one after the output panel's, as many buffers ahead
};

// How its panels show a level.
enum class MasterMeters : uint8_t {
  Decibels,   // a bar-graph meter
  ThreeLeds,  // three lights: 0 dB and above, -6 dB and above, below
};

// One member of the family.
struct MASTER_LAYOUT {
  std::string_view classId;    // the master catalogue's id: "MASTMUSE"
  std::string_view shortName;  // bitmaps, presets type and processing failures: "STMUSE"
  std::string_view guiName;    // panel failures: "MASTMUSE"
  std::string_view description;
  uint32_t groups = 1;  // volume controls a side: channels, or stereo pairs
  bool pairs = false;   // each group is a stereo pair with a balance
  bool mutes = false;   // each channel has a mute
  bool clock = false;
  uint32_t panelWidth = 4, panelHeight = 2;  // grid cells of the output panel
  uint32_t inputPanelWidth = 4, inputPanelHeight = 2;
  std::string_view altSmallBitmap;  // empty: the small bitmap's name + "_ALT"
  MasterLights lights = MasterLights::None;
  uint32_t lightCount = 8;
  uint32_t firstLight = 6;  // the lit light after construction
  MasterMeters meters = MasterMeters::Decibels;

  uint32_t Channels() const { return pairs ? 2 * groups : groups; }
  // Control ports of one side: a volume a group, then a balance a pair or a mute a channel.
  uint32_t PortsPerSide() const { return groups + (pairs || mutes ? groups : 0); }
};

// The two gains of a stereo pair's balance, each smoothed from the block's first frame with a 5 ms RC.
class TMB_StereoBalance {
 public:
  // The balance law: the side away from the position is lowered, the other stays at unity; the centre 0.5
  // keeps both at unity, 0 silences the right side and 1 the left.
  static float LeftTarget(float balance) { return balance >= 0.5f ? 1.0f - (balance - 0.5f) * 2.0f : 1.0f; }
  static float RightTarget(float balance) { return balance >= 0.5f ? 1.0f : 2.0f * balance; }

  int Connect(const AUDIO_TOKEN& token) { return left.Connect(token) == 0 ? right.Connect(token) : 1; }
  void Disconnect() {
    left.Disconnect();
    right.Disconnect();
  }
  // The block's balance becomes the two gains' targets.
  void TakeBalance(float balance);

  TMB_EnvelopeFA_RCFilter left{1.0f, 0.0f, 1.0f};
  TMB_EnvelopeFA_RCFilter right{1.0f, 0.0f, 1.0f};
};

// Builds a master's input panel: installed by the GUI at start-up beside the panel maker. It throws when the
// panel cannot be built.
using MasterInputPanelMaker = std::function<std::unique_ptr<ModulePanel>(TMaster& master)>;
void SetMasterInputPanelMaker(MasterInputPanelMaker maker);

class TChannelMaster : public TMaster {
 public:
  TChannelMaster(const MASTER_CONSTRUCTION& record, const MASTER_LAYOUT& layout);
  ~TChannelMaster() override;

  int Process(const AUDIO_TOKEN& token) override;   // the input stage, the first step of the patch
  int RunBlock(const AUDIO_TOKEN& token) override;  // the output stage: the whole block
  int Connect(const AUDIO_TOKEN& token) override;
  ModulePanel* GetGUI() override;
  void DestroyGUI() override;
  ModulePanel* GetInputGUI() override;
  std::string GetAltSmallBitmapName() const override;
  uint32_t GetInputPanelWidth() const override { return layout_.inputPanelWidth; }
  uint32_t GetInputPanelHeight() const override { return layout_.inputPanelHeight; }

  const MASTER_LAYOUT& Layout() const { return layout_; }
  uint32_t Channels() const { return layout_.Channels(); }

  // The control ports of a side: the volume of a group (a pair's group is channel / 2), the balance of a
  // pair, the mute of a channel (null for masters without them).
  TMod_CPORT& VolumePort(MasterSide side, uint32_t group) const;
  TMod_CPORT* BalancePort(MasterSide side, uint32_t pair) const;
  TMod_CPORT* MutePort(MasterSide side, uint32_t channel) const;
  // The master clock, and the ports that the output panel's clock widgets bind to; null without a clock.
  TMod_CLOCK* MasterClock() const;
  TMod_CPORT* TempoPort() const;
  TMod_CPORT* TransportPort() const;

  // Read-outs for the panels, any thread. The level of a channel's last metered block in dB (-140 for
  // silence), its three-light count, the lit running lights of a panel (bit i: light i).
  float MeterLevel(MasterSide side, uint32_t channel) const;
  uint32_t MeterLitCount(MasterSide side, uint32_t channel) const;
  static uint32_t LitCountOf(float level_db);
  uint32_t LitLights(MasterSide side) const { return lights_[side].load(std::memory_order_relaxed); }
  // Whether a channel was linked at the last connect.
  bool ChannelLinked(MasterSide side, uint32_t channel) const;

  // Panel handlers, GUI thread. The power button was released showing `was_on`; the clock's step buttons
  // were pressed (they step only a powered master's clock, and not while the button is forced).
  void PowerButtonReleased(bool was_on, bool left_button);
  void RewindPressed(bool left_button, bool forced);
  void FastForwardPressed(bool left_button, bool forced);

 private:
  struct SideState {
    std::unique_ptr<std::atomic<float>[]> levels;
    std::unique_ptr<bool[]> linked;
  };

  void BuildControlPorts(MasterSide side);
  void BuildAudioPorts();
  void BuildHookSlots();
  // Takes the block's events of a side's controls, then scales every linked channel from `source` into
  // `target` (the same buffers on the input side) and meters it when `meter` is set.
  void RunSide(MasterSide side, uint32_t frames, bool meter);
  void ScaleChannel(MasterSide side, uint32_t channel, const float* source, float* target, uint32_t frames,
                    float& peak);
  bool Linked(MasterSide side, uint32_t channel) const;
  TMB_EnvelopeSA_RCFilterFVEC2& Volume(MasterSide side, uint32_t group) const;
  void AdvanceLight(MasterSide side, uint32_t off);
  void StepClock(bool back, bool left_button, bool forced);

  const MASTER_LAYOUT& layout_;
  const std::string inputFailure_, outputFailure_;
  std::unique_ptr<TMB_StereoBalance[]> balances_[2];  // a pair each, by side
  SideState sides_[2];
  std::atomic<uint32_t> lights_[2] = {0, 0};
  uint32_t ledIndex_;
  std::atomic<bool> outputPanelShown_{false};
  std::atomic<bool> inputPanelShown_{false};
};

// The members, in the master catalogue's order. One stereo pair a side with volume and balance (STMUSE), or
// two (QUADMUSE); two or four mono channels a side with a volume each and no clock (STCLKFREE, QUADCLKFREE);
// 8, 16 or 32 channels a side with a volume and a mute each, with a clock (MUSE) or without (CLKFREE).
class TMaster_STMUSE final : public TChannelMaster {
 public:
  explicit TMaster_STMUSE(const MASTER_CONSTRUCTION& record);
};
class TMaster_QUADMUSE final : public TChannelMaster {
 public:
  explicit TMaster_QUADMUSE(const MASTER_CONSTRUCTION& record);
};
class TMaster_OCTOMUSE final : public TChannelMaster {
 public:
  explicit TMaster_OCTOMUSE(const MASTER_CONSTRUCTION& record);
};
class TMaster_16MUSE final : public TChannelMaster {
 public:
  explicit TMaster_16MUSE(const MASTER_CONSTRUCTION& record);
};
class TMaster_32MUSE final : public TChannelMaster {
 public:
  explicit TMaster_32MUSE(const MASTER_CONSTRUCTION& record);
};
class TMaster_STCLKFREE final : public TChannelMaster {
 public:
  explicit TMaster_STCLKFREE(const MASTER_CONSTRUCTION& record);
};
class TMaster_QUADCLKFREE final : public TChannelMaster {
 public:
  explicit TMaster_QUADCLKFREE(const MASTER_CONSTRUCTION& record);
};
class TMaster_OCTOCLKFREE final : public TChannelMaster {
 public:
  explicit TMaster_OCTOCLKFREE(const MASTER_CONSTRUCTION& record);
};
class TMaster_16CLKFREE final : public TChannelMaster {
 public:
  explicit TMaster_16CLKFREE(const MASTER_CONSTRUCTION& record);
};
class TMaster_32CLKFREE final : public TChannelMaster {
 public:
  explicit TMaster_32CLKFREE(const MASTER_CONSTRUCTION& record);
};
