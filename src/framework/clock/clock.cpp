/*
 * Counts a musical clock through audio blocks. `Process` drops the last block's change flags,
 * applies the queued requests, then walks the port events in time order: `Advance` moves `state_`
 * up to each event, `ApplyEvent` changes it, and a record keeps a copy. `state_` is the working
 * copy, while `records_` and the words stored by `Publish` are snapshots of it, so a change made
 * between blocks has to refresh both. The samples position is the master that linear time and
 * timecode are derived from, whereas quarter notes, bar and beat are added up as the clock runs,
 * because tempo and signature may change on the way.
 */
#include "framework/clock/clock.h"

#include <tinyxml.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/core_requests.h"
#include "base/xml_gate.h"

namespace {

constexpr std::string_view kTempoText =
    "This is the clock tempo, expressed in quarter notes (crotchets) per minute. Each beat is a quarter note "
    "when the time signature is set to 4/4, in this particular case the QNPM value is equivalent to a BPM "
    "value.";
constexpr std::string_view kTransportText =
    "This represents the clock transport control. It can be stopped, playing forward, backward, seeking etc.";
constexpr std::string_view kSignatureText =
    "This is the time signature expressed as two values (ex: '3/4') Time signature changes are always "
    "applied on the beginning of the next bar. See also the tempo display modes in transport bar.";
constexpr std::string_view kCycleText =
    "This switch controls the clock cycle mode. When enabled, the clock cycles continously between the two "
    "locator positions.";
constexpr std::string_view kBiasText =
    "This control is used internally when synchronizing the clock to an external clock source. It can be "
    "used to warp the clock speed without changing nominal tempo.";

constexpr uint32_t kUserBoundsFixed = CPF_LOWER_FIXED | CPF_UPPER_FIXED;

// Both cycle locators start at zero in musical time with the default signature and tempo.
CLOCK_LOCATION ResetLocator(uint32_t mode) {
  CLOCK_LOCATION locator;
  locator.mode = mode;
  locator.parameter = 0;
  locator.value = 0.0;
  locator.flags = 0;
  // `Locate` reads a rate of zero or less as the clock's present rate, so the 0.0 below names no
  // rate of its own.
  locator.timeSignature = PackSignature(4, 4);
  locator.rate = 0.0f;
  locator.tempo = 120.0f;
  return locator;
}

// The clock's value in the location's mode, written into the location.
void TakeCurrentValue(const CLOCK_STATE& state, CLOCK_LOCATION& location) {
  // The mode is used as an index unchecked; `Locate` limits it before it calls here. A musical
  // position lives in bar and beat, the other modes in `value`.
  const CLOCK_POSITION& current = state.positions[location.mode];
  if (location.mode == LOCATION_MUSICAL) {
    location.bar = current.bar;
    location.beat = current.beat;
  } else {
    location.value = current.value;
  }
}

}  // namespace

bool IsValidSignature(uint32_t signature) {
  // Every signature that gets into `state_` or `pendingSignature_` from outside passes this test.
  // `Advance` depends on it: with a numerator of 0 its bar loop would subtract nothing and never
  // end, and a denominator of 0 would be divided by. 3/4 passes, as 4 has one bit set; 3/6 fails,
  // as 6 has two.
  const uint32_t numerator = SignatureNumerator(signature);
  const uint32_t denominator = SignatureDenominator(signature);
  return numerator != 0 && denominator != 0 && std::popcount(denominator & 0xFF) <= 1;
}

