// The Z-Uvaver console against values worked out from its laws: the decibel factors of its tables, the
// constant-power pan and its 5 ms glide from an event's frame, the shelves' and the bell's gains, the lights'
// thresholds, the meter ladder, mute ramps and solo fades, the monitoring bus, and the output modes that the
// links at connect time choose.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/core_requests.h"
#include "drive_host.h"
#include "modules/control/console/console.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
namespace console = kd::console;

// The conversion unit's tables at 0 dB: the -150..+12 dB table and the -48..+48 dB one.
constexpr double kFader0dB = 0.998783;
constexpr double kGain0dB = 1.000671;
// Both sides get cos(pi / 4) = 0.7071 at centre pan, so their squares sum to 1 and the power stays
// that of a hard-panned signal.
const double kCentre = std::cos(std::numbers::pi / 4.0);

// Decibels to an amplitude factor, 20 dB to the decade: 16 dB is 6.31, -20 dB is 0.1.
double Db(double db) { return std::pow(10.0, db / 20.0); }
// The RC weight of the previous value: tau / (T + tau).
double Pole(double tau, double rate) { return tau / (1.0 / rate + tau); }

void Fill(std::vector<float>& buffer, float value) { std::fill(buffer.begin(), buffer.end(), value); }

// Fixture with one console. Tests set the controls first, then call Rig to link and connect, then
// Step one block at a time; events posted before a Step carry a frame within that block.
class Console : public testing::Test {
 protected:
  Console() : module(std::make_unique<TModule_KONSOLE>(host.callback())) {}

  // Channels count from zero here, while the port names count from one: channel 2 is "Ch3" and
  // takes audio inputs 4 (left) and 5 (right).
  TMod_CPORT& Port(uint32_t channel, console::StripPort port) { return module->ChannelPort(channel, port); }
  // As a loaded file sets a control: value and envelope, no ramp.
  void Set(uint32_t channel, console::StripPort port, float value) {
    Settle(console::ChannelPortIndex(channel, port), value);
  }
  // The counterpart of Set for on/off controls. Writing the envelope as well as the value makes
  // the switch stand from the first block instead of ramping there.
  void Switch(uint32_t channel, console::StripPort port, bool on) {
    TMod_CPORT& p = Port(channel, port);
    p.SetValue(ControlValue::FromUInt(on ? 1 : 0));
    if (p.envelope) p.envelope->SetValue(p.Value());
  }
  // The qualified name is needed: this member hides the free function, and a bare call would find
  // only the member itself.
  void Settle(uint32_t index, float value) { kd::test::Settle(*module, index, value); }
  // Only the given inputs and outputs stay linked; the console connects again with them.
  std::unique_ptr<BlockRig> Rig(const std::vector<uint32_t>& inputs, uint32_t frames = 256,
                                uint32_t rate = 44100, const std::vector<uint32_t>& outputs = {0, 1}) {
    auto rig = std::make_unique<BlockRig>(*module, rate, frames);
    const auto listed = [](const std::vector<uint32_t>& list, uint32_t n) {
      return std::find(list.begin(), list.end(), n) != list.end();
    };
    for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
      if (!listed(inputs, n)) rig->DisconnectInput(n);
    }
    for (uint32_t n = 0; n < 2; ++n) {
      if (!listed(outputs, n)) rig->DisconnectOutput(n);
    }
    // The constructor of the rig has already connected the console with its full set of links. The
    // modes are chosen in Connect, so the unwanted links must be cut before this pair of calls for
    // the tests to see mono sources, inactive channels or a mono output.
    module->Disconnect();
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which does not
    // compile in a function that returns the rig.
    EXPECT_EQ(module->Connect(rig->token), 0);
    return rig;
  }
  static ControlValue On() { return ControlValue::FromUInt(1); }
  static ControlValue Off() { return ControlValue::FromUInt(0); }

  // Must stay declared before the module: the console's constructor takes the host's callback, and
  // members are destroyed in reverse order, so the console goes while its host still exists.
  DriveHost host;
  std::unique_ptr<TModule_KONSOLE> module;
};

