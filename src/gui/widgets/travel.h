// The travel of a knob or a fader: a position from 0 to 1 over the bound port's control range, the end stop
// it rests at, the detent where it sticks for a number of moves, and the jump between the user bounds that
// a double click makes. The widgets move it and draw it; the port hears of it through its posting closure.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

class TMod_CPORT;

namespace kd::widgets {

enum EndStop : int {
  END_BETWEEN = 0,
  END_UPPER = 1,
  END_LOWER = 2,
};

class Travel {
 public:
  explicit Travel(float initial);

  float Position() const { return position_; }
  int End() const { return end_; }

  void SetDetent(float position, float tolerance, uint32_t hold_count);
  bool DetentOn() const { return detent_on_; }
  void ResetDetentCounter() { detent_counter_ = 0; }

  // Takes the port's position and the end stop it lies at; false when the position did not change.
  bool Follow(const TMod_CPORT& port);

  // A move without a fine-step modifier near the detent: it holds the detent position until it has been
  // held for the hold count of moves, and then lets `proposed` through.
  float Detent(float old, float proposed);

  // Sets the position, kept within 0..1 and then within the port's user bounds, with its end stop.
  void MoveTo(float proposed, const TMod_CPORT* port);

  // Posts the position to the port and answers the hint's text: the port's text of the posted value, or the
  // position itself without a port.
  std::string Post(TMod_CPORT* port) const;

  // The double click: from an end stop or between, to the lower user bound; from the lower one, to the upper.
  // Posted to the port; answers the text of the value it jumped to, as `Post` does.
  std::string JumpBetweenEnds(TMod_CPORT* port);

 private:
  float position_;
  int end_;
  bool detent_on_ = false;
  float detent_position_ = 0.0f;
  float detent_tolerance_ = 0.0f;
  uint32_t detent_counter_ = 0;
  uint32_t detent_hold_ = 0;
};

// Rounds to the nearest integer, halves upward.
int RoundHalfUp(double value);

}  // namespace kd::widgets
