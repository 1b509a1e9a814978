// The per-block step of the synchro input: transport following and clock recovery.
#include <algorithm>
#include <cmath>

#include "base/config.h"
#include "framework/clock/clock.h"
#include "midi/meta_sequencer.h"
#include "midi/sync/sync_input.h"

namespace {

constexpr uint32_t kKeep = CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;  // 0x30
// Carries neither kKeepTransport nor kRunning: the stop branches that use it post no stop to the
// clock and rely on the locate itself to halt it.
constexpr uint32_t kStopHere = kKeep | CLOCK_LOCATION::kRelative;                            // 0x70

CLOCK_LOCATION Command(uint32_t mode, double value, uint32_t flags) {
  CLOCK_LOCATION command;
  command.mode = mode;
  command.value = value;
  command.flags = flags;
  return command;
}

// Applies at once; the clock reports the locate in the block it runs next.
void Apply(TMod_CLOCK& clock, const CLOCK_LOCATION& command) { clock.Locate(command, true); }

// The sign is turned round: an offset of 10 ms at 48000 Hz gives -480, one of -10 ms gives 480. A
// positive result delays the clock's start and stop against the source; a negative one puts the
// clock's position ahead of it.
int64_t OffsetSamples(float offset_ms, uint32_t rate) {
  return static_cast<int64_t>(std::trunc(-0.001 * offset_ms * rate));
}

// Keeps an estimate within the port's own limits before it is smoothed further or posted.
float Clamped(const TMod_CPORT& port, double value) {
  return static_cast<float>(std::clamp(value, static_cast<double>(port.curveLower.AsFloat()),
                                       static_cast<double>(port.curveUpper.AsFloat())));
}

}  // namespace

// A ring of the last `capacity` values. `capacity` must not exceed kHistoryCapacity, the size of
// the array; with 0 nothing is stored, so `count` stays 0 and Estimate leaves that history out.
void TZN_SyncInput::History::Write(double value, uint32_t capacity) {
  if (capacity == 0) return;
  values[index] = value;
  count = std::min(count + 1, capacity);
  index = index + 1 >= capacity ? 0 : index + 1;
}

// The mean without the lowest and the highest value, so that a single late message does not pull
// the estimate. The caller must check that `count` is above 0, as the sum is divided by it. The
// order of the ring does not matter here.
double TZN_SyncInput::History::TrimmedMean(uint32_t) const {
  double sum = 0.0, low = values[0], high = values[0];
  for (uint32_t i = 0; i < count; ++i) {
    sum += values[i];
    low = std::min(low, values[i]);
    high = std::max(high, values[i]);
  }
  // Below four values too little would be left after trimming, so the plain mean is taken.
  if (count < 4) return sum / count;
  // For 10, 20, 21 and 49 this gives (100 - 10 - 49) / 2 = 20.5.
  return (sum - low - high) / (count - 2);
}

void TZN_SyncInput::ResetTimecode() {
  timecodeValid_ = false;
  lastFullTimecode_ = 0.0;
}