TEST_F(Console, IdentityPortsAndTapPoints) {
  const MODULE_CLASS* row = FindModuleClass("KONSOLE16");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row->category), "\\Mixers / Faders\\");
  const auto made = row->make(host.callback(), row->variant);
  EXPECT_EQ(made->identity.name, "Z-Uvaver Console x16");
  EXPECT_EQ(made->identity.maker, "Ostrel");
  EXPECT_EQ(made->identity.kind, MODULE_PROCESSOR);
  EXPECT_EQ(made->presets->typeId, "ZN_MOD_KONSOLE_16");
  EXPECT_EQ(made->identity.panelWidth, 4u);
  EXPECT_EQ(made->identity.panelHeight, 10u);
  // Two master controls, then ten for each of 16 channels: 2 + 16 x 10 = 162.
  ASSERT_EQ(made->controlPorts.size(), 162u);
  EXPECT_EQ(made->controlPorts[0]->name, "Master Volume");
  EXPECT_EQ(made->controlPorts[1]->name, "Master AFL");
  EXPECT_EQ(made->controlPorts[2]->name, "Ch1 PFL");
  // Index 96 is 2 + 9 x 10 + 4, the fifth control of the tenth channel. In the same way 161 is 2 +
  // 15 x 10 + 9, the last control of the last channel. These checks pin the order that
  // ChannelPortIndex has to follow.
  EXPECT_EQ(made->controlPorts[96]->name, "Ch10 EQ-Mid");
  EXPECT_EQ(made->controlPorts[161]->name, "Ch16 Volume");
  EXPECT_EQ(made->controlPorts[2 + 7]->type, uint32_t{CPT_MUTE});
  ASSERT_EQ(made->audioInputs.size(), 32u);
  EXPECT_EQ(made->audioInputs[31]->name, "Input 16 (right)");
  EXPECT_EQ(made->audioOutputs[0]->name, "Output (left)");
  // One slot for all inputs, one for each of 16 inputs, the monitoring bus and the outputs: 1 + 16
  // + 1 + 1. As slot 0 is taken, slot n belongs to input n counted from one.
  ASSERT_EQ(made->hookSlots.size(), 19u);
  EXPECT_EQ(made->hookSlots[0]->name, "All inputs");
  EXPECT_EQ(made->hookSlots[3]->name, "Input 3");
  EXPECT_EQ(made->hookSlots[3]->channelCount, 2u);
  EXPECT_EQ(made->hookSlots[17]->name, "Internal monitoring");
  EXPECT_EQ(made->hookSlots[18]->name, "All outputs");

  // Defaults: faders closed, the master at 0 dB, pan centred, every switch off.
  EXPECT_EQ(Port(15, console::kVolume).Value().AsFloat(), -150.0f);
  // From here on the fixture's own console is read, not the one made from the catalogue row.
  EXPECT_EQ(module->controlPorts[0]->Value().AsFloat(), 0.0f);
  EXPECT_EQ(Port(4, console::kPan).Value().AsFloat(), 0.5f);
  for (const console::StripPort k : {console::kPfl, console::kEqIn, console::kMute, console::kSolo})
    EXPECT_FALSE(Port(4, k).Value().IsOn());
}

// Checks both directions of each travel, knob position to decibels and back, so that a value
// shown, stored and read again lands on the same position.
TEST_F(Console, FaderAndGainTravels) {
  // The conversions are function pointers on the port and work in place: the word goes in as a
  // position and comes out as decibels.
  const auto value = [](const TMod_CPORT& port, float position) {
    ControlValue word = ControlValue::FromFloat(position);
    port.curveToValue(port, word);
    return word.AsFloat();
  };
  const auto position = [](const TMod_CPORT& port, float db) {
    ControlValue word = ControlValue::FromFloat(db);
    port.valueToCurve(port, word);
    return word.AsFloat();
  };
  const TMod_CPORT& fader = Port(0, console::kVolume);
  // The corner points of a travel that is not linear. The lowest 5/22 of the way covers 114 dB,
  // from -150 to -36, while the top 17/99 covers only the 12 dB above zero.
  const struct {
    float position, db;
  } faderPoints[] = {{0.0f, -150.0f},     {5.0f / 22, -36.0f}, {19.0f / 33, -12.0f},
                     {49.0f / 66, -6.0f}, {82.0f / 99, 0.0f},  {1.0f, 12.0f}};
  for (const auto& p : faderPoints) {
    EXPECT_NEAR(value(fader, p.position), p.db, 1e-3) << p.position;
    EXPECT_NEAR(position(fader, p.db), p.position, 1e-6) << p.db;
  }
  // The master has the same travel as the channel faders: 82 / 99 = 0.82828283 at 0 dB.
  EXPECT_NEAR(position(*module->controlPorts[0], 0.0f), 0.82828283f, 1e-6);
  // The gain knob has a bend at its centre: 40 dB per full travel below it and 80 above, so a
  // quarter turn down gives -10 dB and a quarter turn up gives +20 dB.
  const TMod_CPORT& gain = Port(0, console::kGain);
  for (const auto& p :
       {std::pair{0.0f, -20.0f}, {0.25f, -10.0f}, {0.5f, 0.0f}, {0.75f, 20.0f}, {1.0f, 40.0f}}) {
    EXPECT_NEAR(value(gain, p.first), p.second, 1e-5);
    EXPECT_NEAR(position(gain, p.second), p.first, 1e-6);
  }
}

