// The MIDI effects of a note port: a chain of filters that see each MIDI message posted to the port before
// the port queues it, any of which may rewrite it or drop it. The MIDI engine builds and deletes a port's
// chain on the GUI thread when it registers and unregisters the port; the chain is evaluated on whichever
// thread posts to the port (MIDI input, GUI, engine), so evaluation neither allocates nor locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/types.h"

class TiXmlElement;
class TMod_NPORT;

class TMod_MIDIFX {
 public:
  TMod_MIDIFX() = default;
  TMod_MIDIFX(const TMod_MIDIFX&) = delete;
  TMod_MIDIFX& operator=(const TMod_MIDIFX&) = delete;
  virtual ~TMod_MIDIFX() = default;

  // A short message: status in bits 0-7, first data byte in bits 8-15, second in bits 16-23. True drops it.
  virtual bool ProcessEvent(uint32_t& message, StreamPosition& position) = 0;
  virtual void Configure() = 0;
  // True when the effect, as set, keeps note-offs away from the port while it lets their note-ons reach it:
  // a note-off then stays away even from a note that the chain let sound.
  virtual bool DropsNoteOffsOnly() const { return false; }
  // 0 when read.
  virtual int LoadXML(const TiXmlElement& element) = 0;
  // A new "MIDI-effect" element, or null.
  virtual std::unique_ptr<TiXmlElement> SaveXML() = 0;

  // Links the effect after the first `position` effects of the port's chain; a position past the end (or
  // ZN_NONE) appends it.
  static void InsertIntoChain(TMod_MIDIFX& effect, TMod_NPORT& port, uint32_t position);

  bool IsEnabled() const { return enabled.load(std::memory_order_relaxed); }

  TMod_NPORT* owner = nullptr;
  TMod_MIDIFX* next = nullptr;
  TMod_MIDIFX* previous = nullptr;
  std::string name = "undefined";
  std::string classId = "undefined";  // written as the XML "class"
  std::atomic<bool> enabled{false};
};

// The notes a port's chain let sound, by channel and note as played: the note each was sent as. A note's end
// must reach the note that was started, whatever the effects' settings have become meanwhile (a transpose
// moved, a range narrowed, a filter set while the note is held). Entries are single bytes, each written and
// read whole by whichever thread posts.
class MidiChainNotes {
 public:
  // The note the chain sent for this note as played, and it is forgotten; none when it is not sounding.
  std::optional<uint32_t> Take(uint32_t channel, uint32_t note);
  void Start(uint32_t channel, uint32_t note, uint32_t sent_as);

 private:
  std::array<std::atomic<uint8_t>, 16 * 128> sentAs_{};  // the note sent + 1; 0 none
};

// Offers a message to every enabled effect from `head` on, in chain order; true when one dropped it (the
// effects after it are not asked). With `notes`, a note-off (or a note-on without velocity) of a note that
// the chain let sound ends the note as it was sent, and the effects are not asked.
bool RunMidiEffects(TMod_MIDIFX* head, MidiChainNotes* notes, uint32_t& message, StreamPosition& position);
