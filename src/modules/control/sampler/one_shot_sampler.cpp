/*
 * Plays one loaded sample at a variable speed to a stereo output, started and stopped by a Play
 * Status port. Loading and preset recall leave a ticket in the atomic pending_, which the next
 * Process swaps into current_; replaced tickets go through the released_ queue, so that
 * CollectReleased can give them back outside the audio thread. Process takes the control values,
 * then cuts the block at preset events, which may change the sample, and RenderSegment plays the
 * stretches between. Caption and path travel back to the display through atomics.
 */
#include "modules/control/sampler/one_shot_sampler.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "audio/samples/sample_records.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "base/xml_gate.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"

namespace {

constexpr uint32_t kSampleCell = 4;  // the fifth value of both layouts
constexpr const char* kInvitation = "RovUduz - please load a sample";

// The three numbers repeat the Volume row of kControls, default -12 dB and limits -150 and 12 dB;
// change them together.
std::unique_ptr<TMB_Envelope> VolumeEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeFA_RCFilterFVEC2>(port.hostCallback, -12.0f, -150.0f, 12.0f);
  envelope->SetTableRequest(kd::acu::kTypeLogTo12dB, kd::acu::kQualityAutomatic);
  return envelope;
}

// The user's range is narrower than the port's, which runs down to -99.999. As the speed is 1 +
// pitch / 100, -75 plays at a quarter of normal speed and 900 at ten times. Even the port's own
// lower limit leaves the speed just above zero, so the head still moves forward.
void PitchBounds(TMod_CPORT& port) {
  port.userLower = ControlValue::FromFloat(-75.0f);
  port.userUpper = ControlValue::FromFloat(900.0f);
}

// This limit and the port's 99.999 both stay below 100, which keeps StartPosition before the end:
// 99.999 percent of 1000 frames is 999.99. At 100 a loop would restart at the end of the sample.
void StartOffsetBounds(TMod_CPORT& port) {
  port.userLower = ControlValue::FromFloat(0.0f);
  port.userUpper = ControlValue::FromFloat(99.0f);
}

// The constructor builds port k from row k, so the rows must follow the order of the MTS_ indices
// that Process uses.
constexpr ParameterDescription kControls[] = {
    {.name = "Volume",
     .description = "Volume of the current sample.",
     .value = -12.0f,
     .lower = -150.0f,
     .upper = 12.0f,
     .unit = UNIT_DECIBEL,
     .law = ParameterLaw::Fader,
     .detent = ParameterDetent{23.0f / 27.0f, 0.005f, 10},
     .envelope = VolumeEnvelope,
     .timing = TIMING_BLOCK},
    {.name = "Pitch",
     .description = "Speed at which the sample is read.",
     .value = 0.0f,
     .lower = -99.999f,
     .upper = 900.0f,
     .unit = UNIT_PERCENT,
     .adjust = PitchBounds,
     .timing = TIMING_BLOCK},
    {.name = "Start Offset",
     .description = "Start offset of the current sample, expressed in percent of the total lenght from the "
                    "begining of the sample.",
     .value = 0.0f,
     .lower = 0.0f,
     .upper = 99.999f,
     .unit = UNIT_PERCENT,
     .adjust = StartOffsetBounds,
     .timing = TIMING_BLOCK},
    {.name = "Loop",
     .description =
         "If the 'loop' mode is activated, playback will restart at the beginning of the sample when "
         "the end is reached. Otherwise, the sample is played only once (one-shot).",
     .value = 0.0f,
     .lower = 0.0f,
     .upper = 1.0f,
     .isSwitch = true,
     .timing = TIMING_BLOCK},
};