// The order matters: the offset is settled first because the event handlers read it, and the
// silence check comes last so that messages of this block count. Without a master clock nothing is
// done.
int TZN_SyncInput::ProcessSyncRing(const AUDIO_TOKEN& token) {
  TMod_CLOCK* clock = MasterClock();
  if (!clock) return 0;
  const uint32_t rate = token.sample_rate;
  const StreamPosition pos = token.sample_position;
  const uint32_t frames = token.frame_size;

  // Must precede WalkEvents: it makes the new offset the port's value, which the transport and
  // synchro handlers read.
  ApplyOffsetChange(*clock, rate);
  // While chasing, the external source sets the position, and with MIDI clock the tempo as well.
  // Push, taps and manual bias are held back wherever they would compete with it.
  if (!Chase()) ApplySyncToPush(*clock, token);
  if (!UsesMIDIClockIn()) ApplyTempoTaps(*clock, token);
  if (!Chase() && !UsesMTCIn()) {
    for (const CPORT_EVENT* event = Port(GLOBAL_SYNCHRO_BIAS).events; event; event = event->next) {
      clock->Port(CLOCK_BIAS).Post(PostTime(pos + event->offset), event->value);
      phaseCaptured_ = false;
    }
  }
  if (Follow()) {
    // The clock's own transport leads.
    const uint32_t transport = clock->Port(CLOCK_TRANSPORT).Value().AsUInt();
    // There is no external transport to listen to in this mode, so the clock's state is mirrored.
    // Estimate and HandleSynchro then see SYNC_CONTINUE while the clock runs and correct its
    // phase.
    SetSyncTransport(transport == TRANSPORT_STOP ? SYNC_STOP : SYNC_CONTINUE);
    // The next start may fall anywhere against the source, so the difference measured before is
    // void.
    if (transport == TRANSPORT_STOP) phaseCaptured_ = false;
  }
  if (restartQueued_.exchange(false, std::memory_order_acq_rel)) {
    // The space bar's restart: to the start and playing. A followed source's phase is taken anew from it.
    Apply(*clock, Command(LOCATION_SAMPLES, 0.0, kKeep | CLOCK_LOCATION::kRunning));
    phaseCaptured_ = false;
  }
  WalkEvents(*clock, token);
  // The stored frame belongs to the block just walked. Moved to 0, a start still awaited is met by
  // the first suitable message of the next block, at whatever frame it arrives.
  if (awaitedStart_ != kNoFrame) awaitedStart_ = 0;

  // Position 0 stands for "no message yet", so silence is not measured before the first message or
  // after a stop, reset or locate has cleared it.
  if (lastSyncPosition_ != 0 && lastSyncPosition_ < pos) {
    const double silence = static_cast<double>(pos - lastSyncPosition_) / rate * 1000.0;
    if (silence > kSilenceLimitMs) {
      phaseCaptured_ = false;
      // With freewheeling set, the clock runs on at its last tempo or rate when the source falls
      // silent; otherwise a stop is posted for the block's end.
      if (SyncTransport() == SYNC_CONTINUE && !kd::Config().Get(kd::config::SYNC_ClockInFreewheeling))
        Port(GLOBAL_SYNC_IN_TRANSPORT).Post(PostTime(pos + frames), ControlValue::FromUInt(SYNC_STOP));
    }
  }
  return 0;
}

// Only the last change in the block counts. While an external transport is running, the clock is
// moved by the difference at once, since the old offset was already worked into its position at
// the start.
void TZN_SyncInput::ApplyOffsetChange(TMod_CLOCK& clock, uint32_t rate) {
  TMod_CPORT& offset = Port(GLOBAL_SYNC_IN_OFFSET);
  const CPORT_EVENT* event = offset.events;
  if (!event) return;
  while (event->next) event = event->next;
  const float v = event->value.AsFloat();
  const float u = offset.Value().AsFloat();
  if (v != u && UsesMIDIControlIn() && SyncTransport() == SYNC_CONTINUE) {
    // From 0 to 10 ms at 48000 Hz, d is -480 and the clock is moved by +480 samples.
    const int64_t d = OffsetSamples(v, rate) - OffsetSamples(u, rate);
    Apply(clock, Command(UsesMIDIClockIn() ? LOCATION_MUSICAL : LOCATION_SAMPLES, static_cast<double>(-d),
                         kKeep | CLOCK_LOCATION::kKeepTransport | CLOCK_LOCATION::kSampleOffset));
  }
  // Comes after the comparison, which needs the old value.
  offset.SetValue(event->value);
}

