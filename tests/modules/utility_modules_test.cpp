// The utilities' and the ping-pong delay's sound against values worked out from their formulas.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "drive_host.h"
#include "dsp/blocks/linear_envelopes.h"
#include "modules/module_catalogue.h"
#include "modules/processing/utilities/utilities.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

TEST(UtilityModules, DcBlockerStepDecaysByItsPole) {
  DriveHost host;
  auto module = host.Make("DCBLOCKER");
  BlockRig rig(*module, 48000, 64);
  rig.DisconnectInput(3);
  std::fill(rig.Output(3).begin(), rig.Output(3).end(), 0.7f);
  std::fill(rig.Input(0).begin(), rig.Input(0).end(), 1.0f);
  rig.Step();
  const double r = 1.0 - 2.0 * std::numbers::pi * 20.0 / 48000.0;
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(rig.Output(0)[i], std::pow(r, i), 1e-6) << i;
  // An output whose input is not connected is silenced.
  for (const float y : rig.Output(3)) EXPECT_EQ(y, 0.0f);
  // Connected again at another rate, the pole moves to 20 Hz there and the decay goes on from where it was.
  const double last = rig.Output(0)[63];
  module->Disconnect();
  rig.token.sample_rate = 96000;
  ASSERT_EQ(module->Connect(rig.token), 0);
  rig.Step();
  const double r96 = 1.0 - 2.0 * std::numbers::pi * 20.0 / 96000.0;
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(rig.Output(0)[i], last * std::pow(r96, i + 1), 1e-6) << i;
}

TEST(UtilityModules, CrossoverBandsSumToAnAllPass) {
  DriveHost host;
  auto module = host.Make("CROSSOVER2LR3");
  Settle(*module, 0, 2000.0f);
  BlockRig rig(*module, 44100, 4096);
  for (uint32_t i = 0; i < 4096; ++i) rig.Input(0)[i] = i == 0 ? 1.0f : 0.0f;
  rig.Step();
  // Low plus high is the first-order all-pass (A + z^-1) / (1 + A z^-1) of half the input, doubled.
  const double t = std::tan(std::numbers::pi * 2000.0 / 44100.0);
  const double a = (t - 1.0) / (1.0 + t);
  double y = 0.0, x1 = 0.0;
  double dcLow = 0.0;
  for (uint32_t i = 0; i < 4096; ++i) {
    const double x = rig.Input(0)[i] * 0.5;
    y = a * (x - y) + x1;
    x1 = x;
    ASSERT_NEAR(rig.Output(0)[i] + rig.Output(8)[i], 2.0 * y, 1e-6) << i;
    dcLow += rig.Output(0)[i];
  }
  EXPECT_NEAR(dcLow, 1.0, 1e-3);  // the low band passes DC
  // Low less high is the second-order all-pass of Q = 1 (alpha = sin(w0) / 2, w0 = 2 pi f / fs) of the
  // input, from its textbook direct form.
  const double w0 = 2.0 * std::numbers::pi * 2000.0 / 44100.0, alpha = std::sin(w0) / 2.0;
  const double b0 = 1.0 - alpha, b1 = -2.0 * std::cos(w0), b2 = 1.0 + alpha;
  const double a0 = 1.0 + alpha, a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha;
  double u1 = 0.0, u2 = 0.0, v1 = 0.0, v2 = 0.0;
  for (uint32_t i = 0; i < 4096; ++i) {
    const double u = rig.Input(0)[i];
    const double v = (b0 * u + b1 * u1 + b2 * u2 - a1 * v1 - a2 * v2) / a0;
    u2 = u1;
    u1 = u;
    v2 = v1;
    v1 = v;
    ASSERT_NEAR(rig.Output(0)[i] - rig.Output(8)[i], v, 1e-6) << i;
  }
}