// The ports come first, then the state, its first record and the published copy; the clock
// registers itself last, so the host is handed a clock that can already be read.
TMod_CLOCK::TMod_CLOCK(const kd::CoreCallback& host) : host_(host), records_(kRecordCapacity) {
  auto& tempo = ports_[CLOCK_TEMPO];
  tempo = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Tempo", kTempoText, 120.0f, 0.0f, 999.0f,
                                    UNIT_QNPM, true);
  auto& transport = ports_[CLOCK_TRANSPORT];
  transport = TMod_CPORT::ConstructUInt(host, CPT_TRANSPORT, TIMING_SAMPLE, "Transport", kTransportText,
                                        TRANSPORT_STOP, 0, 3, UNIT_TRANSPORT, true);
  transport->valueToText = TransportValueToText;
  transport->flags |= kUserBoundsFixed;
  auto& signature = ports_[CLOCK_TIME_SIGNATURE];
  // The limits compare packed integers, with the denominator in the high half, so they don't bound
  // the two numbers separately: 99/32 lies between 0/1 and 32/64, and 0/1 is itself the lower
  // limit. `ApplyEvent` therefore still checks each value with `IsValidSignature`.
  signature = TMod_CPORT::ConstructUInt(host, CPT_TIME_SIGNATURE, TIMING_SAMPLE, "Time Signature",
                                        kSignatureText, PackSignature(4, 4), PackSignature(0, 1),
                                        PackSignature(32, 64), UNIT_TIME_SIGNATURE, true);
  signature->valueToText = TimeSignatureToText;
  signature->flags |= kUserBoundsFixed;
  auto& cycle = ports_[CLOCK_CYCLE_ENABLE];
  cycle = TMod_CPORT::ConstructSwitch(host, CPT_SWITCH, TIMING_SAMPLE, "Cycle Mode Enable", kCycleText, 0,
                                      UNIT_NONE, true);
  cycle->flags |= CPF_HIDDEN;
  auto& bias = ports_[CLOCK_BIAS];
  bias = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Clock Bias", kBiasText, 1.0f, 0.0f, 10.0f,
                                   UNIT_NONE, true);
  bias->flags |= kUserBoundsFixed;

  ResetState();
  records_.front() = state_;
  Publish();
  host_(kd::CCB_REGISTER_CLOCK, *this);
}

// The ports are released by hand because members are destroyed only after this body, which would
// be after the clock has been unregistered.
TMod_CLOCK::~TMod_CLOCK() {
  for (auto& port : ports_) port.reset();
  host_(kd::CCB_UNREGISTER_CLOCK, *this);
}

void TMod_CLOCK::ResetState() {
  state_ = CLOCK_STATE{};
  // All change bits are set, and CLK_KEEP_CHANGES carries them over the next block start, so the
  // first block after a reset reports everything as changed.
  state_.status = CLK_KEEP_CHANGES | CLK_CHANGE_BITS;
  for (uint32_t i = 0; i < state_.positions.size(); ++i)
    state_.positions[i] = CLOCK_POSITION{i, 0, 0.0, 0, 0.0f};
  state_.cycleStart = ResetLocator(0);
  state_.cycleEnd = ResetLocator(1);
  signaturePending_ = false;
  RefreshTimecode();
  state_.positions[LOCATION_TIMECODE].value = timecodeOffset_;
}

// The document's timecode format and offset (ms of timecode at position zero).
void TMod_CLOCK::RefreshTimecode() {
  const kd::TIMECODE_FORMAT timecode = host_(kd::CCB_GET_TIMECODE_FORMAT);
  state_.positions[LOCATION_TIMECODE].parameter = timecode.format;
  // The offset is kept in linear milliseconds, so a timecode position is simply the linear
  // position plus this number.
  timecodeOffset_ = TimecodeToLinearMs(timecode.offset_ms, timecode.format);
}

// Nothing is freed: the store keeps its size and only the count goes back to 1, so pointers to
// later records must not be kept beyond this call.
void TMod_CLOCK::ClearEvents() noexcept {
  records_.front().next = nullptr;
  recordsUsed_ = 1;
}

// The new record is filled from `state_` as it stands, so the state must already be right for
// `offset`, or the caller must write the record again, as `Process` does. A caller learns that the
// store is full by getting `record` back.
CLOCK_STATE* TMod_CLOCK::NextRecord(CLOCK_STATE* record, uint32_t offset) {
  if (recordsUsed_ == records_.size()) return record;
  CLOCK_STATE* next = &records_[recordsUsed_++];
  *next = state_;
  next->recordOffset = offset;
  next->next = nullptr;
  record->next = next;
  return next;
}

bool TMod_CLOCK::RequestLocate(const CLOCK_LOCATION& location) {
  return requests_.TryPush(CLOCK_REQUEST{CLOCK_REQUEST::kLocate, location, 0, 0.0});
}

// False has two causes here: an index other than 0 or 1, or a full queue.
bool TMod_CLOCK::SetCycleLocator(uint32_t index, const CLOCK_LOCATION& location) {
  if (index > 1) return false;
  return requests_.TryPush(
      CLOCK_REQUEST{index == 0 ? CLOCK_REQUEST::kCycleStart : CLOCK_REQUEST::kCycleEnd, location, 0, 0.0});
}

bool TMod_CLOCK::SetTimecode(uint32_t format, double offset_ms) {
  return requests_.TryPush(CLOCK_REQUEST{CLOCK_REQUEST::kTimecode, {}, format, offset_ms});
}