// Aligns the bar with the push: the clock goes to its current bar plus the time gone by since
// then. Of several pushes in a block the last one counts. A tempo near zero is turned away because
// the beat length is divided by it.
void TZN_SyncInput::ApplySyncToPush(TMod_CLOCK& clock, const AUDIO_TOKEN& token) {
  const CPORT_EVENT* push = nullptr;
  for (const CPORT_EVENT* event = Port(GLOBAL_SYNC_TO_PUSH).events; event; event = event->next) {
    if (event->value.AsUInt() == 1) push = event;
  }
  const CLOCK_STATE& state = clock.State();
  if (!push || state.tempo < 0.01) return;
  double latency = core_(kd::CCB_GET_OUTPUT_LATENCY).value_or(0);
  // In samples: the output latency and what remains of the block after the push.
  latency += static_cast<double>(token.frame_size) - push->offset;
  const double beatMs = 60000.0 / state.tempo * 4.0 / state.Denominator();
  CLOCK_LOCATION command = Command(LOCATION_MUSICAL, 0.0, kKeep | CLOCK_LOCATION::kKeepTransport);
  command.bar = state.positions[LOCATION_MUSICAL].bar;
  // 1200 samples at 48000 Hz with bias 1 are 25 ms; at tempo 120 in 4/4 a beat lasts 500 ms, so
  // the beat becomes 0.05.
  command.beat = static_cast<float>((latency / state.sampleRate * state.bias * 1000.0) / beatMs);
  Apply(clock, command);
  phaseCaptured_ = false;
}

void TZN_SyncInput::ApplyTempoTaps(TMod_CLOCK& clock, const AUDIO_TOKEN& token) {
  for (const CPORT_EVENT* event = Port(GLOBAL_TEMPO_TAP).events; event; event = event->next) {
    if (event->value.AsUInt() == 1)
      ProcessTap(clock, token.sample_position + event->offset, token.sample_rate);
  }
}

// Takes the tempo from the mean interval of the last taps, up to kTapCount of them, held in a
// ring. A pause longer than kTapSeriesGap begins a new series.
void TZN_SyncInput::ProcessTap(TMod_CLOCK& clock, StreamPosition t, uint32_t rate) {
  // A tap on an empty history has nothing to be measured against: it starts a series.
  const StreamPosition previous = taps_[tapIndex_];
  if (tapsInSeries_ == 0 || static_cast<double>(t - previous) / rate > kTapSeriesGap) {
    taps_.fill(0);
    taps_[0] = t;
    tapIndex_ = 0;
    tapsInSeries_ = 1;
    return;
  }
  tapIndex_ = (tapIndex_ + 1) % kTapCount;
  taps_[tapIndex_] = t;
  tapsInSeries_ = std::min(tapsInSeries_ + 1, kTapCount);
  const uint32_t n = tapsInSeries_;
  // Fewer than four taps, that is three intervals, are not trusted with the tempo.
  if (n < 4) return;
  // The intervals between neighbours, but across the newest and the oldest tap.
  double sum = 0.0;
  for (uint32_t i = 1; i < n; ++i) {
    // In a full ring the slot after the newest tap holds the oldest, so that pair is no interval.
    // With the newest in slot 3, the pair 3-4 is skipped and the pair 15-0 is added below, which
    // again makes 15 intervals.
    if (i - 1 != tapIndex_) sum += static_cast<double>(taps_[i] - taps_[i - 1]) / rate;
  }
  if (n == kTapCount && tapIndex_ != kTapCount - 1)
    sum += static_cast<double>(taps_[0] - taps_[kTapCount - 1]) / rate;
  const double mean = sum / (n - 1);
  if (!(mean > 0.0)) return;

  const uint32_t signature = clock.Port(CLOCK_TIME_SIGNATURE).Value().AsUInt();
  const uint32_t numerator = SignatureNumerator(signature);
  const uint32_t denominator = std::max(1u, SignatureDenominator(signature));
  // The tempo counts quarters while a tap counts one denominator unit: taps 0.5 s apart give 120
  // in 4/4 and 60 in 5/8.
  double tempo = 60.0 / (mean / (4.0 / denominator));
  // In 6/8, taps 0.5 s apart first give 60 and then 180: 120 dotted quarters a minute are 180
  // quarters.
  if (denominator == 8 && numerator % 3 == 0) tempo = tempo * 2.0 * 1.5;  // the taps count dotted quarters
  // Cut, not rounded, to two decimals.
  tempo = std::trunc(std::clamp(tempo, 0.0, 999.0) * 100.0) * 0.01;
  clock.Port(CLOCK_TEMPO).Post(PostTime(0), ControlValue::FromFloat(static_cast<float>(tempo)));
}

