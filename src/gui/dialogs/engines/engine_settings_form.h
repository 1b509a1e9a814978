// The engines' own settings dialogs: one form for the five kinds (MME and DirectSound, multi- or
// double-buffered, and the callback engines). Each shows what its engine is (name, interface, mode, channel
// or device limits, picture), holds the user's pending choices of buffers, format and rate, and shows what
// they give: latency, control rate and the engine's output x-runs. The form never touches the
// configuration: its engine fills it and stores its choices. GUI thread only.
#pragma once

#include <QString>
#include <functional>

#include "engines/engine_settings_dialog.h"
#include "gui/forms/form.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class EngineSettingsForm : public kd::forms::Form, public EngineSettingsDialog {
 public:
  EngineSettingsForm(EngineDialogKind kind, TWaveEngine& engine);

  static constexpr int kClientWidth = 352;
  static constexpr int kClientHeight = 414;
  static constexpr int kCallbackClientHeight = 436;

  void AppendMode(std::string_view text) override;
  void InsertCountTwo() override;
  uint32_t GetBufferSize() const override;
  uint32_t GetBufferCount() const override;
  uint32_t GetSampleRate() const override;
  uint32_t GetSampleFormat() const override;
  void SetBufferSize(uint32_t frames) override;
  void SetBufferCount(uint32_t count) override;
  void SetSampleRate(uint32_t rate) override;
  void SetSampleFormat(uint32_t code) override;
  bool CustomConfiguration() const override;
  void SetCustomConfiguration(bool custom) override;
  void SetControlPanelAction(std::function<void()> action) override;
  void UpdateDisplay(bool pending) override;
  void ShowModal() override { Form::ShowModal(); }

  EngineDialogKind Kind() const { return kind_; }
  // The engine's name as the dialog shows it: without its device-mode and interface suffixes.
  static QString ShortName(EngineDialogKind kind, const std::string& name);

  QLabel* lbl_NAME;
  QLabel* lbl_API;
  QLabel* lbl_MODE;
  QLabel* lbl_WO_COUNT;
  QLabel* lbl_WI_COUNT;
  QLabel* pic_ENGINE;
  QLabel* lbl_XRUNS;
  QGroupBox* group_DEVICES;  // "Device Configuration" in the callback form
  QGroupBox* group_BUFFERS;
  QGroupBox* group_FORMAT;
  QGroupBox* group_LATENCY;
  QComboBox* combo_BCOUNT = nullptr;  // combo_FCOUNT in the DirectSound forms; none in the callback form
  QComboBox* combo_BSIZE;             // combo_FSIZE in the DirectSound forms
  QComboBox* combo_BITDEPTH = nullptr;
  QComboBox* combo_SRATE;
  QLabel* lbl_LATENCY;
  QLabel* lbl_CRATE;
  QPushButton* btn_OK;
  // The callback form only.
  QRadioButton* rb_DCONFIG = nullptr;
  QRadioButton* rb_CCONFIG = nullptr;
  QPushButton* btn_CPANEL = nullptr;
  QLabel* lbl_SIZE_NOTE = nullptr;
  QLabel* lbl_NOTE;

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  void EscapePressed() override;
  void Shown() override;

 private:
  // The driver's own configuration goes with the control-panel button, a custom one with the lists.
  void ConfigChoiceClicked(bool driver_checked);

  EngineDialogKind kind_;
  TWaveEngine& engine_;
  std::function<void()> control_panel_;
};

// The five forms, under the names the engines know them by.
class TZNGUI_WE_MME_MB_XXX_Dialog final : public EngineSettingsForm {
 public:
  explicit TZNGUI_WE_MME_MB_XXX_Dialog(TWaveEngine& engine)
      : EngineSettingsForm(EngineDialogKind::MmeMultiBuffered, engine) {}
};
class TZNGUI_WE_DX_MB_XXX_Dialog final : public EngineSettingsForm {
 public:
  explicit TZNGUI_WE_DX_MB_XXX_Dialog(TWaveEngine& engine)
      : EngineSettingsForm(EngineDialogKind::DxMultiBuffered, engine) {}
};
class TZNGUI_WE_MME_2B_XXX_Dialog final : public EngineSettingsForm {
 public:
  explicit TZNGUI_WE_MME_2B_XXX_Dialog(TWaveEngine& engine)
      : EngineSettingsForm(EngineDialogKind::MmeDoubleBuffered, engine) {}
};
class TZNGUI_WE_DX_2B_XXX_Dialog final : public EngineSettingsForm {
 public:
  explicit TZNGUI_WE_DX_2B_XXX_Dialog(TWaveEngine& engine)
      : EngineSettingsForm(EngineDialogKind::DxDoubleBuffered, engine) {}
};
class TZNGUI_WE_ASIO_2B_XXX_Dialog final : public EngineSettingsForm {
 public:
  explicit TZNGUI_WE_ASIO_2B_XXX_Dialog(TWaveEngine& engine)
      : EngineSettingsForm(EngineDialogKind::Callback, engine) {}
};

// Makes the engines' dialogs of this form from now on.
void InstallEngineSettingsDialogs();
