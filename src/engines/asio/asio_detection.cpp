/*
 * Opens a short-lived JACK client to read the running server's figures, either to rebuild the
 * configured driver list or to show them in a message box. Both entry points get a running engine
 * out of the way first, since the engine and this client would otherwise share the driver. The
 * client lives on the stack and goes when the step ends. Both run as guarded steps, and user
 * messages go through the master callback.
 */
#include "engines/asio/asio_detection.h"

#include <algorithm>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "engines/asio/asio_engine.h"
#include "platform/sound/jack_driver.h"

namespace {

using kd::sound::JackDriver;

// Detection only reads the server's figures: it takes no blocks.
class NoBlocks final : public kd::sound::JackDriverListener {
 public:
  void OnBlock(int, std::uint64_t, std::uint64_t) override {}
  void OnMessage(kd::sound::DriverMessage, std::uint32_t) override {}
};

// The text and caption are passed as bare pointers, so they have to live until the master callback
// returns.
void ShowBox(const kd::MasterCallback& master, const char* text, const char* caption, uint32_t flags) {
  MESSAGE_BOX_PARAMS box;
  box.Flags = flags;
  box.Text = text;
  box.Caption = caption;
  master(kd::CCB_MESSAGE_BOX, box);
}

}  // namespace

int DetectASIODevices(const kd::MasterCallback& master) {
  return kd::GuardedStepOr(
      "DETECTING ASIO DEVICES",
      [&] {
        TDELWIN::LogInfo("[ASIO-WE] DETECTING ASIO DEVICES...");
        // Detection and a running engine would share the driver: the engine goes first.
        if (TWaveEngine_ASIO::DriverHeld() &&
            (master(kd::MCB_POWER_OFF, true) != 0 || TWaveEngine_ASIO::DriverHeld())) {
          // Reached when the power-off reported an error, or reported none but an engine still
          // holds the driver. The old list stays.
          TDELWIN::LogWarning("COULD NOT POWER OFF BEFORE DETECTING ASIO DEVICES");
          return 1;
        }
        // Filled locally and stored only at the end, so leaving early keeps the configured list. A
        // server that does not answer is no early exit: the empty list is stored and the result is
        // 0.
        AudioDriverList records;
        // The driver is listed when a server answers: one client, which reads the server's figures.
        NoBlocks listener;
        // Declared after the listener, so it is destroyed first and never outlives the object it
        // was given.
        JackDriver driver;
        const kd::sound::SoundError opened = driver.Open(&listener);
        if (opened != kd::sound::SoundError::kOk) {
          // A missing server is an ordinary result and is not logged; other errors are.
          if (opened != kd::sound::SoundError::kAbsentDevice)
            TDELWIN::LogWarning("COULD NOT INIT DRIVER (0)");
        } else if (driver.OutputCount() == 0) {
          // A server without outputs is not listed, even if it has inputs.
          TDELWIN::LogWarning("COULD NOT GET I/O COUNT (0)");
        } else {
          ZN_AUDIO_DRIVER_INFO record;
          record.name = JackDriver::kDriverName;
          // The engine keeps this id when its grid is set and finds the record by it again when it
          // opens the driver.
          record.device_id = 0;
          // The grid and the names hold 32 channels a side.
          record.input_channels = std::min<uint32_t>(driver.InputCount(), kDriverChannelNameCount);
          record.output_channels = std::min<uint32_t>(driver.OutputCount(), kDriverChannelNameCount);
          for (uint32_t c = 0; c < record.input_channels; ++c) {
            const std::string& name = driver.InputName(c);
            // Unnamed channels are numbered from 1: channel 0 becomes "Input #1".
            record.input_channel_names[c] = name.empty() ? "Input #" + std::to_string(c + 1) : name;
          }
          for (uint32_t c = 0; c < record.output_channels; ++c) {
            const std::string& name = driver.OutputName(c);
            record.output_channel_names[c] = name.empty() ? "Output #" + std::to_string(c + 1) : name;
          }
          records.push_back(std::move(record));
        }
        kd::Config().AudioDrivers(ASIO_DRIVERS) = std::move(records);
        // Counted in the configuration, because `records` has been moved from.
        if (const size_t count = kd::Config().AudioDrivers(ASIO_DRIVERS).size()) {
          TDELWIN::LogInfoF(LOG_GENERAL, "[OK] FOUND %zu ASIO WAVE DEVICE(S)", count);
        }
        return 0;
      },
      1);
}

void ControlPanelClick(const kd::MasterCallback& master) {
  kd::GuardedStep("ASIO DISPLAY CONTROL PANEL CRASH", [&] {
    // Unlike detection, this asks for power-off whether or not an engine holds the driver.
    if (master(kd::MCB_POWER_OFF, false) != 0) {
      ShowBox(master,
              "Power must be disabled to display the ASIO control panel, but there was an error.\r\n\r\n"
              "Please resolve the problem and try again.",
              "Disable power error", MBF_OK | MBF_ICON_WARNING);
      return;
    }
    const ZN_AUDIO_DRIVER_INFO* record = FindAudioDriverInfoByName(
        kd::Config().AudioDrivers(ASIO_DRIVERS), kd::Config().Get(kd::config::ASIO_wxDeviceName));
    // An empty selection and a saved name that is no longer in the list both end here.
    if (!record) {
      ShowBox(master, "No ASIO device selected in mapping tab.", "Select an ASIO device first",
              MBF_OK | MBF_ICON_INFORMATION);
      return;
    }
    if (record->name != JackDriver::kDriverName) {
      ShowBox(master, "Could not load the ASIO driver.", "Driver load error", MBF_OK | MBF_ICON_WARNING);
      return;
    }
    NoBlocks listener;
    JackDriver driver;
    if (driver.Open(&listener) != kd::sound::SoundError::kOk) {
      ShowBox(master, "Could not initialize the ASIO driver.", "Driver init error",
              MBF_OK | MBF_ICON_WARNING);
      return;
    }
    // The server's own settings are made where it was started; the panel shows what it runs at.
    const std::string text = "JACK server\r\n\r\nSample rate: " + std::to_string(driver.Rate()) +
                             " Hz\r\nPeriod: " + std::to_string(driver.Period()) +
                             " frames\r\nInputs: " + std::to_string(driver.InputCount()) +
                             "\r\nOutputs: " + std::to_string(driver.OutputCount());
    // `text` is a local of this step and so outlives the call that reads its characters.
    ShowBox(master, text.c_str(), "JACK control panel", MBF_OK | MBF_ICON_INFORMATION);
  });
}
