/*
 * Turns outside synchronisation into something the sequencer can act on: MIDI realtime bytes,
 * system-exclusive frames, a first note or the space bar become events on transport, clock and
 * sync ports, or a pending locate. The enable methods take the protocol from the configuration and
 * set their input's flag last; the message handlers drop what arrives while that input is off.
 * Locates do not travel through a port but through one guarded record, which SetPendingLocate
 * fills and TakeLocate copies. Construction ends in ResetSyncState, so both inputs start switched
 * off.
 */
#include "midi/sync/sync_input.h"

#include <cmath>
#include <thread>

#include "base/config.h"
#include "framework/clock/clock.h"
#include "midi/engine/midi_brain.h"
#include "midi/meta_sequencer.h"

namespace {

constexpr uint32_t kLocateFlags = CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;  // 0x30

// The convergence schemes, by protocol and scheme number.
constexpr SYNC_SCHEME kClockSchemes[] = {
    {12, 12, 1, 1, 1.0, 1.0},
    {24, 12, 4, 4, 0.9, 0.8},
    {192, 24, 12, 12, 0.8, 0.5},
    {720, 48, 48, 48, 0.75, 0.75},
    {1440, 96, 24, 24, 2.0 / 3.0, 2.0 / 3.0},
};
// Must keep as many rows as the clock table, because FindSyncScheme checks the scheme number
// against the length of that one only.
constexpr SYNC_SCHEME kTimecodeSchemes[] = {
    {12, 8, 1, 1, 1.0, 0.2},      {24, 12, 2, 2, 0.9, 0.1},           {192, 24, 24, 4, 0.8, 0.05},
    {720, 48, 24, 24, 0.75, 0.1}, {1440, 96, 24, 24, 2.0 / 3.0, 0.2},
};

// The device id test of the system-exclusive messages: 0x7F in the message or in the setting matches all.
bool IdMatches(uint8_t id, uint32_t configured) {
  return id == 0x7F || configured == 0x7F || id == configured;
}

}  // namespace

const SYNC_SCHEME* FindSyncScheme(uint32_t protocol, uint32_t scheme) {
  // Both tables have five rows, so schemes 0 to 4 are valid and 5 gives null, as does a protocol
  // other than MIDI clock or MTC.
  if (scheme >= std::size(kClockSchemes)) return nullptr;
  if (protocol == SYNC_MIDI_CLOCK) return &kClockSchemes[scheme];
  if (protocol == SYNC_MTC) return &kTimecodeSchemes[scheme];
  return nullptr;
}

TZN_SyncInput::TZN_SyncInput(const kd::CoreCallback& core, TZN_MetaSequencer& meta,
                             std::function<uint32_t()> milliseconds)
    : core_(core), meta_(meta), milliseconds_(std::move(milliseconds)) {
  // The time source can be passed in; without one the MIDI brain's millisecond tick is used. The
  // space bar handling reads its times from here.
  if (!milliseconds_) milliseconds_ = [] { return TZN_MIDIBrain::MillisecondTick(); };
  ResetSyncState();
}

// --- the document and its clock
// ---------------------------------------------------------------------------------

TMod_CLOCK* TZN_SyncInput::MasterClock() const {
  MetaDocument* document = meta_.Document();
  return document ? document->MasterClock() : nullptr;
}

TMod_CPORT& TZN_SyncInput::Port(uint32_t slot) const { return *meta_.GlobalPort(slot); }

bool TZN_SyncInput::Connected() const { return meta_.IsConnected(); }

double TZN_SyncInput::TimecodeRate() const {
  MetaDocument* document = meta_.Document();
  // The document's own format comes first and the configured default stands in while there is no
  // document. Frame numbers are divided by this rate to get milliseconds.
  const uint32_t format =
      document ? document->TimecodeFormat() : kd::Config().Get(kd::config::CORE_DefaultTimecodeFormat);
  return TimecodeNominalRate(format);
}

