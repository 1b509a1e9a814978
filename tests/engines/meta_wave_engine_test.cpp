/*
 * Checks the path from a grid of used channels to a working engine: the registry derives an I/O
 * class from the grid and the settings, makes the preferred engine of that class, and then checks
 * that engine's devices against the grid. The registry holds one engine at a time and gives it
 * back until it is destroyed, so a test that needs another must destroy the first. The settings
 * are shared by the whole process, which is why they are reset after each registry test and before
 * each mapping case. The last test needs no registry and compares the catalogue's descriptions as
 * exact text.
 */
#include "engines/meta_wave_engine.h"

#include <gmock/gmock.h>

#include <array>
#include <functional>
#include <initializer_list>

#include "base/config.h"
#include "base/core_requests.h"
#include "engines/engine_catalogue.h"

namespace {

namespace key = kd::config;

// Builds a grid from zero-based channel numbers; channels not listed keep the grid's default flag.
// A number given twice does no harm, as it sets the same flag again, but each must be a valid
// index into the flags.
CONNECTION_GRID Grid(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
  CONNECTION_GRID grid;
  for (int c : inputs) grid.input_flags[c] = kGridUsed;
  for (int c : outputs) grid.output_flags[c] = kGridUsed;
  return grid;
}

// A registry on real callbacks, with message boxes caught instead of shown. Members are built in
// the order they are declared, so core must stay before master, and both before registry, which
// takes them in its constructor.
class Registry : public testing::Test {
 protected:
  Registry() : master(core), registry(master, core) {
    // Installed in the constructor body, when captions already exists. Only the caption is kept,
    // so a test can tell which boxes were raised, in what order and how many.
    core.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { captions.push_back(box.Caption); });
  }
  // Runs even after a failed ASSERT in the test body, so changed settings do not reach the next
  // test.
  void TearDown() override { kd::Config().ResetToDefaults(); }

  kd::CoreCallback core;
  kd::MasterCallback master;
  TZN_MetaWaveEngine registry;
  std::vector<std::string> captions;
};

TEST_F(Registry, TheIOClassFollowsTheGridAndTheSettings) {
  struct Case {
    const char* what;
    CONNECTION_GRID grid;
    // Alone it can turn a stereo output into a multi-channel class, yet an empty grid stays
    // IO_NONE.
    bool dedicated_monitor;
    // Channels 2 and 3 alone count as one stereo pair; with the fill channels opened as well the
    // same grid becomes multi-channel.
    bool fill;
    // 0 is one device for all channels, 1 is a device per stereo pair. Pairs start at even
    // channels, so in mode 1 channels 1 and 2 fall into pairs 0 and 1 and need IO_NIMO, while 2
    // and 3 share pair 1 and stay IO_NISO.
    uint32_t device_mode;
    uint32_t io_class;
  };
  const Case cases[] = {
      {"nothing used", Grid({}, {}), true, false, 0, IO_NONE},
      {"stereo out", Grid({}, {0, 1}), false, false, 0, IO_NISO},
      {"stereo out with a dedicated monitor", Grid({}, {0, 1}), true, false, 0, IO_NIMO},
      {"pair 2-3", Grid({}, {2, 3}), false, false, 0, IO_NISO},
      {"pair 2-3 with fill channels", Grid({}, {2, 3}), false, true, 0, IO_NIMO},
      {"pair 2-3 in multiple devices mode", Grid({}, {2, 3}), false, false, 1, IO_NISO},
      {"odd pair 1-2 in multiple devices mode", Grid({}, {1, 2}), false, false, 1, IO_NIMO},
      {"split outputs", Grid({}, {0, 2}), false, false, 0, IO_NIMO},
      {"split inputs", Grid({0, 2}, {0, 1}), false, false, 0, IO_MIMO},
      {"stereo in and out", Grid({0, 1}, {0, 1}), false, false, 0, IO_SISO},
      {"one input with a dedicated monitor", Grid({0}, {}), true, false, 0, IO_MIMO},
      {"eight outputs", Grid({}, {0, 1, 2, 3, 4, 5, 6, 7}), false, false, 0, IO_NIMO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row writes all five settings, so nothing carries over from the row before. Mode 0 is
    // the dedicated monitor.
    kd::Config().Set(key::MON_MonitorMode, c.dedicated_monitor ? 0u : 1u);
    kd::Config().Set(key::MON_DedicatedChanCount, 2u);
    // Both fill settings get the same value, so a row's result does not hang on which of them its
    // device mode reads.
    kd::Config().Set(key::SMME_OpenFillChans, c.fill);
    kd::Config().Set(key::MME_OpenFillChans, c.fill);
    kd::Config().Set(key::MME_PrefWEST, c.device_mode);
    registry.DetermineEngineClass(c.grid);
    EXPECT_EQ(registry.IOClass(), c.io_class);
  }
}

TEST_F(Registry, ANoAudioDocumentGetsTheNoAudioEngine) {
  ASSERT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {})), TZN_MetaWaveEngine::kCreated);
  // Fatal on purpose: the lines below dereference the engine.
  ASSERT_NE(registry.Engine(), nullptr);
  EXPECT_EQ(registry.Engine()->Name(), "No-Audio Engine (NOA)");
  EXPECT_TRUE(registry.Engine()->IsAlive());
  // A second request keeps the engine, whatever the grid.
  TWaveEngine* engine = registry.Engine();
  // kCreated therefore means that an engine is there, not that this call made it. Stereo out would
  // otherwise ask for an engine of another class than the empty grid did.
  EXPECT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {0, 1})), TZN_MetaWaveEngine::kCreated);
  EXPECT_EQ(registry.Engine(), engine);
}

