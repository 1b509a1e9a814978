// The latency tools: a round trip measured through a loop of known length, the single-instance rule of the
// calibration parts, the in part passing its input on, and the latency report declaring its delay.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/core_requests.h"
#include "base/request_types.h"
#include "modules/control/latency/latency_tools.h"
#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/modules/patch_rig.h"

namespace kd::test {
namespace {

// The out part's output goes round an outside loop of `loop` samples into the in part.
struct RoundTrip {
  explicit RoundTrip(uint32_t loop, uint32_t frames, uint32_t engine_in = 0, uint32_t engine_out = 0)
      : rig(PatchRigOptions{.outputs = 2, .inputs = 1, .frames = frames}), loop_(loop) {
    rig.core.Serve(CCB_GET_INPUT_LATENCY, [engine_in] { return std::optional<uint32_t>(engine_in); });
    rig.core.Serve(CCB_GET_OUTPUT_LATENCY, [engine_out] { return std::optional<uint32_t>(engine_out); });
    RoundTripPing().sent = false;
    out = &rig.Add<TModule_LATENCY_CALIBRATION_OUT>();
    in = &rig.Add<TModule_LATENCY_CALIBRATION_IN>();
    rig.Link(out->identity.uniqueId, 0, 0, 0);  // to the sound card's output 0
    rig.Link(0, 0, in->identity.uniqueId, 0);   // from its input 0
    rig.Link(in->identity.uniqueId, 0, 0, 1);   // a path leads on from the in part, so that it runs
  }
  // One block: the sound card's input carries what its output played `loop` samples before.
  void Step() {
    const uint32_t frames = rig.token.frame_size;
    for (uint32_t i = 0; i < frames; ++i) {
      const int64_t source = static_cast<int64_t>(played.size()) + i - loop_;
      rig.EngineInput(0)[i] = source >= 0 ? played[static_cast<size_t>(source)] : 0.0f;
    }
    ASSERT_EQ(rig.Step(), 0);
    played.insert(played.end(), rig.EngineOutput(0).begin(), rig.EngineOutput(0).begin() + frames);
  }

  PatchRig rig;
  TModule_LATENCY_CALIBRATION_OUT* out = nullptr;
  TModule_LATENCY_CALIBRATION_IN* in = nullptr;
  std::vector<float> played;

