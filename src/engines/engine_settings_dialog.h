// What an engine asks of its own settings dialog. The dialogs are windows and live in the GUI layer, which
// installs their factory at start; an engine makes its dialog in DoConfig, answers its accessors' pending
// values from it while it exists, and copies its choices into the configuration and drops it in EndConfig.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class TWaveEngine;

// The five dialog forms: multi- and double-buffered MME, the same for DirectSound, and the callback engines'.
enum class EngineDialogKind : uint8_t {
  MmeMultiBuffered,
  DxMultiBuffered,
  MmeDoubleBuffered,
  DxDoubleBuffered,
  Callback
};

class EngineSettingsDialog {
 public:
  virtual ~EngineSettingsDialog() = default;

  // Appended to the "Mode : " line.
  virtual void AppendMode(std::string_view text) = 0;
  // A polling engine also offers two buffers: the count list then begins with "2".
  virtual void InsertCountTwo() = 0;

  // Choices; a list without selection answers 0. A value no list offers leaves the list without a selection
  // (the rate: leaves it as it was). The count setter takes the list's own numbering, which begins at 3.
  virtual uint32_t GetBufferSize() const = 0;
  virtual uint32_t GetBufferCount() const = 0;
  virtual uint32_t GetSampleRate() const = 0;
  virtual uint32_t GetSampleFormat() const = 0;
  virtual void SetBufferSize(uint32_t frames) = 0;
  virtual void SetBufferCount(uint32_t count) = 0;
  virtual void SetSampleRate(uint32_t rate) = 0;
  virtual void SetSampleFormat(uint32_t code) = 0;

  // The callback engines: the driver's own configuration or a custom one, and the driver's control panel.
  virtual bool CustomConfiguration() const { return false; }
  virtual void SetCustomConfiguration(bool) {}
  virtual void SetControlPanelAction(std::function<void()>) {}

  // Recomputes latency, control rate and x-runs: from the engine's own settings, or with `pending` from the
  // choices in the dialog.
  virtual void UpdateDisplay(bool pending) = 0;
  // Runs the dialog modally; closing it keeps the choices pending.
  virtual void ShowModal() = 0;
};

using EngineDialogFactory =
    std::function<std::unique_ptr<EngineSettingsDialog>(EngineDialogKind, TWaveEngine&)>;

// Installed once by the GUI layer; without one, engines have no dialog and DoConfig fails.
void SetEngineDialogFactory(EngineDialogFactory factory);
std::unique_ptr<EngineSettingsDialog> MakeEngineSettingsDialog(EngineDialogKind kind, TWaveEngine& engine);