TEST_F(Registry, APreferenceOfNoneIsToldAndAnUnknownOneIsNot) {
  // This relies on the default settings, under which a stereo output is IO_NISO on the MME driver;
  // with other defaults a different preference would be read.
  kd::Config().Set(key::MME_PrefNISO, std::string("none"));
  EXPECT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {0, 1})), TZN_MetaWaveEngine::kNoneSelected);
  EXPECT_THAT(captions, testing::ElementsAre("No wave engine selected"));

  kd::Config().Set(key::MME_PrefNISO, std::string("Rireza VA"));  // a DirectSound engine
  EXPECT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {0, 1})), TZN_MetaWaveEngine::kNoEngine);
  // Still the one box from the first request: a name that does not fit the driver type fails with
  // kNoEngine and tells the user nothing.
  EXPECT_EQ(captions.size(), 1u);
  EXPECT_EQ(registry.Engine(), nullptr);
}

TEST_F(Registry, EnginesByNameMatchExactly) {
  // The catalogue has this name as "Zeruz Azur ERAD"; a difference in case alone is enough to miss
  // it.
  EXPECT_EQ(registry.CreateEngineByName("zeruz azur erad"), nullptr);
  // The no-audio engine reports this name, but it comes only from a request with an empty grid,
  // not by name.
  EXPECT_EQ(registry.CreateEngineByName("No-Audio Engine (NOA)"), nullptr);
  EXPECT_EQ(registry.CreateEngineByName("none"), nullptr);
}