void TMod_CLOCK::ApplyRequest(const CLOCK_REQUEST& request) {
  switch (request.kind) {
    case CLOCK_REQUEST::kTimecode:
      state_.status |= CLK_TIMECODE_CHANGED;
      state_.positions[LOCATION_TIMECODE].parameter = request.format;
      // Only the timecode reading moves. The linear position stays, and the new offset is added to
      // it.
      timecodeOffset_ = TimecodeToLinearMs(request.offset_ms, request.format);
      state_.positions[LOCATION_TIMECODE].value = state_.positions[LOCATION_LINEAR].value + timecodeOffset_;
      break;
    case CLOCK_REQUEST::kCycleStart:
      state_.status |= CLK_CYCLE_CHANGED;
      state_.cycleStart = request.location;
      break;
    case CLOCK_REQUEST::kCycleEnd:
      state_.status |= CLK_CYCLE_CHANGED;
      state_.cycleEnd = request.location;
      break;
    case CLOCK_REQUEST::kLocate:
      // A relative location is resolved here, against the position at this block start and not the
      // one at the time of the request.
      Locate(request.location, false);
      break;
  }
}

int TMod_CLOCK::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  // The cursors step through the ports' event lists and leave the lists themselves as they are.
  for (uint32_t i = 0; i < kClockPortCount; ++i) cursors_[i] = ports_[i] ? ports_[i]->events : nullptr;

  // The change flags of the last block go, unless they were made between blocks.
  if (state_.status & CLK_KEEP_CHANGES) {
    // The mask keeps the state and change bits and drops the two high flags, so changes made
    // between blocks are reported in one block and cleared at the next.
    state_.status &= 0xFFFF;
  } else if (state_.status & CLK_RELOCATED_AGAIN) {
    // CLK_RELOCATED_AGAIN is outside the state bits, so it goes here and the repeat happens once.
    state_.status = (state_.status & CLK_STATE_BITS) | CLK_LOCATED;
  } else {
    state_.status &= CLK_STATE_BITS;
  }
  while (auto request = requests_.TryPop()) ApplyRequest(*request);

  // Taken after the requests, so that the block's first record already shows their effect and
  // their change flags.
  records_.front() = state_;
  records_.front().recordOffset = 0;
  records_.front().next = nullptr;
  recordsUsed_ = 1;
  CLOCK_STATE* record = &records_.front();
  uint32_t position = 0;
  // With 512 frames, a tempo and a start both at 100 and a stop at 300, the clock advances 100
  // frames and opens a record there that takes both events, advances 200 and opens one for the
  // stop, then finds no port and advances the last 212. The state after those shows first in the
  // next block's opening record.
  while (position < frames) {
    // The earliest event; at one offset the higher port goes first, so that a tempo set together with a
    // start is already in force when the transport moves.
    uint32_t best = frames;
    int port = -1;
    for (uint32_t i = 0; i < kClockPortCount; ++i) {
      if (cursors_[i] && std::min(cursors_[i]->offset, frames) <= best) {
        best = std::min(cursors_[i]->offset, frames);
        port = static_cast<int>(i);
      }
    }
    if (best > position) {
      // The frames before the event are counted at the old tempo, bias and direction, so this must
      // come before `ApplyEvent`.
      record = Advance(best - position, record, position);
      position = best;
    }
    if (port < 0) break;
    if (record->recordOffset != position) {
      CLOCK_STATE* next = NextRecord(record, position);
      // A fresh record reports only its own changes. When the store is full the flags stay, so the
      // last record gathers the changes of all the events merged into it.
      if (next != record) state_.status &= CLK_STATE_BITS;
      record = next;
    }
    ApplyEvent(static_cast<uint32_t>(port), cursors_[port]->value);
    // Copying `state_` over the record would wipe its place in the block and its link, so both are
    // saved and put back.
    const CLOCK_STATE* link = record->next;
    const uint32_t offset = record->recordOffset;
    *record = state_;
    record->recordOffset = offset;
    record->next = link;
    cursors_[port] = cursors_[port]->next;
  }

  // The ports are brought back in line with the clock, since an event may not stand as sent: a
  // reset, for one, is a momentary command and leaves the port at stop. `SaveXMLState` relies on
  // this when it compares ports and state.
  ports_[CLOCK_TRANSPORT]->SetValue(
      ControlValue::FromUInt(state_.status & (CLK_RUNNING | CLK_BACKWARD) ? TRANSPORT_PLAY : TRANSPORT_STOP));
  ports_[CLOCK_TEMPO]->SetValue(ControlValue::FromFloat(static_cast<float>(state_.tempo)));
  // A signature that waits for the bar line stays in the port until the clock takes it.
  ports_[CLOCK_TIME_SIGNATURE]->SetValue(
      ControlValue::FromUInt(signaturePending_ ? pendingSignature_ : state_.timeSignature));
  ports_[CLOCK_CYCLE_ENABLE]->SetValue(ControlValue::FromUInt(state_.status & CLK_CYCLE ? 1 : 0));
  ports_[CLOCK_BIAS]->SetValue(ControlValue::FromFloat(static_cast<float>(state_.bias)));
  Publish();
  return 0;
}