// Merges the pending locate, the transport events and the synchro messages by frame, so that a
// tick after a start in the same block already finds the start armed. Each list is read from its
// head and is expected in order of offset.
void TZN_SyncInput::WalkEvents(TMod_CLOCK& clock, const AUDIO_TOKEN& token) {
  const StreamPosition pos = token.sample_position;
  const uint32_t frames = token.frame_size;
  CPORT_EVENT* transport = Port(GLOBAL_SYNC_IN_TRANSPORT).events;
  const CPORT_EVENT* sink = Port(GLOBAL_SYNC_IN_SINK).events;
  bool locate = TakeLocate();
  uint32_t locateFrame = 0;
  if (locate) {
    const StreamPosition stamp = takenLocate_.stamp;
    // A stamp that has already passed acts at frame 0. One beyond this block is not reached by the
    // loop; as only HandleLocate clears the pending flag, a later block takes it up again.
    locateFrame = stamp > pos ? static_cast<uint32_t>(std::min<StreamPosition>(stamp - pos, ZN_NONE - 1)) : 0;
  }

  uint32_t current = 0;
  while (current < frames) {
    // The earliest of the three at or before the block's end; at one frame the locate, then the transport.
    uint32_t best = frames + 1;
    int which = -1;
    if (locate && locateFrame <= frames) best = locateFrame, which = 0;
    if (transport && std::min(transport->offset, frames) < best)
      best = std::min(transport->offset, frames), which = 1;
    if (sink && std::min(sink->offset, frames) < best) best = std::min(sink->offset, frames), which = 2;
    if (which < 0 || best > frames) break;
    switch (which) {
      case 0:
        HandleLocate(clock, best);
        locate = false;
        break;
      case 1:
        HandleTransport(clock, token, *transport);
        transport = transport->next;
        break;
      default:
        HandleSynchro(clock, token, sink->value.AsUInt(), best);
        sink = sink->next;
        break;
    }
    current = best;
  }
}