// The four-point cubic B-spline between b and c.
float BSpline(float a, float b, float c, float d, float u) {
  // The curve smooths and does not pass through its points: with b = 1 and the others 0 it gives
  // 2/3 at u = 0 and 1/6 at u = 1, where the next segment takes over at the same value. The
  // weights add up to 1, so a constant input comes out unchanged.
  const float c0 = static_cast<float>((a + c) * (1.0 / 6.0) + b * (2.0 / 3.0));
  const float c1 = (c - a) * 0.5f;
  const float c2 = (a + c) * 0.5f - b;
  const float c3 = static_cast<float>((b - c) * 0.5 + (d - a) * (1.0 / 6.0));
  return ((c3 * u + c2) * u + c1) * u + c0;
}

// The port's value and the value the event sequencer holds for it become `word`.
void ForceBlockValue(TMod_CPORT& port, ControlValue word) {
  port.SetValue(word);
  // The queued events are changed too, as reading them later would bring the old value back.
  for (CPORT_EVENT* event = port.events; event; event = event->next) event->value = word;
}

}  // namespace

TModule_OSMTS1::TModule_OSMTS1(const kd::CoreCallback& host) : TModule(host) {
  TMod_IDC& id = identity;
  id.name = "RovUduz! MTS1";
  id.maker = "Ostrel";
  id.description =
      "RovUduz! Manually-triggered Sampler Mk1. Can play short or long samples at any pitch, with start "
      "position and loop support.";
  id.smallBitmap = "MOD_ROVUDUZ-MTS1_SMALL_BMP";
  id.kind = MODULE_SOURCE;
  id.versionHigh = 1;
  id.versionLow = 0;
  id.audioInputCount = 0;
  id.audioOutputCount = 2;
  id.controlPortCount = 5;
  id.hookSlotCount = 1;
  id.ownPanelWidth = id.panelWidth = 2;
  id.ownPanelHeight = id.panelHeight = 2;
  id.hasOwnPanel = true;

  CreatePresetsPort(5, 5, "ZN_MOD_ROVUDUZ_MTS_MK1");
  // Four cells for the parameters, then the sample at kSampleCell. Play Status is a port without a
  // cell, so cell and port numbers agree only for the first four.
  presets->SetPresetLayout("AAAAS");
  presets->SetFullStateLayout("AAAAS");
  AllocControlPorts(5);
  for (uint32_t k = 0; k < 4; ++k) controlPorts[k] = MakeParameterPort(hostCallback, kControls[k]);
  auto status = TMod_CPORT::ConstructUInt(hostCallback, CPT_TRANSPORT, TIMING_BLOCK, "Play Status",
                                          "Status of the read head. May be 'playing' or 'stopped'.", 0, 0, 1,
                                          UNIT_TRANSPORT, true);
  status->valueToText = TransportValueToText;
  status->flags |= CPF_LOWER_FIXED | CPF_UPPER_FIXED;
  controlPorts[MTS_PLAY_STATUS] = std::move(status);
  AllocAudioOutputs(2);
  // Static, so that the address given to the port group stays valid after the constructor returns.
  static constexpr PIN_RANGE kOutputGroup{1, 2, 2, ZN_NONE, 0, 0, ZN_NONE, 0, 0, "Output"};
  CreateAudioPortGroup(PORT_OUTPUT, 0, 2, 0, "", &kOutputGroup, 0);
  AllocHookSlots(1);
  CreateHookSlot(HOOK_OUTPUTS, 0, kAllPorts);
  // Comes last, once the ports and the layouts it covers are in place.
  TakeSnapshot();
}

TModule_OSMTS1::~TModule_OSMTS1() {
  // The presets' and the snapshot's sample cells hold tickets too; a sampler freed without Release (as its
  // owners do first) would keep their samples in memory for good.
  if (presets || snapshot) Release();
  // From here on, the tickets this object itself still holds are given back: those in the queue,
  // one not yet taken over, and the one in use.
  CollectReleased();
  if (SAMPLE_TICKET* pending = pending_.exchange(nullptr))
    hostCallback(kd::CCB_RELEASE_SAMPLE_TICKET, *pending);
  if (current_) hostCallback(kd::CCB_RELEASE_SAMPLE_TICKET, *current_);
  current_ = nullptr;
}