void TMod_CLOCK::ApplyEvent(uint32_t port, ControlValue value) {
  uint32_t& status = state_.status;
  switch (port) {
    case CLOCK_TRANSPORT:
      switch (value.AsUInt()) {
        case TRANSPORT_STOP:
          status = (status & ~(CLK_RUNNING | CLK_BACKWARD)) | CLK_TRANSPORT_CHANGED;
          break;
        case TRANSPORT_PLAY:
          status = (status & ~CLK_BACKWARD) | CLK_RUNNING | CLK_TRANSPORT_CHANGED;
          break;
        case TRANSPORT_PLAY_BACKWARD:
          status |= CLK_RUNNING | CLK_BACKWARD | CLK_TRANSPORT_CHANGED;
          break;
        case TRANSPORT_RESET:
          status = (status & ~(CLK_RUNNING | CLK_BACKWARD)) | CLK_TRANSPORT_CHANGED | CLK_LOCATED;
          // The position returns to the start of a bar, so a held signature need not wait any
          // longer.
          if (signaturePending_) {
            signaturePending_ = false;
            state_.timeSignature = pendingSignature_;
            status |= CLK_SIGNATURE_CHANGED;
          }
          for (CLOCK_POSITION& entry : state_.positions) {
            entry.value = 0.0;
            entry.bar = 0;
            entry.beat = 0.0f;
          }
          // Position zero reads as the document's offset in timecode, so the zero written by the
          // loop is replaced.
          state_.positions[LOCATION_TIMECODE].value = timecodeOffset_;
          break;
        default:
          break;
      }
      break;
    case CLOCK_TEMPO:
      state_.tempo = value.AsFloat();
      status |= CLK_TEMPO_CHANGED;
      break;
    case CLOCK_TIME_SIGNATURE:
      if (!IsValidSignature(value.AsUInt())) break;
      // A running clock holds a different signature for the bar line. Sending the signature
      // already in force takes the other branch and so cancels one that is being held: in 4/4 with
      // 3/4 waiting, a 4/4 event drops the 3/4.
      if (state_.Running() && value.AsUInt() != state_.timeSignature) {
        pendingSignature_ = value.AsUInt();
        signaturePending_ = true;
      } else {
        state_.timeSignature = value.AsUInt();
        status |= CLK_SIGNATURE_CHANGED;
        signaturePending_ = false;
      }
      break;
    case CLOCK_CYCLE_ENABLE:
      status = value.AsUInt() == 1 ? status | CLK_CYCLE : status & ~CLK_CYCLE;
      status |= CLK_CYCLE_CHANGED;
      break;
    case CLOCK_BIAS:
      state_.bias = value.AsFloat();
      // Bias shares its change bit with the sample rate, as both alter how much time a frame
      // stands for.
      status |= CLK_RATE_CHANGED;
      break;
    default:
      break;
  }
}