TEST_F(Console, GainFaderPanAndMasterFactors) {
  // Pre-gain acts 1.2 times its knob's decibels.
  const struct {
    float gain, volume, pan;
    // Expected factors from input to output: pre-gain, channel fader, pan and master fader
    // multiplied. The pan position p gives cos(p x pi / 2) on the left and sin(p x pi / 2) on the
    // right, so 0.25 gives 0.924 and 0.383.
    double left, right;
    double tolerance = 2e-3;  // the tables interpolate within 1 % between their points
  } cases[] = {
      {0.0f, 0.0f, 0.5f, kGain0dB * kFader0dB * kCentre * kFader0dB,
       kGain0dB * kFader0dB * kCentre * kFader0dB},
      {40.0f, 0.0f, 0.5f, Db(48) * kFader0dB * kCentre * kFader0dB, Db(48) * kFader0dB * kCentre * kFader0dB},
      {-20.0f, 0.0f, 0.5f, Db(-24) * kFader0dB * kCentre * kFader0dB,
       Db(-24) * kFader0dB * kCentre * kFader0dB, 1e-2},
      {0.0f, -20.0f, 0.0f, kGain0dB * Db(-20) * kFader0dB, 0.0, 1e-2},
      {0.0f, 0.0f, 1.0f, 0.0, kGain0dB * kFader0dB * kFader0dB},
      {0.0f, 0.0f, 0.25f, kGain0dB * kFader0dB * kFader0dB * std::cos(std::numbers::pi / 8),
       kGain0dB * kFader0dB * kFader0dB * std::sin(std::numbers::pi / 8)},
  };
  for (const auto& c : cases) {
    // A fresh console for each case keeps earlier settings out. The rig of the previous case is
    // local to the loop body and is gone by now, so none is left on the console being replaced.
    module = std::make_unique<TModule_KONSOLE>(host.callback());
    Set(2, console::kGain, c.gain);
    Set(2, console::kVolume, c.volume);
    Set(2, console::kPan, c.pan);
    auto rig = Rig({4, 5});
    // Small enough for the largest gain: 48 dB is a factor of 251, which with pan and faders
    // leaves about 0.18 at the output.
    Fill(rig->Input(4), 0.001f);
    Fill(rig->Input(5), 0.001f);
    rig->Step();
    for (uint32_t i = 0; i < 256; ++i) {
      // The tolerance is relative to the expected value. On the silent side of a hard pan it
      // shrinks to nothing, and only the 1e-12 remains.
      ASSERT_NEAR(rig->Output(0)[i], 0.001 * c.left, c.tolerance * 0.001 * c.left + 1e-12)
          << c.gain << " " << c.pan;
      ASSERT_NEAR(rig->Output(1)[i], 0.001 * c.right, c.tolerance * 0.001 * c.right + 1e-12)
          << c.gain << " " << c.pan;
    }
  }
}

TEST_F(Console, PanEventGlidesFromItsFrameAndAMonoSourceIsPanned) {
  Set(0, console::kVolume, 0.0f);
  // Only the right input: a mono source read from it, copied to both sides.
  auto rig = Rig({1});
  Fill(rig->Input(1), 0.5f);
  rig->Post(Port(0, console::kPan), 100, ControlValue::FromFloat(0.0f));
  rig->Step();
  EXPECT_FALSE(module->StereoSource(0));
  // Gain, channel fader and master fader at 0 dB; the pan factor is left out because it moves
  // during the block.
  const double scale = 0.5 * kGain0dB * kFader0dB * kFader0dB;
  // At 44100 Hz this is 0.005 / (1 / 44100 + 0.005) = 0.9955, so each frame covers about 0.45 % of
  // the remaining distance.
  const double b = Pole(0.005, 44100);
  double left = kCentre, right = kCentre;
  for (uint32_t i = 0; i < 256; ++i) {
    // The two side factors glide, not the pan position. Frame 100 already takes the first step:
    // the left goes from 0.7071 to 0.7084. After the 156 steps of this block the right has fallen
    // only to about half its start, so the whole comparison runs within the glide.
    if (i >= 100) {
      left = (1.0 - b) * 1.0 + b * left;
      right = b * right;
    }
    ASSERT_NEAR(rig->Output(0)[i], scale * left, 1e-5) << i;
    ASSERT_NEAR(rig->Output(1)[i], scale * right, 1e-5) << i;
  }
  // The port reports the target at once, although the sound is still on its way there.
  EXPECT_EQ(Port(0, console::kPan).Value().AsFloat(), 0.0f);
}

