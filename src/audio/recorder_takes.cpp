/*
 * Turns a take into one file, or one per hooked channel, each with a record holding its state,
 * failure flags and lazy-write job. StartRecordings fills the jobs and posts their begins, and
 * completions move the records from opening to open. AllTakeFilesOpen reports that point,
 * EnterRecording moves open records on to recording, and WriteChunks then publishes whole blocks.
 * EndRecordings posts an end or a drop, but the records outlive the take until a completion marks
 * them finished, the state NewRecording reuses and AskWaitLonger waits for.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include "audio/recorder.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "platform/clocks.h"

namespace kd::audio {
namespace {

// AskWaitLonger measures this from its start, and again from each answer that keeps it waiting.
constexpr uint64_t kStopQuestionMs = 30000;
constexpr uint32_t kStopQuestionFlags = 0x224;  // Yes and No, question icon, No as default

}  // namespace

// An unlisted depth comes back with AEC_NONE, which StartRecordings turns into an exception before
// it takes any record.
TAKE_OUTPUT TakeOutputFor(uint32_t bit_depth) {
  switch (static_cast<SAMPLE_FORMAT>(bit_depth)) {
    case SAMPLE_FORMAT::UINT8:
      return {bit_depth, AEC_PCM_U8};
    case SAMPLE_FORMAT::INT8:
      return {bit_depth, AEC_PCM_S8};
    case SAMPLE_FORMAT::INT16:
      return {bit_depth, AEC_PCM_16};
    case SAMPLE_FORMAT::INT24PACK:
      return {bit_depth, AEC_PCM_24};
    case SAMPLE_FORMAT::FLOAT32:
      return {bit_depth, AEC_FLOAT32};
    default:
      return {bit_depth, AEC_NONE};
  }
}

// Hands out unused records first, then finished ones, and returns null when every record still
// belongs to the disk. The record comes back reset and in RS_OPENING.
AUDIO_RECORDING* TZN_AudioRecorder::NewRecording() {
  const uint32_t count = recording_count_.load(std::memory_order_relaxed);
  AUDIO_RECORDING* recording = nullptr;
  if (count < kMaxRecordings) {
    recording = &recordings_[count];
  } else {
    // Every record is taken: a finished file's record is free again, the disk being done with it.
    for (uint32_t i = 0; i < kMaxRecordings && !recording; ++i)
      if (recordings_[i].state.load(std::memory_order_acquire) == RS_FINISHED) recording = &recordings_[i];
    if (!recording) return nullptr;
  }
  recording->job = 0;
  recording->flags = 0;
  recording->state = RS_OPENING;
  DIO_LAZY_WRITE_PARAMS& job = recording->write_job;
  job.committed = 0;
  job.consumed = 0;
  job.write_pending = false;
  job.ring_size = 0;
  // The count is published last, with release, so that OnDIOComplete, which loads it with acquire,
  // finds only records that are already set up.
  if (count < kMaxRecordings) recording_count_.store(count + 1, std::memory_order_release);
  return recording;
}

// A job id of 0 means the post was refused. The flag is then the only trace of it, and TakeFlags
// passes it on while the record belongs to the take.
void TZN_AudioRecorder::PostOrFail(AUDIO_RECORDING& recording, uint32_t job_id) {
  if (job_id != 0)
    recording.job = job_id;
  else
    recording.flags.fetch_or(RF_OTHER_FAILURE);
}

void TZN_AudioRecorder::StartRecordings(const AUDIO_TOKEN& token) {
  const int64_t now = platform::WallSeconds();
  // The take number is the larger of the recorder's own count and the numbering's next free one.
  // With take_counter_ at 3 and next_free at 7, this is take 7 and the counter moves to 8.
  const uint32_t take = std::max(take_counter_, numbering_.next_free.load());
  take_counter_ = take + 1;

  const TZN_ConfigObject& config = Config();
  const TAKE_OUTPUT output = TakeOutputFor(config.Get(config::REC_OutputBitdepth));
  if (output.encoding == AEC_NONE) throw std::runtime_error("NIMPL!");
  const bool is_float = output.sample_format == static_cast<uint32_t>(SAMPLE_FORMAT::FLOAT32);
  int32_t flags = 0;
  if (is_float) {
    flags = config.Get(config::REC_ClipFloatOutput) ? kConvertClip : 0;
  } else if (config.Get(config::REC_ClipIntOutput)) {
    // Dithering depends on clipping: with clipping off, the dither setting has no effect. Float
    // output is never dithered.
    flags = kConvertClip | (config.Get(config::REC_DitherIntOutput) ? kConvertDither : 0);
  }
  // WAVE keeps 8-bit samples unsigned, whichever 8-bit format was asked for.
  const uint32_t written_format =
      output.encoding == AEC_PCM_S8 ? static_cast<uint32_t>(SAMPLE_FORMAT::UINT8) : output.sample_format;
  CONVERTER_REQUEST request{static_cast<int32_t>(SAMPLE_FORMAT::REAL), static_cast<int32_t>(written_format),
                            flags};
  // The converter is looked up once and shared by every file of the take, as is the dither_ state
  // handed over with it.
  const SampleConverter converter = core_(CCB_GET_CONVERTER, request);
  if (!converter) throw std::runtime_error("NIMPL!");

  one_file_per_channel_ = config.Get(config::REC_OneFilePerChannel);
  // Without hooked channels the take has no files in either mode.
  const uint32_t file_count = one_file_per_channel_ ? hooked_channel_count_ : (hooked_channel_count_ ? 1 : 0);
  if (file_count > kMaxTakeFiles) throw std::runtime_error("TOO MANY TAKE FILES");
  frames_per_block_ = token.frame_size;
  take_count_ = 0;
  for (uint32_t file = 0; file < file_count; ++file) {
    AUDIO_RECORDING* recording = NewRecording();
    if (!recording) {
      TDELWIN::LogError("RECORDER: NO ROOM FOR ANOTHER TAKE FILE", LOG_DSP);
      // The files posted so far are dropped with the take, which ends at the next pass.
      if (take_count_) take_[0]->flags.fetch_or(RF_OTHER_FAILURE);
      break;
    }
    DIO_LAZY_WRITE_PARAMS& job = recording->write_job;
    job.name = TAKE_NAME{};
    job.name.started = now;
    job.name.take = take;
    // Channels are numbered from 1 in the name, which leaves 0 to mean a file that holds all of
    // them.
    job.name.channel = one_file_per_channel_ ? file + 1 : 0;
    job.name.files_in_take = file_count;
    job.numbering = &numbering_;
    job.file_format = AFF_RIFF_WAVE;
    job.encoding = output.encoding;
    job.sample_format = written_format;
    job.sample_rate = token.sample_rate;
    job.channel_count = one_file_per_channel_ ? 1 : hooked_channel_count_;
    job.completion_object = this;
    job.completion = &TZN_AudioRecorder::Complete;
    job.converter = converter;
    job.converter_state = &dither_;
    // Bytes of one block as floats, before conversion: 64 frames of 2 channels make 64 * 2 * 4 =
    // 512.
    job.chunk_size = token.frame_size * job.channel_count * static_cast<uint32_t>(sizeof(float));
    job.buffer_seconds = config.Get(config::REC_BufferDuration);
    // The record joins the take before its begin is posted, so a refused post already shows in
    // TakeFlags.
    take_[take_count_++] = recording;
    PostOrFail(*recording, disk_.PostLazyWriteBegin(job));
  }
}

// Commits one block to each file of the take. Frames outside first_frame to end_frame still take
// up room in the ring but are listed as byte ranges to skip, so every commit is exactly one
// chunk_size.
void TZN_AudioRecorder::WriteChunks(const AUDIO_TOKEN&, uint32_t first_frame, uint32_t end_frame) {
  // If fewer hook calls or channels arrived than expected, the block is incomplete and every file
  // of the take is marked as failed.
  const bool delivered = hook_calls_ >= hook_entries_ && channel_index_ >= hooked_channel_count_;
  end_frame = std::min(end_frame, frames_per_block_);
  for (uint32_t i = 0; i < take_count_; ++i) {
    AUDIO_RECORDING& recording = *take_[i];
    DIO_LAZY_WRITE_PARAMS& job = recording.write_job;
    if (!delivered) {
      recording.flags.fetch_or(RF_OTHER_FAILURE, std::memory_order_relaxed);
      continue;
    }
    if (recording.flags.load(std::memory_order_relaxed) & RF_OVERRUN) {
      recording.flags.fetch_and(~uint32_t{RF_OVERRUN}, std::memory_order_relaxed);
      continue;  // the block is lost for this file
    }
    if (recording.flags.load(std::memory_order_relaxed) & (RF_IO_ERROR | RF_OTHER_FAILURE)) continue;
    if (first_frame >= end_frame || !job.ring) continue;
    const uint64_t frame_bytes = uint64_t{job.channel_count} * sizeof(float);
    const uint64_t base = job.committed.load(std::memory_order_relaxed);
    const uint64_t end = base + job.chunk_size;
    bool kept = true;
    // With 64 stereo frames, base 512 and frames 16 to 48 wanted, a frame has 8 bytes, so the
    // skips are 512 to 640 and 896 to 1024.
    if (first_frame > 0) kept = job.skips.TryPush({base, base + first_frame * frame_bytes});
    if (kept && end_frame < frames_per_block_)
      kept = job.skips.TryPush({base + end_frame * frame_bytes, end});
    if (!kept) {
      recording.flags.fetch_or(RF_OTHER_FAILURE, std::memory_order_relaxed);
      continue;
    }
    // The release store comes after the skips are queued, so whoever sees the new committed
    // position with acquire can also see which parts of the block to leave out.
    job.committed.store(end, std::memory_order_release);
    // Unlike in PostOrFail, an id of 0 is no failure here: the block stays committed and the
    // record keeps its earlier job id.
    if (const uint32_t id = disk_.PostLazyWrite(job)) recording.job = id;
  }
}

void TZN_AudioRecorder::CutRecordings() {
  for (uint32_t i = 0; i < take_count_; ++i)
    PostOrFail(*take_[i], disk_.PostLazyWriteCut(take_[i]->write_job));
}

// A file that never reached recording is dropped, one that did is ended, and a finished one needs
// no further post.
void TZN_AudioRecorder::EndRecordings() {
  for (uint32_t i = 0; i < take_count_; ++i) {
    AUDIO_RECORDING& recording = *take_[i];
    const uint32_t state = recording.state.load(std::memory_order_acquire);
    if (state == RS_OPENING || state == RS_OPEN)
      PostOrFail(recording, disk_.PostLazyWriteDrop(recording.write_job));
    else if (state == RS_RECORDING)
      PostOrFail(recording, disk_.PostLazyWriteEnd(recording.write_job));
  }
  // Only the take's list is emptied. The records stay in recordings_, where OnDIOComplete still
  // finds them for the posts made above.
  take_count_ = 0;
}

// A file whose begin failed is already finished, so it keeps this false. A take without files
// gives true.
bool TZN_AudioRecorder::AllTakeFilesOpen() const {
  for (uint32_t i = 0; i < take_count_; ++i)
    if (take_[i]->state.load(std::memory_order_acquire) != RS_OPEN) return false;
  return true;
}

void TZN_AudioRecorder::EnterRecording() {
  for (uint32_t i = 0; i < take_count_; ++i) {
    uint32_t open = RS_OPEN;
    // The exchange succeeds only from RS_OPEN, so a file that finished in the meantime is not
    // brought back to recording.
    take_[i]->state.compare_exchange_strong(open, RS_RECORDING, std::memory_order_acq_rel);
  }
}

uint32_t TZN_AudioRecorder::TakeFlags() const {
  uint32_t flags = 0;
  for (uint32_t i = 0; i < take_count_; ++i) flags |= take_[i]->flags.load(std::memory_order_relaxed);
  return flags;
}

// Plain function entry for the disk jobs. Exceptions end here instead of passing into the code
// that calls the completion.
void TZN_AudioRecorder::Complete(void* recorder, uint32_t kind, uint32_t result, DIO_LAZY_WRITE_PARAMS& job) {
  try {
    static_cast<TZN_AudioRecorder*>(recorder)->OnDIOComplete(kind, result, job);
  } catch (...) {
    TDELWIN::LogUXError("RECORDER DIO HANDLER CRASH", LOG_DIO);
  }
}

void TZN_AudioRecorder::OnDIOComplete(uint32_t kind, uint32_t result, DIO_LAZY_WRITE_PARAMS& job) {
  const uint32_t count = recording_count_.load(std::memory_order_acquire);
  AUDIO_RECORDING* recording = nullptr;
  // The job is matched by its address inside the record, so records must not move while a post is
  // outstanding.
  for (uint32_t i = 0; i < count && !recording; ++i)
    if (&recordings_[i].write_job == &job) recording = &recordings_[i];
  if (!recording) return;
  // The flag is set before the state changes below, so a reader that acquires RS_FINISHED also
  // sees why the file failed.
  if (result != DIO_OK) recording->flags.fetch_or(result == DIO_IO_FAILED ? RF_IO_ERROR : RF_OTHER_FAILURE);
  // Dropping and ending finish the file whatever they met; a failed begin leaves nothing to finish.
  const bool finishes = kind == DIO_LAZY_WRITE_DROP || kind == DIO_LAZY_WRITE_END ||
                        (result != DIO_OK && recording->state.load() == RS_OPENING);
  if (finishes) {
    recording->state.store(RS_FINISHED, std::memory_order_release);
  } else if (kind == DIO_LAZY_WRITE_BEGIN && result == DIO_OK) {
    uint32_t opening = RS_OPENING;
    recording->state.compare_exchange_strong(opening, RS_OPEN, std::memory_order_acq_rel);
  }
}

void TZN_AudioRecorder::ClearRecordings() {
  // Setting the count to 0 first means that a completion arriving later finds no record and
  // returns.
  const uint32_t count = recording_count_.exchange(0);
  for (uint32_t i = 0; i < count; ++i) {
    recordings_[i].state = RS_NONE;
    recordings_[i].flags = 0;
    recordings_[i].write_job.path.clear();
  }
  take_count_ = 0;
}

// Returns 0 once every record is finished, at once if there are none, and 1 if the user answers
// No. It looks at all records, so files of earlier takes are waited for too.
int TZN_AudioRecorder::AskWaitLonger(const std::function<void()>& pump) {
  uint64_t since = platform::TickMilliseconds();
  for (;;) {
    const uint32_t count = recording_count_.load(std::memory_order_acquire);
    bool finished = true;
    for (uint32_t i = 0; i < count && finished; ++i)
      finished = recordings_[i].state.load(std::memory_order_acquire) == RS_FINISHED;
    if (finished) return 0;
    if (pump) pump();
    if (platform::TickMilliseconds() - since > kStopQuestionMs) {
      MESSAGE_BOX_PARAMS box;
      box.Text = "The audio recorder seems to have problems stopping and timed out.\r\n\r\nWait longer?";
      box.Caption = "Recorder stop time-out";
      box.Flags = kStopQuestionFlags;
      core_(CCB_NOTIFY, box);
      if (box.Answer == MBA_NO) return 1;
      // The clock restarts after the answer, so time spent in the question does not count towards
      // the next one.
      since = platform::TickMilliseconds();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kd::audio