CLOCK_STATE* TMod_CLOCK::Advance(uint32_t frames, CLOCK_STATE* record, uint32_t from) {
  // A stopped clock keeps its position however many frames pass. The rate is tested because it is
  // divided by below.
  if (!state_.Running() || state_.sampleRate <= 0.0) return record;
  const double direction = state_.Backward() ? -1.0 : 1.0;
  double numerator = state_.Numerator();
  double denominator = state_.Denominator();
  // Elapsed time in clock units: frames scaled by the bias.
  double clockFrames = frames * state_.bias * direction;
  auto quarterNotes = [&](double clock_frames) {
    // Frames become milliseconds, then quarter notes: 22050 frames at 44100 Hz are 500 ms, which
    // at tempo 120 is 1 quarter note.
    return 1000.0 * clock_frames / state_.sampleRate * state_.tempo / 60000.0;
  };
  double deltaQN = quarterNotes(clockFrames);
  // A beat is one unit of the denominator, so a quarter note counts as 1 beat in 3/4 and as 2 in
  // 6/8.
  double deltaBeats = denominator * deltaQN * 0.25;

  CLOCK_POSITION& musical = state_.positions[LOCATION_MUSICAL];
  // Backward play makes `deltaBeats` negative, which leads away from the bar's end, so the
  // signature goes on waiting. The tempo test guards the division below.
  if (signaturePending_ && musical.beat + deltaBeats > numerator && state_.tempo > 0.0) {
    // The held signature starts at the bar line, in a record of its own.
    const double restBeats = numerator - musical.beat;
    const double restQN = restBeats * 4.0 / denominator;
    const double restMs = 60000.0 * restQN / state_.tempo;
    const double restClockFrames = restMs * state_.sampleRate * 0.001;
    // Clock frames are turned back into block frames by undoing the bias. In 4/4 at tempo 120 and
    // 44100 Hz, beat 3.99 leaves 0.01 beat, 5 ms or 220.5 clock frames: the bar line falls in
    // frame 220 at bias 1 and in frame 110 at bias 2. The minimum keeps the record inside the
    // stretch being advanced.
    const auto atFrame = static_cast<uint32_t>(std::min<double>(restClockFrames / state_.bias, frames));
    state_.positions[LOCATION_SAMPLES].value += restClockFrames;
    // Linear time and timecode are worked out afresh from samples further down; they are moved
    // here so that the record taken at the bar line is complete.
    state_.positions[LOCATION_LINEAR].value += restMs;
    state_.positions[LOCATION_TIMECODE].value += restMs;
    state_.positions[LOCATION_PPQN].value += restQN;
    musical.bar += 1;
    musical.beat = 0.0f;
    state_.positions[LOCATION_BAR_PHASE].value = 0.0;
    // Earlier change flags belong to earlier records, so the bar line's record reports the
    // signature alone.
    state_.status = (state_.status & CLK_STATE_BITS) | CLK_SIGNATURE_CHANGED;
    state_.timeSignature = pendingSignature_;
    signaturePending_ = false;
    // This has to follow the updates above, because the record copies `state_` at the bar line.
    record = NextRecord(record, from + atFrame);

    numerator = state_.Numerator();
    denominator = state_.Denominator();
    // What is left of the stretch is counted in the new signature. Of 512 clock frames with the
    // bar line after 220.5, that is 291.5.
    clockFrames -= restClockFrames;
    deltaQN = quarterNotes(clockFrames);
    deltaBeats = denominator * deltaQN * 0.25;
  }

  double& samples = state_.positions[LOCATION_SAMPLES].value;
  samples += clockFrames;
  // Linear time is computed from the sample total and not summed block by block, so rounding can't
  // pull the two apart. Quarter notes can't be had that way, since the total doesn't tell which
  // tempo applied when.
  const double linear = 1000.0 * samples / state_.sampleRate;
  state_.positions[LOCATION_LINEAR].value = linear;
  state_.positions[LOCATION_TIMECODE].value = linear + timecodeOffset_;
  state_.positions[LOCATION_PPQN].value += deltaQN;
  double beat = musical.beat + deltaBeats;
  // A loop, as one long stretch at a high tempo may cross several bar lines.
  while (beat >= numerator) {
    musical.bar += 1;
    beat -= numerator;
  }
  // Backward play goes through the bar lines too; before the first bar the beat turns negative.
  while (beat < 0.0 && musical.bar > 0) {
    musical.bar -= 1;
    beat += numerator;
  }
  musical.beat = static_cast<float>(beat);
  state_.positions[LOCATION_BAR_PHASE].value = beat / numerator;
  return record;
}