// The checks before an engine is bound: one device that carries every used channel up to the highest (its
// inputs only for the classes with inputs), or, with several devices, a mapping for every used pair.
TEST_F(Registry, TheMappingChecksAskForDevicesThatCarryTheUsedChannels) {
  TZN_ConfigObject& config = kd::Config();
  // Copies of the lists, taken before they are replaced and put back by the same index at the end.
  std::array<AudioDriverList, 4> kept{config.AudioDrivers(MME_OUTPUTS), config.AudioDrivers(MME_INPUTS),
                                      config.AudioDrivers(DX_OUTPUTS), config.AudioDrivers(DX_INPUTS)};
  // The numbers are input channels, output channels and device id: "Out" plays two channels, "In"
  // records two, and both have id 1.
  ZN_AUDIO_DRIVER_INFO out{"Out", 0, 2, 1, {}, {}, {}};
  ZN_AUDIO_DRIVER_INFO in{"In", 2, 0, 1, {}, {}, {}};
  config.AudioDrivers(MME_OUTPUTS) = {out};
  config.AudioDrivers(MME_INPUTS) = {in};
  config.AudioDrivers(DX_OUTPUTS) = {out};
  config.AudioDrivers(DX_INPUTS) = {in};
  // The checks return 0 for a pass and 1 for a failure.
  EXPECT_EQ(registry.CheckDeviceMapping(Grid({}, {0, 1})), 1);  // no engine yet
  EXPECT_EQ(registry.CheckChannelMapping(Grid({}, {0, 1})), 1);

  struct Case {
    const char* what;
    DRIVER_TYPE driver;
    uint32_t device_mode;
    CONNECTION_GRID grid;
    // Called in the loop after the reset, not when the table is built, so its settings are in
    // force for its own case only.
    std::function<void()> configure;
    // With one device both checks agree in these cases. With a device per pair they can differ:
    // output 5 belongs to pair 5 / 2 = 2, and mapping that pair to id 9 satisfies the channel
    // check, but no listed device has id 9, so the device check fails.
    int device_check, channel_check;
  };
  // Leaves the defaults, under which no usable device is selected.
  const auto none = [] {};
  const auto mme_devices = [&] {
    config.Set(key::SMME_woDeviceID, 1u);
    config.Set(key::SMME_wiDeviceID, 1u);
  };
  // DirectSound devices are found by name, where MME devices are found by id.
  const auto dx_devices = [&] {
    config.Set(key::SDX_woDeviceName, std::string("Out"));
    config.Set(key::SDX_wiDeviceName, std::string("In"));
  };
  const Case cases[] = {
      {"MME stereo out", DRIVER_MME, 0, Grid({}, {0, 1}), mme_devices, 0, 0},
      {"MME no output device", DRIVER_MME, 0, Grid({}, {0, 1}), none, 1, 1},
      {"MME unknown output device", DRIVER_MME, 0, Grid({}, {0, 1}),
       [&] { config.Set(key::SMME_woDeviceID, 7u); }, 1, 1},
      {"MME outputs up to 3 on 2 channels", DRIVER_MME, 0, Grid({}, {0, 3}), mme_devices, 1, 1},
      {"MME outputs only: inputs unchecked", DRIVER_MME, 0, Grid({}, {0, 1}),
       [&] { config.Set(key::SMME_woDeviceID, 1u); }, 0, 0},
      {"MME duplex without input device", DRIVER_MME, 0, Grid({0, 1}, {0, 1}),
       [&] { config.Set(key::SMME_woDeviceID, 1u); }, 1, 1},
      {"MME duplex", DRIVER_MME, 0, Grid({0, 1}, {0, 1}), mme_devices, 0, 0},
      {"MME input 2 on 2 channels", DRIVER_MME, 0, Grid({0, 2}, {0, 1}), mme_devices, 1, 1},
      {"DirectSound duplex", DRIVER_DX, 0, Grid({0, 1}, {0, 1}), dx_devices, 0, 0},
      {"DirectSound unknown input", DRIVER_DX, 0, Grid({0, 1}, {0, 1}),
       [&] {
         dx_devices();
         // Both names are valid first, so the failure can only come from the input.
         config.Set(key::SDX_wiDeviceName, std::string("Missing"));
       },
       1, 1},
      {"MME pair 2 unmapped", DRIVER_MME, 1, Grid({}, {5}), none, 1, 1},
      {"MME pair 2 mapped to any id", DRIVER_MME, 1, Grid({}, {5}),
       [&] { config.MMEDeviceIdMap(DEVICE_OUTPUT)[2] = 9; }, 1, 0},
      {"MME input pair unmapped", DRIVER_MME, 1, Grid({0, 1}, {0, 1}),
       [&] { config.MMEDeviceIdMap(DEVICE_OUTPUT)[0] = 0; }, 1, 1},
      {"DirectSound pair 1 mapped by name", DRIVER_DX, 1, Grid({}, {2, 3}),
       [&] { config.DXDeviceNameMap(DEVICE_OUTPUT)[1] = "Anything"; }, 1, 0},
      {"DirectSound pair 0 named none", DRIVER_DX, 1, Grid({}, {0, 1}), none, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the registry would keep the first case's engine, and later cases would be
    // checked against the wrong driver.
    registry.DestroyEngine();
    // Clears the ids, names and pair maps of the case before. The device lists set above survive
    // it, as the passing cases show, so they must be restored by hand below.
    config.ResetToDefaults();
    config.Set(key::CORE_PrefDriverType, static_cast<uint32_t>(c.driver));
    config.Set(c.driver == DRIVER_MME ? key::MME_PrefWEST : key::DX_PrefWEST, c.device_mode);
    c.configure();
    // Creation succeeds even where the checks are expected to fail: a missing device shows up only
    // in the checks.
    ASSERT_EQ(registry.CreateMatchingWaveEngine(c.grid), TZN_MetaWaveEngine::kCreated);
    EXPECT_EQ(registry.CheckDeviceMapping(c.grid), c.device_check);
    EXPECT_EQ(registry.CheckChannelMapping(c.grid), c.channel_check);
  }
  registry.DestroyEngine();
  config.AudioDrivers(MME_OUTPUTS) = kept[0];
  config.AudioDrivers(MME_INPUTS) = kept[1];
  config.AudioDrivers(DX_OUTPUTS) = kept[2];
  config.AudioDrivers(DX_INPUTS) = kept[3];
}

// A name made by hand is the caller's: the registry keeps no engine of it.
TEST_F(Registry, AnEngineByNameBelongsToTheCaller) {
  WaveEnginePtr engine = registry.CreateEngineByName("Zidev ED");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->Name(), "Zidev ED");
  // The class belongs to the named engine itself; no grid was given here.
  EXPECT_EQ(engine->IOClass(), IO_SISO);
  EXPECT_EQ(registry.Engine(), nullptr);
}

