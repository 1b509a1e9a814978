/*
 * Builds a master with live control ports for both sides and hands a panel an adapter through
 * which it reads them. The adapter copies nothing: it looks each answer up in the rig at the
 * moment of the call, so a level or link that a test changes there shows at the panel's next
 * query. Key handlers go the other way and end as texts in the rig's `handlers`. The adapter holds
 * a plain reference, so the rig must outlive every source it hands out.
 */
#include "support/gui/master_panel_rig.h"

namespace kd::test {
namespace {

class RigSource final : public MasterPanelSource {
 public:
  explicit RigSource(MasterPanelRig& rig) : rig_(rig) {}
  TMaster& Master() const override { return *rig_.master; }
  const kd::MasterCallback& MasterCallback() const override { return rig_.master_callback; }
  TMod_CPORT* VolumePort(bool input, uint32_t group) const override {
    // The flag is the side's index: false is 0, the outputs, and true is 1, the inputs, as the
    // rig's constructor fills them.
    return Port(rig_.volumes[input], group);
  }
  TMod_CPORT* BalancePort(bool input, uint32_t pair) const override {
    return Port(rig_.balances[input], pair);
  }
  TMod_CPORT* MutePort(bool input, uint32_t channel) const override {
    return Port(rig_.mutes[input], channel);
  }
  TMod_CPORT* TempoPort() const override { return rig_.tempo->port.get(); }
  TMod_CPORT* TransportPort() const override { return rig_.transport->port.get(); }
  // `channel` must be below 32, the length of each side's array.
  float MeterLevel(bool input, uint32_t channel) const override { return rig_.levels[input][channel]; }
  uint32_t MeterLitCount(bool input, uint32_t channel) const override {
    return rig_.lit_counts[input][channel];
  }
  uint32_t LitLights(bool input) const override { return rig_.lit_lights[input]; }
  bool ChannelLinked(bool input, uint32_t channel) const override {
    return channel < 32 && rig_.linked[input][channel];
  }
  void PowerButtonReleased(bool shows_on, bool left_button) override {
    rig_.handlers.push_back(std::string("power-released ") + (shows_on ? "on" : "off") +
                            (left_button ? "" : " right"));
  }
  void RewindPressed(bool left_button, bool forced) override { Record("rewind", left_button, forced); }
  void FastForwardPressed(bool left_button, bool forced) override { Record("forward", left_button, forced); }

 private:
  // An index past the end gives null. So a rig with pairs has no mute port to offer and one
  // without pairs no balance port, since those lists stay empty.
  static TMod_CPORT* Port(const std::vector<std::unique_ptr<PostedPort>>& ports, uint32_t index) {
    return index < ports.size() ? ports[index]->port.get() : nullptr;
  }
  void Record(const char* key, bool left_button, bool forced) {
    rig_.handlers.push_back(std::string(key) + (left_button ? " left" : " right") +
                            (forced ? " forced" : ""));
  }
  MasterPanelRig& rig_;
};

}  // namespace

MasterPanelRig::MasterPanelRig(uint32_t channels, bool pairs) {
  master =
      std::make_unique<RigMaster>(MASTER_CONSTRUCTION{master_callback, host.callback}, channels, channels);
  const uint32_t groups = pairs ? channels / 2 : channels;
  for (int side = 0; side < 2; ++side) {
    const std::string prefix = side == 0 ? "Output " : "Input ";
    for (uint32_t g = 0; g < groups; ++g) {
      // A lone group goes without a number: two channels in pairs give "Output Volume", four give
      // "Output Volume 1" and "Output Volume 2". Mutes are numbered even when there is one.
      const std::string number = groups > 1 ? " " + std::to_string(g + 1) : "";
      volumes[side].push_back(RealPort(host.callback, prefix + "Volume" + number, 1.0f, 0.0f, 1.0f));
      if (pairs)
        balances[side].push_back(RealPort(host.callback, prefix + "Balance" + number, 0.5f, 0.0f, 1.0f));
    }
    if (!pairs) {
      for (uint32_t c = 0; c < channels; ++c)
        mutes[side].push_back(UIntPort(host.callback, prefix + "Mute " + std::to_string(c + 1), 0, 0, 1));
    }
    // The fill covers all 32 entries, also those past `channels`.
    levels[side].fill(-140.0f);
    lit_counts[side].fill(1);
  }
  tempo = RealPort(host.callback, "Tempo", 120.0f, 20.0f, 300.0f);
  transport = UIntPort(host.callback, "Transport", 0, 0, 2);
}

MasterPanelRig::~MasterPanelRig() = default;

std::unique_ptr<MasterPanelSource> MasterPanelRig::Source() { return std::make_unique<RigSource>(*this); }

}  // namespace kd::test