void TMod_CLOCK::Locate(CLOCK_LOCATION location, bool repeat) {
  uint32_t& status = state_.status;
  if (!(location.flags & CLOCK_LOCATION::kKeepTransport)) {
    // The comparisons must precede the assignment below, which overwrites the bits they look at.
    // The low three bits of the location's flags are laid out as the running, backward and cycle
    // bits of the status.
    if ((location.flags & 0x3) != (status & 0x3)) status |= CLK_TRANSPORT_CHANGED;
    if ((location.flags & CLK_CYCLE) != (status & CLK_CYCLE)) status |= CLK_CYCLE_CHANGED;
    status = (status & ~0xFu) | (location.flags & 0x7);
  }
  status |= CLK_LOCATED;
  if (repeat) status |= CLK_RELOCATED_AGAIN;

  // Rate, tempo and signature are completed first, because `LocationToSamples` is handed the
  // location with the values that will hold after the move.
  if (location.rate <= 0.0f) {
    location.rate = static_cast<float>(state_.sampleRate);
  } else if (location.rate != state_.sampleRate) {
    status |= CLK_RATE_CHANGED;
  }
  if (location.flags & CLOCK_LOCATION::kKeepTempo) {
    location.tempo = static_cast<float>(state_.tempo);
  } else if (location.tempo != state_.tempo) {
    status |= CLK_TEMPO_CHANGED;
  }
  // A signature that cannot be counted in is no change.
  if ((location.flags & CLOCK_LOCATION::kKeepTimeSignature) || !IsValidSignature(location.timeSignature)) {
    location.timeSignature = state_.timeSignature;
  } else if (location.timeSignature != state_.timeSignature) {
    status |= CLK_SIGNATURE_CHANGED;
  }

  double target = 0.0;
  // Besides giving such a mode a meaning, this keeps the indexing of `positions` within its
  // entries.
  if (location.mode > LOCATION_PPQN) location.mode = LOCATION_SAMPLES;
  if (location.flags & CLOCK_LOCATION::kSampleOffset) {
    // Here `value` is a distance in samples from the present position. It is put aside because
    // `TakeCurrentValue` may overwrite the field: at sample 88200 in samples mode, an offset of
    // -100 leads to 88100.
    const double offset = location.value;
    TakeCurrentValue(state_, location);
    if (location.mode == LOCATION_TIMECODE) location.value -= timecodeOffset_;
    target = LocationToSamples(location) + offset;
  } else {
    // The conversion comes before the relative step, since the stored timecode position is already
    // in linear milliseconds. With an offset of 3600000 and the clock at 2000 ms, a relative 500
    // ms gives 3602500, and taking the offset off below leaves 2500 ms.
    if (location.mode == LOCATION_TIMECODE)
      location.value = TimecodeToLinearMs(location.value, location.parameter);
    if (location.flags & CLOCK_LOCATION::kRelative) {
      const CLOCK_POSITION& current = state_.positions[location.mode];
      location.bar += current.bar;
      location.beat += current.beat;
      location.value += current.value;
    }
    if (location.mode == LOCATION_TIMECODE) location.value -= timecodeOffset_;
    target = LocationToSamples(location);
  }
  // Written as a negation so that a NaN is caught along with negative targets. Either one stops
  // the clock at zero.
  if (!(target >= 0.0)) {
    target = 0.0;
    status = (status & ~(CLK_RUNNING | CLK_BACKWARD)) | CLK_TRANSPORT_CHANGED;
  }

  // These three must be stored before `SetPositionsFromSamples`, which reads them from `state_`,
  // and after the target was worked out from the old position.
  state_.sampleRate = location.rate;
  state_.tempo = location.tempo;
  state_.timeSignature = location.timeSignature;
  // A signature held for the bar line still waits for it: a locate is no bar line.
  SetPositionsFromSamples(target);
  records_.front() = state_;
  records_.front().next = nullptr;
  Publish();
}

// Works as if the present tempo and signature had held since sample zero. 220500 samples at 44100
// Hz and tempo 120 are 5000 ms or 10 quarter notes; in 3/4 that is bar 3, beat 1. `samples` must
// not be negative, as the bar is converted to an unsigned number; `Locate` sees to that.
void TMod_CLOCK::SetPositionsFromSamples(double samples) {
  const double numerator = state_.Numerator();
  const double denominator = state_.Denominator();
  state_.positions[LOCATION_SAMPLES].value = samples;
  const double linear = 1000.0 * samples / state_.sampleRate;
  state_.positions[LOCATION_LINEAR].value = linear;
  state_.positions[LOCATION_TIMECODE].value = linear + timecodeOffset_;
  const double quarterNotes = linear * state_.tempo / 60000.0;
  state_.positions[LOCATION_PPQN].value = quarterNotes;
  const double barLength = numerator * 4.0 / denominator;
  double beat = std::fmod(denominator * quarterNotes * 0.25, numerator);
  auto bar = static_cast<uint32_t>(quarterNotes / barLength);
  if (beat >= numerator) {
    beat = 0.0;
    bar += 1;
  }
  state_.positions[LOCATION_MUSICAL].bar = bar;
  state_.positions[LOCATION_MUSICAL].beat = static_cast<float>(beat);
  state_.positions[LOCATION_BAR_PHASE].value = beat / numerator;
}