// A pan set before the connect must not glide in from the centre.
TEST_F(Console, LoadedPanSoundsFromTheFirstBlock) {
  Set(0, console::kVolume, 0.0f);
  Set(0, console::kPan, 0.0f);
  auto rig = Rig({0, 1});
  Fill(rig->Input(0), 0.5f);
  Fill(rig->Input(1), 0.5f);
  rig->Step();
  EXPECT_NEAR(rig->Output(0)[0], 0.5 * kGain0dB * kFader0dB * kFader0dB, 1e-5);
  // Exactly zero: even the first step of a glide from the centre would leave nearly 0.7071 of the
  // signal on this side.
  EXPECT_EQ(rig->Output(1)[0], 0.0f);
}

// The steady gain of the equaliser for a signal, with one band set and the equaliser in.
double EqualisedGain(console::StripPort band, float db, uint32_t rate,
                     const std::function<float(uint32_t)>& signal, bool eq_in = true) {
  DriveHost host;
  TModule_KONSOLE module(host.callback());
  kd::test::Settle(module, console::ChannelPortIndex(0, console::kVolume), 0.0f);
  kd::test::Settle(module, console::ChannelPortIndex(0, band), db);
  TMod_CPORT& in = module.ChannelPort(0, console::kEqIn);
  in.SetValue(ControlValue::FromUInt(eq_in ? 1 : 0));
  // Setting the envelope too puts the equaliser fully in or out from the start, so no crossfade
  // mixes into the measurement.
  in.envelope->SetValue(in.Value());
  BlockRig rig(module, rate, 512);
  double peak_in = 0.0, peak_out = 0.0;
  // The first 30 blocks, 15360 frames, let the filters settle; the peaks are taken over the last
  // ten only.
  for (uint32_t block = 0; block < 40; ++block) {
    // The signal is asked for by a frame number that runs on across blocks, so a tone has no jump
    // in phase at a block's edge.
    for (uint32_t i = 0; i < 512; ++i) rig.Input(0)[i] = rig.Input(1)[i] = signal(block * 512 + i);
    rig.Step();
    for (uint32_t i = 0; block >= 30 && i < 512; ++i) {
      peak_in = std::max(peak_in, std::fabs(double{rig.Input(0)[i]}));
      peak_out = std::max(peak_out, std::fabs(double{rig.Output(0)[i]}));
    }
  }
  // Dividing by the input's peak and by the factors of the remaining path leaves the equaliser's
  // gain alone; 1.0 means that it changes nothing.
  return peak_out / (peak_in * kGain0dB * kFader0dB * kCentre * kFader0dB);
}

// The shelves are measured at the two ends of the spectrum, where one gives its full gain and the
// other leaves the signal as it is. The bell is measured at its centre and at zero frequency,
// where it must have no effect.
TEST(ConsoleEqualiser, BandsGiveTheirGainWhereTheyAct) {
  const auto dc = [](uint32_t) { return 0.01f; };
  // A sign that alternates every frame is a tone at half the sample rate, the highest that the
  // rate can hold.
  const auto nyquist = [](uint32_t t) { return t % 2 ? 0.01f : -0.01f; };
  // The bell's centre is where tan(pi f / rate) is its prewarp, tan(1280 pi / rate): 1280 Hz.
  const auto bell = [](uint32_t t) {
    return 0.01f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1280.0 * t / 48000.0));
  };
  const struct {
    console::StripPort band;
    float db;
    std::function<float(uint32_t)> signal;
    uint32_t rate;
    double gain;
  } cases[] = {
      {console::kEqLow, 16.0f, dc, 44100, Db(16)},       {console::kEqLow, -16.0f, dc, 44100, Db(-16)},
      {console::kEqLow, 16.0f, nyquist, 44100, 1.0},     {console::kEqHigh, 16.0f, nyquist, 44100, Db(16)},
      {console::kEqHigh, -9.0f, nyquist, 48000, Db(-9)}, {console::kEqHigh, 16.0f, dc, 44100, 1.0},
      {console::kEqMid, 16.0f, bell, 48000, Db(16)},     {console::kEqMid, -16.0f, bell, 48000, Db(-16)},
      {console::kEqMid, 16.0f, dc, 48000, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(EqualisedGain(c.band, c.db, c.rate, c.signal), c.gain, 0.01 * c.gain)
        << c.band << " " << c.db << " at " << c.rate;
  }
  // Switched out, the path is transparent whatever the bands say.
  EXPECT_NEAR(EqualisedGain(console::kEqLow, 16.0f, 44100, dc, false), 1.0, 1e-6);
}