// Three modes meet here. When chasing, a start is only armed and HandleSynchro performs it on the
// next tick or full timecode; otherwise the clock is started here. In both, `o` decides whether
// the clock is delayed or put ahead.
void TZN_SyncInput::HandleTransport(TMod_CLOCK& clock, const AUDIO_TOKEN& token, CPORT_EVENT& event) {
  const StreamPosition pos = token.sample_position;
  const uint32_t f = event.offset;
  const uint32_t rate = token.sample_rate;
  const int64_t o =
      UsesMIDIControlIn() ? OffsetSamples(Port(GLOBAL_SYNC_IN_OFFSET).Value().AsFloat(), rate) : 0;
  TMod_CPORT& clockTransport = clock.Port(CLOCK_TRANSPORT);
  auto postC = [&](StreamPosition time, uint32_t value) {
    clockTransport.Post(PostTime(time), ControlValue::FromUInt(value));
  };
  const uint32_t v = event.value.AsUInt();

  if (v == SYNC_RESET) {
    postC(pos + f, TRANSPORT_RESET);
    SetSyncTransport(SYNC_STOP);
    // One below the first tick, because HandleSynchro counts up before it uses the number.
    tickCounter_ = -1;
    awaitedStart_ = kNoFrame;
    pieceCount_ = 0;
    ResetTimecode();
    lastSyncPosition_ = 0;
    phase_.Clear();
    return;
  }
  if (v == SYNC_STOP) {
    if (SyncTransport() == SYNC_STOP) {
      if (clockTransport.Value().AsUInt() != TRANSPORT_STOP) postC(pos + f, TRANSPORT_STOP);
      // A repeated stop arms the start again, so returning timecode can set the clock going
      // without a continue command.
      if (Chase() && SynchroProtocol() == SYNC_MTC) awaitedStart_ = f;
      return;
    }
    SetSyncTransport(SYNC_STOP);
    awaitedStart_ = kNoFrame;
    lastSyncPosition_ = 0;
    phase_.Clear();
    if (Chase() && SynchroProtocol() == SYNC_MIDI_CLOCK) {
      // Rests where the next tick is due, so a continue goes on in step: after ticks 0 to 23 the
      // position is 24 / 24 = 1 quarter.
      Apply(clock, Command(LOCATION_PPQN, static_cast<double>(tickCounter_ + 1) / 24.0, kKeep));
    } else if (Chase()) {
      pieceCount_ = 0;
      // With a complete timecode the clock rests on it; without one, a relative move by 0 leaves
      // it where it is.
      CLOCK_LOCATION command = timecodeValid_ ? Command(LOCATION_TIMECODE, lastFullTimecode_, kKeep)
                                              : Command(LOCATION_TIMECODE, 0.0, kStopHere);
      command.parameter = clock.State().positions[LOCATION_TIMECODE].parameter;
      Apply(clock, command);
      timecodeValid_ = false;
      awaitedStart_ = f;
    } else if (o >= 0) {
      // A delayed clock must also stop later by `o`, to play the same length as the source.
      postC(pos + f + o, TRANSPORT_STOP);
    } else {
      // The clock is ahead, so it should have stopped earlier: with f = 100 and o = -480 it is set
      // 380 samples back from the block's start.
      Apply(clock, Command(LOCATION_SAMPLES, static_cast<double>(f + o), kStopHere));
    }
    return;
  }
  if ((v != SYNC_CONTINUE && v != SYNC_START) || SyncTransport() == SYNC_CONTINUE) return;

  auto restart = [&] {
    tickCounter_ = -1;
    pieceCount_ = 0;
    ResetTimecode();
  };
  if (o >= 0) {
    if (v == SYNC_START) {
      Apply(clock, Command(LOCATION_SAMPLES, 0.0, kKeep));
      // The value is posted to the clock below, where 3 would play backward.
      event.value = ControlValue::FromUInt(SYNC_CONTINUE);
      restart();
    }
    if (Chase()) {
      // The sync transport stays stopped until the source's first message, which makes
      // HandleSynchro begin.
      awaitedStart_ = f;
    } else {
      postC(pos + f + o, event.value.AsUInt());
      SetSyncTransport(SYNC_CONTINUE);
      awaitedStart_ = kNoFrame;
    }
    return;
  }
  CLOCK_LOCATION command = Command(LOCATION_SAMPLES, 0.0, kKeep);
  if (v == SYNC_START) {
    restart();
  } else {
    command.flags |= CLOCK_LOCATION::kRelative;
  }
  if (Chase()) {
    command.value = static_cast<double>(-o);
    Apply(clock, command);
    awaitedStart_ = f;
    return;
  }
  awaitedStart_ = kNoFrame;
  SetSyncTransport(SYNC_CONTINUE);
  // For o = -480: at f = 500, s is 20, and the clock is set to 480 and plays from frame 500. At f
  // = 100, s is -380, and it runs from the block's start at 380, which brings it to 480 at frame
  // 100 as well.
  const int64_t s = static_cast<int64_t>(f) + o;
  if (s > 0) {
    command.value = static_cast<double>(-o);
    Apply(clock, command);
    event.value = ControlValue::FromUInt(SYNC_CONTINUE);
    postC(pos + f, TRANSPORT_PLAY);
  } else {
    // The clock starts at once, ahead by what the block start did not absorb of the offset.
    command.flags |= CLOCK_LOCATION::kRunning;
    command.value = static_cast<double>(-s);
    Apply(clock, command);
  }
}