int TMod_CLOCK::Connect(const AUDIO_TOKEN& token) {
  const auto rate = static_cast<double>(token.sample_rate);
  if (rate > 0.0 && rate != state_.sampleRate) {
    // The same moment in time at the new rate.
    CLOCK_LOCATION linear;
    linear.mode = LOCATION_LINEAR;
    linear.value = state_.positions[LOCATION_LINEAR].value;
    linear.timeSignature = state_.timeSignature;
    linear.tempo = static_cast<float>(state_.tempo);
    linear.rate = static_cast<float>(rate);
    // `Advance` derives linear time from samples, so an unconverted count would make the clock
    // jump: 2000 ms is sample 88200 at 44100 Hz but 96000 at 48000 Hz. Bar, beat and quarter notes
    // depend on time alone and stay.
    state_.positions[LOCATION_SAMPLES].value = LocationToSamples(linear);
  }
  RefreshTimecode();
  state_.positions[LOCATION_TIMECODE].value = state_.positions[LOCATION_LINEAR].value + timecodeOffset_;
  // A token without a positive rate leaves the old one in force.
  if (rate > 0.0) state_.sampleRate = rate;
  // Makes the next block report everything as changed, as after a reset.
  state_.status |= CLK_KEEP_CHANGES | CLK_CHANGE_BITS;
  records_.front() = state_;
  Publish();
  return 0;
}

void TMod_CLOCK::PowerOn() {
  for (auto& port : ports_) {
    if (port) port->powered.store(true, std::memory_order_release);
  }
}

void TMod_CLOCK::PowerOff() {
  for (auto& port : ports_) {
    if (port) port->powered.store(false, std::memory_order_release);
  }
}

void TMod_CLOCK::SaveXMLState(TiXmlElement& element) const {
  // A tempo, signature or cycle switch set while no block runs waits in its port for the next block, which
  // writes the state back to the ports: until then the ports hold what the user set, and that is saved.
  CLOCK_STATE state = state_;
  if (const TMod_CPORT* tempo = ports_[CLOCK_TEMPO].get()) {
    // The port holds a float and the state a double. Taking the port's value only when it differs
    // as a float preserves the finer number: a state of 120.1 is saved as such, not as the float's
    // 120.09999847.
    if (tempo->Value().AsFloat() != static_cast<float>(state.tempo)) state.tempo = tempo->Value().AsFloat();
  }
  if (const TMod_CPORT* signature = ports_[CLOCK_TIME_SIGNATURE].get()) {
    if (IsValidSignature(signature->Value().AsUInt())) state.timeSignature = signature->Value().AsUInt();
  }
  if (const TMod_CPORT* cycle = ports_[CLOCK_CYCLE_ENABLE].get()) {
    // The switch bit is replaced in the local copy; the clock itself is not changed by saving.
    state.status =
        cycle->Value().AsUInt() == 1 ? state.status | CLK_CYCLE : state.status & ~uint32_t{CLK_CYCLE};
  }
  SaveXMLState(state, element);
}

void TMod_CLOCK::SaveXMLState(const CLOCK_STATE& state, TiXmlElement& element) {
  TXMLGate::SetUIntAttr(&element, "sig", state.timeSignature);
  TXMLGate::SetDoubleAttr(&element, "tempo", state.tempo);
  TXMLGate::SetUIntAttr(&element, "status", state.status & (CLK_RUNNING | CLK_BACKWARD));
  TXMLGate::SetUIntAttr(&element, "cycle", state.status & CLK_CYCLE ? 1 : 0);
  // The `mode` elements carry no index. `LoadXMLState` matches them by order, the musical one
  // first and then positions 1 upward, so the order is part of the format.
  TiXmlElement* musical = TXMLGate::NewElement(&element, "mode");
  TXMLGate::SetUIntAttr(musical, "bar", state.positions[LOCATION_MUSICAL].bar);
  TXMLGate::SetFloatAttr(musical, "beat", state.positions[LOCATION_MUSICAL].beat);
  for (size_t i = 1; i < state.positions.size(); ++i) {
    TXMLGate::SetDoubleAttr(TXMLGate::NewElement(&element, "mode"), "pos", state.positions[i].value);
  }
}

