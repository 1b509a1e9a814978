/*
 * Runs the disk work of sample loading and take recording on one background thread. The Post
 * functions queue numbered requests that point at the caller's job records; the thread handles the
 * queue first, then reads one chunk of one open sample file, and looks at the queue again. A take
 * goes through begin, writes and an end or a drop, its samples passing from the job's ring through
 * a converter into the file. Results come back through the job's completion function, called on
 * this thread except when a read is refused at posting. Cancelling only notes ids, which the
 * thread checks as it reaches each request or chunk.
 */
#include "audio/dio_thread.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/config.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "platform/clocks.h"

namespace kd::audio {
namespace {

constexpr size_t kMaxCancelledIds = 256;
// The longest the idle thread sleeps before it looks at the queue again without being woken.
constexpr auto kIdleWait = std::chrono::milliseconds(100);

std::string TwoDigits(uint32_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Size of one sample as stored in the file; in the ring every sample is a float.
uint32_t OutputBytes(const DIO_LAZY_WRITE_PARAMS& job) {
  return SampleFormatBytes(static_cast<SAMPLE_FORMAT>(job.sample_format));
}

// The first field is 3 for float samples and 1 for the others; the last is bits per sample, so
// 2-byte samples give 16.
TAKE_FORMAT TakeFormat(const DIO_LAZY_WRITE_PARAMS& job) {
  const bool is_float = job.sample_format == static_cast<uint32_t>(SAMPLE_FORMAT::FLOAT32);
  return {static_cast<uint16_t>(is_float ? 3 : 1), static_cast<uint16_t>(job.channel_count), job.sample_rate,
          static_cast<uint16_t>(OutputBytes(job) * 8)};
}

// A finished take file keeps its record but none of its memory: the records are many, and each one's ring
// and conversion buffer take megabytes.
// A take file that fails is said once in the general log, as an error the log window comes up for: the
// recorder's window only shows that the take ended.
void TellFailure(DIO_LAZY_WRITE_PARAMS& job, const char* what, int error) {
  // After one failed write the following ones are likely to fail too; Begin clears the flag for
  // the next file.
  if (job.failure_told) return;
  job.failure_told = true;
  TDELWIN::LogUXErrorF(LOG_GENERAL, "RECORDER: %s THE TAKE FILE %s: %s", what, job.path.c_str(),
                       std::strerror(error));
}

void ReleaseBuffers(DIO_LAZY_WRITE_PARAMS& job) {
  job.ring.reset();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(job.conversion);
}

}  // namespace

// Take 12, channel 2, begun on 7 March 2024 at 9:05 gives "2024-03-07_09h05_Take_012_Chan_02.wav".
// Channel 0 means one file for the whole take and adds no suffix; a take above 999 simply has more
// digits.
std::string TakeFileName(const TAKE_NAME& name, uint32_t take) {
  std::string number = std::to_string(take);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  std::string text = std::to_string(name.year) + "-" + TwoDigits(name.month) + "-" + TwoDigits(name.day) +
                     "_" + TwoDigits(name.hour) + "h" + TwoDigits(name.minute) + "_Take_" + number;
  if (name.channel) text += "_Chan_" + TwoDigits(name.channel);
  return text + ".wav";
}

// A sample file being read, kept in reads_ from the moment its request is handled until EndRead
// removes it. The job belongs to whoever posted it and must last until then.
struct TZN_DIOthread::ActiveRead {
  Request request;
  DIO_LAZY_READ_PARAMS* job = nullptr;
  SNDFILE* file = nullptr;
  std::vector<uint8_t> buffer;
  uint32_t frame_bytes = 0;
  uint64_t chunk_frames = 0;
};

TZN_DIOthread::TZN_DIOthread() : thread_("Korvanda DIO", [this](std::stop_token stop) { Run(stop); }) {
  alive_ = true;
  thread_.Start();
}

TZN_DIOthread::~TZN_DIOthread() {
  // Set before the stop request, so that new reads are refused at posting and reads still queued
  // are refused when the thread drains them. The wake-up spares the wait for the idle time-out,
  // and the join comes before the members go.
  terminating_ = true;
  thread_.RequestStop();
  wake_.Set();
  thread_.Join();
  alive_ = false;
}

uint32_t TZN_DIOthread::Post(uint32_t kind, void* job, uint64_t mark) noexcept {
  const uint32_t id = next_id_.fetch_add(1);
  // A full queue gives 0, which callers take as refusal; the id drawn for it is simply not used.
  if (!requests_.TryPush(Request{kind, id, job, mark})) return 0;
  wake_.Set();
  return id;
}

uint32_t TZN_DIOthread::PostLazyRead(DIO_LAZY_READ_PARAMS& job) {
  const uint32_t id = terminating_ ? 0 : Post(DIO_LAZY_READ, &job, 0);
  // A refused read still gets its completion, here on the caller's thread and before this function
  // returns.
  if (id == 0 && job.completion) job.completion(job.completion_object, DIO_LAZY_READ, DIO_REFUSED, job);
  return id;
}

uint32_t TZN_DIOthread::PostLazyWriteBegin(DIO_LAZY_WRITE_PARAMS& job) noexcept {
  return Post(DIO_LAZY_WRITE_BEGIN, &job, 0);
}

uint32_t TZN_DIOthread::PostLazyWrite(DIO_LAZY_WRITE_PARAMS& job) noexcept {
  // One write queued per file is enough: it takes what is committed by then, the next one the rest.
  if (job.write_pending.exchange(true)) return 0;
  const uint32_t id = Post(DIO_LAZY_WRITE, &job, job.committed.load(std::memory_order_relaxed));
  // Without this, one refused post would leave the flag set and block every later write of the
  // file. A result of 0 can therefore mean either a full queue or a write already waiting.
  if (id == 0) job.write_pending = false;
  return id;
}

uint32_t TZN_DIOthread::PostLazyWriteCut(DIO_LAZY_WRITE_PARAMS& job) noexcept {
  // The mark is taken at posting: what is committed after the cut stays in the ring for the next
  // write.
  return Post(DIO_LAZY_WRITE_CUT, &job, job.committed.load(std::memory_order_relaxed));
}

uint32_t TZN_DIOthread::PostLazyWriteDrop(DIO_LAZY_WRITE_PARAMS& job) noexcept {
  return Post(DIO_LAZY_WRITE_DROP, &job, 0);
}

uint32_t TZN_DIOthread::PostLazyWriteEnd(DIO_LAZY_WRITE_PARAMS& job) noexcept {
  // Samples committed after this mark are not written; the handler discards them.
  return Post(DIO_LAZY_WRITE_END, &job, job.committed.load(std::memory_order_relaxed));
}

void TZN_DIOthread::PostCancelJob(uint32_t job_id) {
  {
    std::lock_guard lock(cancel_mutex_);
    // Ids are not removed once used, so the list is bounded: when it is full, the oldest makes
    // way.
    if (cancelled_.size() == kMaxCancelledIds) cancelled_.erase(cancelled_.begin());
    cancelled_.push_back(job_id);
  }
  wake_.Set();
}

void TZN_DIOthread::PostCancelAllJobs() {
  {
    std::lock_guard lock(cancel_mutex_);
    // Every id handed out so far lies below the next one: with next_id_ at 42, requests up to 41
    // are cancelled and 42 runs. The single ids in the list are covered by this and can go.
    cancel_below_ = next_id_.load();
    cancelled_.clear();
  }
  wake_.Set();
}

bool TZN_DIOthread::IsCancelled(uint32_t id) {
  std::lock_guard lock(cancel_mutex_);
  return id < cancel_below_ || std::find(cancelled_.begin(), cancelled_.end(), id) != cancelled_.end();
}

// Open reads take turns, one chunk each, with the queue emptied before every chunk, so a long
// sample file delays a take's write by one chunk at most.
void TZN_DIOthread::Run(std::stop_token stop) {
  size_t next_read = 0;
  for (;;) {
    busy_ = 1;
    // Writes go first: the recorder's rings must never wait behind a sample file.
    while (auto request = requests_.TryPop()) Handle(*request);
    // Checked after the queue is drained. Past the loop the open reads end as refused, then the
    // queue is drained once more, so that a take's end posted late still finishes its file.
    if (stop.stop_requested()) break;
    if (!reads_.empty()) {
      // The list may have shrunk since the last turn.
      next_read %= reads_.size();
      ReadStep(*reads_[next_read]);
      ++next_read;
      continue;
    }
    busy_ = 0;
    wake_.WaitFor(kIdleWait);
  }
  while (!reads_.empty()) EndRead(*reads_.back(), DIO_REFUSED);
  while (auto request = requests_.TryPop()) Handle(*request);
  busy_ = 0;
}

void TZN_DIOthread::Handle(const Request& request) {
  if (request.kind == DIO_LAZY_READ) {
    auto& job = *static_cast<DIO_LAZY_READ_PARAMS*>(request.job);
    auto read = std::make_unique<ActiveRead>();
    read->request = request;
    read->job = &job;
    // Entered in the list before anything can fail, so that every outcome goes through EndRead,
    // which reports, closes and removes. EndRead destroys the entry, hence the return with each
    // call.
    reads_.push_back(std::move(read));
    ActiveRead& active = *reads_.back();
    if (terminating_) return EndRead(active, DIO_REFUSED);
    if (IsCancelled(request.id)) return EndRead(active, DIO_CANCELLED);
    SF_INFO header{};
    active.file = sf_open(job.info.path.c_str(), SFM_READ, &header);
    if (!active.file) return EndRead(active, DIO_IO_FAILED);
    job.file = active.file;
    const uint32_t sample_bytes = job.info.encoding == AEC_FLOAT64
                                      ? 8
                                      : SampleFormatBytes(static_cast<SAMPLE_FORMAT>(job.info.sample_format));
    active.frame_bytes = sample_bytes * std::max(1, header.channels);
    if (sample_bytes == 0) return EndRead(active, DIO_BAD_FORMAT);
    // Whole frames only, and at least one: a chunk size of 65536 with 6-byte frames gives 10922
    // frames.
    active.chunk_frames = std::max<uint64_t>(1, Config().Get(config::DIO_ReadChunkSize) / active.frame_bytes);
    try {
      active.buffer.resize(active.chunk_frames * active.frame_bytes);
    } catch (const std::bad_alloc&) {
      return EndRead(active, DIO_NO_MEMORY);
    }
    // An empty file completes at once, without a call to the data handler. Any other stays open
    // for Run to read in steps.
    if (job.info.frame_count == 0) return EndRead(active, DIO_OK);
    return;
  }

  auto& job = *static_cast<DIO_LAZY_WRITE_PARAMS*>(request.job);
  uint32_t result = DIO_OK;
  switch (request.kind) {
    case DIO_LAZY_WRITE_BEGIN:
      if (IsCancelled(request.id)) break;
      return Begin(job);
    case DIO_LAZY_WRITE:
      // Cleared before writing, so that samples committed from now on can queue a write of their
      // own.
      job.write_pending = false;
      if (IsCancelled(request.id)) {
        // Nothing is consumed: the samples stay in the ring for a later write.
        result = DIO_CANCELLED;
        break;
      }
      result = WriteUpTo(job, request.mark);
      break;
    case DIO_LAZY_WRITE_CUT:
      if (IsCancelled(request.id)) {
        result = DIO_CANCELLED;
        break;
      }
      TDELWIN::LogInfo("[DIO] CUTTING LAZY WRITE...", LOG_DIO);
      // The ring position moves past the cut first, so that samples from before it do not get into
      // the truncated file.
      Discard(job, request.mark);
      result = job.file.Truncate() ? DIO_OK : DIO_IO_FAILED;
      if (result == DIO_OK) TDELWIN::LogInfo("[DIO] LAZY WRITE CUTTED", LOG_DIO);
      break;
    // Dropping and ending are never cancelled: they are what leaves a take file in order.
    case DIO_LAZY_WRITE_DROP:
      TDELWIN::LogInfo("[DIO] DROPING LAZY WRITE...", LOG_DIO);
      // Everything committed by now goes, not just what was there at posting.
      Discard(job, job.committed.load(std::memory_order_acquire));
      job.file.Remove();
      ReleaseBuffers(job);
      TDELWIN::LogInfo("[DIO] LAZY WRITE DROPPED", LOG_DIO);
      break;
    case DIO_LAZY_WRITE_END:
      TDELWIN::LogInfo("[DIO] ENDING LAZY WRITE...", LOG_DIO);
      // A take whose file is not open skips the writing but still releases its buffers and
      // reports. Finish runs even after a failed write, and either failure gives DIO_IO_FAILED.
      if (job.file.IsOpen()) {
        result = WriteUpTo(job, request.mark);
        if (!job.file.Finish()) result = DIO_IO_FAILED;
      }
      Discard(job, job.committed.load(std::memory_order_acquire));
      ReleaseBuffers(job);
      TDELWIN::LogInfo("[DIO] LAZY WRITE COMPLETED", LOG_DIO);
      break;
    default:
      return;
  }
  // Only a cancelled begin gets here, as Begin makes its own report.
  if (request.kind == DIO_LAZY_WRITE_BEGIN) result = DIO_CANCELLED;
  if (job.completion) job.completion(job.completion_object, request.kind, result, job);
}

// Opens a take's file and prepares its ring, reporting once whichever way it leaves: the
// parameters are checked, the date and take number settled, the file created, the buffers
// allocated and the positions reset.
void TZN_DIOthread::Begin(DIO_LAZY_WRITE_PARAMS& job) {
  TDELWIN::LogInfo("[DIO] STARTING LAZY WRITE...", LOG_DIO);
  const auto report = [&](uint32_t result) {
    if (job.completion) job.completion(job.completion_object, DIO_LAZY_WRITE_BEGIN, result, job);
  };
  if (job.file_format != AFF_RIFF_WAVE) return report(DIO_BAD_FORMAT);
  const uint32_t frame_bytes = job.channel_count * static_cast<uint32_t>(sizeof(float));
  // The chunk must hold at least one frame, or the ring computation below would divide by zero.
  if (frame_bytes == 0 || job.chunk_size < frame_bytes || OutputBytes(job) == 0 || !job.converter)
    return report(DIO_BAD_FORMAT);

  // The audio thread only notes the moment; the calendar (time-zone files) is read here.
  if (job.name.started != 0 && job.name.year == 0) {
    const platform::CalendarTime local = platform::LocalTimeAt(job.name.started);
    job.name.year = static_cast<uint16_t>(local.year);
    job.name.month = static_cast<uint8_t>(local.month);
    job.name.day = static_cast<uint8_t>(local.day);
    job.name.hour = static_cast<uint8_t>(local.hour);
    job.name.minute = static_cast<uint8_t>(local.minute);
  }
  // The take number: the first file of a take settles it past every file that exists, the others follow.
  TAKE_NUMBERING* numbering = job.numbering;
  const std::filesystem::path folder = numbering ? numbering->folder : std::filesystem::path();
  // With take 5 asked and 8 the next free number, the first file settles on 8; the other channels,
  // asking for 5 as well, follow it to 8.
  const bool first_of_take = !numbering || job.name.channel <= 1 || numbering->asked != job.name.take;
  uint32_t take = job.name.take;
  if (numbering && !first_of_take) take = numbering->settled;
  if (numbering && first_of_take) take = std::max(take, numbering->next_free.load());
  // A number is free only if no channel's file of that take exists, since all of them must share
  // it. A folder that cannot be examined counts as taken.
  const auto name_taken = [&](uint32_t number) {
    TAKE_NAME name = job.name;
    for (uint32_t channel = 1; channel <= (name.channel ? name.files_in_take : 1); ++channel) {
      if (job.name.channel) name.channel = channel;
      std::error_code error;
      if (std::filesystem::exists(folder / TakeFileName(name, number), error) || error) return true;
    }
    return false;
  };
  int error = 0;
  for (int attempt = 0; attempt < 100000; ++attempt, ++take) {
    if (first_of_take && name_taken(take)) continue;
    job.path = folder / TakeFileName(job.name, take);
    error = job.file.Create(job.path, TakeFormat(job));
    // EEXIST means the name appeared after the check. The first file then tries the next number; a
    // later channel must keep the settled one and fails.
    if (error != EEXIST || !first_of_take) break;
  }
  if (numbering && first_of_take) {
    numbering->asked = job.name.take;
    numbering->settled = take;
    uint32_t next = numbering->next_free.load();
    // Raises next_free past this take but never lowers it: take 8 makes it 9, while a 12 already
    // there stays. A failed exchange reloads `next` and the test is made again.
    while (next <= take && !numbering->next_free.compare_exchange_weak(next, take + 1)) {
    }
  }
  job.failure_told = false;
  if (error != 0) {
    TDELWIN::LogWarningF(LOG_DIO, "COULD NOT OPEN THE FILE FOR WRITING (%s: %s)", job.path.c_str(),
                         std::strerror(error));
    TellFailure(job, "COULD NOT OPEN", error);
    return report(DIO_IO_FAILED);
  }

  // The ring holds whole chunks, at least two. Stereo with 4096-byte chunks has 512 frames a
  // chunk; 10 seconds at 48000 make 937 chunks, or 3837952 bytes. The size is capped at the
  // largest multiple of the chunk that fits in 32 bits.
  const uint64_t chunk_frames = job.chunk_size / frame_bytes;
  const uint64_t chunks = std::max<uint64_t>(
      2, uint64_t{std::max<uint32_t>(job.buffer_seconds, 1)} * job.sample_rate / chunk_frames);
  const uint64_t piece_frames = std::max<uint64_t>(1, Config().Get(config::DIO_WriteChunkSize) / frame_bytes);
  try {
    job.ring_size = static_cast<uint32_t>(
        std::min<uint64_t>(chunks * job.chunk_size, 0xFFFFFFFFu / job.chunk_size * job.chunk_size));
    job.ring = std::make_unique<float[]>(job.ring_size / sizeof(float));
    job.conversion.assign(piece_frames * job.channel_count * OutputBytes(job), 0);
  } catch (const std::bad_alloc&) {
    job.ring.reset();
    job.file.Remove();
    return report(DIO_NO_MEMORY);
  }
  // Skips left from an earlier use would cut into the new take, whose positions count from zero
  // again.
  job.has_skip = false;
  while (job.skips.TryPop()) {
  }
  job.consumed.store(0, std::memory_order_relaxed);
  job.committed.store(0, std::memory_order_release);
  report(DIO_OK);
}

// Converts and appends the ring's samples from `consumed` up to the mark, leaving out the skipped
// ranges. Positions are running byte counts that do not wrap with the ring.
uint32_t TZN_DIOthread::WriteUpTo(DIO_LAZY_WRITE_PARAMS& job, uint64_t mark) {
  if (!job.file.IsOpen() || !job.ring) return DIO_IO_FAILED;
  const uint64_t frame_bytes = uint64_t{job.channel_count} * sizeof(float);
  // The ring bytes whose converted form fits the conversion buffer, in whole frames: 6144 bytes at
  // 3 per sample are 2048 samples, or 8192 bytes of floats.
  const uint64_t piece_bytes =
      job.conversion.size() / OutputBytes(job) * sizeof(float) / frame_bytes * frame_bytes;
  uint64_t at = job.consumed.load(std::memory_order_relaxed);
  while (at < mark) {
    // One skip is held in the job between calls, because it may reach beyond this mark. They are
    // expected in ascending order.
    if (!job.has_skip) {
      if (auto skip = job.skips.TryPop()) {
        job.skip = *skip;
        job.has_skip = true;
      }
    }
    uint64_t stop = mark;
    if (job.has_skip) {
      if (job.skip.end <= at) {
        job.has_skip = false;
        continue;
      }
      if (job.skip.begin <= at) {
        // At 800 with a skip from 600 to 1600 and a mark of 1200, the position moves to 1200 and
        // the skip stays for the next call.
        at = std::min(job.skip.end, mark);
        job.consumed.store(at, std::memory_order_release);
        continue;
      }
      stop = std::min(stop, job.skip.begin);
    }
    const uint64_t ring_at = at % job.ring_size;
    // A piece ends at the mark or next skip, at the ring's end, or when the conversion buffer is
    // full. In a ring of 4096, going from 4000 to 4400 takes 96 bytes, then 304 from the start.
    const uint64_t bytes = std::min({stop - at, job.ring_size - ring_at, piece_bytes});
    const auto samples = static_cast<uint32_t>(bytes / sizeof(float));
    job.converter(samples, job.ring.get() + ring_at / sizeof(float), 1, job.conversion.data(), 1,
                  job.converter_state);
    if (!job.file.Append(job.conversion.data(), size_t{samples} * OutputBytes(job))) {
      // Kept before the log calls can change errno.
      const int error = errno;
      TDELWIN::LogErrorF(LOG_DIO, "COULD NOT WRITE TO %s: %s", job.path.c_str(), std::strerror(error));
      TellFailure(job, "COULD NOT WRITE", error);
      // The unwritten samples are given up, so that the ring is freed for the recorder despite the
      // failure.
      job.consumed.store(mark, std::memory_order_release);
      return DIO_IO_FAILED;
    }
    at += bytes;
    // Published only after the append, since it tells the filling side that these bytes may be
    // overwritten.
    job.consumed.store(at, std::memory_order_release);
  }
  return DIO_OK;
}

// Gives up what lies before the mark: skips ending there are dropped, one reaching beyond is kept,
// and `consumed` only moves forward.
void TZN_DIOthread::Discard(DIO_LAZY_WRITE_PARAMS& job, uint64_t mark) {
  for (;;) {
    if (!job.has_skip) {
      auto skip = job.skips.TryPop();
      if (!skip) break;
      job.skip = *skip;
      job.has_skip = true;
    }
    if (job.skip.end > mark) break;
    job.has_skip = false;
  }
  if (job.consumed.load(std::memory_order_relaxed) < mark)
    job.consumed.store(mark, std::memory_order_release);
}

void TZN_DIOthread::ReadStep(ActiveRead& read) {
  DIO_LAZY_READ_PARAMS& job = *read.job;
  if (IsCancelled(read.request.id)) return EndRead(read, DIO_CANCELLED);
  const uint64_t total = job.info.frame_count;
  const uint64_t frames = std::min(read.chunk_frames, total - job.frames_done);
  const sf_count_t wanted = static_cast<sf_count_t>(frames * read.frame_bytes);
  const sf_count_t got = sf_read_raw(read.file, read.buffer.data(), wanted);
  // A short read without a library error means the file holds fewer frames than its description
  // says.
  if (got != wanted) return EndRead(read, got < 0 || sf_error(read.file) ? DIO_IO_FAILED : DIO_BAD_FORMAT);
  const uint64_t after = job.frames_done + frames;
  // Held at 99 here even after the last chunk; 48000 of 192000 frames give 25.
  job.percent = after >= total ? 99 : static_cast<uint32_t>(100 * after / total);
  const uint32_t sample_bytes = read.frame_bytes / std::max<uint32_t>(1, job.info.channel_count);
  for (uint32_t channel = 0; channel < job.info.channel_count; ++channel) {
    // The handler gets the interleaved chunk from the channel's first sample on and has to step
    // over the others: with 3-byte samples, channel 1 begins at byte 3. Meanwhile frames_done
    // still counts the frames before this chunk.
    if (job.data_handler(job.data_object, read.buffer.data() + channel * sample_bytes,
                         static_cast<uint32_t>(frames), channel, job) != 0) {
      TDELWIN::LogError("DATA HANDLER ERROR", LOG_DIO);
      return EndRead(read, DIO_HANDLER_FAILED);
    }
  }
  job.bytes_read += static_cast<uint64_t>(got);
  job.frames_done = after;
  if (after >= total) EndRead(read, DIO_OK);
}

void TZN_DIOthread::EndRead(ActiveRead& read, uint32_t result) {
  DIO_LAZY_READ_PARAMS& job = *read.job;
  // The completion runs while the file is still open, and the job is written to afterwards, so the
  // completion must not free it. The erase then destroys `read`, which callers may no longer
  // touch.
  if (job.completion) job.completion(job.completion_object, DIO_LAZY_READ, result, job);
  if (read.file) sf_close(read.file);
  job.file = nullptr;
  std::erase_if(reads_, [&](const std::unique_ptr<ActiveRead>& entry) { return entry.get() == &read; });
}

}  // namespace kd::audio
