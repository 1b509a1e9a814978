// The four MIDI effects every registered note port carries, in chain order: a message filter, a notes
// range, a notes transpose and a notes velocity effect. Each is off while its settings are neutral. The
// settings are written field by field on the GUI thread and read by whichever thread posts to the port, so
// every field is an atomic of its own: an event sees each field old or new.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/config_midi_filter.h"
#include "midi/midi_effect_chain.h"

class TMod_MIDIFX_MSGFILTER final : public TMod_MIDIFX {
 public:
  // Starts from the configuration's default per-module filter.
  TMod_MIDIFX_MSGFILTER();
  bool ProcessEvent(uint32_t& message, StreamPosition& position) override;
  // Set so only from a file: the settings dialog drops note-ons and note-offs together.
  bool DropsNoteOffsOnly() const override;
  void Configure() override;
  int LoadXML(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXML() override;

  MIDI_FILTER Filter() const { return filter_; }
  // Takes the record whole; enabled follows its active flag.
  void SetFilter(const MIDI_FILTER& filter);

 private:
  MIDI_FILTER filter_;
  std::atomic<uint8_t> dropped_{0};  // bit i: class i is dropped
};

// Notes outside lower..upper are dropped (note on and note off).
class TMod_MIDIFX_NOTESRANGE final : public TMod_MIDIFX {
 public:
  TMod_MIDIFX_NOTESRANGE();
  bool ProcessEvent(uint32_t& message, StreamPosition& position) override;
  void Configure() override;
  int LoadXML(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXML() override;
  void Set(int32_t lower_note, int32_t upper_note);

  std::atomic<int32_t> upper{127};
  std::atomic<int32_t> lower{0};
};

// Notes within lower..upper move by `transpose`, held within 0..127.
class TMod_MIDIFX_NOTESTRANSPOSE final : public TMod_MIDIFX {
 public:
  TMod_MIDIFX_NOTESTRANSPOSE();
  bool ProcessEvent(uint32_t& message, StreamPosition& position) override;
  void Configure() override;
  int LoadXML(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXML() override;
  void Set(int32_t lower_note, int32_t upper_note, int32_t amount);

  std::atomic<int32_t> upper{127};
  std::atomic<int32_t> lower{0};
  std::atomic<int32_t> transpose{0};
};

// Note ons whose velocity lies outside lower..upper are dropped; with remap the others are moved onto
// rlower..rupper.
class TMod_MIDIFX_NOTESVELOCITY final : public TMod_MIDIFX {
 public:
  TMod_MIDIFX_NOTESVELOCITY();
  bool ProcessEvent(uint32_t& message, StreamPosition& position) override;
  void Configure() override;
  int LoadXML(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXML() override;
  // Swaps a bound pair given upside down.
  void Set(int32_t lower_velocity, int32_t upper_velocity, int32_t remap_lower, int32_t remap_upper,
           bool remap_on);

  std::atomic<int32_t> upper{127};
  std::atomic<int32_t> lower{0};
  std::atomic<int32_t> rupper{127};
  std::atomic<int32_t> rlower{0};
  std::atomic<bool> remap{false};

 private:
  void ApplyEnabledRule();
};

// The effect of a class id, or null for an unknown one.
std::unique_ptr<TMod_MIDIFX> CreateMidiEffect(std::string_view class_id);

// Opens an effect's settings dialog; set by the program's windows. Without one, Configure does nothing.
using MidiEffectEditor = std::function<void(TMod_MIDIFX& effect)>;
void SetMidiEffectEditor(MidiEffectEditor editor);