int TModule_OSMTS1::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  CollectReleased();
  // Stored before the ratio below, which divides by this rate.
  engine_rate_ = token.sample_rate;
  frames_per_block_ = token.frame_size;
  // The engine's rate may have changed since the sample was taken over.
  if (current_)
    speed_ratio_ = double(SampleRateToFloat(current_->sampleRate)) / SampleRateToFloat(engine_rate_);
  return 0;
}

int TModule_OSMTS1::Disconnect() {
  // Without this, replaced tickets would wait in the queue for the next load, store or Connect.
  CollectReleased();
  return TModule::Disconnect();
}

// Hands queued tickets back to the host, which may free sample memory, so it must not be called
// from Process.
void TModule_OSMTS1::CollectReleased() {
  while (auto ticket = released_.TryPop()) hostCallback(kd::CCB_RELEASE_SAMPLE_TICKET, **ticket);
}

// Takes the caller's hold on the ticket. Null is ignored, so TakeOver can call it when there is no
// current sample.
void TModule_OSMTS1::Retire(SAMPLE_TICKET* ticket) {
  // A full queue (256 sample switches between two refreshes of the GUI) leaves the ticket held rather than
  // free it on this thread.
  if (ticket) (void)released_.TryPush(ticket);
}

// In sample frames, with a fraction: 25 percent of 1001 frames is 250.25. Without a sample it is
// 0.
double TModule_OSMTS1::StartPosition() const {
  return current_ ? 0.01 * start_offset_ * double(current_->frameCount) : 0.0;
}

// Clearing playing_ alone would not last beyond the block, because Process reads it again from the
// Play Status port.
void TModule_OSMTS1::StopPlaying() {
  playing_ = false;
  ForceBlockValue(*controlPorts[MTS_PLAY_STATUS], ControlValue::FromUInt(0));
}

// Takes one hold on `ticket` and passes the old one to Retire. current_ must be replaced before
// StartPosition runs, which uses the new sample's length. The head goes back to the start position
// even when keepPlaying is true; that flag only leaves the Play Status alone.
void TModule_OSMTS1::TakeOver(SAMPLE_TICKET* ticket, bool keepPlaying) {
  Retire(current_);
  current_ = ticket;
  // Sample frames for one engine frame at normal pitch: a 44100 Hz sample in a 48000 Hz engine
  // gives 0.91875.
  speed_ratio_ =
      ticket ? double(SampleRateToFloat(ticket->sampleRate)) / SampleRateToFloat(engine_rate_) : 1.0;
  read_position_ = StartPosition();
  restart_ = true;
  if (!ticket || !keepPlaying) StopPlaying();
}

void TModule_OSMTS1::ShowCaption(SamplerCaption kind, uint32_t percent) {
  // The percentage goes first and the kind is released after it, so a reader that acquires Loading
  // also sees a percentage at least as new.
  percent_.store(percent, std::memory_order_relaxed);
  caption_.store(kind, std::memory_order_release);
}

// The sequence count is odd while the text changes and even at rest, which lets Caption detect a
// torn copy without a lock. A path longer than the buffer is cut to leave room for the closing
// zero.
void TModule_OSMTS1::ShowPath(const std::string& path) {
  path_sequence_.fetch_add(1, std::memory_order_relaxed);  // odd: being written
  // Each character is released: a reader that sees a new one sees the odd count before it.
  const size_t length = std::min(path.size(), path_.size() - 1);
  for (size_t i = 0; i < length; ++i) path_[i].store(path[i], std::memory_order_release);
  path_[length].store('\0', std::memory_order_release);
  path_sequence_.fetch_add(1, std::memory_order_release);
}