TEST(UtilityModules, LowPassSettlesToTheGainAndHasItsCorner) {
  DriveHost host;
  auto module = host.Make("RC-LOWPASS24");
  Settle(*module, 0, 1000.0f);
  BlockRig rig(*module, 44100, 4096);
  std::fill(rig.Input(0).begin(), rig.Input(0).end(), 0.5f);
  for (uint32_t b = 0; b < 3; ++b) rig.Step();
  EXPECT_NEAR(rig.Output(0)[4095], 0.5, 1e-4);
  // One stage's impulse response, four times in cascade, from the formulas.
  DriveHost host2;
  auto impulse = host2.Make("RC-LOWPASS24");
  Settle(*impulse, 0, 1000.0f);
  BlockRig rig2(*impulse, 44100, 256);
  for (uint32_t i = 0; i < 256; ++i) rig2.Input(0)[i] = i == 0 ? 1.0f : 0.0f;
  rig2.Step();
  const double c = std::atan(std::numbers::pi * 1000.0 / 44100.0);
  const double a = (1.0 - c) / (1.0 + c), b = (1.0 - a) * 0.5;
  double x1[4] = {}, y1[4] = {};
  for (uint32_t i = 0; i < 256; ++i) {
    double s = rig2.Input(0)[i];
    for (int k = 0; k < 4; ++k) {
      const double y = (s + x1[k]) * b + a * y1[k];
      x1[k] = s;
      y1[k] = y;
      s = y;
    }
    ASSERT_NEAR(rig2.Output(0)[i], s, 1e-4) << i;
  }
}

TEST(UtilityModules, ConvertersRoundTrip) {
  DriveHost host;
  auto encode = host.Make("CONVERTLRMS");
  auto decode = host.Make("CONVERTMSLR");
  BlockRig e(*encode, 44100, 4), d(*decode, 44100, 4);
  e.Input(0) = {0.3f, -0.2f, 0.5f, 0.5f};
  e.Input(1) = {0.1f, 0.4f, 0.5f, -0.5f};
  e.Step();
  EXPECT_FLOAT_EQ(e.Output(0)[2], 1.0f);  // a mono pair has no sides
  EXPECT_FLOAT_EQ(e.Output(1)[2], 0.0f);
  d.Input(0) = e.Output(0);
  d.Input(1) = e.Output(1);
  d.Step();
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(d.Output(0)[i], e.Input(0)[i], 1e-7);
    EXPECT_NEAR(d.Output(1)[i], e.Input(1)[i], 1e-7);
  }
}

TEST(UtilityModules, BalanceFromItsEventsAndFromAMonoInput) {
  DriveHost host;
  auto module = host.Make("STBALANCE");
  BlockRig rig(*module, 44100, 512);
  rig.DisconnectInput(0);
  module->Connect(rig.token);
  std::fill(rig.Input(1).begin(), rig.Input(1).end(), 1.0f);
  rig.Post(*module->controlPorts[0], 100, ControlValue::FromFloat(0.75f));
  rig.Step();
  const auto& left = rig.Output(0);
  const auto& right = rig.Output(1);
  EXPECT_EQ(left[99], 1.0f);  // nothing changes before the event's frame
  const double weight = 1.0 - std::exp(-1.0 / (0.005 * 44100.0));
  EXPECT_NEAR(left[100], 1.0 - 0.5 * weight, 1e-3);
  EXPECT_NEAR(left[511], 0.5 + 0.5 * std::pow(1.0 - weight, 412), 2e-3);
  EXPECT_EQ(right[511], 1.0f);
  // A balance loaded from a file, with no event, is heard from the start.
  DriveHost host2;
  auto loaded = host2.Make("STBALANCE");
  loaded->controlPorts[0]->SetValue(ControlValue::FromFloat(0.25f));
  BlockRig rig2(*loaded, 44100, 64);
  std::fill(rig2.Input(0).begin(), rig2.Input(0).end(), 1.0f);
  std::fill(rig2.Input(1).begin(), rig2.Input(1).end(), 1.0f);
  rig2.Step();
  EXPECT_FLOAT_EQ(rig2.Output(0)[0], 1.0f);
  EXPECT_FLOAT_EQ(rig2.Output(1)[0], 0.5f);
}

