/*
 * Builds note and MIDI input ports on top of the control port and ties their registration to their
 * lifetime. Both factories pass a port type and a fixed description to one shared constructor,
 * which registers the port first as a control port and then as a note port. The destructor
 * withdraws the note registration.
 */
#include "framework/note_port.h"

namespace {
constexpr std::string_view kNoteDescription =
    "Note input port. Represent a channel on which the module is able to receive musical notes to playback.";
constexpr std::string_view kMidiDescription =
    "MIDI input port. This is where the module is able to receive (up to 16 channels of) MIDI data.";
}  // namespace

TMod_NPORT::TMod_NPORT(const kd::CoreCallback& host, uint32_t type, std::string_view name,
                       std::string_view description)
    : TMod_CPORT(host, type, TIMING_SAMPLE, name, description, ControlValue::FromUInt(0),
                 ControlValue::FromUInt(0), ControlValue::FromUInt(UINT32_MAX), kNotePortFlags, UNIT_NONE) {
  Register();
  hostCallback(kd::CCB_REGISTER_NOTE_PORT, *this);
}

// Runs before the base destructor, so the note registration ends while the control port part is
// still intact.
TMod_NPORT::~TMod_NPORT() { hostCallback(kd::CCB_UNREGISTER_NOTE_PORT, *this); }

std::unique_ptr<TMod_NPORT> TMod_NPORT::Construct(const kd::CoreCallback& host, std::string_view name) {
  // The constructor is protected, so std::make_unique cannot reach it and the factory calls new
  // itself.
  return std::unique_ptr<TMod_NPORT>(new TMod_NPORT(host, CPT_NOTES, name, kNoteDescription));
}

std::unique_ptr<TMod_MPORT> TMod_MPORT::Construct(const kd::CoreCallback& host, std::string_view name) {
  return std::unique_ptr<TMod_MPORT>(new TMod_MPORT(host, CPT_MIDI, name, kMidiDescription));
}
