// The MIDI effects of a note port: a chain of filters that see each MIDI message posted to the port before
// the port queues it, any of which may rewrite it or drop it. The MIDI engine builds and deletes a port's
// chain on the GUI thread when it registers and unregisters the port; the chain is evaluated on whichever
// thread posts to the port (MIDI input, GUI, engine), so evaluation neither allocates nor locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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

// Offers a message to every enabled effect from `head` on, in chain order; true when one dropped it (the
// effects after it are not asked).
bool RunMidiEffects(TMod_MIDIFX* head, uint32_t& message, StreamPosition& position);
