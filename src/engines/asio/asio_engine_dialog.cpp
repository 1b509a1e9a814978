// The ASIO engines' settings dialog and the latencies it shows while it is open.
#include "engines/asio/asio_engine.h"

#include "base/config.h"
#include "base/guard.h"
#include "base/sample_format.h"
#include "engines/asio/asio_detection.h"
#include "engines/engine_settings_dialog.h"

// Keeps the settings dialog in config_dialog_ from DoConfig, which creates and fills it, until
// EndConfig, which optionally stores its choices and destroys it. In between, getters asked for
// dialog values go through PendingOr to the dialog's current selection; without a dialog they fall
// back to the engine's own figures.
uint32_t TWaveEngine_ASIO::PendingOr(bool from_dialog, int what, uint32_t own) const {
  if (!from_dialog || !config_dialog_) return own;
  if (!config_dialog_->CustomConfiguration()) return 0;
  return what == 0 ? config_dialog_->GetBufferSize() : config_dialog_->GetSampleRate();
}

uint32_t TWaveEngine_ASIO::DoConfig() {
  return kd::GuardedStepOr(
      std::string(row_.config_tag) + " DOCONFIG",
      [this]() -> uint32_t {
        if (!config_dialog_) {
          std::unique_ptr<EngineSettingsDialog> dialog =
              MakeEngineSettingsDialog(EngineDialogKind::Callback, *this);
          // config_dialog_ is still null here, so a later EndConfig has nothing to store and
          // returns WE_OK.
          if (!dialog) return WE_NOT_IMPLEMENTED;
          dialog->AppendMode("single threaded / callback");
          dialog->SetControlPanelAction([this] { ControlPanelClick(master_); });
          config_dialog_ = std::move(dialog);
          // Loaded only on creation: a second DoConfig before EndConfig shows the pending choices
          // again instead of the stored ones.
          config_dialog_->SetCustomConfiguration(kd::Config().Get(row_.override_key));
          config_dialog_->SetSampleRate(kd::Config().Get(row_.rate_key));
          config_dialog_->SetBufferSize(kd::Config().Get(row_.size_key));
        }
        config_dialog_->ShowModal();
        return WE_OK;
      },
      1u);
}

uint32_t TWaveEngine_ASIO::EndConfig(bool store) {
  if (!config_dialog_) return WE_OK;
  if (store) {
    // A list left without a selection keeps what is stored, so that a custom configuration never has size 0.
    if (const uint32_t size = config_dialog_->GetBufferSize(); size != 0)
      kd::Config().Set(row_.size_key, size);
    if (const uint32_t rate = config_dialog_->GetSampleRate(); rate != 0)
      kd::Config().Set(row_.rate_key, rate);
    // Stored even when neither list has a selection.
    kd::Config().Set(row_.override_key, config_dialog_->CustomConfiguration());
  }
  config_dialog_.reset();
  return WE_OK;
}

float TWaveEngine_ASIO::GetInputLatencyMs(bool from_dialog) const {
  const float rate = SampleRateToFloat(GetInputSampleRate(from_dialog));
  // Frames over rate: 480 frames at 48000 Hz give 10 ms. The pending rate is 0 under the driver's
  // own configuration, so the test avoids a division by zero.
  return rate > 0.0f ? static_cast<float>(GetInputLatency(from_dialog)) / rate * 1000.0f : 0.0f;
}

float TWaveEngine_ASIO::GetOutputLatencyMs(bool from_dialog) const {
  const float rate = SampleRateToFloat(GetOutputSampleRate(from_dialog));
  return rate > 0.0f ? static_cast<float>(GetOutputLatency(from_dialog)) / rate * 1000.0f : 0.0f;
}