std::string TModule_OSMTS1::Caption() const {
  switch (caption_.load(std::memory_order_acquire)) {
    case SamplerCaption::NoSample:
      return kInvitation;
    case SamplerCaption::Loading:
      return "Loading... (" + std::to_string(percent_.load(std::memory_order_relaxed)) + "%)";
    case SamplerCaption::Error:
      return "          /!\\ SAMPLE ERROR /!\\";
    case SamplerCaption::Missing:
      return "RovUduz MTS-1 - missing sample file";
    case SamplerCaption::Waiting:
      return "RovUduz MTS-1 - please wait...";
    case SamplerCaption::Blank:
      return {};
    case SamplerCaption::Ready:
      break;
  }
  // Keeps a copy of the path only if the count was even and did not move meanwhile, and otherwise
  // tries again. A count read as 4 and then as 6 means that a whole write fell in between.
  for (;;) {
    const uint32_t before = path_sequence_.load(std::memory_order_acquire);
    // Declared inside the loop, so that a retry starts from empty text.
    std::string text;
    for (const auto& c : path_) {
      const char ch = c.load(std::memory_order_acquire);
      if (!ch) break;
      text += ch;
    }
    if (!(before & 1) && path_sequence_.load(std::memory_order_relaxed) == before) return text;
  }
}

// Returns false and leaves the present sample alone when the module is off, when it is locked, or
// when the request yields no ticket. On success the sample is only pending until a block takes it
// over.
bool TModule_OSMTS1::LoadSample(bool locked) {
  if (!powered.load() || locked) return false;
  CollectReleased();
  SAMPLE_TICKET_REQUEST request;
  SAMPLE_TICKET* ticket = hostCallback(kd::CCB_REQUEST_SAMPLE, request);
  if (!ticket) return false;
  // The exchange gives a pending ticket to one side only: either Process has taken the earlier one
  // and null comes back, or it is still unused and is released here.
  if (SAMPLE_TICKET* old = pending_.exchange(ticket, std::memory_order_acq_rel))
    hostCallback(kd::CCB_RELEASE_SAMPLE_TICKET, *old);
  return true;
}

int TModule_OSMTS1::LoadCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position, PostTime) {
  // Recalls without RECALL_EVENTS and cells other than the sample's are ignored and count as
  // success.
  if (!(flags & RECALL_EVENTS) || position != kSampleCell) return 0;
  SAMPLE_TICKET* cell = record.tickets[position];
  if (!cell) {
    // An empty cell is a document without a sample.
    drop_current_ = true;
    return 0;
  }
  // The cell keeps its own ticket and the module gets a clone, so each can be released without
  // regard to the other.
  SAMPLE_TICKET* clone = hostCallback(kd::CCB_CLONE_SAMPLE_TICKET, *cell);
  if (!clone) return 1;
  if (SAMPLE_TICKET* old = pending_.exchange(clone, std::memory_order_acq_rel))
    hostCallback(kd::CCB_RELEASE_SAMPLE_TICKET, *old);
  return 0;
}

// Stores a clone, so that the record and the module each have a ticket of their own. With no
// sample the cell is left as it was and the result is still 0; a failed clone gives 1.
int TModule_OSMTS1::StoreCustomPCell(uint32_t, PRESET_SLOT& record, uint32_t position) {
  if (position != kSampleCell) return 0;
  CollectReleased();
  // A sample loaded but not yet taken over by a block is the module's sample all the same.
  SAMPLE_TICKET* source = pending_.load(std::memory_order_acquire);
  if (!source) source = current_;
  if (!source) return 0;
  SAMPLE_TICKET* clone = hostCallback(kd::CCB_CLONE_SAMPLE_TICKET, *source);
  if (!clone) return 1;
  record.tickets[position] = clone;
  return 0;
}