// Brings the counters in line with the new position before the clock is moved. A timecode locate
// arms the start when chasing and otherwise leaves the clock's transport as it is; a musical one
// waits for a continue or start command.
void TZN_SyncInput::HandleLocate(TMod_CLOCK& clock, uint32_t frame) {
  CLOCK_LOCATION command = takenLocate_.command;
  if (command.mode == LOCATION_TIMECODE) {
    if (Chase()) {
      awaitedStart_ = frame;
      SetSyncTransport(SYNC_STOP);
    } else {
      command.flags |= CLOCK_LOCATION::kKeepTransport;
    }
    tickCounter_ = static_cast<int64_t>(std::trunc(0.001 * command.value * TimecodeRate() * 4.0)) - 1;
    pieceCount_ = 0;
    ResetTimecode();
  } else {
    SetSyncTransport(SYNC_STOP);
    // One tick before the target, as the next tick counts up first: quarter 4 gives 95, and the
    // tick that follows is 96.
    tickCounter_ = static_cast<int64_t>(std::trunc(command.value * 24.0)) - 1;
  }
  Apply(clock, command);
  // Done, unless a newer one came meanwhile; a writer holding the guard is setting a newer one.
  if (!locateGuard_.test_and_set(std::memory_order_acquire)) {
    if (pendingLocate_.serial == takenLocate_.serial) locatePending_.store(false, std::memory_order_release);
    locateGuard_.clear(std::memory_order_release);
  }
  // Forgotten along with the phases, so the gap across the jump counts neither as a message
  // interval nor as silence.
  lastSyncPosition_ = 0;
  phase_.Clear();
}

