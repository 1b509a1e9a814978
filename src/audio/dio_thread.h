// The disk-I/O thread: reads sample files in the background and writes the recorder's takes, so that no
// other thread ever waits for the disk. Requests are posted from any thread, the audio thread included:
// posting copies a small record into a preallocated queue and wakes the thread, and never allocates, locks
// or waits. Every request gets a job identifier from one counter and ends by calling its job's completion
// closure on this thread.
//
// A lazy write streams float samples from a ring buffer that the audio thread fills block by block into a
// take file, converting them to the file's format here. Its five requests for one file are handled in the
// order they were posted: begin (create the file and the ring), write (what was committed up to the post),
// cut (throw away what the file holds), drop (delete the file) and end (write the rest, finish the file).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/take_file.h"
#include "base/converter_types.h"
#include "base/rt_queue.h"
#include "platform/thread.h"
#include "platform/waits.h"

namespace kd::audio {

enum DIO_REQUEST_KIND : uint32_t {
  DIO_CANCEL_ALL = 1,
  DIO_CANCEL_JOB = 2,
  DIO_LAZY_READ = 3,
  DIO_LAZY_WRITE_BEGIN = 6,
  DIO_LAZY_WRITE = 7,
  DIO_LAZY_WRITE_CUT = 8,
  DIO_LAZY_WRITE_DROP = 9,
  DIO_LAZY_WRITE_END = 10,
};

// Results reported to the completion closures.
enum DIO_RESULT : uint32_t {
  DIO_OK = 0,
  DIO_CANCELLED = 1,
  DIO_IO_FAILED = 2,   // file not opened, not read or not written
  DIO_BAD_FORMAT = 3,  // lazy write: file format other than RIFF/WAVE; lazy read: the data cannot be read
  DIO_NO_MEMORY = 4,
  DIO_HANDLER_FAILED = 5,
  DIO_REFUSED = 6,  // posted while the thread terminates
};

// Bytes of the ring left out of the file: the part of a block before a start or a cut, or after a stop.
struct DIO_SKIP_RANGE {
  uint64_t begin = 0;  // positions in the stream of bytes ever committed to the ring
  uint64_t end = 0;
};

// What names a take's files. The recorder fills it; the disk thread forms the name, so that the audio
// thread never builds a path, and moves the take number past files that already exist.
struct TAKE_NAME {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0;
  uint32_t take = 0;           // the number asked for
  uint32_t channel = 0;        // 1-based channel of a file per channel; 0 for one file for all channels
  uint32_t files_in_take = 1;  // a file per channel: the take's channel count
  int64_t started = 0;         // seconds since the epoch: the disk thread fills the calendar fields from it
};

// Shared by all takes of one recorder: the numbers the disk thread settled on.
struct TAKE_NUMBERING {
  std::filesystem::path folder;        // the recordings folder, ending with a separator
  uint32_t asked = 0, settled = 0;     // disk thread only: the last take asked for and the number it got
  std::atomic<uint32_t> next_free{1};  // no take of this document goes below it
};

// "2024-03-07_09h05_Take_007" with "_Chan_02" for a file per channel, and ".wav".
std::string TakeFileName(const TAKE_NAME& name, uint32_t take);

struct DIO_LAZY_WRITE_PARAMS;
using DioWriteCompletion = void (*)(void* object, uint32_t kind, uint32_t result, DIO_LAZY_WRITE_PARAMS& job);

struct DIO_LAZY_WRITE_PARAMS {
  // Set by the poster before the begin.
  TAKE_NAME name;
  TAKE_NUMBERING* numbering = nullptr;
  uint32_t file_format = 2;  // RIFF/WAVE
  uint32_t encoding = 0;     // GetAudioEncodingName's codes
  uint32_t sample_format = 0;
  uint32_t sample_rate = 0;
  uint32_t channel_count = 0;
  void* completion_object = nullptr;
  DioWriteCompletion completion = nullptr;
  SampleConverter converter = nullptr;
  DITHER_STATE* converter_state = nullptr;
  uint32_t chunk_size = 0;  // bytes of one block in the ring
  uint32_t buffer_seconds = 10;

  // Set by the begin, before it reports: from then on the poster may fill the ring.
  std::filesystem::path path;
  uint32_t ring_size = 0;  // bytes, a whole number of chunks
  std::unique_ptr<float[]> ring;

  // The ring's two ends, counted in bytes since the begin: the poster alone moves `committed`, this
  // thread alone `consumed`. Positions in the ring are these modulo ring_size.
  std::atomic<uint64_t> committed{0};
  std::atomic<uint64_t> consumed{0};
  // Ranges not to be written, in stream order; the poster pushes one before committing its block.
  rt::SpscQueue<DIO_SKIP_RANGE, 16> skips;
  // Set while a write request for this file is queued; the poster posts no second one meanwhile.
  std::atomic<bool> write_pending{false};

