// The virtual keyboard: a floating, stay-on-top window with a piano of 2 to 8 octaves. Clicking or dragging
// over the keys plays notes, on MIDI channel 1 at velocity 64, into the MIDI input port of the focused
// module; the note under the pointer is named in a small display. The main window hands it every change of
// the focused module and of the audio power, and shows or hides it as a floating window. Drawing is
// double-buffered: the background is composed once per layout and a press or release redraws only its key.
// GUI thread only; notes reach the audio thread only through the target port's posting.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/module_events.h"
#include "base/requests.h"
#include "base/types.h"

class TGUI_Compo;
class TGUI_GLabelLED;
class TGUI_GLed;
class TGUI_SpinDigit;
class TMod_NPORT;
class TModule;

class TZNGUI_VirtualKeyboard final : public QWidget {
 public:
  using VisibilityCallback = std::function<void(uint32_t window_id, bool visible)>;

  static constexpr uint32_t kMinRange = 2;
  static constexpr uint32_t kMaxRange = 8;
  static constexpr uint32_t kTopOctave = 11;  // base octave + range never exceeds it

  // Reads the base octave, the range and the alternate colours from the configuration.
  explicit TZNGUI_VirtualKeyboard(const kd::CoreCallback& host);
  // Writes the base octave and the range back into the configuration.
  ~TZNGUI_VirtualKeyboard() override;

  void SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback);
  void SetWindowVisible(bool visible) { setVisible(visible); }
  void PowerOn();
  void PowerOff();
  // Targets a module's first note or MIDI input port; null for a module that has none.
  void SelectModule(TMod_NPORT* port);
  void ReleaseModule();
  void OnModuleEvent(kd::ModuleEvent event, TModule& module);

  // The note under a point of the client area, for `range` octaves from `base_octave`; none off the keys
  // and above note 127.
  static std::optional<uint32_t> KeyAt(QPoint at, uint32_t base_octave, uint32_t range);
  // "C-1" for note 0, "C4" for 60, "G9" for 127.
  static std::string NoteName(uint32_t note);

  uint32_t BaseOctave() const { return base_octave_; }
  uint32_t OctaveRange() const { return octave_range_; }
  uint32_t HeldKey() const { return held_key_; }
  TMod_NPORT* Target() const { return target_; }
  bool Powered() const { return powered_; }
  TGUI_SpinDigit& RangeSpin() const { return *range_spin_; }
  TGUI_SpinDigit& BaseSpin() const { return *base_spin_; }
  TGUI_GLabelLED& NoteDisplay() const { return *note_name_; }
  TGUI_GLed& PowerLed() const { return *led_; }
  // The composed picture the window shows.
  const QImage& Buffer() const { return buffer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  template <typename Widget>
  Widget* Add(std::unique_ptr<Widget> widget, QPoint at);
  void LayoutKeyboard();
  void BuildBackground();
  void ComposeBuffer();
  void OnBoxChange();
  void NoteOn(uint32_t key);
  void NoteOff();
  // Draws the held key into the buffer, or restores its place from the background; then repaints it.
  void DrawKey(bool restore);
  void Post(uint32_t message) const;
  bool Receives() const;
  std::string TargetName() const;

  const kd::CoreCallback& host_;
  VisibilityCallback visibility_;
  uint32_t window_id_ = ZN_NONE;
  std::optional<kd::ModuleEventSubscription> listener_;

  uint32_t held_key_ = ZN_NONE;
  TMod_NPORT* target_ = nullptr;
  uint32_t base_octave_ = 4;
  uint32_t octave_range_ = 2;
  bool alternate_colours_ = false;
  bool mouse_down_ = false;
  bool powered_ = false;
  bool module_selected_ = false;

  // The held key's picture: where it comes from and where it goes, and whether it is a sharp.
  QRect source_, destination_;
  bool source_sharp_ = false;
  QImage background_, buffer_;  // client-sized, at the screen's pixel ratio

  std::vector<std::unique_ptr<TGUI_Compo>> widgets_;
  TGUI_GLed* led_ = nullptr;
  TGUI_SpinDigit* range_spin_ = nullptr;
  TGUI_SpinDigit* base_spin_ = nullptr;
  std::unique_ptr<TGUI_GLabelLED> note_name_;
};