 private:
  int64_t loop_;
};

TEST(LatencyCalibration, MeasuresALoopToTheSampleWholeAndLessTheEngineLatency) {
  const struct {
    uint32_t loop, frames, engine_in, engine_out;
  } cases[] = {{64, 64, 0, 0}, {1000, 64, 128, 256}, {133, 32, 200, 0}, {5000, 256, 1024, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loop);
    RoundTrip trip(c.loop, c.frames, c.engine_in, c.engine_out);
    ASSERT_EQ(trip.rig.Build(), 0);
    for (int i = 0; i < 3; ++i) trip.Step();
    EXPECT_FALSE(trip.in->ResultReady());
    trip.out->RequestPing();
    trip.Step();
    EXPECT_FALSE(trip.out->PingRequested());
    EXPECT_TRUE(RoundTripPing().sent);
    // The pulse: ten samples at 1, then silence.
    const size_t start = trip.played.size() - c.frames;
    EXPECT_EQ(trip.played[start + 9], 1.0f);
    EXPECT_EQ(trip.played[start + 10], 0.0f);
    for (uint32_t block = 0; block * c.frames <= c.loop + c.frames && !trip.in->ResultReady(); ++block)
      trip.Step();
    ASSERT_TRUE(trip.in->ResultReady());
    EXPECT_EQ(trip.in->Elapsed(), c.loop);
    EXPECT_EQ(trip.in->Difference(),
              static_cast<int32_t>(c.loop) - static_cast<int32_t>(c.engine_in + c.engine_out));
    EXPECT_FALSE(RoundTripPing().sent);
    ASSERT_EQ(trip.rig.TakeDown(), 0);
  }
}

// The engine's latency is the one the host reports as the pulse returns: fine adjustments made since the
// patch connected count.
TEST(LatencyCalibration, TakesAwayTheEngineLatencyReportedAsThePulseReturns) {
  RoundTrip trip(1000, 64, 128, 256);
  ASSERT_EQ(trip.rig.Build(), 0);
  for (int i = 0; i < 3; ++i) trip.Step();
  trip.rig.core.Serve(CCB_GET_INPUT_LATENCY, [] { return std::optional<uint32_t>(100); });
  trip.out->RequestPing();
  for (int block = 0; block < 40 && !trip.in->ResultReady(); ++block) trip.Step();
  ASSERT_TRUE(trip.in->ResultReady());
  EXPECT_EQ(trip.in->Elapsed(), 1000u);
  EXPECT_EQ(trip.in->Difference(), 1000 - (100 + 256));
  EXPECT_EQ(trip.in->EngineLatency(), 356u);
  ASSERT_EQ(trip.rig.TakeDown(), 0);
}

TEST(LatencyCalibration, InPartPassesItsInputOnAndTakesALoudInputAsThePulse) {
  HostRig host;
  RoundTripPing().sent = false;
  TModule_LATENCY_CALIBRATION_IN in(host.callback);
  BlockRig rig(in, 48000, 8);
  rig.Input(0) = {0.1f, -0.5f, 0.98f, 0.2f, 0.0f, 0.3f, -1.0f, 0.5f};
  rig.Step();
  EXPECT_EQ(rig.Output(0), rig.Input(0));
  EXPECT_FALSE(in.ResultReady());  // no ping was sent: nothing is measured

  // A ping pending while the input already carries a loud signal: the first sample at 0.99 is the pulse.
  RoundTripPing().position = rig.token.sample_position;
  RoundTripPing().sent = true;
  rig.Input(0) = {0.1f, 0.99f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  rig.Step();
  EXPECT_EQ(rig.Output(0), rig.Input(0));
  ASSERT_TRUE(in.ResultReady());
  EXPECT_EQ(in.Elapsed(), 8u + 1u);

  // A pulse at a position before the recorded ping reads as 0, still a result.
  RoundTripPing().position = rig.token.sample_position + 100;
  RoundTripPing().sent = true;
  rig.Step();
  EXPECT_EQ(in.Elapsed(), 0u);
  EXPECT_EQ(in.Difference(), 0);
}

TEST(LatencyCalibration, AnOutPartWithoutAnInPartKeepsThePingSent) {
  HostRig host;
  RoundTripPing().sent = false;
  TModule_LATENCY_CALIBRATION_OUT out(host.callback);
  BlockRig rig(out, 48000, 4);
  rig.Step();
  EXPECT_EQ(rig.Output(0), (std::vector<float>{0, 0, 0, 0}));
  out.RequestPing();
  rig.Step();
  // Shorter blocks than the pulse carry it whole.
  EXPECT_EQ(rig.Output(0), (std::vector<float>{1, 1, 1, 1}));
  rig.Step();
  EXPECT_EQ(rig.Output(0), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_TRUE(RoundTripPing().sent);
}

// A host whose document holds the modules in `document`, and that records its message boxes.
struct DocumentHost {
  DocumentHost() {
    host.callback.Serve(CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
      for (TModule* module : document)
        if (module->identity.uniqueId == uid) return module;
      return nullptr;
    });
    host.callback.Serve(CCB_MESSAGE_BOX, [this](MESSAGE_BOX_PARAMS& box) {
      boxes.push_back(box.Caption + ": " + box.Text + " " + std::to_string(box.Flags));
    });
  }
  template <typename Part>
  std::unique_ptr<Part> Make(ModuleUid uid) {
    auto part = std::make_unique<Part>(host.callback);
    part->identity.uniqueId = uid;
    document.insert(part.get());
    return part;
  }
  HostRig host;
  std::set<TModule*> document;
  std::vector<std::string> boxes;
};

TEST(LatencyCalibration, EachPartOnceInTheDocument) {
  DocumentHost doc;
  auto out = doc.Make<TModule_LATENCY_CALIBRATION_OUT>(1);
  auto in = doc.Make<TModule_LATENCY_CALIBRATION_IN>(2);
  const std::string box = "Single instance only: Only one instance of this special module can be created. " +
                          std::to_string(MBF_OK | MBF_ICON_INFORMATION);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(TModule_LATENCY_CALIBRATION_OUT second(doc.host.callback), std::runtime_error);
  }
  EXPECT_THROW(TModule_LATENCY_CALIBRATION_IN second(doc.host.callback), std::runtime_error);
  EXPECT_EQ(doc.boxes, (std::vector<std::string>{box, box, box}));

  // A part deleted from the document lives on in its undo action, and no longer counts.
  doc.document.erase(out.get());
  auto again = doc.Make<TModule_LATENCY_CALIBRATION_OUT>(3);
  EXPECT_EQ(doc.boxes.size(), 3u);
  // Destroyed parts free their place too.
  doc.document.erase(in.get());
  in.reset();
  EXPECT_NO_THROW(doc.Make<TModule_LATENCY_CALIBRATION_IN>(4));
}

TEST(LatencyReport, DeclaresItsDelayAndPassesAudioUndelayed) {
  const struct {
    uint32_t amount;
    bool samples;
    uint32_t rate;
    uint32_t latency;
  } cases[] = {{10, false, 44100, 441}, {480, true, 48000, 480}, {480, false, 48000, 23040},
               {5, false, 44100, 221},  {0, false, 48000, 0},    {70000, true, 48000, 50000}};
  HostRig host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    TModule_LATENCY_REPORT report(host.callback);
    EXPECT_EQ(report.identity.audioInputCount, 8u);
    report.SetDelay(c.amount, c.samples);
    BlockRig rig(report, c.rate, 4);
    rig.Input(3) = {0.5f, -0.25f, 1.0f, 0.125f};
    rig.Step();
    EXPECT_EQ(report.identity.latency, c.latency);
    EXPECT_EQ(rig.Output(3), rig.Input(3));
  }
}

TEST(LatencyReport, ThePatchDelayCompensationAlignsTheOtherPathToIt) {
  PatchRig rig(PatchRigOptions{.outputs = 2, .inputs = 1, .frames = 64});
  auto& report = rig.Add<TModule_LATENCY_REPORT>();
  report.SetDelay(100, true);
  rig.Link(0, 0, report.identity.uniqueId, 0);
  rig.Link(report.identity.uniqueId, 0, 0, 0);
  rig.Link(0, 0, 0, 1);  // the same input, straight to the other output
  ASSERT_EQ(rig.Build(), 0);
  std::vector<float> reported, direct;
  for (int block = 0; block < 4; ++block) {
    std::fill(rig.EngineInput(0).begin(), rig.EngineInput(0).end(), 0.0f);
    if (block == 0) rig.EngineInput(0)[0] = 1.0f;
    ASSERT_EQ(rig.Step(), 0);
    reported.insert(reported.end(), rig.EngineOutput(0).begin(), rig.EngineOutput(0).begin() + 64);
    direct.insert(direct.end(), rig.EngineOutput(1).begin(), rig.EngineOutput(1).begin() + 64);
  }
  EXPECT_EQ(reported[0], 1.0f);  // the report adds no delay of its own
  EXPECT_EQ(direct[0], 0.0f);
  EXPECT_EQ(direct[100], 1.0f);  // the path without it waits for it
  ASSERT_EQ(rig.TakeDown(), 0);
}

}  // namespace
}  // namespace kd::test