uint32_t TZN_SyncInput::SyncTransport() const { return Port(GLOBAL_SYNC_IN_TRANSPORT).Value().AsUInt(); }

void TZN_SyncInput::SetSyncTransport(uint32_t value) {
  Port(GLOBAL_SYNC_IN_TRANSPORT).SetValue(ControlValue::FromUInt(value));
}

// --- switches and queries
// ---------------------------------------------------------------------------------------

int TZN_SyncInput::EnableControlInput() {
  const uint32_t protocol = kd::Config().Get(kd::config::SYNC_ControlInProtocol);
  // The protocol and the MIDI flag are stored before the input is switched on, so a thread that
  // sees the input on does not work with the protocol of an earlier session.
  controlProtocol_.store(protocol, std::memory_order_release);
  midiTransport_.store(protocol >= CONTROL_STANDARD_MIDI && protocol <= CONTROL_MSC,
                       std::memory_order_release);
  return SetFlag(controlInputOn_, true);
}

int TZN_SyncInput::DisableControlInput() {
  // The input goes off first, so that handlers stop accepting messages while the rest is cleared.
  // The protocol is dropped last.
  controlInputOn_.store(false, std::memory_order_release);
  midiTransport_.store(false, std::memory_order_release);
  // Cleared under the guard, because TakeLocate looks at the flag again once it holds it. A locate
  // dropped here can therefore not be picked up afterwards.
  WithLocate([this] { locatePending_.store(false, std::memory_order_release); });
  awaitedStart_ = kNoFrame;
  SetSyncTransport(SYNC_STOP);
  controlProtocol_.store(CONTROL_NONE, std::memory_order_release);
  return 0;
}

int TZN_SyncInput::EnableSynchroInput() {
  // Following starts with empty histories and both countdowns at 1, so nothing measured in an
  // earlier session steers the new one. This is finished before the input is switched on.
  lastSyncPosition_ = 0;
  pieceCount_ = 0;
  lastFullTimecode_ = 0.0;
  timecodeValid_ = false;
  phase_.Clear();
  rate_.Clear();
  rateCountdown_ = phaseCountdown_ = 1;
  phaseCaptured_ = false;
  initialPhaseDifference_ = 0.0;
  const uint32_t protocol = kd::Config().Get(kd::config::SYNC_ClockInProtocol);
  syncProtocol_.store(protocol, std::memory_order_release);
  // An unknown scheme number, or a protocol that has no table, leaves the previous scheme in
  // force.
  if (const SYNC_SCHEME* scheme =
          FindSyncScheme(protocol, kd::Config().Get(kd::config::SYNC_ClockInSyncScheme)))
    scheme_ = *scheme;
  midiClockIn_.store(protocol == SYNC_MIDI_CLOCK, std::memory_order_release);
  mtcIn_.store(protocol == SYNC_MTC || protocol == SYNC_MIDI_TICK, std::memory_order_release);
  if (TMod_CLOCK* clock = MasterClock(); clock && UsesMIDIClockIn())
    nominalTempo_ = clock->Port(CLOCK_TEMPO).Value().AsFloat();
  return SetFlag(syncInputOn_, true);
}

int TZN_SyncInput::DisableSynchroInput() {
  syncInputOn_.store(false, std::memory_order_release);
  // Following a source bends the tempo (MIDI clock) or the synchro bias (timecode). If configured,
  // the tempo remembered by EnableSynchroInput or a bias of 1.0 is posted back. The protocol state
  // is cleared only afterwards, since the choice between the two depends on it.
  if (kd::Config().Get(kd::config::SYNC_PartResetsNominalRates)) {
    TMod_CLOCK* clock = MasterClock();
    if (UsesMIDIClockIn() && clock) {
      clock->Port(CLOCK_TEMPO).Post(PostTime(0), ControlValue::FromFloat(nominalTempo_));
    } else if (UsesMTCIn()) {
      Port(GLOBAL_SYNCHRO_BIAS).Post(PostTime(0), ControlValue::FromFloat(1.0f));
    }
  }
  midiClockIn_.store(false, std::memory_order_release);
  mtcIn_.store(false, std::memory_order_release);
  syncProtocol_.store(SYNC_NONE, std::memory_order_release);
  return 0;
}

