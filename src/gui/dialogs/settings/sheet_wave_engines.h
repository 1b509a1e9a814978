// The "Wave Engines" sheet: for each of the four engine I/O classes, the engine that a document of that
// class runs on in the chosen driver family, what that engine would run with (buffers, x-runs, control rate,
// latencies), its own settings dialog and its description; the class of the running engine is marked. The
// sheet edits pending names and the driver family; applying writes them. GUI thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <array>
#include <optional>
#include <string>

#include "engines/wave_engine.h"
#include "gui/dialogs/settings/settings_sheet.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace kd::settings {

// The engine names the list of a class offers for a driver family and, for the classes of more than two
// channels, a device mode (1 several devices), in catalogue order.
QStringList EngineNames(ENGINE_IO_CLASS io_class, uint32_t family, uint32_t device_mode);
// The picture resource of an engine name; "WE_NO_ENGINE_PIX" for a name that is no engine's.
std::string EnginePictureName(const std::string& name);
// The colour of the status frame around the running engine's picture: red when either side counted more
// than two x-runs or the engine failed, else a shade lighter than the picture's top-left pixel.
QColor EngineStatusFrameColour(uint32_t input_xruns, uint32_t output_xruns, bool failed, QColor corner);

class WaveEnginesSheet : public SettingsSheet {
 public:
  explicit WaveEnginesSheet(TZNGUI_ConfigMenu& dialog);
  ~WaveEnginesSheet() override;

  void Fill() override;
  void Apply() override;  // ApplyWaveEngineSettings

  // The driver combo of a class changed: refill its list, and with `spread` move the other classes (and the
  // audio devices sheet) to the same family. The audio devices sheet calls it without spreading for the
  // classes of more than two channels when the device mode changes.
  void UpdateDriver(ENGINE_IO_CLASS io_class, bool spread);
  void UpdateEngineDisplay(ENGINE_IO_CLASS io_class);
  void UpdateAllDisplays();
  void HighlightActiveEngineClass();

  // One name for each of the sixteen engine keys.
  std::array<std::string, 16> PendingEngineNames;

  struct Panel {
    QFrame* group;
    QLabel* img;
    QLabel* title;
    QComboBox* engine;
    QComboBox* driver;
    QPushButton* info;
    QPushButton* configure;
    // Buffer count, buffer size, input and output x-runs; control rate, input, output and total latency.
    std::array<QLabel*, 8> figures;
    // The selected engine's picture as loaded, its top-left pixel, and the status frame drawn over it.
    QPixmap picture;
    QColor corner;
    std::optional<QRgb> frame;
  };
  const Panel& PanelOf(ENGINE_IO_CLASS io_class) const { return panels_[io_class]; }
  // The engine a class's Configure button made or took, if any.
  TWaveEngine* ClassEngine(ENGINE_IO_CLASS io_class) const { return SlotEngine(slots_[io_class]); }

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_WAVE_ENGINES; }

 private:
  // An engine made here to be configured, or the running engine, which the registry keeps (and may replace
  // by a restart: the slot then holds nothing).
  struct Slot {
    WaveEnginePtr owned;
    std::string borrowed;  // the running engine's name, when the slot took it
  };
  TWaveEngine* SlotEngine(const Slot& slot) const;

  size_t PendingIndex(ENGINE_IO_CLASS io_class, uint32_t family) const;
  TWaveEngine* CurrentEngine() const;
  uint32_t CurrentClass() const;
  void ReleaseSlot(Slot& slot);
  void Configure(ENGINE_IO_CLASS io_class);
  void Describe(ENGINE_IO_CLASS io_class);
  void ShowXRuns();
  // Frames the picture of the running engine's class (two pixels inside its edge) and no other.
  void DrawEngineStatusFrame();

  std::array<Panel, 4> panels_;
  std::array<Slot, 4> slots_;
  QTimer* timer_XRUNS;
};

}  // namespace kd::settings