// The settings dialog's description of an engine: its own paragraph, its buffering, its class and, for the
// ASIO engines, the note on the driver model, each after an empty line.
TEST(EngineCatalogue, DescriptionsTellTheEngineItsBufferingAndItsClass) {
  // A std::string rather than a literal, so that the texts below can be joined to it with +.
  const std::string gap = "\r\n\r\n";
  const std::string double_buffered =
      "Double-buffered engines are the fastest engines offering the lowest possible latency at a very stable "
      "and constant rate. However they support heavy loads or unexpected stress very badly, and audible "
      "glitches are likely to be heard in case of X-run.";
  // Holds a gap of its own, so a multi-buffered ASIO engine's description comes to five
  // paragraphs: its own, two on buffering, the class and the note.
  const std::string multi_buffered =
      "Multi-buffered engines allow to increase the FA control rate by lowering the frame size while keeping "
      "the latency equal to equivalent double-buffered engines. They also resist unexpected stress better "
      "because there are more buffers in the queue." +
      gap +
      "However, their main drawback is that they can introduce a lot of control jitter/warping with FA "
      "control ports, due to the fact that the distance between the 'processing' and the 'play' positions "
      "is not constant.";
  const std::string polling =
      "Polling engines use an alternative method which is less efficient CPU-wise but can lead to better "
      "performance under some particular setups (drivers + hardware config) The buffer count can be freely "
      "set to accomodate double or muliple buffering schemes.";
  const std::string niso =
      "NISO engines are used when no input is needed and one or two output channels are needed (up to one "
      "stereo pair)";
  const std::string siso =
      "SISO engines are used whenever one or two input channels are needed (up to one stereo pair) and one "
      "or two output channels are needed (up to one stereo pair)";
  const std::string nimo =
      "NIMO engines are used when no input is needed and more than two output channels are needed "
      "(multi-channel output)";
  const std::string mimo =
      "MIMO engines are used when multiple input and output channels are needed and either input or output "
      "needs more than two channels";
  const std::string asio_note =
      "Notes: as the ASIO architecture is always I/O synchronous, NISO/SISO engines and NIMO/MIMO engines "
      "are the same (i.e. all ASIO engines support inputs whether they are used or not)";
  struct Case {
    const char* name;
    std::string text;
  };
  // The last three rows expect an empty text: a name in the wrong case, the no-audio engine and
  // "none" have no description.
  const Case cases[] = {
      {"Voraziz ER",
       "This is a flexible multi-buffered engine, which can be more resistant than the double-buffered one "
       "in "
       "some cases." +
           gap + multi_buffered + gap + niso},
      {"Varure Zezovu VEV",
       "This is a small double or multi-buffered hybrid-polling engine, which can be more or less performant "
       "than the two others depending on the machine setup." +
           gap + polling + gap + siso},
      {"Vavadur Erezad AZO (single)",
       "This is a fast double-buffered multi-channel (interleaved) engine, using a single device. It is a "
       "good "
       "engine which is as efficient as a MME engine can be." +
           gap + double_buffered + gap + nimo},
      {"Zirovur UD (single)",
       "This is a compact multi-buffered engine using single device mode. It's a good versatile engine if "
       "you "
       "can't use ASIO, it will do fine in many situations. " +
           gap + multi_buffered + gap + mimo},
      {"Zeruz Azur ERAD",
       "This is a super-fast, rock-solid, double-buffered engine. It should always be used if you have "
       "native "
       "ASIO drivers, as it is the best of all available engines." +
           gap + double_buffered + gap + siso + gap + asio_note},
      {"Roder Adedudi ZUZA",
       "This is a super-fast, rock-solid, double-buffered engine. It should always be used if you have "
       "native "
       "ASIO drivers, as it is the best of all available multi-channel engines." +
           gap + double_buffered + gap + mimo + gap + asio_note},
      {"Heavy Charger ASIO",
       "This is a super-fast multi-buffered engine, offering more flexibility and resiliance under extreme "
       "conditions, at the cost of additionnal latency. It is also less likely to take down the driver with "
       "it "
       "in case of hard crash, due to its double-threaded conception." +
           gap + multi_buffered + gap + mimo + gap + asio_note},
      {"Fast Line ASIO",
       "This is a super-fast multi-buffered engine, offering more flexibility and resiliance under extreme "
       "conditions, at the cost of additionnal latency. It is also less likely to take down the driver with "
       "it "
       "in case of hard crash, due to its double-threaded conception." +
           gap + multi_buffered + gap + siso + gap + asio_note},
      {"voraziz er", ""},
      {"No-Audio Engine (NOA)", ""},
      {"none", ""},
  };
  // The comparison is exact, down to spelling and trailing spaces, so a change of wording in the
  // catalogue needs the same change here.
  for (const Case& c : cases) EXPECT_EQ(GetEngineDescription(c.name), c.text) << c.name;
}

}  // namespace