// Takes one tick or quarter frame: it may perform an armed start, then records how far the clock
// is from the source (in quarters for ticks, in milliseconds for MTC) and how fast messages come,
// and lets Estimate act on both.
void TZN_SyncInput::HandleSynchro(TMod_CLOCK& clock, const AUDIO_TOKEN& token, uint32_t v, uint32_t f) {
  const StreamPosition pos = token.sample_position;
  const uint32_t rate = token.sample_rate;
  const int64_t o =
      UsesMIDIControlIn() ? OffsetSamples(Port(GLOBAL_SYNC_IN_OFFSET).Value().AsFloat(), rate) : 0;
  const CLOCK_STATE& state = clock.State();
  TMod_CPORT& clockTransport = clock.Port(CLOCK_TRANSPORT);
  auto postC = [&](StreamPosition time, uint32_t value) {
    clockTransport.Post(PostTime(time), ControlValue::FromUInt(value));
  };
  const bool awaited = awaitedStart_ != kNoFrame && awaitedStart_ <= f;
  const bool clockRuns = [&] { return clockTransport.Value().AsUInt() == TRANSPORT_PLAY; }();
  // A positive value means the clock lags and must speed up. When following the clock's own
  // transport, the first difference is taken as the zero point, so the clock is held at that
  // distance instead of being pulled to the source's position.
  auto writePhase = [&](double expected, double actual) {
    if (Follow()) {
      if (!phaseCaptured_) {
        initialPhaseDifference_ = actual - expected;
        phaseCaptured_ = true;
        phase_.Clear();
      }
      expected += initialPhaseDifference_;
    }
    phase_.Write(expected - actual, scheme_.w);
  };

  if (SynchroProtocol() == SYNC_MTC) {
    const double nominal = TimecodeRate();
    // The high half of the byte is the piece number, the low half its data.
    const uint32_t piece = v / 16;
    if (piece == 0) {
      // A timecode is put together when the next piece 0 arrives; fewer than eight pieces in
      // sequence since the last one make it invalid.
      if (pieceCount_ < 8) {
        timecodeValid_ = false;
      } else {
        const auto p = [&](int i) { return static_cast<uint32_t>(pieces_[i]); };
        const uint32_t frames = (p(1) & 1) * 16 + (p(0) & 15);
        const uint32_t seconds = (p(3) & 3) * 16 + (p(2) & 15);
        const uint32_t minutes = (p(5) & 3) * 16 + (p(4) & 15);
        // The bits of piece 7 above the hour bit carry the frame rate code and are masked off; the
        // rate in use comes from TimecodeRate.
        const uint32_t hours = (p(7) & 1) * 16 + (p(6) & 15);
        lastFullTimecode_ =
            seconds * 1000.0 + minutes * 60000.0 + hours * 3600000.0 + frames / nominal * 1000.0;
        MetaDocument* document = meta_.Document();
        const double offset = document ? document->TimecodeOffset() : 0.0;
        // Timecode before the document's offset leaves the start armed, so the clock sets off once
        // the source reaches it.
        if (awaited && lastFullTimecode_ >= offset) {
          awaitedStart_ = kNoFrame;
          SetSyncTransport(SYNC_CONTINUE);
          CLOCK_LOCATION command = Command(LOCATION_TIMECODE, lastFullTimecode_, 0x30);
          command.parameter = state.positions[LOCATION_TIMECODE].parameter;
          Apply(clock, command);
          double shift = -static_cast<double>(f) * state.bias;
          if (o < 0) shift -= static_cast<double>(o);
          // Relative to the locate just applied, so the two must stay in this order.
          Apply(clock, Command(LOCATION_SAMPLES, shift, kStopHere));
          if (o < 0) {
            postC(pos + f, TRANSPORT_PLAY);
          } else {
            postC(pos + f + o, TRANSPORT_PLAY);
          }
        }
        timecodeValid_ = true;
      }
      pieces_[0] = static_cast<uint8_t>(v);
      pieceCount_ = 1;
    } else if (piece == pieceCount_) {
      pieces_[piece] = static_cast<uint8_t>(v);
      ++pieceCount_;
    } else {
      // After a missing piece the count stands still, so the next piece 0 finds fewer than eight
      // and a whole new set is needed.
      timecodeValid_ = false;
    }
    if (timecodeValid_ && SyncTransport() == SYNC_CONTINUE && clockRuns) {
      const double bias = clock.Port(CLOCK_BIAS).Value().AsFloat();
      // Each piece after piece 0 adds a quarter of a frame: piece 2 at 25 frames a second adds 20
      // ms.
      const double expected = (pieceCount_ - 1) * 0.25 / nominal * 1000.0 + lastFullTimecode_;
      // The clock's position is that of the block's start, so the way to frame `f` is added at the
      // current bias, plus the offset.
      const double actual = static_cast<double>(o) * 1000.0 / rate + f * 1000.0 * bias / rate +
                            state.positions[LOCATION_TIMECODE].value;
      writePhase(expected, actual);
    }
  } else {
    // The first tick at or after the armed frame starts the clock; it becomes the tick after the
    // one stored in the counter.
    if (awaited) {
      postC(o >= 0 ? pos + f + o : pos + f, TRANSPORT_PLAY);
      awaitedStart_ = kNoFrame;
      SetSyncTransport(SYNC_CONTINUE);
    }
    if (SyncTransport() == SYNC_CONTINUE) {
      ++tickCounter_;
      if (lastSyncPosition_ != 0 && clockRuns) {
        const double tempo = clock.Port(CLOCK_TEMPO).Value().AsFloat();
        const double expected = static_cast<double>(tickCounter_) / 24.0;
        // Samples turned into quarters: 1000 samples at tempo 120 and 48000 Hz are 1/24 quarter,
        // exactly one tick.
        const double actual =
            static_cast<double>(o + f) * tempo / 60.0 / rate + state.positions[LOCATION_PPQN].value;
        writePhase(expected, actual);
      }
    }
  }

  const StreamPosition at = pos + f;
  // Messages 100 samples or less apart arrived in a bunch and would show as a huge rate, so they
  // are left out.
  if (lastSyncPosition_ != 0 && at - lastSyncPosition_ > 100)
    rate_.Write(static_cast<double>(rate) / static_cast<double>(at - lastSyncPosition_), scheme_.n);
  Estimate(clock, at);
  // Set last, since the phase and rate steps above need the previous message's position.
  lastSyncPosition_ = at;
}

