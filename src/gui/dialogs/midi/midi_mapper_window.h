// The MIDI mapper's floating window: a tool window that stays on top and shows the MIDI mapping activity,
// the messages received and each mapping with what reached it, painted from an off-screen picture. The main
// window restores it with the other floating windows, shows and hides it, and hears of its closing by the
// user through the owner callback. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TZN_MIDIBrain;

// One mapping as the window lists it.
struct MIDI_MONITOR_ROW {
  std::string source;   // device.channel from 1, "1.*" for a whole device
  std::string message;  // "CC#7", "pitch bend", "all messages"
  std::string target;   // "module : port", or the port alone for a global one
  uint32_t heard = 0;   // messages that reached it
  uint32_t last = 0;    // the last of them, as a short message
  friend bool operator==(const MIDI_MONITOR_ROW&, const MIDI_MONITOR_ROW&) = default;
};

struct MIDI_MONITOR_VIEW {
  bool input = false;  // the input devices are open and started
  uint32_t received = 0;
  uint32_t lastDevice = 0, lastMessage = 0;
  std::vector<MIDI_MONITOR_ROW> rows;  // in the engine's order of its mappings
  friend bool operator==(const MIDI_MONITOR_VIEW&, const MIDI_MONITOR_VIEW&) = default;
};

// What the engine's mappings show now; GUI thread, which owns the mapping list.
MIDI_MONITOR_VIEW MidiMonitorViewOf(const TZN_MIDIBrain& engine);
// A short message as the window prints it: its two or three bytes in hexadecimal, "B0 07 40".
std::string MidiMessageBytes(uint32_t message);

class TZNGUI_MIDIMapper final : public QWidget {
 public:
  using OwnerCallback = std::function<void(uint32_t code, bool visible)>;
  using Source = std::function<MIDI_MONITOR_VIEW()>;
  static constexpr QSize kClientSize{570, 421};
  static constexpr int kRefreshMs = 100;
  static constexpr qint64 kLitMs = 600;  // a mapping stays lit so long after a message reached it

  TZNGUI_MIDIMapper();

  void SetOwnerCallback(uint32_t code, OwnerCallback callback);
  // What the window shows, asked at every refresh while it is shown; none shows no activity.
  void SetSource(Source source);
  void SetShown(bool visible);
  const QPixmap& Picture() const { return picture_; }
  // Reads the source and draws the picture again when what it shows has changed.
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Draw();
  bool Lit(const MIDI_MONITOR_ROW& row) const;

  QPixmap picture_;
  OwnerCallback owner_;
  uint32_t code_;
  Source source_;
  QTimer refresh_;
  QElapsedTimer clock_;
  MIDI_MONITOR_VIEW view_;
  bool drawn_ = false;
  // The time a mapping's count last changed, by its row's texts; and which rows are drawn lit.
  std::map<std::string, std::pair<uint32_t, qint64>> changed_;
  std::vector<bool> lit_;
};