// At 11025 Hz the limit is 5402 Hz, so the shelf's corner moves down. At 22050 Hz it is 10804 Hz,
// still above 10240 Hz, so the corner stays. Both rates must reach the full 16 dB at the top of
// their band.
TEST(ConsoleEqualiser, HighShelfStaysFiniteAtLowRates) {
  // 10240 Hz lies above half of 11025 Hz; the shelf is designed at 0.49 x the rate instead.
  for (const uint32_t rate : {11025u, 22050u}) {
    const double gain =
        EqualisedGain(console::kEqHigh, 16.0f, rate, [](uint32_t t) { return t % 2 ? 0.2f : -0.2f; });
    EXPECT_TRUE(std::isfinite(gain)) << rate;
    EXPECT_NEAR(gain, Db(16), 0.01 * Db(16)) << rate;
  }
}

TEST_F(Console, EqualiserInCrossfadesOverA111thOfASecond) {
  Set(0, console::kVolume, 0.0f);
  Set(0, console::kEqLow, 16.0f);
  auto rig = Rig({0, 1});
  // Block 0 runs with the equaliser out. The switch comes at the start of block 1, and the fade
  // takes 44100 / 111 = 397 frames, so it ends in block 2. The remaining blocks let the shelf
  // settle before the last sample is read.
  for (uint32_t block = 0; block < 10; ++block) {
    Fill(rig->Input(0), 0.01f);
    Fill(rig->Input(1), 0.01f);
    if (block == 1) rig->Post(Port(0, console::kEqIn), 0, On());
    rig->Step();
    if (block == 0) {
      // The low band already stands at 16 dB here, yet the level is that of the plain path.
      EXPECT_NEAR(rig->Output(0)[255], 0.01 * kGain0dB * kFader0dB * kCentre * kFader0dB, 1e-7);
    }
  }
  // 44100 / 111 frames later the output is the shelf's alone.
  EXPECT_NEAR(rig->Output(0)[255], 0.01 * Db(16) * kGain0dB * kFader0dB * kCentre * kFader0dB, 1e-4);
}

TEST_F(Console, SignalAndPeakLightsFollowTheirThresholds) {
  // The samples bracket the thresholds: the signal light must come on somewhere above 0.02 and by
  // 0.03, about -34 to -30.5 dB, and the peak light above 0.03 and by 0.6, about -4.4 dB.
  const struct {
    float sample;
    bool signal, peak;
  } cases[] = {{0.6f, true, true}, {0.03f, true, false}, {0.02f, false, false}};
  for (const auto& c : cases) {
    module = std::make_unique<TModule_KONSOLE>(host.callback());
    // Channel 4, a mono source panned hard left; its fader stays closed: the lights are pre-fader.
    Set(3, console::kPan, 0.0f);
    auto rig = Rig({6});
    Fill(rig->Input(6), 0.0f);
    // One negative sample in an otherwise silent block: the lights must look at every frame and at
    // the magnitude, not at the sign or an average.
    rig->Input(6)[77] = -c.sample;
    rig->Step();
    EXPECT_EQ(module->SignalLit(3), c.signal) << c.sample;
    EXPECT_EQ(module->PeakLit(3), c.peak) << c.sample;
    EXPECT_FALSE(module->SignalLit(2));
  }
}