// A 10 ms ping-pong at the given bounce: the frames of the first repeats on each side for a left impulse.
TEST(UtilityModules, PingPongBounceCrossesSides) {
  for (const float bounce : {0.0f, 100.0f}) {
    DriveHost host;
    auto module = host.Make("PINGPONGDELAY");
    Settle(*module, 0, 100.0f);  // wet only
    Settle(*module, 1, 10.0f);
    Settle(*module, 2, 10.0f);
    Settle(*module, 4, 1.0f);
    Settle(*module, 6, 100.0f);
    Settle(*module, 7, bounce);
    BlockRig rig(*module, 44100, 2048);
    for (uint32_t i = 0; i < 2048; ++i) rig.Input(0)[i] = i == 0 ? 1.0f : 0.0f;
    std::fill(rig.Input(1).begin(), rig.Input(1).end(), 0.0f);
    rig.Step();
    double leftEarly = 0.0, rightEarly = 0.0, leftSecond = 0.0, rightSecond = 0.0;
    for (uint32_t i = 400; i < 500; ++i) {
      leftEarly += std::fabs(rig.Output(0)[i]);
      rightEarly += std::fabs(rig.Output(1)[i]);
    }
    for (uint32_t i = 840; i < 940; ++i) {
      leftSecond += std::fabs(rig.Output(0)[i]);
      rightSecond += std::fabs(rig.Output(1)[i]);
    }
    EXPECT_GT(leftEarly, 0.5) << bounce;  // the first repeat, 441 frames on, on the impulse's side
    EXPECT_LT(rightEarly, 1e-6) << bounce;
    if (bounce == 0.0f) {
      EXPECT_GT(leftSecond, 0.4);  // fed back into its own line
      EXPECT_LT(rightSecond, 1e-6);
    } else {
      // Every repeat crosses over; the left keeps only the interpolator's ringing of the first.
      EXPECT_LT(leftSecond, 0.05 * rightSecond);
      EXPECT_GT(rightSecond, 0.4);
    }
  }
}

// The loop's gains: of a repeat, the part (1 - Bounce) x fb returns on its own side and Bounce x fb crosses,
// fb being 0.00995 x Feedback; Wet/Dry above 50 % lowers the dry signal by 2 (wet - 0.5), below it the
// repeats by 2 wet. Measured as the energy of each repeat, which the all-pass reading keeps.
TEST(UtilityModules, PingPongRepeatsFollowFeedbackBounceAndWet) {
  struct Case {
    float wet, feedback, bounce;
  };
  const Case cases[] = {{100.0f, 60.0f, 30.0f}, {75.0f, 100.0f, 0.0f}, {25.0f, 40.0f, 100.0f}};
  for (const Case& c : cases) {
    DriveHost host;
    auto module = host.Make("PINGPONGDELAY");
    Settle(*module, 0, c.wet);
    Settle(*module, 1, 10.0f);
    Settle(*module, 2, 10.0f);
    Settle(*module, 6, c.feedback);
    Settle(*module, 7, c.bounce);
    BlockRig rig(*module, 44100, 2048);
    for (uint32_t i = 0; i < 2048; ++i) rig.Input(0)[i] = i == 0 ? 1.0f : 0.0f;
    std::fill(rig.Input(1).begin(), rig.Input(1).end(), 0.0f);
    rig.Step();
    const auto energy = [&](uint32_t side, uint32_t from) {
      double e = 0.0;
      for (uint32_t i = from; i < from + 200; ++i) e += double{rig.Output(side)[i]} * rig.Output(side)[i];
      return e;
    };
    const double wet = c.wet / 100.0, fb = 0.00995 * c.feedback, bounce = c.bounce / 100.0;
    const double dry = wet >= 0.5 ? 1.0 - 2.0 * (wet - 0.5) : 1.0;
    const double repeats = wet >= 0.5 ? 1.0 : 2.0 * wet;
    EXPECT_NEAR(rig.Output(0)[0], dry, 1e-6) << c.wet;
    // The first repeat (441 frames on) on the impulse's side against the same impulse through a module
    // with the repeats at full level.
    DriveHost host2;
    auto full = host2.Make("PINGPONGDELAY");
    Settle(*full, 0, 100.0f);
    Settle(*full, 1, 10.0f);
    Settle(*full, 2, 10.0f);
    BlockRig rig2(*full, 44100, 2048);
    rig2.Input(0) = rig.Input(0);
    std::fill(rig2.Input(1).begin(), rig2.Input(1).end(), 0.0f);
    rig2.Step();
    double first = 0.0;
    for (uint32_t i = 341; i < 541; ++i) first += double{rig2.Output(0)[i]} * rig2.Output(0)[i];
    EXPECT_NEAR(std::sqrt(energy(0, 341) / first), repeats, 1e-4) << c.wet;
    // The second repeats, 882 frames on: on its own side and crossed over.
    EXPECT_NEAR(std::sqrt(energy(0, 782) / energy(0, 341)), (1.0 - bounce) * fb, 1e-4) << c.feedback;
    EXPECT_NEAR(std::sqrt(energy(1, 782) / energy(0, 341)), bounce * fb, 1e-4) << c.bounce;
  }
}