  // This thread's own.
  TakeFile file;
  std::vector<uint8_t> conversion;
  DIO_SKIP_RANGE skip;  // the range taken from `skips` and not yet passed
  bool has_skip = false;
  bool failure_told = false;  // the user was told that the file failed

  uint64_t WritePosition() const { return ring_size ? committed.load() % ring_size : 0; }
  uint64_t ReadPosition() const { return ring_size ? consumed.load() % ring_size : 0; }
  uint64_t WriterWraps() const { return ring_size ? committed.load() / ring_size : 0; }
  uint64_t ReaderWraps() const { return ring_size ? consumed.load() / ring_size : 0; }
  // Room for the poster, in bytes.
  uint64_t Room() const {
    return ring_size - (committed.load(std::memory_order_relaxed) - consumed.load(std::memory_order_acquire));
  }
};

struct DIO_LAZY_READ_PARAMS;
// Called once per channel and chunk with the channel's first sample among the chunk's interleaved frames
// (in the file's own format); not 0 ends the job.
using DioDataHandler = int (*)(void* object, const void* samples, uint32_t frames, uint32_t channel,
                               DIO_LAZY_READ_PARAMS& job);
using DioReadCompletion = void (*)(void* object, uint32_t kind, uint32_t result, DIO_LAZY_READ_PARAMS& job);

struct DIO_LAZY_READ_PARAMS {
  DIO_SAMPLE_FILE_INFO info;
  void* data_object = nullptr;
  DioDataHandler data_handler = nullptr;
  void* completion_object = nullptr;
  DioReadCompletion completion = nullptr;
  SampleConverter converter = nullptr;
  void** resamplers = nullptr;  // one slot per channel, for the handler's use
  uint64_t bytes_read = 0;
  uint64_t frames_done = 0;  // frames delivered before the current chunk
  std::atomic<uint32_t> percent{0};
  void* file = nullptr;  // the open file, while the job runs
  void* caller = nullptr;
};

// One posted request as it waits in the thread's queue.
struct DIO_REQUEST {
  uint32_t kind = 0;
  uint32_t id = 0;
  void* job = nullptr;
  uint64_t mark = 0;  // lazy writes: the committed position when posted
};

class TZN_DIOthread {
 public:
  TZN_DIOthread();
  // Ends the thread: reads still queued or running end with result 6, and every lazy write still queued is
  // carried out, so that no take is left unfinished.
  ~TZN_DIOthread();
  TZN_DIOthread(const TZN_DIOthread&) = delete;
  TZN_DIOthread& operator=(const TZN_DIOthread&) = delete;

  // Any thread. The job identifier; 0 when the request was refused (the job then ended with result 6).
  uint32_t PostLazyRead(DIO_LAZY_READ_PARAMS& job);
  uint32_t PostLazyWriteBegin(DIO_LAZY_WRITE_PARAMS& job) noexcept;
  uint32_t PostLazyWrite(DIO_LAZY_WRITE_PARAMS& job) noexcept;
  uint32_t PostLazyWriteCut(DIO_LAZY_WRITE_PARAMS& job) noexcept;
  uint32_t PostLazyWriteDrop(DIO_LAZY_WRITE_PARAMS& job) noexcept;
  uint32_t PostLazyWriteEnd(DIO_LAZY_WRITE_PARAMS& job) noexcept;
  // The job then ends with result 1; a finished job and the steps that finish a take file are not affected.
  void PostCancelJob(uint32_t job_id);
  void PostCancelAllJobs();

  bool IsBusy() const noexcept { return busy_.load() != 0; }
  bool IsAlive() const noexcept { return alive_.load(); }
  // The thread that does the disk work, as the system knows it.
  platform::ThreadId ThreadId() const noexcept { return thread_.Id(); }

 private:
  using Request = DIO_REQUEST;
  struct ActiveRead;

  uint32_t Post(uint32_t kind, void* job, uint64_t mark) noexcept;
  void Run(std::stop_token stop);
  void Handle(const Request& request);
  bool IsCancelled(uint32_t id);
  void ReadStep(ActiveRead& read);
  void EndRead(ActiveRead& read, uint32_t result);

  void Begin(DIO_LAZY_WRITE_PARAMS& job);
  uint32_t WriteUpTo(DIO_LAZY_WRITE_PARAMS& job, uint64_t mark);
  void Discard(DIO_LAZY_WRITE_PARAMS& job, uint64_t mark);

  rt::MpscQueue<Request, 1024> requests_;
  platform::AutoResetEvent wake_;
  std::atomic<uint32_t> next_id_{1};
  std::atomic<bool> terminating_{false};
  std::atomic<bool> alive_{false};
  std::atomic<uint32_t> busy_{0};

  std::mutex cancel_mutex_;
  uint32_t cancel_below_ = 0;        // every job with a lower identifier is cancelled
  std::vector<uint32_t> cancelled_;  // and these

  std::vector<std::unique_ptr<ActiveRead>> reads_;  // this thread's own
  platform::Thread thread_;                         // last: it runs once the rest exists
};

}  // namespace kd::audio