TEST_F(Console, MetersCountTheirLadder) {
  // One light per dB from 0 down to -10, eleven in all, then one every 2 dB from -12 to -40,
  // fifteen more. A light counts once the level reaches its mark, so -11 dB still shows the 15 of
  // -12 dB and -0.5 dB shows 25. A level that is not a number lights none.
  const struct {
    float db;
    uint32_t leds;
  } ladder[] = {{12.0f, 26}, {0.0f, 26},  {-0.5f, 25}, {-10.0f, 16}, {-11.0f, 15}, {-12.0f, 15},
                {-39.0f, 1}, {-40.0f, 1}, {-40.5f, 0}, {-140.0f, 0}, {NAN, 0}};
  for (const auto& step : ladder) EXPECT_EQ(console::MeterLeds(step.db), step.leds) << step.db;

  // The master is not a channel port, so it is set by its index.
  Settle(console::kMasterVolume, 12.0f);
  Set(0, console::kVolume, 0.0f);
  auto rig = Rig({0, 1});
  Fill(rig->Input(0), 0.5f);  // 0.5 x 0.707 x 3.98 is beyond full scale on the left
  Fill(rig->Input(1), 0.0f);
  rig->Step();
  EXPECT_EQ(module->MeterLit(0), 26u);
  EXPECT_EQ(module->MeterLit(1), 0u);
}

TEST_F(Console, MuteRampsOverA111thOfASecondFromItsFrame) {
  Set(0, console::kVolume, 0.0f);
  auto rig = Rig({0, 1});
  Fill(rig->Input(0), 0.5f);
  Fill(rig->Input(1), 0.5f);
  rig->Post(Port(0, console::kMute), 40, On());
  rig->Step();
  // Frame 0 lies before the event and gives the open level, so the table factors cancel out of the
  // comparison.
  const double open = rig->Output(0)[0];
  const double step = 111.0 / 44100.0;
  for (uint32_t i = 0; i < 256; ++i) {
    // Frame 40 already takes the first step of 111 / 44100 = 0.0025. A full ramp needs 397 frames,
    // so the block ends with the factor at about 0.46.
    const double m = i < 40 ? 1.0 : std::max(0.0, 1.0 - step * (i - 39));
    ASSERT_NEAR(rig->Output(0)[i], open * m, 1e-5) << i;
  }
}

// Walks the solo state through its whole cycle: engaged for the block in which the fade runs,
// held, released for the block of the fade back, then none. The three channels have different
// levels, so the sum on the left tells which of them sound.
TEST_F(Console, SoloFadesOthersOutAndBringsAMutedSoloistIn) {
  for (const uint32_t c : {0u, 1u, 2u}) Set(c, console::kVolume, 0.0f);
  Switch(1, console::kMute, true);
  // Channel 1 sounds 0.1 on the left, channel 2 (muted) 0.2, channel 3 0.4.
  Set(0, console::kPan, 0.0f);
  Set(1, console::kPan, 0.0f);
  Set(2, console::kPan, 0.0f);
  auto rig = Rig({0, 2, 4});
  // All three pans are hard left, so a channel's factor here has no pan term.
  const double unit = kGain0dB * kFader0dB * kFader0dB;
  const auto feed = [&] {
    Fill(rig->Input(0), 0.1f);
    Fill(rig->Input(2), 0.2f);
    Fill(rig->Input(4), 0.4f);
  };
  feed();
  rig->Step();
  // Channels 1 and 3 only, 0.1 + 0.4; channel 2 is muted.
  EXPECT_NEAR(rig->Output(0)[255], 0.5 * unit, 1e-5);

  // Solo on channels 1 and 2: channel 3 fades out over 64 frames, channel 2 fades in, channel 1 stays.
  rig->Post(Port(0, console::kSolo), 0, On());
  rig->Post(Port(1, console::kSolo), 0, On());
  feed();
  rig->Step();
  EXPECT_EQ(module->SoloStateNow(), uint32_t{console::SOLO_ENGAGED});
  for (uint32_t i = 0; i < 256; ++i) {
    const double f = std::min(1.0, (i + 1) / 64.0);
    // At frame 31 both fades are halfway: 0.1 + 0.1 + 0.2 = 0.4. From frame 63 on only the
    // soloists remain, 0.1 + 0.2 = 0.3, and the solo overrides the mute that is still set.
    ASSERT_NEAR(rig->Output(0)[i], (0.1 + 0.2 * f + 0.4 * (i < 64 ? 1.0 - f : 0.0)) * unit, 1e-5) << i;
  }
  feed();
  rig->Step();
  EXPECT_EQ(module->SoloStateNow(), uint32_t{console::SOLO_HELD});
  EXPECT_NEAR(rig->Output(0)[0], 0.3 * unit, 1e-5);

  // Release both: the muted soloist fades out, channel 3 fades back in.
  rig->Post(Port(0, console::kSolo), 0, Off());
  rig->Post(Port(1, console::kSolo), 0, Off());
  feed();
  rig->Step();
  EXPECT_EQ(module->SoloStateNow(), uint32_t{console::SOLO_RELEASED});
  for (uint32_t i = 0; i < 256; ++i) {
    const double f = std::min(1.0, (i + 1) / 64.0);
    // The same fades in reverse: at frame 15 the sum is 0.1 + 0.15 + 0.1 = 0.35, and it ends at
    // 0.5 with channel 2 muted again.
    ASSERT_NEAR(rig->Output(0)[i], (0.1 + 0.2 * (i < 64 ? 1.0 - f : 0.0) + 0.4 * f) * unit, 1e-5) << i;
  }
  feed();
  rig->Step();
  EXPECT_EQ(module->SoloStateNow(), uint32_t{console::SOLO_NONE});
  EXPECT_NEAR(rig->Output(0)[0], 0.5 * unit, 1e-5);
}

