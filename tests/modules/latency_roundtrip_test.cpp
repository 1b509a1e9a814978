// The round trip measured for real: the out part plays through the callback engine on a private JACK
// server, a connection loops the engine's first output back to its first input, and the in part finds the
// pulse. Such a connection hands a cycle's output to the next cycle: the loop is one period.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "dsp/acu/acu.h"
#include "engines/asio/asio_detection.h"
#include "engines/asio/asio_engine.h"
#include "engines/engine_catalogue.h"
#include "modules/control/latency/latency_tools.h"
#include "platform/sound/jack_clients.h"
#include "support/framework/host_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

constexpr uint32_t kPeriod = 128;  // the rig's server runs 128 frames a cycle

TEST(LatencyRoundTrip, ThroughAJackLoopTheDifferenceIsTheLoopItself) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  HostRig host;
  MasterCallback master{host.callback};
  master.Serve(MCB_AUDIO_BLOCK_DONE, [] {});
  master.Serve(MCB_NOTIFY_WE_FAIL, [] {});
  master.Serve(MCB_NOTIFY_WE_RESET, [] {});
  master.Serve(MCB_NOTIFY_GUI_REFRESH, [] {});
  master.Serve(MCB_GUI_REFRESH_TICK, [] {});
  master.Serve(MCB_REPORT_INPUT_XRUN, [] {});
  master.Serve(MCB_REPORT_OUTPUT_XRUN, [] {});
  master.Serve(MCB_SET_THREAD_PRIORITIES, [](TunedThread) { return 0; });
  master.Serve(MCB_RESTORE_THREAD_PRIORITIES, [](TunedThread) { return 0; });
  master.Serve(MCB_GET_INPUT_CONVERTER,
               [](uint32_t format) { return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format)); });
  master.Serve(MCB_GET_OUTPUT_CONVERTER,
               [](uint32_t format) { return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format)); });
  ASSERT_EQ(DetectASIODevices(master), 0);
  Config().Set(config::ASIO_wxDeviceName, std::string("JACK"));

  WaveEnginePtr made = FindEngineEntry("Zeruz Azur ERAD")->make(master);
  auto& engine = static_cast<TWaveEngine_ASIO&>(*made);
  ASSERT_TRUE(WaitFor([&] { return engine.IsAlive(); }));
  auto grid = std::make_unique<CONNECTION_GRID>();
  grid->output_flags[0] = kGridUsed;
  grid->input_flags[0] = kGridUsed;
  engine.SetConnectionGrid(std::move(grid));
  ASSERT_EQ(engine.OpenDevices(), WE_OK);
  ASSERT_EQ(engine.PrepareBuffers(), WE_OK);
  AUDIO_TOKEN token;
  engine.SetToken(&token);

  // The host's totals: the engine's latencies and what the driver adds.
  host.callback.Serve(CCB_GET_INPUT_LATENCY,
                      [&engine] { return std::optional<uint32_t>(engine.GetTotalInputLatency()); });
  host.callback.Serve(CCB_GET_OUTPUT_LATENCY,
                      [&engine] { return std::optional<uint32_t>(engine.GetTotalOutputLatency()); });
  RoundTripPing().sent = false;
  TModule_LATENCY_CALIBRATION_OUT out(host.callback);
  TModule_LATENCY_CALIBRATION_IN in(host.callback);
  std::vector<float> passed(32768);
  in.audioInputs[0]->SetConnected(true);
  in.audioOutputs[0]->SetConnected(true);
  out.audioOutputs[0]->SetConnected(true);
  ASSERT_EQ(in.Connect(token), 0);
  ASSERT_EQ(out.Connect(token), 0);
  ASSERT_EQ(engine.GetOutputBufferSize(false), kPeriod);
  engine.SetProcessing([&](AUDIO_TOKEN& t) {
    out.audioOutputs[0]->SetBuffer(engine.OutputChannel(0));
    in.audioInputs[0]->SetBuffer(engine.InputChannel(0));
    in.audioOutputs[0]->SetBuffer(passed.data());
    out.Process(t);
    in.Process(t);
    return 0;
  });

  jack_status_t status;
  jack_client_t* loop = jack_client_open("loop", JackNoStartServer, &status);
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(engine.Start(), WE_OK);
  // The engine runs before its client is active, and only an active client's ports connect: the loop waits
  // until the engine has connected its first input to the capture port, which it does once active.
  const auto captures = [loop] {
    jack_port_t* in = jack_port_by_name(loop, "Korvanda:in_1");
    const char** connections = in ? jack_port_get_all_connections(loop, in) : nullptr;
    bool found = false;
    for (const char** name = connections; name && *name; ++name)
      found |= std::string(*name) == "system:capture_1";
    jack_free(connections);
    return found;
  };
  ASSERT_TRUE(WaitFor(captures));
  // The loop: the engine's first output straight into its first input, instead of the silent capture.
  ASSERT_EQ(jack_disconnect(loop, "system:capture_1", "Korvanda:in_1"), 0);
  ASSERT_EQ(jack_connect(loop, "Korvanda:out_1", "Korvanda:in_1"), 0);
  // A few cycles pass with the loop in place before the pulse goes out.
  const StreamPosition before = engine.GetSamplePosition();
  ASSERT_TRUE(WaitFor([&] { return engine.GetSamplePosition() > before + 8 * kPeriod; }));
  out.RequestPing();
  ASSERT_TRUE(WaitFor([&] { return in.ResultReady(); }));
  engine.Stop();
  sound::CloseClient(loop);
  // The pulse's own loop, to the sample; DIFF takes away what the engine and the driver report.
  EXPECT_EQ(in.Elapsed(), kPeriod);
  EXPECT_EQ(in.EngineLatency(), engine.GetTotalInputLatency() + engine.GetTotalOutputLatency());
  EXPECT_EQ(in.Difference(), static_cast<int32_t>(kPeriod) - static_cast<int32_t>(in.EngineLatency()));
  EXPECT_EQ(engine.UnprepareBuffers(), WE_OK);
  EXPECT_EQ(engine.CloseDevices(), WE_OK);
  Config().ResetToDefaults();
  Config().AudioDrivers(ASIO_DRIVERS).clear();
}

}  // namespace
}  // namespace kd::test