int TModule_OSMTS1::UnserializeCustomPCell(uint32_t, PRESET_SLOT& record, uint32_t position,
                                           std::string_view text) {
  if (position != kSampleCell) return 0;
  std::string path;
  // Empty text and an encoded empty path both mean no sample and succeed, while text that cannot
  // be decoded fails.
  if (!text.empty() && TXMLGate::GetBase64Attr(std::string(text).c_str(), path) != 0) return 1;
  if (path.empty()) return 0;  // no sample
  SAMPLE_TICKET_REQUEST request{SAR_SHARED, SLM_ASK, path};
  record.tickets[position] = hostCallback(kd::CCB_REQUEST_NAMED_SAMPLE, request);
  return record.tickets[position] ? 0 : 1;
}

int TModule_OSMTS1::SerializeCustomPCell(uint32_t, const PRESET_SLOT& record, uint32_t position,
                                         TiXmlElement& pdata) {
  if (position != kSampleCell) return 0;
  const SAMPLE_TICKET* ticket = record.tickets[position];
  // Writes the file path, not the audio. A cell without a ticket writes an empty path, which
  // UnserializeCustomPCell reads back as no sample.
  TXMLGate::SetBase64Attr(&pdata, "value", ticket ? ticket->filePath : std::string());
  return 0;
}

void TModule_OSMTS1::RestoreSnapshot() {
  TModule::RestoreSnapshot();
  // The snapshot's sample, if any, is pending; the next block drops the current one and arrives stopped.
  drop_current_ = true;
}

ModulePanel* TModule_OSMTS1::GetGUI() { return BuildPanel("ROVUDUZ MTS1 GET GUI"); }

// Renders frames [from, to) and needs a current_ whose load state is ready. Sample data is fetched
// in spans through which the head, read_position_, moves by `step`; a new span is fetched when the
// head wraps or outruns the old one. The head, restart_ and the gain carry over to the next
// segment.
void TModule_OSMTS1::RenderSegment(uint32_t from, uint32_t to, float* left, float* right) {
  TMod_CPORT& volume = *controlPorts[MTS_VOLUME];
  auto& gain = static_cast<TMB_EnvelopeFA_RCFilterFVEC2&>(*volume.envelope);
  // With a 44100 Hz sample in a 48000 Hz engine, pitch 100 gives 2 * 0.91875 = 1.8375 sample
  // frames for each output frame.
  const double step = double(speed_) * speed_ratio_;
  const int64_t length = static_cast<int64_t>(current_->frameCount);
  const uint32_t max_read = 10 * frames_per_block_;

  // Reads the span of frames [i, ...) that the frames from `f` on need.
  auto read = [&](uint32_t f) {
    // The span begins at the whole frame under the head. Outside the sample both pointers stay
    // null, and the loop below writes silence.
    read_first_ = static_cast<int64_t>(read_position_);
    left_read_ = right_read_ = nullptr;
    if (read_first_ >= length || read_first_ < 0) return;
    // 64 output frames at a step of 1.5 ask for floor(96) + 1 = 97 sample frames. The count is
    // then cut at the end of the sample and at max_read.
    const double wanted = std::floor(double(to - f) * step);
    int64_t count = std::clamp<int64_t>(static_cast<int64_t>(wanted) + 1, 1, length - read_first_);
    count = std::min<int64_t>(count, max_read);
    read_count_ = count;
    left_read_ = static_cast<const float*>(current_->readFunction(current_->readObject, *current_, 0,
                                                                  static_cast<uint64_t>(read_first_),
                                                                  static_cast<uint32_t>(count), restart_));
    // A mono sample feeds both outputs from the one span.
    right_read_ = current_->channelCount > 1
                      ? static_cast<const float*>(current_->readFunction(
                            current_->readObject, *current_, 1, static_cast<uint64_t>(read_first_),
                            static_cast<uint32_t>(count), restart_))
                      : left_read_;
  };

  // The last frame of the segment before may have left the head at the end. Rewinding first gives
  // the read below a valid place to start.
  if (static_cast<int64_t>(read_position_) >= length) {
    read_position_ = StartPosition();
    restart_ = true;
    if (!loop_) StopPlaying();
  }
  if (playing_) read(from);
  for (uint32_t f = from; f < to; ++f) {
    if (static_cast<int64_t>(read_position_) >= length) {
      // A loop returns to the Start Offset, not to frame 0, and drops any distance by which the
      // head overshot. The new place needs a new span; a one-shot stops instead, and the rest of
      // the segment is silent.
      read_position_ = StartPosition();
      restart_ = true;
      if (loop_ && playing_) {
        read(f);
      } else {
        StopPlaying();
      }
    }
    // A read holds at most ten blocks' worth of frames: a faster head reads on from where it stands once
    // the interpolation would reach past the span's guard frames.
    if (playing_ && left_read_ && static_cast<int64_t>(read_position_) - read_first_ > read_count_ + 1)
      read(f);
    // Ticked on silent frames too, so that a volume glide does not stand still while the sample is
    // stopped.
    const auto g = static_cast<float>(gain.Tick());
    if (playing_ && left_read_ && right_read_) {
      const int64_t whole = static_cast<int64_t>(read_position_);
      // For a head at 100.25 and a span from 98, j is 2 and u is 0.25, and the spline uses p[1] to
      // p[4]. At j = 0 it uses p[-1], so readFunction must supply guard frames on both sides of
      // the span.
      const int64_t j = whole - read_first_;
      const auto u = static_cast<float>(read_position_ - double(whole));
      auto sample = [&](const float* p) { return g * BSpline(p[j - 1], p[j], p[j + 1], p[j + 2], u); };
      if (left) left[f] = sample(left_read_);
      if (right) right[f] = sample(right_read_);
      read_position_ += step;
      // Later reads then count as a continuation until the head jumps again.
      restart_ = false;
    } else {
      if (left) left[f] = 0.0f;
      if (right) right[f] = 0.0f;
      // While stopped, the head waits at the current Start Offset, so a changed offset applies to
      // the next start.
      if (!playing_) {
        read_position_ = StartPosition();
        restart_ = true;
      }
    }
  }
}

