// The text labels of module panels: module names, values beside faders and digit displays, LCD texts. A
// label shows its caption only while lit; captions given while unlit wait and appear at the next light.
// Labels are not widgets of the panel's list: panels drive them directly, or a widget lights and unlights
// its companion label with its own power. Plain text in a fixed-pitch font on a transparent ground. GUI
// thread only.
#pragma once

#include <QLabel>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/requests.h"

class TGUI_Compo;
class TMod_GUI;
class TModule;

class TGUI_GLabel : public QLabel {
 public:
  // `colour` is 0x00BBGGRR; 0 gives silver. `max_length` 0 never shortens.
  TGUI_GLabel(std::string_view caption, const kd::CoreCallback* host, uint32_t colour, int max_length);

  virtual void Light();
  virtual void Unlight();
  // Shows the pending caption, if there is one.
  virtual void FlushCaption();
  virtual void BlinkTick(uint64_t now_ms);

  // Shown at once while lit; otherwise it waits for the next light.
  void SetCaption(std::string_view text);
  // Waits as the pending caption without being shown.
  void QueueCaption(std::string_view text);

  void StartBlink(uint32_t period_ms);
  void StopBlink() { blinking_ = false; }

  void SetFontName(const QString& family);
  void SetFontSize(double points);
  // Tightens (below 0) or loosens the space between letters, in pixels.
  void SetLetterSpacing(double pixels);
  void SetFontColor(uint32_t colour);
  void SetBold(bool bold);
  // Centred in a fixed width, or left-aligned and as wide as its text.
  void SetCentered(bool centred, int width);
  void SetHintText(std::string_view text);
  void SetMaxLength(int max_length) { max_length_ = max_length; }

  // Presses on the label act as presses on that widget (an LCD's text over its face).
  void ForwardMouseTo(TGUI_Compo* widget) { mouse_target_ = widget; }
  void SetOwner(TMod_GUI* panel, TModule* module) {
    owner_panel_ = panel;
    owner_module_ = module;
  }

  // The text the label's shortening rule makes of a caption.
  std::string Shortened(std::string_view text) const;

  const std::string& PendingCaption() const { return pending_; }
  const std::string& ShownCaption() const { return shown_; }
  bool Lit() const { return lit_; }
  bool Blinking() const { return blinking_; }
  int MaxLength() const { return max_length_; }

 protected:
  // Puts the text on screen.
  void Show(const std::string& text);
  bool lit_ = false;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Mouse_Down(QMouseEvent* event, bool double_click);
  // What the next flush shows after the text is blanked: the caption waiting, else the one that was shown.
  void KeepShownCaption();

  std::string pending_;
  std::string shown_;
  bool blink_phase_ = false;
  uint64_t last_toggle_ = 0;
  uint32_t half_blink_period_ = 500;
  TMod_GUI* owner_panel_ = nullptr;
  TModule* owner_module_ = nullptr;
  const kd::CoreCallback* host_;
  bool blinking_ = false;
  int max_length_;
  bool auto_size_ = true;
  TGUI_Compo* mouse_target_ = nullptr;
};

// A label that never shows a caption while unlit.
class TGUI_GLabelLED : public TGUI_GLabel {
 public:
  using TGUI_GLabel::TGUI_GLabel;
  void FlushCaption() override;
};
