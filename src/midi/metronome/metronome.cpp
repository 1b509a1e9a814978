/*
 * Turns the clock records of each block into note-on and note-off messages for `dispatch_`.
 * `PreProcess` cuts the block into one stretch per record, `ScheduleClicks` walks a stretch sample
 * by sample looking for bar, beat and sub-beat crossings, and `StartClick` replaces whatever click
 * is sounding. The countdowns in `clicks_` outlive a block, so a click can end in a later block
 * than it began. Notes, channel and device come from the configuration through `LoadSettings`,
 * which `Connect` repeats before it publishes the clock.
 */
#include "midi/metronome/metronome.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "framework/clock/clock.h"
#include "framework/control_port.h"
#include "framework/processing_module.h"
#include "midi/engine/midi_brain.h"
#include "midi/meta_sequencer.h"

namespace {

// `value` is the start state of a switch; a row with `real` set ignores it, since the volume comes
// from the configuration.
struct PortRow {
  std::string_view name;
  std::string_view description;
  bool real;
  uint32_t value;
  uint32_t unit;
};

// The rows follow the order of `MetronomePort`, because row i becomes `ports_[i]` and global port
// `GLOBAL_METRONOME_FIRST` + i.
constexpr PortRow kPorts[kMetronomePortCount] = {
    {"Metronome Volume",
     "This is the master volume for the metronome, for all operating modes. Range: [0%,100%]", true, 0,
     UNIT_PERCENT},
    {"Metronome Enable", "Enable or disable the metronome with this switch control.", false, 0, UNIT_NONE},
    {"Metronome Bar Enable", "Enable or disable the bar sound with this switch control.", false, 1,
     UNIT_NONE},
    {"Metronome Beat Enable", "Enable or disable the beat sound with this switch control.", false, 1,
     UNIT_NONE},
    {"Metronome Sub Enable", "Enable or disable the sub-beat sound with this switch control.", false, 0,
     UNIT_NONE},
};

constexpr uint32_t kOperatingModeMidi = 1;

// A value both frame slots hold: the one of this block and the one of the next.
void PostEverywhere(TMod_CPORT& port, ControlValue value) {
  port.SetValue(value);
  if (port.setBlockValue) port.setBlockValue(port, kPostNow, value);
  port.Post(PostTime(0), value);
}

}  // namespace

TZN_Metronome::TZN_Metronome(const kd::MasterCallback& master, const kd::CoreCallback& core,
                             Dispatch dispatch)
    : master_(master), core_(core), dispatch_(std::move(dispatch)) {
  for (uint32_t i = 0; i < kMetronomePortCount; ++i) {
    const PortRow& row = kPorts[i];
    ports_[i] = row.real ? TMod_CPORT::ConstructReal(core, CPT_SYSTEM_REAL, TIMING_BLOCK, row.name,
                                                     row.description, 0.0f, 0.0f, 100.0f, row.unit, true)
                         : TMod_CPORT::ConstructSwitch(core, CPT_SYSTEM_SWITCH, TIMING_BLOCK, row.name,
                                                       row.description, row.value, row.unit, true);
    ports_[i]->powered.store(true, std::memory_order_release);
    master_(kd::MCB_SET_GLOBAL_PORT, *ports_[i], GLOBAL_METRONOME_FIRST + i);
  }
  // Comes last because it posts the stored volume to a port built above.
  LoadSettings();
}

TZN_Metronome::~TZN_Metronome() { SaveVolume(); }

void TZN_Metronome::LoadSettings() {
  // Must precede the reads below: the note-offs need the note, channel and device that the clicks
  // were started with.
  StopNotes();
  const auto& config = kd::Config();
  operatingMode_ = config.Get(kd::config::MTRO_OperatingMode);
  // One number holds both parts: 25 gives channel 9 (counted from 0) on device 1.
  const uint32_t address = config.Get(kd::config::MTRO_MIDIchannel);
  channel_ = address % 16;
  device_ = address / 16;
  const auto setClick = [&](uint32_t kind, uint32_t note, uint32_t velocity, uint32_t length) {
    clicks_[kind].note = std::min(note, 127u);
    clicks_[kind].velocity = std::min(velocity, 127u);
    clicks_[kind].lengthMs = length;
  };
  setClick(CLICK_BEAT, config.Get(kd::config::MTRO_MIDInote1), config.Get(kd::config::MTRO_MIDIvelo1),
           config.Get(kd::config::MTRO_MIDItime1));
  setClick(CLICK_BAR, config.Get(kd::config::MTRO_MIDInote2), config.Get(kd::config::MTRO_MIDIvelo2),
           config.Get(kd::config::MTRO_MIDItime2));
  setClick(CLICK_SUB, config.Get(kd::config::MTRO_MIDInote3), config.Get(kd::config::MTRO_MIDIvelo3),
           config.Get(kd::config::MTRO_MIDItime3));
  const float volume = std::clamp(config.Get(kd::config::MTRO_Volume), 0.0f, 100.0f);
  PostEverywhere(*ports_[METRONOME_VOLUME], ControlValue::FromFloat(volume));
}