// A module's saved state with one port's stored text replaced, as a live file may hold it.
std::unique_ptr<TiXmlElement> StateWith(TModule& module, uint32_t port, const char* stored) {
  auto state = module.SaveXMLState();
  TiXmlElement* cell =
      state->FirstChildElement("module-state")->FirstChildElement("full-state")->FirstChildElement("pdata");
  for (uint32_t k = 0; k < port; ++k) cell = cell->NextSiblingElement("pdata");
  cell->SetAttribute("value", stored);
  return state;
}

// A "Hi-Pass" stored under its knob's range (0.0001 Hz, the default) loads as the knob's lowest 1 Hz, and the
// pre-filter's cut-off is at 1 Hz once playing, whether the module was connected before the load or only
// after it, and through the reader's connect, load, disconnect and power-on's connect again.
TEST(UtilityModules, HiPassStoredUnderItsRangePlaysAtTheRangesFloor) {
  struct Case {
    const char* id;
    uint32_t port;
    const char* order;  // c: connect, l: load, d: disconnect
  };
  const Case cases[] = {{"PINGPONGDELAY", 4, "lc"},
                        {"PINGPONGDELAY", 4, "cldc"},
                        {"DUBDELAY", 3, "lc"},
                        {"DUBDELAY", 3, "cldc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.order);
    DriveHost host;
    auto source = host.Make(c.id);
    const auto state = StateWith(*source, c.port, "0.0001");
    auto module = host.Make(c.id);
    AUDIO_TOKEN token{};
    token.sample_rate = 48000;
    token.frame_size = 1024;
    for (const char* step = c.order; *step; ++step) {
      if (*step == 'l') {
        ASSERT_EQ(module->LoadXMLState(*state), 0);
        if (std::string_view(c.id) == "PINGPONGDELAY") {
          Settle(*module, 1, 1.0f);  // 48 frames: the line's reading then has no fraction
          Settle(*module, 2, 1.0f);
        }
      } else if (*step == 'd') {
        ASSERT_EQ(module->Disconnect(), 0);
      } else if (step[1] != '\0') {
        ASSERT_EQ(module->Connect(token), 0);
      }
    }
    TMod_CPORT& hiPass = *module->controlPorts[c.port];
    EXPECT_FLOAT_EQ(hiPass.Value().AsFloat(), 1.0f);
    BlockRig rig(*module, 48000, 1024);  // the last connect
    constexpr double kRate = 48000.0, kTone = 500.0;
    const double w = 2.0 * std::numbers::pi * kTone / kRate;
    uint64_t n = 0;
    std::vector<float> out;
    for (int block = 0; block < 94; ++block) {  // two seconds
      for (uint32_t i = 0; i < 1024; ++i, ++n) {
        rig.Input(0)[i] = rig.Input(1)[i] = static_cast<float>(std::sin(w * static_cast<double>(n)));
      }
      rig.Step();
      out.insert(out.end(), rig.Output(0).begin(), rig.Output(0).begin() + 1024);
    }
    auto& envelope = dynamic_cast<TMB_EnvelopeSA_LinFixSpeed&>(*hiPass.envelope);
    EXPECT_FLOAT_EQ(envelope.Current(), 1.0f);
    if (std::string_view(c.id) != "PINGPONGDELAY") continue;
    // The ping-pong's wet path at the defaults (Wet/Dry 50 %, Low-Pass 22000 Hz, no feedback) is
    // the dry tone plus the tone through the low-pass y = b (x + x1) + a y1 (c = atan(pi f / fs),
    // a = (1 - c) / (1 + c), b = (1 - a) / 2) and the high-pass y = h (y1 + x - x1) (h = exp(-2 pi f / fs))
    // a millisecond later. At 1 Hz the high-pass turns the tone by about 1/500 of a radian, at 0.0001 Hz not
    // at all.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const auto response = [&](double hiPassHz) {
      const double cl = std::atan(std::numbers::pi * 22000.0 / kRate);
      const double a = (1.0 - cl) / (1.0 + cl), b = (1.0 - a) * 0.5;
      const double h = std::exp(-2.0 * std::numbers::pi * hiPassHz / kRate);
      return b * (1.0 + z1) / (1.0 - a * z1) * h * (1.0 - z1) / (1.0 - h * z1) * std::polar(1.0, -w * 48.0);
    };
    const auto worst = [&](double hiPassHz) {
      const std::complex<double> wet = response(hiPassHz);
      double e = 0.0;
      for (uint64_t k = 72000; k < out.size(); ++k) {
        const double t = w * static_cast<double>(k);
        const double expected = std::sin(t) + std::abs(wet) * std::sin(t + std::arg(wet));
        e = std::max(e, std::fabs(out[k] - expected));
      }
      return e;
    };
    EXPECT_LT(worst(1.0), 1e-4);
    EXPECT_GT(worst(0.0001), 1e-3);  // the two cut-offs are told apart
  }
}