// Two corrections, each on its own countdown of messages: the rate step moves tempo or bias
// towards the measured speed, and the phase step then works on that result to close the remaining
// distance. One post carries both.
void TZN_SyncInput::Estimate(TMod_CLOCK& clock, StreamPosition at) {
  TMod_CPORT& tempoPort = clock.Port(CLOCK_TEMPO);
  TMod_CPORT& biasPort = clock.Port(CLOCK_BIAS);
  const double tempo = tempoPort.Value().AsFloat();
  const double bias = biasPort.Value().AsFloat();
  MetaDocument* document = meta_.Document();
  const double actualRate = TimecodeActualRate(
      document ? document->TimecodeFormat() : kd::Config().Get(kd::config::CORE_DefaultTimecodeFormat));
  double tempo2 = tempo, bias2 = bias;
  bool changed = false;

  if (--rateCountdown_ == 0) {
    if (rate_.count > 0) {
      double m = rate_.TrimmedMean(scheme_.n);
      if (UsesMIDIClockIn()) {
        // Ticks per second to quarters per minute: 48 a second give 120. With tempo 120, a
        // measured 124 and k1 = 0.25 the result is 121.
        const double measured = m / 24.0 * 60.0;
        tempo2 = Clamped(tempoPort, (measured - tempo) * scheme_.k1 + tempo);
        changed = true;
      } else if (UsesMTCIn()) {
        // Four quarter frames make a frame: 100 messages a second are 25 frames a second.
        m *= 0.25;
        const double r = actualRate * bias;
        bias2 = Clamped(biasPort, ((m - r) * scheme_.k1 + r) / actualRate);
        changed = true;
      }
    }
    rateCountdown_ = std::max(1u, scheme_.a);
  }
  if (--phaseCountdown_ == 0) {
    if (phase_.count > 0 && SyncTransport() == SYNC_CONTINUE &&
        clock.Port(CLOCK_TRANSPORT).Value().AsUInt() == TRANSPORT_PLAY) {
      const double e = phase_.TrimmedMean(scheme_.w);
      if (UsesMIDIClockIn()) {
        // The tempo that would make up `e` quarters within a minute: an error of 0.01 at 120 aims
        // at 120.6, and k2 = 0.5 goes halfway, to 120.3.
        const double t = std::max(0.0, e * 60.0 + tempo2);
        tempo2 = Clamped(tempoPort, tempo2 + (t - tempo2) * scheme_.k2);
        changed = true;
      } else if (UsesMTCIn()) {
        // The time in milliseconds until the next phase correction, over which the error is to be
        // closed: b = 8 at 25 frames a second gives 80 ms, so an error of 0.8 ms turns bias 1 into
        // 1.01 before smoothing.
        const double d = scheme_.b * 0.25 / actualRate * 1000.0;
        const double b = std::max(0.0, (d + e) * bias2 / d);
        bias2 = Clamped(biasPort, bias2 + (b - bias2) * scheme_.k2);
        changed = true;
      }
    }
    phaseCountdown_ = std::max(1u, scheme_.b);
  }
  if (!changed) return;
  // Differences too small to matter are not posted, which spares the port an event for every
  // message.
  if (UsesMIDIClockIn() && std::abs(tempo2 - tempo) >= 0.00001) {
    tempoPort.Post(PostTime(at), ControlValue::FromFloat(static_cast<float>(tempo2)));
  } else if (UsesMTCIn() && std::abs(bias2 - bias) >= 0.000001) {
    biasPort.Post(PostTime(at), ControlValue::FromFloat(static_cast<float>(bias2)));
  }
}