void TZN_Metronome::SaveVolume() {
  kd::Config().Set(kd::config::MTRO_Volume, ports_[METRONOME_VOLUME]->Value().AsFloat());
}

int TZN_Metronome::Connect(const AUDIO_TOKEN&, TMod_CLOCK* clock) {
  LoadSettings();
  clock_.store(clock, std::memory_order_release);
  connected_.store(true, std::memory_order_release);
  return 0;
}

int TZN_Metronome::Disconnect() {
  // Keeps the current volume for the next `Connect`, which reloads it from the configuration.
  SaveVolume();
  clock_.store(nullptr, std::memory_order_release);
  connected_.store(false, std::memory_order_release);
  return 0;
}

void TZN_Metronome::Reset() {
  for (Click& click : clicks_) {
    click.sounding = false;
    // Notes stay 0 until `LoadSettings` fills them in again; velocities and lengths are kept.
    click.note = 0;
    click.remaining = 0;
  }
  PostEverywhere(*ports_[METRONOME_ENABLE], ControlValue::FromUInt(0));
}

bool TZN_Metronome::On(uint32_t port) const { return ports_[port]->Value().IsOn(); }

void TZN_Metronome::SendNoteOn(uint32_t note, uint32_t velocity, StreamPosition position) {
  // Packs status, note and velocity from the low byte up: channel 9, note 76, velocity 100 gives
  // 0x644C99.
  dispatch_(device_, (0x90u | channel_) | (note << 8) | (std::min(velocity, 127u) << 16), position);
}

void TZN_Metronome::SendNoteOff(uint32_t note, StreamPosition position) {
  dispatch_(device_, (0x80u | channel_) | (note << 8) | (64u << 16), position);
}

void TZN_Metronome::StopNotes() { StopNotes(core_(kd::CCB_GET_SAMPLE_POSITION).value_or(0)); }

void TZN_Metronome::StopNotes(StreamPosition position) {
  for (Click& click : clicks_) {
    if (!click.sounding) continue;
    SendNoteOff(click.note, position);
    click.sounding = false;
  }
}

int TZN_Metronome::PreProcess(const AUDIO_TOKEN& token) {
  try {
    // Done before the early return, so the ports take their values even without a clock.
    for (auto& port : ports_) TakeBlockValue(*port);
    TMod_CLOCK* clock = Clock();
    if (!clock || operatingMode_ == 0) return 0;
    const CLOCK_STATE* record = &clock->Records();
    for (; record; record = record->next) {
      // A record holds until the next one starts, and both ends are capped at the block's size.
      // With 512 samples and records at 0 and 200, the stretches are 200 and 312 samples long.
      const uint32_t end =
          record->next ? std::min(record->next->recordOffset, token.frame_size) : token.frame_size;
      const uint32_t begin = std::min(record->recordOffset, end);
      // The channel's high bits name a device the engine does not have: no clicks at all.
      if (operatingMode_ == kOperatingModeMidi && device_ < kMidiDeviceCount)
        ScheduleClicks(*record, token.sample_position + begin, end - begin);
    }
    barPosition_.store(clock->State().positions[LOCATION_MUSICAL].beat, std::memory_order_relaxed);
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MONITOR MIDI PROCESS CRASH", LOG_DSP);
    return 1;
  }
}

