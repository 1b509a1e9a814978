// The audio monitor's floating window: one level row per monitored channel (at most 8), the source button
// with its menu, the source's name and the monitor volume. It reads the monitor's current source at its
// refresh and changes it only through the selection port and the core callback. GUI thread, except
// ReadChannelLevel, which the monitor calls on the audio thread.
#pragma once

#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "audio/monitor/preview_engine.h"
#include "base/module_events.h"
#include "base/requests.h"

class TGUI_GVumeter;
class TGUI_GClickBtnLED;
class TGUI_GLabelLED;
class TGUI_GPot;

class TZNGUI_AudioMonitor : public QWidget {
 public:
  using VisibilityCallback = std::function<void(uint32_t window_id, bool visible)>;
  static constexpr uint32_t kRows = 8;
  static constexpr int kWidth = 258;

  // Installs its level reader in the monitor, which must not be running.
  TZNGUI_AudioMonitor(kd::audio::TZN_PreviewEngine& monitor, const kd::CoreCallback& core,
                      QWidget* parent = nullptr);
  ~TZNGUI_AudioMonitor() override;

  void SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback);
  void SetWindowVisible(bool visible);
  void PowerOn();
  void PowerOff();
  void ShowSource();
  void ClearSource();
  void RebuildSourceMenu();
  void OnRefreshTimer();
  // Audio thread: the peak of one channel's block.
  void ReadChannelLevel(uint32_t frames, uint32_t channel, const float* samples);

  QMenu& SourceMenu() { return source_menu_; }
  TGUI_GClickBtnLED& SourceButton() { return *btn_SELECT; }
  const TGUI_GPot& VolumeKnob() const { return *pot_VOLUME; }
  uint32_t ShownRows() const { return rows_shown_; }
  const TGUI_GVumeter& Row(uint32_t i) const { return *rows_[i]; }
  const TGUI_GLabelLED& SourceDisplay() const { return *lbl_SOURCE; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void UpdateLayout();
  void ResetPeaks();
  void OnModuleEvent(kd::ModuleEvent event, TModule& module);

  kd::audio::TZN_PreviewEngine& monitor_;
  const kd::CoreCallback& core_;
  VisibilityCallback visibility_;
  uint32_t window_id_ = ZN_NONE;
  std::array<std::atomic<float>, kRows> peaks_;
  std::array<TGUI_GVumeter*, kRows> rows_;
  TGUI_GClickBtnLED* btn_SELECT;
  TGUI_GLabelLED* lbl_SOURCE;
  TGUI_GPot* pot_VOLUME;
  QPixmap skin_;
  QPixmap back_;
  uint32_t rows_shown_ = 0;
  const kd::audio::HOOK_GROUP* shown_ = nullptr;
  bool active_ = false;
  bool powered_ = false;
  QMenu source_menu_;
  kd::ModuleEventSubscription listener_;
};