TEST_F(Console, ShortBlocksCutTheSoloFade) {
  Set(0, console::kVolume, 0.0f);
  Set(1, console::kVolume, 0.0f);
  auto rig = Rig({0, 1, 2, 3}, 16);
  // The length is chosen at the connect from the block size: 64 frames, or 32 when a block is
  // shorter than 64.
  EXPECT_EQ(module->SoloFadeLength(), 32u);
  Fill(rig->Input(0), 0.0f);
  Fill(rig->Input(1), 0.0f);
  Fill(rig->Input(2), 0.5f);
  Fill(rig->Input(3), 0.5f);
  // The soloed channel is fed silence, so the output holds nothing but the fade of the other one.
  rig->Post(Port(0, console::kSolo), 0, On());
  rig->Step();
  // Channel 2 fades out over 16 of its 32 steps, then is silent.
  const double open = 0.5 * kGain0dB * kFader0dB * kCentre * kFader0dB;
  EXPECT_NEAR(rig->Output(0)[15], open * (1.0 - 16.0 / 32.0), 1e-5);
  rig->Step();
  EXPECT_EQ(rig->Output(0)[0], 0.0f);
  // The first rig has to go before others are built on the same console.
  rig.reset();
  for (const auto& [frames, length] : {std::pair{63u, 32u}, {64u, 64u}, {1024u, 64u}}) {
    // The returned rig is dropped at the end of this statement; the fade length is read afterwards
    // and must survive that.
    Rig({0, 1}, frames);
    EXPECT_EQ(module->SoloFadeLength(), length) << frames;
  }
}

TEST_F(Console, ListenKeysAskForTheMonitorOnceAPressAndFillTheBus) {
  std::vector<MONITOR_HOOK_SLOT*> asked;
  // Stands in for the host's side of the request and records each slot the console asks to have
  // monitored.
  host.tables.callback.Serve(kd::CCB_NOTIFY_MHS_SELECTED,
                             [&asked](MONITOR_HOOK_SLOT* slot) { asked.push_back(slot); });
  // With the faders at -20 dB, a signal taken before the fader is ten times one taken after it, so
  // the two tap points cannot be confused.
  for (const uint32_t c : {0u, 2u}) Set(c, console::kVolume, -20.0f);
  Set(2, console::kPan, 1.0f);
  auto rig = Rig({0, 1, 4, 5});
  const auto feed = [&] {
    for (const uint32_t n : {0u, 1u}) Fill(rig->Input(n), 0.1f);
    for (const uint32_t n : {4u, 5u}) Fill(rig->Input(n), 0.2f);
  };
  const MONITOR_HOOK_SLOT& bus = module->MonitoringSlot();
  ASSERT_EQ(bus.channelCount, 2u);

  // PFL on channel 3 (also pressed on channel 9, which has no input): its signal before the fader.
  rig->Post(Port(2, console::kPfl), 0, On());
  rig->Post(Port(8, console::kPfl), 0, On());
  feed();
  rig->Step();
  // Two keys pressed in the same block make one request.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], &module->MonitoringSlot());
  EXPECT_NEAR(bus.channels[0][10], 0.0, 1e-9);  // panned right
  // Pre-gain and pan act on this bus, but neither the channel fader nor the master does.
  EXPECT_NEAR(bus.channels[1][10], 0.2 * kGain0dB, 1e-6);
  feed();
  rig->Step();
  EXPECT_EQ(asked.size(), 1u);  // held: no new request

  // AFL alone: the post-master mix.
  rig->Post(Port(2, console::kPfl), 0, Off());
  rig->Post(Port(8, console::kPfl), 0, Off());
  rig->Post(*module->controlPorts[console::kMasterAfl], 0, On());
  feed();
  rig->Step();
  // AFL was pressed in the block that released the PFL keys, and this still counts as a new press.
  EXPECT_EQ(asked.size(), 2u);
  // Compared exactly: the bus must carry the very samples of the outputs. The check after it makes
  // sure that the two are not equal merely by being silent.
  for (const uint32_t side : {0u, 1u}) EXPECT_EQ(bus.channels[side][100], rig->Output(side)[100]);
  EXPECT_NE(rig->Output(0)[100], 0.0f);

  // Neither: silence.
  rig->Post(*module->controlPorts[console::kMasterAfl], 0, Off());
  feed();
  rig->Step();
  EXPECT_EQ(bus.channels[0][100], 0.0f);
  EXPECT_EQ(bus.channels[1][100], 0.0f);
}