void TZN_Metronome::StartClick(uint32_t kind, double sample_rate, StreamPosition position) {
  // Only one click sounds at a time, so the previous one gets its note-off before the new note-on
  // at the same position.
  StopNotes(position);
  Click& click = clicks_[kind];
  // At least one sample, so that every click ends.
  click.remaining = std::max<uint32_t>(1, static_cast<uint32_t>(click.lengthMs * 0.001 * sample_rate));
  const double volume = ports_[METRONOME_VOLUME]->Value().AsFloat();
  // Velocity scales with the volume in percent: 100 at volume 50 is sent as 50.
  SendNoteOn(click.note, static_cast<uint32_t>(click.velocity * volume * 0.01), position);
  for (uint32_t k = 0; k < kClickKinds; ++k) clicks_[k].sounding = k == kind;
}

void TZN_Metronome::ScheduleClicks(const CLOCK_STATE& record, StreamPosition first, uint32_t count) {
  if (!On(METRONOME_ENABLE)) {
    StopNotes(first);
    return;
  }
  if (record.status & CLK_LOCATED) StopNotes(first);

  const double numerator = record.Numerator();
  const double denominator = record.Denominator();
  const double direction = record.Backward() ? -1.0 : 1.0;
  // At 120 BPM, 48000 Hz and bias 1 this is 1/24000, a quarter note every 24000 samples. The next
  // line converts it to the meter's own beats: in 6/8 it doubles, one eighth every 12000 samples.
  const double quarterNotesPerSample =
      1000.0 * (record.bias * direction) / record.sampleRate * (1.0 / 60000.0) * record.tempo;
  const double beatsPerSample = quarterNotesPerSample * denominator * 0.25;
  // Compound meters count their beats in groups of three.
  const bool compound = record.Denominator() == 8 && record.Numerator() % 3 == 0;
  const double beatUnit = compound ? 3.0 : 1.0;
  const double subUnit = compound ? 1.0 : 0.5;

  double b = record.positions[LOCATION_MUSICAL].beat;
  // The marks are the last beat and sub-beat already passed, so a stretch that begins mid-beat
  // does not click them again. In 4/4, b = 2.7 gives marks 2 and 2.5; in 6/8, b = 4.2 gives 3 and
  // 4.
  double beatMark = compound ? 3.0 * std::floor(std::floor(b) / 3.0) : std::floor(b);
  double subMark = std::floor(b);
  if (!compound && b - std::floor(b) >= 0.5) subMark += 0.5;

  for (uint32_t i = 0; i < count; ++i) {
    const StreamPosition at = first + i;
    bool bar = false, beat = false, sub = false;
    // A stretch that begins exactly on the bar line has its marks there already, so the tests
    // below would see no crossing; the click is set by hand.
    if (b == 0.0 && i == 0 && record.bias > 0.0 && record.tempo > 0.0) bar = beat = sub = true;
    // The position at the end of sample i, computed from the start of the stretch so that rounding
    // errors do not add up.
    const double x = b + (i + 1) * beatsPerSample;
    // At the bar's end the marks move back with `b`, but `x` keeps its old value for this sample.
    // In 4/4 the beat mark goes from 3 to -1, and the test below then raises it to 0, ready for
    // the new bar.
    if (x >= numerator) {
      b -= numerator;
      beatMark -= numerator;
      subMark -= numerator;
      bar = beat = sub = true;
    }
    if (beatMark + beatUnit <= x) {
      beat = true;
      beatMark += beatUnit;
    }
    if (subMark + subUnit <= x) {
      sub = true;
      subMark += subUnit;
    }
    if (record.Running()) {
      // Where crossings coincide, one click is started: bar before beat before sub-beat. A kind
      // that is switched off lets the next one sound in its place.
      if (bar && On(METRONOME_BAR_ENABLE)) {
        StartClick(CLICK_BAR, record.sampleRate, at);
      } else if (beat && On(METRONOME_BEAT_ENABLE)) {
        StartClick(CLICK_BEAT, record.sampleRate, at);
      } else if (sub && On(METRONOME_SUB_ENABLE)) {
        StartClick(CLICK_SUB, record.sampleRate, at);
      }
    }
    // Runs even when the clock is stopped, so a click already begun still ends. The starting
    // sample counts too: a length of 480 samples puts the note-off 479 samples after the note-on.
    for (Click& click : clicks_) {
      if (!click.sounding) continue;
      if (--click.remaining == 0) {
        SendNoteOff(click.note, at);
        click.sounding = false;
      }
    }
  }
}