// Linked, a move of either time control sets both sides' delays; unlinked, each control its own side.
TEST(UtilityModules, PingPongLinkedTimesMoveBothSides) {
  for (const bool linked : {true, false}) {
    DriveHost host;
    auto module = host.Make("PINGPONGDELAY");
    Settle(*module, 0, 100.0f);  // wet only, one repeat
    Settle(*module, 1, 10.0f);
    Settle(*module, 2, 10.0f);
    Settle(*module, 3, linked ? 1.0f : 0.0f);
    constexpr uint32_t kBlock = 4096;
    BlockRig rig(*module, 44100, kBlock);
    std::fill(rig.Input(0).begin(), rig.Input(0).end(), 0.0f);
    std::fill(rig.Input(1).begin(), rig.Input(1).end(), 0.0f);
    rig.Post(*module->controlPorts[2], 0, ControlValue::FromFloat(20.0f));
    for (uint32_t b = 0; b < 25; ++b) rig.Step();  // 2.3 s: twenty-three times the glide's 0.1 s
    rig.Input(0)[0] = rig.Input(1)[0] = 1.0f;
    rig.Step();
    const auto peak = [&](uint32_t side) {
      const auto& y = rig.Output(side);
      return std::max_element(y.begin(), y.end(),
                              [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
             y.begin();
    };
    EXPECT_NEAR(peak(0), linked ? 882 : 441, 1) << linked;
    EXPECT_NEAR(peak(1), 882, 1) << linked;
    EXPECT_EQ(module->controlPorts[1]->Value().AsFloat(), linked ? 20.0f : 10.0f);
  }
}

// Bypassed at rest the four stages keep their memories, and a cut-off moved meanwhile reaches all 32 stages
// without a ramp.
TEST(UtilityModules, BypassedLowPassFreezesItsStagesAndTakesTheNewCutOff) {
  DriveHost host;
  TModule_RCLOWPASS24 module(host.callback());
  Settle(module, 0, 5000.0f);
  BlockRig rig(module, 44100, 128);
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(128, 0.5f);
  rig.Step();
  rig.Post(*module.cutPort, 0, ControlValue::FromUInt(1));
  for (uint32_t b = 0; b < 10; ++b) rig.Step();
  const double before = module.Stage(3, 3).output;
  EXPECT_GT(before, 0.4);
  rig.Post(*module.controlPorts[0], 30, ControlValue::FromFloat(1000.0f));
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(128, -0.9f);
  rig.Step();
  EXPECT_EQ(rig.Output(3), rig.Input(3));
  EXPECT_EQ(module.Stage(3, 3).output, before);
  const double c = std::atan(std::numbers::pi * 1000.0 / 44100.0), a = (1.0 - c) / (1.0 + c);
  for (uint32_t n = 0; n < 8; ++n) {
    for (uint32_t stage = 0; stage < 4; ++stage) {
      EXPECT_DOUBLE_EQ(module.Stage(n, stage).c, a) << n << " " << stage;
      EXPECT_DOUBLE_EQ(module.Stage(n, stage).g, (1.0 - a) * 0.5) << n << " " << stage;
    }
  }
}

}  // namespace
