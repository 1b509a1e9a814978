// Level meters that their panel drives: the LED bar (a row or column of lights of which the first N are lit)
// and the segment meter (a row whose lit run grows from its centre segment to either side). The owner
// stores a count or a level; the panel's refresh tick draws it, and only when it changed. The setters only
// store one word, so they may also be called from another thread; everything else is for the GUI thread.
#pragma once

#include <QRect>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/widgets/widget.h"

class TGUI_GVumeter : public TGUI_Compo {
 public:
  // Pictures base + "_ON" and base + "_OFF"; LEDs stacked bottom to top when vertical, else left to right.
  // Throws when the pictures have no artwork.
  TGUI_GVumeter(std::string_view base, const kd::CoreCallback* host, uint32_t leds, bool vertical);

  void SetLitCount(uint32_t count);
  // 11 LEDs at 0 dB or more, one fewer every 3 dB down to 2 at -27 dB; 1 below that or for no number.
  void SetLevelDb(float level_db);
  // Silence lights one LED, full scale all of them.
  void SetLevelLinear(float level);

  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;
  void BlinkTick(uint64_t now_ms) override;

  uint32_t LitCount() const { return lit_.load(std::memory_order_relaxed); }
  uint32_t DrawnCount() const { return drawn_; }
  uint32_t LedCount() const { return leds_; }
  // The part of the bar drawn lit for the drawn count.
  QRect LitRect() const { return LitRectFor(drawn_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect LitRectFor(uint32_t count) const;

  std::string lit_picture_, unlit_picture_;
  int cell_width_, cell_height_;
  uint32_t leds_;
  std::atomic<uint32_t> lit_{0};
  uint32_t drawn_ = 0;
  bool vertical_;
};

class TGUI_GSmeter : public TGUI_Compo {
 public:
  TGUI_GSmeter(std::string_view base, const kd::CoreCallback* host, uint32_t segments);

  // The tip segment, 1..count (0 lights nothing); the run goes from the tip to the centre.
  void SetLitCount(uint32_t tip);
  // 0 is the first segment, 0.5 the centre alone, 1 the last.
  void SetLevelLinear(float level);

  void PowerOn() override;
  void PowerOff() override;
  void Refresh() override;
  void BlinkTick(uint64_t now_ms) override;

  uint32_t Requested() const { return requested_.load(std::memory_order_relaxed); }
  uint32_t Drawn() const { return drawn_; }
  uint32_t CentreSegment() const { return centre_; }
  QRect LitRect() const { return LitRectFor(drawn_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect LitRectFor(uint32_t tip) const;

  std::string lit_picture_, unlit_picture_;
  int segment_width_, segment_height_;
  uint32_t segments_;
  std::atomic<uint32_t> requested_{0};
  uint32_t drawn_ = 0;
  uint32_t centre_;
};

namespace kd::widgets {
// (count - 1) x level rounded halves up, plus 1, at most `count`: silence lights one, full scale all.
uint32_t LitForLevel(uint32_t count, float level);
// Throws unless the skin draws the name.
void RequireArtwork(const std::string& name);
}  // namespace kd::widgets