bool TZN_SyncInput::IsSynchroInputConfigured() const {
  return kd::Config().Get(kd::config::SYNC_ClockInProtocol) != SYNC_NONE && MasterClock();
}

bool TZN_SyncInput::IsControlInputConfigured() const {
  return kd::Config().Get(kd::config::SYNC_ControlInProtocol) != CONTROL_NONE && MasterClock();
}

bool TZN_SyncInput::SynchroInputUsesMIDI() {
  // Goes by the configuration and not by the running state, so it also answers while the input is
  // off.
  const uint32_t protocol = kd::Config().Get(kd::config::SYNC_ClockInProtocol);
  return protocol >= SYNC_MIDI_CLOCK && protocol <= SYNC_MIDI_TICK;
}

bool TZN_SyncInput::ControlInputUsesMIDI() {
  const uint32_t protocol = kd::Config().Get(kd::config::SYNC_ControlInProtocol);
  // The range begins at the first-note protocol, whereas EnableControlInput sets midiTransport_
  // only from CONTROL_STANDARD_MIDI on.
  return protocol >= CONTROL_FIRST_NOTE && protocol <= CONTROL_MSC;
}

void TZN_SyncInput::ResetSyncState() {
  syncInputOn_ = syncOutputOn_ = controlInputOn_ = controlOutputOn_ = false;
  midiClockIn_ = mtcIn_ = midiTransport_ = false;
  awaitedStart_ = kNoFrame;
  tickCounter_ = -1;
  WithLocate([this] {
    locatePending_.store(false, std::memory_order_release);
    pendingLocate_.stamp = -1;
  });
  lastSyncPosition_ = 0;
  pieceCount_ = 0;
  pieces_.fill(0);
  ResetTimecode();
  phase_ = History{};
  rate_ = History{};
  scheme_ = SYNC_SCHEME{0, 0, 1, 1, 1.0, 1.0};
  rateCountdown_ = phaseCountdown_ = 1;
  phaseCaptured_ = false;
  initialPhaseDifference_ = 0.0;
  syncProtocol_ = SYNC_NONE;
  controlProtocol_ = CONTROL_NONE;
  restartQueued_ = false;
  lastSpacePress_ = 0;
  rememberedTransport_ = false;
  nominalTempo_ = 120.0f;
  ClearTaps();
}

void TZN_SyncInput::ClearTaps() {
  taps_.fill(0);
  tapIndex_ = tapsInSeries_ = 0;
}

META_SYNC_STATUS TZN_SyncInput::Status() const {
  return {ControlInputOn(),  ControlOutputOn(), SynchroInputOn(),
          SynchroOutputOn(), SynchroProtocol(), ControlProtocol()};
}

// --- messages
// ---------------------------------------------------------------------------------------------------

void TZN_SyncInput::SetPendingLocate(const CLOCK_LOCATION& command, StreamPosition stamp) {
  // A newer locate replaces an older one.
  WithLocate([&] {
    pendingLocate_.command = command;
    pendingLocate_.stamp = stamp;
    // The serial changes with each locate, so two in a row with the same target and stamp can
    // still be told apart.
    ++pendingLocate_.serial;
    locatePending_.store(true, std::memory_order_release);
  });
}

