// Note and MIDI input ports: control ports whose events carry notes (type 8) or raw MIDI messages (type 9).
// They are registered with the event sequencer and with the MIDI engine, which gives each its chain of MIDI
// effects, from construction to destruction. GUI thread; the audio thread reads their delivered events.
#pragma once

#include <memory>
#include <string_view>

#include "framework/control_port.h"

class TMod_MIDIFX;

class TMod_NPORT : public TMod_CPORT {
 public:
  // A note input port.
  static std::unique_ptr<TMod_NPORT> Construct(const kd::CoreCallback& host, std::string_view name);
  ~TMod_NPORT() override;

  TMod_MIDIFX* midiEffects = nullptr;  // head of the chain; owned by the MIDI engine

 protected:
  // The base of note and MIDI ports: sample-accurate, unsigned over the full 32-bit range, registered.
  TMod_NPORT(const kd::CoreCallback& host, uint32_t type, std::string_view name,
             std::string_view description);
  static constexpr uint32_t kNotePortFlags =
      CPF_UNSIGNED | CPF_LOWER_FIXED | CPF_UPPER_FIXED | CPF_KEEP_SIMULTANEOUS;
};

class TMod_MPORT : public TMod_NPORT {
 public:
  static std::unique_ptr<TMod_MPORT> Construct(const kd::CoreCallback& host, std::string_view name);

 private:
  using TMod_NPORT::TMod_NPORT;
};