int TModule_OSMTS1::Process(const AUDIO_TOKEN& token) {
  const uint32_t n = std::min(token.frame_size, kd::frame::kMaxFrames);
  float* left = audioOutputs[0]->Buffer();
  float* right = audioOutputs[1]->Buffer();

  // The drop comes before the pending ticket: a recall can ask for both, and the other order would
  // discard the new sample. The exchange stands first in the condition, so that the request is
  // used up even with no current sample.
  if (drop_current_.exchange(false, std::memory_order_acq_rel) && current_) {
    TakeOver(nullptr, false);
    read_position_ = 0.0;
  }
  if (SAMPLE_TICKET* ticket = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
    if (current_) {
      ClearOutput(0, n, 0);
      ClearOutput(1, n, 0);
    }
    // Read before TakeOver, which places the head by start_offset_.
    start_offset_ = controlPorts[MTS_START_OFFSET]->Value().AsFloat();
    // The sample arrives stopped. StopPlaying also rewrites the queued Play Status events, so a
    // play command in this same block is cancelled.
    TakeOver(ticket, false);
  }

  // The controls are read after the takeover, so that playing_ picks up the stop TakeOver forced
  // into the port.
  TMod_CPORT& volume = *controlPorts[MTS_VOLUME];
  volume.SetValue(volume.envelope->ProcessEvents(volume.events));
  for (uint32_t k : {MTS_PITCH, MTS_START_OFFSET, MTS_LOOP, MTS_PLAY_STATUS})
    TakeBlockValue(*controlPorts[k]);
  // Pitch 0 gives 1, 100 gives 2 and -50 gives 0.5.
  speed_ = controlPorts[MTS_PITCH]->Value().AsFloat() * 0.01f + 1.0f;
  start_offset_ = controlPorts[MTS_START_OFFSET]->Value().AsFloat();
  loop_ = controlPorts[MTS_LOOP]->Value().AsUInt() != 0;
  playing_ = controlPorts[MTS_PLAY_STATUS]->Value().AsUInt() != 0;

  uint32_t from = 0;
  const CPORT_EVENT* preset = presets ? presets->events : nullptr;
  // Goes on past the last frame while preset events remain, so that a late one still changes the
  // sample for the next block. With 64 frames and a preset at 20, the old sample plays frames 0 to
  // 19 and the new one 20 to 63.
  while (from < n || preset) {
    const uint32_t to = preset ? std::min(preset->offset, n) : n;
    if (to > from) {
      if (!current_) {
        // With nothing to play, the Play Status falls back to stopped, so a sample that arrives
        // later does not start by itself.
        StopPlaying();
        if (left) std::fill(left + from, left + to, 0.0f);
        if (right) std::fill(right + from, right + to, 0.0f);
        ShowCaption(SamplerCaption::NoSample);
      } else {
        SAMPLE_TICKET& ticket = *current_;
        // Refreshed for each segment, since the state can change while the sample loads. Until it
        // is ready the output is silent and the head does not move.
        hostCallback(kd::CCB_REFRESH_SAMPLE_TICKET, ticket);
        const uint32_t state = ticket.loadState.load(std::memory_order_relaxed);
        if (state != SLS_READY) {
          if (left) std::fill(left + from, left + to, 0.0f);
          if (right) std::fill(right + from, right + to, 0.0f);
          // The progress is carried in the state itself: SLS_LOADING + 42 shows 42%.
          if (state >= SLS_LOADING && state < SLS_LOADING + 100)
            ShowCaption(SamplerCaption::Loading, state - SLS_LOADING);
          else if (state == SLS_FAILED)
            ShowCaption(SamplerCaption::Error);
          else if (state == SLS_MISSING)
            ShowCaption(SamplerCaption::Missing);
          else if (state == 3)
            ShowCaption(SamplerCaption::Waiting);
          else
            ShowCaption(SamplerCaption::Blank);
        } else {
          // The path is copied when the ticket changes, not in each block, and before the Ready
          // caption that sends Caption to read it.
          if (shown_ticket_ != current_) {
            ShowPath(ticket.filePath);
            shown_ticket_ = current_;
          }
          ShowCaption(SamplerCaption::Ready);
          RenderSegment(from, to, left, right);
        }
      }
    }
    from = to;
    if (!preset) break;
    const uint32_t number = preset->value.AsUInt();
    preset = preset->next;
    const PRESET_SLOT* record = number < kPresetSlotCount ? presets->Slot(number) : nullptr;
    // A slot number out of range, or a record too short to have a sample cell, leaves the current
    // sample as it is.
    if (!record || record->tickets.size() <= kSampleCell) continue;
    // The preset's sample: shared with its cell rather than cloned, so that nothing is allocated here.
    SAMPLE_TICKET* cell = record->tickets[kSampleCell];
    // The added holder is the module's own; when this ticket is later retired and released, the
    // cell's hold remains.
    if (cell) cell->holders.fetch_add(1, std::memory_order_acq_rel);
    // If the sampler is playing, it goes on with the new sample from its start position; an empty
    // cell stops it.
    TakeOver(cell, true);
    if (!cell) read_position_ = 0.0;
  }
  auto& gain = static_cast<TMB_EnvelopeFA_RCFilterFVEC2&>(*volume.envelope);
  // Must follow the last segment, as the ticks in RenderSegment need the glide still open.
  gain.SnapToTarget();
  // Refreshed once a block for display. The two are stored separately, so a reader may see them
  // from different blocks.
  playing_reading_.store(playing_, std::memory_order_relaxed);
  position_reading_.store(read_position_, std::memory_order_relaxed);
  return 0;
}