// Waits until the guard is free, so it is not meant for the engine thread, which uses TakeLocate.
// The write must neither throw nor take the guard itself, as the guard would then never be
// released.
template <typename F>
void TZN_SyncInput::WithLocate(F&& write) {
  // The engine thread holds the guard only while it copies the record.
  while (locateGuard_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  write();
  locateGuard_.clear(std::memory_order_release);
}

bool TZN_SyncInput::TakeLocate() {
  if (!locatePending_.load(std::memory_order_acquire)) return false;
  // Never waits: if a writer holds the guard, the locate simply stays pending for a later call.
  // Taking it does not clear the pending flag either, so the same locate is returned again until
  // that flag is cleared.
  if (locateGuard_.test_and_set(std::memory_order_acquire)) return false;
  const bool pending = locatePending_.load(std::memory_order_relaxed);
  if (pending) takenLocate_ = pendingLocate_;
  locateGuard_.clear(std::memory_order_release);
  return pending;
}

void TZN_SyncInput::SetTimecodeLocate(double milliseconds, StreamPosition stamp) {
  CLOCK_LOCATION command;
  command.mode = LOCATION_TIMECODE;
  MetaDocument* document = meta_.Document();
  command.parameter =
      document ? document->TimecodeFormat() : kd::Config().Get(kd::config::CORE_DefaultTimecodeFormat);
  command.value = milliseconds;
  command.flags = kLocateFlags;
  SetPendingLocate(command, stamp);
}

void TZN_SyncInput::ProcessSyncMessage(uint32_t device, uint32_t message, StreamPosition stamp) {
  if (!Connected()) return;
  // The message is packed with the status in the lowest byte and the two data bytes above it, each
  // cut to 7 bits.
  const uint32_t status = message & 0xFF;
  const uint32_t data1 = (message >> 8) & 0x7F;
  const uint32_t data2 = (message >> 16) & 0x7F;
  if (ControlProtocol() == CONTROL_STANDARD_MIDI && ControlInputOn() &&
      SourceAccepted(kd::Config().Get(kd::config::SYNC_ControlInMIDISource), device)) {
    TMod_CPORT& transport = Port(GLOBAL_SYNC_IN_TRANSPORT);
    switch (status) {
      case 0xF2: {  // Song Position Pointer, in sixteenth notes
        CLOCK_LOCATION command;
        command.mode = LOCATION_PPQN;
        // The two data bytes form a 14-bit count of sixteenths, and a quarter of it is the
        // position in quarter notes: 0x10 and 0x02 give 16 + 256 = 272 sixteenths, or 68 quarters.
        command.value = (data1 + 128.0 * data2) * 0.25;
        command.flags = kLocateFlags;
        command.timeSignature = 0;
        SetPendingLocate(command, stamp);
        break;
      }
      case 0xFA:
        transport.Post(PostTime(stamp), ControlValue::FromUInt(SYNC_START));
        break;
      case 0xFB:
        transport.Post(PostTime(stamp), ControlValue::FromUInt(SYNC_CONTINUE));
        break;
      case 0xFC:
        transport.Post(PostTime(stamp), ControlValue::FromUInt(SYNC_STOP));
        break;
      default:
        break;
    }
  }
  if (!SynchroInputOn()) return;
  const uint32_t protocol = kd::Config().Get(kd::config::SYNC_ClockInProtocol);
  TMod_CPORT& sink = Port(GLOBAL_SYNC_IN_SINK);
  // The transport and clock halves are independent, so one message passes both tests. For timecode
  // the sink gets the data byte of the quarter frame; for clock and tick messages it gets 1, as
  // only their time matters.
  if (status == 0xF1 && protocol == SYNC_MTC) {
    sink.Post(PostTime(stamp), ControlValue::FromUInt(data1));
  } else if ((status == 0xF8 && protocol == SYNC_MIDI_CLOCK) ||
             (status == 0xF9 && protocol == SYNC_MIDI_TICK)) {
    sink.Post(PostTime(stamp), ControlValue::FromUInt(1));
  }
}

void TZN_SyncInput::ProcessFirstNote(uint32_t, uint32_t, StreamPosition) {
  if (ControlProtocol() != CONTROL_FIRST_NOTE || !Connected() || !ControlInputOn()) return;
  TMod_CLOCK* clock = MasterClock();
  if (!clock) return;
  TMod_CPORT& transport = clock->Port(CLOCK_TRANSPORT);
  // Only a stopped clock is started, so further notes during playback post nothing.
  if (transport.Value().AsUInt() == TRANSPORT_STOP)
    transport.Post(PostTime(1), ControlValue::FromUInt(TRANSPORT_PLAY));
}

void TZN_SyncInput::ProcessControlSysex(uint32_t device, std::span<const uint8_t> data,
                                        StreamPosition stamp) {
  if (!Connected() || data.size() < 2 || data.front() != 0xF0 || data.back() != 0xF7) return;
  if (ControlInputOn() && SourceAccepted(kd::Config().Get(kd::config::SYNC_ControlInMIDISource), device))
    ProcessTransportSysex(data, stamp);

  // The MTC full frame: F0 7F id 01 01 hh mm ss ff F7.
  if (SynchroInputOn() && SourceAccepted(kd::Config().Get(kd::config::SYNC_ClockInMIDISource), device) &&
      SynchroProtocol() == SYNC_MTC && UsesMIDIControlIn() && data.size() == 10 && data[1] == 0x7F &&
      data[3] == 0x01 && data[4] == 0x01 &&
      IdMatches(data[2], kd::Config().Get(kd::config::SYNC_ClockInSYSEXID))) {
    const double rate = TimecodeRate();
    // The masks keep the value bits of each byte; the upper bits of the hour byte do not belong to
    // the hour. At 25 frames per second, 21 02 03 05 in hex is 1 h 2 min 3 s and 5 frames:
    // 3,723,000 + 200 = 3,723,200 ms.
    SetTimecodeLocate((data[5] & 0x1F) * 3600000.0 + (data[6] & 0x3F) * 60000.0 + (data[7] & 0x3F) * 1000.0 +
                          (data[8] & 0x1F) / rate * 1000.0,
                      stamp);
  }
}

void TZN_SyncInput::ProcessTransportSysex(std::span<const uint8_t> data, StreamPosition stamp) {
  TMod_CPORT& transport = Port(GLOBAL_SYNC_IN_TRANSPORT);
  auto post = [&](uint32_t value) { transport.Post(PostTime(stamp), ControlValue::FromUInt(value)); };
  const size_t length = data.size();
  const double rate = TimecodeRate();
  auto milliseconds = [&](size_t at) {
    // Reads three bytes from the given index, so the caller must have checked the length first.
    return (data[at] & 0x1F) * 3600000.0 + (data[at + 1] & 0x3F) * 60000.0 + (data[at + 2] & 0x3F) * 1000.0;
  };

  switch (ControlProtocol()) {
    case CONTROL_MMC:  // F0 7F id 06 cmd ...
      if (length < 6 || data[1] != 0x7F || data[3] != 0x06 ||
          !IdMatches(data[2], kd::Config().Get(kd::config::SYNC_ControlInMMCID)))
        return;
      switch (data[4]) {
        case 0x01:  // stop
        case 0x09:  // pause
          post(SYNC_STOP);
          break;
        case 0x02:  // play
        case 0x03:  // deferred play
          post(SYNC_CONTINUE);
          break;
        case 0x0D:  // reset
          post(SYNC_RESET);
          break;
        case 0x44:  // locate: F0 7F id 06 44 06 01 hh mm ss ff sf F7
          if (length == 13 && data[5] == 0x06 && data[6] == 0x01) {
            // The last byte counts hundredths of a frame: frame 10 and 50 hundredths at 25 frames
            // per second are 10.5 / 25 s, or 420 ms after the full second.
            SetTimecodeLocate(
                milliseconds(7) + ((data[10] & 0x1F) + (data[11] & 0x7F) * 0.01) / rate * 1000.0, stamp);
          }
          break;
        default:
          break;
      }
      break;
    case CONTROL_MSC:  // F0 7F id 02 7F cmd ...
      if (length < 7 || data[1] != 0x7F || data[3] != 0x02 || data[4] != 0x7F ||
          !IdMatches(data[2], kd::Config().Get(kd::config::SYNC_ControlInMSCID)))
        return;
      switch (data[5]) {
        case 0x0A:  // reset
          post(SYNC_RESET);
          break;
        case 0x15:  // start clock
          post(SYNC_CONTINUE);
          break;
        case 0x16:  // stop clock
          post(SYNC_STOP);
          break;
        case 0x17: {  // zero clock
          CLOCK_LOCATION command;
          command.mode = LOCATION_SAMPLES;
          command.value = 0.0;
          command.flags = kLocateFlags;
          SetPendingLocate(command, stamp);
          break;
        }
        case 0x18:  // set clock: hh mm ss ff sf
          // Twelve bytes is the least that holds all five time bytes, at 6 to 10, and the closing
          // F7.
          if (length >= 12) {
            double ms = milliseconds(6) + (data[9] & 0x1F) / rate * 1000.0;
            // With bit 0x20 set in the frame byte, the fifth byte is not counted as hundredths. At
            // 25 frames per second, 05 with 50 hundredths adds 220 ms in all, while hex 25 adds
            // just 200.
            if (!(data[9] & 0x20)) ms += (data[10] & 0x7F) * 0.01 / rate * 1000.0;
            SetTimecodeLocate(ms, stamp);
          }
          break;
        default:
          break;
      }
      break;
    case CONTROL_STANDARD_MIDI: {  // the time signature: F0 7F id 03 02|42 ln nn dd ...
      if (length < 10 || data[1] != 0x7F || data[3] != 0x03 || (data[4] != 0x02 && data[4] != 0x42) ||
          !IdMatches(data[2], kd::Config().Get(kd::config::SYNC_ClockInSYSEXID)))
        return;
      const uint32_t numerator = data[6];
      // The byte is a power of two: 3 stands for eighths. From 7 upwards the result is held at
      // 128, which also keeps the shift within range.
      const uint32_t denominator = data[7] >= 7 ? 128 : 1u << data[7];
      // A numerator of 0 would leave the clock counting bars forever.
      if (numerator == 0) return;
      // Both numbers share one port value, the denominator in the upper 16 bits: 6/8 is posted as
      // 6 + 65536 * 8 = 524294.
      if (TMod_CLOCK* clock = MasterClock())
        clock->Port(CLOCK_TIME_SIGNATURE)
            .Post(PostTime(stamp), ControlValue::FromUInt(numerator + 65536 * denominator));
      break;
    }
    default:
      break;
  }
}

void TZN_SyncInput::HandleTransportKey(const TRANSPORT_KEY& key) {
  if (ControlProtocol() != CONTROL_SPACE_BAR || !Connected() || !ControlInputOn()) return;
  // Only the first press of the space bar counts; its release and the auto-repeat of a held key
  // would otherwise toggle the transport again.
  if (key.key != 0x20 || key.released || key.repeat) return;
  TMod_CLOCK* clock = MasterClock();
  if (!clock) return;
  if (key.ctrl || key.shift) {
    // Restart at the next block; the ring applies it, so that following a source starts anew from there.
    restartQueued_.store(true, std::memory_order_release);
    return;
  }
  TMod_CPORT& transport = clock->Port(CLOCK_TRANSPORT);
  const uint32_t now = milliseconds_();
  // A posted change may not show in the port's value yet, so presses in quick succession toggle
  // the remembered state instead. From stop, two quick presses post play and then stop, even if
  // the port still reads stop at the second. After a longer pause the port's value is taken
  // afresh.
  if (now - lastSpacePress_ > kSpaceBarMemoryMs) rememberedTransport_ = transport.Value().AsUInt() != 0;
  rememberedTransport_ = !rememberedTransport_;
  lastSpacePress_ = now;
  transport.Post(PostTime(1), ControlValue::FromUInt(rememberedTransport_ ? TRANSPORT_PLAY : TRANSPORT_STOP));
}