int TMod_CLOCK::LoadXMLState(const TiXmlElement& element) {
  try {
    // Loading starts from the defaults, so a bias changed earlier returns to 1, as the element
    // carries none.
    ResetState();
    // Read into a local, so that a signature that fails the check leaves the default 4/4 in place.
    uint32_t signature = state_.timeSignature;
    if (TXMLGate::GetUIntAttr(&element, "sig", signature) == 0 && IsValidSignature(signature)) {
      state_.timeSignature = signature;
    }
    TXMLGate::GetDoubleAttr(&element, "tempo", state_.tempo);
    uint32_t transport = 0;
    uint32_t cycle = 0;
    TXMLGate::GetUIntAttr(&element, "status", transport);
    TXMLGate::GetUIntAttr(&element, "cycle", cycle);
    // A saved cycle value of 1 shifted left by two is 0x4, the cycle bit.
    state_.status |= (transport & (CLK_RUNNING | CLK_BACKWARD)) | ((cycle << 2) & CLK_CYCLE);
    const TiXmlElement* mode = TXMLGate::FirstChild(&element, "mode");
    if (mode) {
      TXMLGate::GetUIntAttr(mode, "bar", state_.positions[LOCATION_MUSICAL].bar);
      TXMLGate::GetFloatAttr(mode, "beat", state_.positions[LOCATION_MUSICAL].beat);
      mode = TXMLGate::NextSibling(mode, "mode");
    }
    for (size_t i = 1; i < state_.positions.size() && mode; ++i, mode = TXMLGate::NextSibling(mode, "mode")) {
      TXMLGate::GetDoubleAttr(mode, "pos", state_.positions[i].value);
    }

    // The order has to follow `ClockPort`, since the index picks the port. The status bits serve
    // directly as transport values: running alone is 1, play, and running with backward is 3, play
    // backward.
    const std::array<ControlValue, kClockPortCount> values{
        ControlValue::FromUInt(state_.status & (CLK_RUNNING | CLK_BACKWARD)),
        ControlValue::FromFloat(static_cast<float>(state_.tempo)),
        ControlValue::FromUInt(state_.timeSignature),
        ControlValue::FromUInt(cycle != 0 ? 1 : 0),
        ControlValue::FromFloat(static_cast<float>(state_.bias)),
    };
    for (uint32_t i = 0; i < kClockPortCount; ++i) {
      TMod_CPORT* port = ports_[i].get();
      if (!port) continue;
      port->SetValue(values[i]);
      // `SetValue` takes the plain value; the calls after it take this copy once `valueToCurve`
      // has been applied.
      ControlValue position = values[i];
      port->valueToCurve(*port, position);
      if (port->setBlockValue) port->setBlockValue(*port, kPostNow, position);
      port->Post(kPostNow, position);
    }
    records_.front() = state_;
    records_.front().next = nullptr;
    Publish();
    return 0;
  } catch (const std::exception&) {
    // A failure is reported by the return value alone. `Publish` was not reached, so `BlockStart`
    // still answers with the copy published before.
    return 1;
  }
}

// A sequence lock without fences: the odd count is made visible before any word, each word is released
// and acquired, and the even count is released after the last one.
void TMod_CLOCK::Publish() noexcept {
  std::array<uint64_t, kStateWords> words{};
  std::memcpy(words.data(), &records_.front(), sizeof(CLOCK_STATE));
  // `fetch_add` answers the count before the addition, hence the 2 below: from 6 the count goes to
  // 7 while the words are written and to 8 when they are complete. This works for one writer at a
  // time, so `Publish` must not run on two threads at once.
  const uint32_t sequence = sequence_.fetch_add(1, std::memory_order_acq_rel);
  for (size_t i = 0; i < kStateWords; ++i) published_[i].store(words[i], std::memory_order_release);
  sequence_.store(sequence + 2, std::memory_order_release);
}

CLOCK_STATE TMod_CLOCK::BlockStart() const {
  std::array<uint64_t, kStateWords> words{};
  for (;;) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    // An odd count means that a write is under way, so the reader tries again; the writer never
    // waits for readers.
    if (before & 1) continue;
    for (size_t i = 0; i < kStateWords; ++i) words[i] = published_[i].load(std::memory_order_acquire);
    // The acquiring loads above keep this one after them, so relaxed is enough. A word from a
    // newer write brings that write's odd count with it, and the comparison then fails.
    if (sequence_.load(std::memory_order_relaxed) == before) break;
  }
  CLOCK_STATE state;
  std::memcpy(static_cast<void*>(&state), words.data(), sizeof(CLOCK_STATE));
  // The link points into the audio thread's record store, which is reused from block to block, so
  // it isn't handed to other threads.
  state.next = nullptr;
  return state;
}
