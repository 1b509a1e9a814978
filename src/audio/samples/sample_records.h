// The records that the sample manager and the modules that play samples share: a request for a sample, the
// ticket a module reads it through, the loaded sample behind the tickets and the RAM blocks small samples are
// carved from. A ticket's length and read positions count frames of the rate it reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/converter_types.h"

struct AUDIO_RESAMPLER;
struct SAMPLE_TICKET;
struct SAMPLE_RAM_BLOCK;
class TZN_SampleManager;

enum SampleAccessRights : uint32_t {
  SAR_SHARED = 0,
  SAR_EXCLUSIVE = 1,
  SAR_NONE = 2,
  SAR_MISSING = 3,  // the caller gets a ticket on the silent data
};

enum SampleLoadMode : uint32_t {
  SLM_ASK = 0,
  SLM_MEMORY_RESAMPLING = 1,
  SLM_MIXED_RESAMPLING = 2,
  SLM_REALTIME_RESAMPLING = 3,
  SLM_NATIVE = 4,
  SLM_REAL_AT_FILE_RATE = 5,
};

// How a container holds its samples.
enum SampleStorageMode : uint32_t {
  SSM_NONE = 0,
  SSM_REAL_AT_ENGINE_RATE = 1,
  SSM_NATIVE = 4,
  SSM_REAL_AT_FILE_RATE = 5,
};

enum SampleLoadState : uint32_t {
  SLS_READY = 0,
  SLS_FAILED = 1,
  SLS_MISSING = 2,    // or cancelled
  SLS_LOADING = 100,  // + percent done
};

struct SAMPLE_TICKET_REQUEST {
  uint32_t accessRights = SAR_SHARED;
  uint32_t loadMode = SLM_ASK;
  std::string filePath;  // empty: the user picks the file
};

// Sample memory carved from a block or mapped for the container alone; zero-filled when made.
struct SAMPLE_MEMORY;

// One loaded sample. Every channel has 3 zero guard samples before its first sample and 3 after its last.
struct SAMPLE_CONTAINER {
  std::vector<void*> channelData;  // per channel, its first sample; set when loading completes
  std::byte* sampleData = nullptr;
  uint32_t sampleFormat = 0;
  uint32_t sampleRate = 0;
  uint32_t channelCount = 0;
  uint64_t frameCount = 0;
  uint64_t byteSize = 0;
  std::atomic<int32_t> ticketCount{0};
  bool isLocked = false;
  std::string filePath;
  std::shared_ptr<SAMPLE_RAM_BLOCK> ramBlock;  // none for memory of its own
  std::unique_ptr<SAMPLE_MEMORY> ownMemory;
  uint32_t storageMode = SSM_NONE;
  std::atomic<SampleConverter> toRealConverter{nullptr};
  std::atomic<uint32_t> loadState{SLS_LOADING};  // written with release by the disk thread
  uint32_t loadJob = 0;
  std::atomic<bool> dropWhenLoaded{false};

  SAMPLE_CONTAINER();
  ~SAMPLE_CONTAINER();
  // The start of channel c's region (its first guard sample).
  std::byte* Region(uint32_t channel) const;
  uint32_t StoredSampleBytes() const;
};

// Returns the first requested sample of the channel: REAL for every ticket but a native one, which gets the
// file's own format. Modules call it from the audio thread.
using SampleReadFunction = const void* (*)(TZN_SampleManager* manager, SAMPLE_TICKET& ticket,
                                           uint32_t channel, uint64_t position, uint32_t count, bool restart);

// A module's handle on one loaded sample. It lives until its last holder releases it.
struct SAMPLE_TICKET {
  SampleReadFunction readFunction = nullptr;
  TZN_SampleManager* readObject = nullptr;
  std::shared_ptr<SAMPLE_CONTAINER> sampleContainer;
  std::vector<std::vector<float>> conversionBuffers;  // empty: none
  std::vector<std::vector<float>> resampleBuffers;
  std::vector<std::unique_ptr<AUDIO_RESAMPLER>> resamplers;
  uint32_t channelCount = 0;
  uint64_t frameCount = 0;
  uint32_t sampleFormat = 11;
  uint32_t sampleRate = 0;
  uint32_t accessRights = SAR_SHARED;
  uint32_t ticketMode = 0;
  std::atomic<uint32_t> loadState{SLS_LOADING};
  std::string filePath;

  // Holders beyond the first; a module that shares a ticket from the audio thread raises it.
  std::atomic<int32_t> holders{1};
  bool sold = false;  // entered in the sample manager's sold tickets (a clone is not)

  // Real-time resampling: per channel, the engine frames the resampling buffer holds and where the
  // resampler's input stands in the file.
  struct Window {
    int64_t first = 0;       // engine frame of the buffer's first sample
    int64_t filled = 0;      // samples in the buffer
    uint64_t nextInput = 0;  // file frame the resampler takes next
    bool started = false;
    bool ended = false;  // the resampler has had the file's last frame
  };
  std::vector<Window> windows;

  ~SAMPLE_TICKET();
};
