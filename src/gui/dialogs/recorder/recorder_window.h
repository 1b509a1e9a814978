// The recorder's floating window: the source, the status or the elapsed time of the take, the level and the
// peak, the record, cut and source buttons, the record volume, the file options and the recordings folder.
// Compact (the bottom strip) while no source is chosen. It reads the recorder's readouts at its refresh and
// changes the recorder only through its ports, the core callback and the configuration. GUI thread only.
#pragma once

#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "audio/recorder.h"
#include "base/requests.h"

class TGUI_GVumeter;
class TGUI_GClickBtn;
class TGUI_GClickBtnLED;
class TGUI_GLabelLED;
class TGUI_GPot;
class TGUI_GLed;

namespace kd::recorder_window {

// Lit LEDs of the 32-LED meter for a peak: one a dB down to -10, one per 2 dB to -40, one per 5 dB to -65.
uint32_t MeterLeds(float peak);
// "hhh:mm:ss.mmm", hours with at least three digits.
std::string ElapsedText(uint64_t milliseconds);
// The peak hold in dB: one decimal above -100 dB.
std::string PeakText(float hold);
// The disk LED for the free bytes: dark, blinking below 500 MiB, lit below 50 MiB.
enum class DiskLight { kDark, kBlinking, kLit };
DiskLight DiskLightFor(uint64_t free_bytes);

}  // namespace kd::recorder_window

class TZNGUI_AudioRecorder : public QWidget {
 public:
  using VisibilityCallback = std::function<void(uint32_t window_id, bool visible)>;
  static constexpr int kWidth = 306;
  static constexpr int kExpandedHeight = 111;
  static constexpr int kCompactHeight = 30;

  TZNGUI_AudioRecorder(const kd::CoreCallback& core, kd::audio::TZN_AudioRecorder& recorder,
                       QWidget* parent = nullptr);
  ~TZNGUI_AudioRecorder() override;

  void SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback);
  void SetWindowVisible(bool visible);
  void PowerOn();
  void PowerOff();
  void ShowSource();
  void ClearSource();
  void RebuildSourceMenu();
  void ResetPeakHold();
  // One refresh: what the recorder shows now.
  void OnRefreshTimer();

  // Prepares the options menu as it is when it opens.
  void PrepareOptionsMenu();
  QMenu& SourceMenu() { return source_menu_; }
  QMenu& OptionsMenu() { return options_menu_; }
  bool Expanded() const { return shown_group_ != nullptr; }
  const TGUI_GLabelLED& StatusDisplay() const { return *lbl_STATUS; }
  const TGUI_GLabelLED& SourceDisplay() const { return *lbl_SOURCE; }
  const TGUI_GLabelLED& PeakDisplay() const { return *lbl_PEAK; }
  TGUI_GLabelLED& PeakDisplay() { return *lbl_PEAK; }
  const TGUI_GVumeter& LevelMeter() const { return *vum_LEVEL; }
  const TGUI_GLed& DiskLed() const { return *led_DISK; }
  const TGUI_GLed& OverloadLed() const { return *led_OVERLOAD; }
  TGUI_GClickBtnLED& SourceButton() const { return *btn_SELECT; }
  TGUI_GClickBtn& OptionsButton() const { return *btn_OPTIONS; }
  TGUI_GPot& VolumeKnob() const { return *pot_VOLUME; }
  // The free bytes of the disk that takes go to; replaceable for tests.
  std::function<std::optional<uint64_t>()> free_space;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateLayout();
  void BuildOptionsMenu();
  void OnModuleEvent(kd::ModuleEvent event, TModule& module);
  void ShowMenuBelow(QMenu& menu, const QWidget& button);

  const kd::CoreCallback& core_;
  kd::audio::TZN_AudioRecorder& recorder_;
  VisibilityCallback visibility_;
  uint32_t window_id_ = 0xDEADFACE;
  const kd::audio::HOOK_GROUP* shown_group_ = nullptr;
  bool powered_ = false;
  uint64_t last_disk_check_ = 0;
  QPixmap skin_;
  QMenu source_menu_;
  QMenu options_menu_;
  QAction* mit_HEADER = nullptr;
  QAction* mit_8BIT = nullptr;
  QAction* mit_16BIT = nullptr;
  QAction* mit_24BIT = nullptr;
  QAction* mit_32FLOAT = nullptr;
  QAction* mit_CLIP = nullptr;
  QAction* mit_DITHER = nullptr;
  QAction* mit_ONEFILE = nullptr;
  QAction* mit_MANYFILES = nullptr;
  QAction* mit_FOLLOW_CLOCK = nullptr;
  QAction* mit_OPEN_FOLDER = nullptr;
  TGUI_GVumeter* vum_LEVEL;
  TGUI_GClickBtnLED* btn_SELECT;
  TGUI_GClickBtn* btn_OPTIONS;
  TGUI_GClickBtnLED* btn_RECORD;
  TGUI_GClickBtnLED* btn_CUT;
  TGUI_GLabelLED* lbl_SOURCE;
  TGUI_GLabelLED* lbl_PEAK;
  TGUI_GLabelLED* lbl_STATUS;
  TGUI_GPot* pot_VOLUME;
  TGUI_GLed* led_OVERLOAD;
  TGUI_GLed* led_DISK;
  kd::ModuleEventSubscription listener_;
};