TEST_F(Console, OneLinkedOutputMixesInMono) {
  for (const uint32_t output : {0u, 1u}) {
    module = std::make_unique<TModule_KONSOLE>(host.callback());
    Set(0, console::kVolume, 0.0f);
    Set(0, console::kPan, 0.0f);  // no effect in mono
    auto rig = Rig({0, 1}, 256, 44100, {output});
    EXPECT_FALSE(module->StereoOutput());
    EXPECT_EQ(module->MonoOutput(), output);
    // The monitoring bus follows the output mode and has one channel here.
    EXPECT_EQ(module->MonitoringSlot().channelCount, 1u);
    Fill(rig->Input(0), 0.1f);
    Fill(rig->Input(1), 0.3f);
    rig->Step();
    // A stereo source contributes the input of the output's side, unpanned.
    const double expected = (output == 0 ? 0.1 : 0.3) * kGain0dB * kFader0dB * kFader0dB;
    EXPECT_NEAR(rig->Output(output)[100], expected, 1e-6) << output;
    EXPECT_GT(module->MeterLit(output), 0u);
    // The meter of the output without a link stays dark.
    EXPECT_EQ(module->MeterLit(1 - output), 0u);
  }
}

// In a patch the master connects every module first and hands out the buffers afterwards: the links alone
// set the modes.
TEST_F(Console, ModesFollowTheLinksWhenTheBuffersComeAfterTheConnect) {
  Set(0, console::kVolume, 0.0f);
  auto rig = Rig({0, 1});
  module->Disconnect();
  // Holds the buffers in the order of the loops, inputs first and then outputs; the loop that
  // gives them back must visit the ports in the same order.
  std::vector<float*> buffers;
  for (auto* ports : {&module->audioInputs, &module->audioOutputs}) {
    for (const auto& port : *ports) {
      buffers.push_back(port->Buffer());
      port->SetBuffer(nullptr);
    }
  }
  ASSERT_EQ(module->Connect(rig->token), 0);
  size_t n = 0;
  for (auto* ports : {&module->audioInputs, &module->audioOutputs}) {
    for (const auto& port : *ports) port->SetBuffer(buffers[n++]);
  }
  EXPECT_TRUE(module->StereoOutput());
  EXPECT_TRUE(module->ChannelActive(0));
  EXPECT_TRUE(module->StereoSource(0));
  Fill(rig->Input(0), 0.1f);
  Fill(rig->Input(1), 0.3f);
  rig->Step();
  const double scale = kGain0dB * kFader0dB * kCentre * kFader0dB;
  EXPECT_NEAR(rig->Output(0)[100], 0.1 * scale, 1e-6);
  EXPECT_NEAR(rig->Output(1)[100], 0.3 * scale, 1e-6);
}

TEST_F(Console, ChannelsWithoutInputsFollowTheirControls) {
  auto rig = Rig({0, 1});
  // Channel 5 has no input: its fader and mute move while nothing plays them.
  rig->Post(Port(4, console::kVolume), 10, ControlValue::FromFloat(-6.0f));
  rig->Post(Port(4, console::kMute), 10, On());
  rig->Post(Port(4, console::kSolo), 0, On());
  rig->Step();
  EXPECT_EQ(Port(4, console::kVolume).Value().AsFloat(), -6.0f);
  EXPECT_TRUE(Port(4, console::kMute).Value().IsOn());
  EXPECT_TRUE(Port(4, console::kSolo).Value().IsOn());
  // The fader's envelope has arrived at its new value although no audio ran through it, so no
  // unfinished glide is left behind. The cast is unchecked and relies on the volume port having
  // this envelope type.
  EXPECT_TRUE(static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*Port(4, console::kVolume).envelope).IsSettled());
  EXPECT_FALSE(module->ChannelActive(4));
  EXPECT_TRUE(module->ChannelActive(0));
}

}  // namespace
