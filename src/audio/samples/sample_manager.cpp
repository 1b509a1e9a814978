// The sample workspace: RAM blocks, containers, the silent data, connecting and the status dump.
#include "audio/samples/sample_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "dsp/acu/resampler.h"
#include "platform/locked_memory.h"

using kd::Config;
namespace config = kd::config;

// SAMPLE_RAM_BLOCK owns one of these through a unique_ptr, so its destructor has to stay below
// this definition, where the type is complete.
struct SAMPLE_MEMORY {
  kd::platform::LockedRegion region;
};

namespace {

// 909,312 bytes asked for on top of the region itself.
constexpr uint64_t kWorkingSetMargin = 222 * 4096;
constexpr uint64_t kCarveAlignment = 16;  // keeps every container's floats aligned

// Rounds up to the next multiple of 16: 100 becomes 112, while 112 stays 112.
uint64_t Aligned(uint64_t size) { return (size + kCarveAlignment - 1) / kCarveAlignment * kCarveAlignment; }

// Raises the locked-memory limit by the region and a margin before it is locked.
void GrowLockLimit(uint64_t size) {
  // Adds to the current limit instead of replacing it, so room already granted for earlier regions
  // is kept.
  const uint64_t wanted = kd::platform::QueryMemoryLockLimit().current + size + kWorkingSetMargin;
  const kd::platform::MemoryLockLimit now = kd::platform::RaiseMemoryLockLimit(wanted);
  // A limit that stays too low is only logged. The caller still tries to lock, and the result of
  // Lock() decides.
  if (now.current < wanted)
    TDELWIN::LogWarningF(LOG_GENERAL, "SPWSS FAILED AT 1:%llu 2:%llu",
                         static_cast<unsigned long long>(wanted),
                         static_cast<unsigned long long>(wanted + kWorkingSetMargin));
}

// Answers null when the region cannot be allocated. An exception from make_unique goes up to the
// callers, which catch it.
std::unique_ptr<SAMPLE_MEMORY> MapMemory(uint64_t size) {
  auto memory = std::make_unique<SAMPLE_MEMORY>();
  memory->region = kd::platform::LockedRegion::Allocate(size);
  if (!memory->region) return nullptr;
  return memory;
}

}  // namespace

SAMPLE_CONTAINER::SAMPLE_CONTAINER() = default;
SAMPLE_CONTAINER::~SAMPLE_CONTAINER() = default;

uint32_t SAMPLE_CONTAINER::StoredSampleBytes() const {
  return SampleFormatBytes(static_cast<SAMPLE_FORMAT>(sampleFormat));
}

// Channels lie one after another, not interleaved, and each takes frameCount + 6 samples. With
// 1000 frames of 4 bytes, channel 1 starts 1006 * 4 = 4024 bytes in. The frame count and the
// format must be set before this is called.
std::byte* SAMPLE_CONTAINER::Region(uint32_t channel) const {
  return sampleData + uint64_t{channel} * (frameCount + 6) * StoredSampleBytes();
}

SAMPLE_TICKET::~SAMPLE_TICKET() = default;
SAMPLE_RAM_BLOCK::~SAMPLE_RAM_BLOCK() {
  // The body runs before the members are destroyed, so the region is unlocked while it is still
  // allocated.
  if (blockLocked && memory) memory->region.Unlock();
}

TZN_SampleManager::TZN_SampleManager(const kd::CoreCallback& core, kd::audio::TZN_DIOthread& disk)
    : core_(core), disk_(disk) {}

TZN_SampleManager::~TZN_SampleManager() {
  // The disk thread must be done with every job before the records go.
  disk_.PostCancelAllJobs();
  // Both conditions must clear: the thread idle and every job ended. The wait is at most 500 turns
  // of 10 ms, about 5 seconds.
  for (int wait = 0; wait < 500 && (disk_.IsBusy() || !AllJobsEnded()); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Disconnect();
  DestroyWorkspace();
}

// Only builds the block; adding it to ramBlocks_ is left to the caller. A refused lock costs a
// warning and the block is still used, unlike in CreateSampleContainer, where it refuses the
// sample.
std::shared_ptr<SAMPLE_RAM_BLOCK> TZN_SampleManager::CreateRAMBlock(uint64_t size, bool lock) {
  try {
    auto block = std::make_shared<SAMPLE_RAM_BLOCK>();
    block->memory = MapMemory(size);
    if (!block->memory) {
      TDELWIN::LogInfo("[ERROR] NOT ENOUGH MEMORY TO CREATE RAM BLOCK");
      return nullptr;
    }
    // Space is handed out from the front: blockNext moves up and blockFree shrinks with each
    // container, and neither goes back when a container is deleted.
    block->blockBase = block->blockNext = block->memory->region.data();
    block->blockSize = block->blockFree = size;
    if (lock) {
      GrowLockLimit(size);
      if (block->memory->region.Lock())
        block->blockLocked = true;
      else
        TDELWIN::LogWarning("COULD NOT LOCK BLOCK MEMORY");
    }
    block->blockContainers.reserve(50);
    return block;
  } catch (...) {
    TDELWIN::LogUXError("SAMPLE RAM BLOCK ALLOCATION ERROR");
    return nullptr;
  }
}

int TZN_SampleManager::PreCreateRAMBlocks() {
  // The setting counts MiB: 64 gives 67,108,864 bytes. Widening before the shift matters from 4096
  // upwards, where the result no longer fits in 32 bits.
  const uint64_t size = uint64_t{Config().Get(config::SAM_SamplePageSize)} << 20;
  const uint32_t count = Config().Get(config::SAM_InitialPageCount);
  const bool lock = Config().Get(config::SAM_ForceMemoryLock);
  if (count != 0) TDELWIN::LogInfo("[SAM] PRE CREATING SAMPLE RAM BLOCKS...");
  for (uint32_t i = 0; i < count; ++i) {
    auto block = CreateRAMBlock(size, lock);
    // Blocks made before the failure stay in ramBlocks_; CreateWorkspace clears them.
    if (!block) return 1;
    ramBlocks_.push_back(std::move(block));
  }
  return 0;
}

// With a block, the container is carved out of it and the lock argument has no effect, since the
// block settled that for all its containers. Without one, it gets memory of its own. Either way
// the channel pointers are still null, and the caller fills in the format and length and adds the
// container to a list.
std::shared_ptr<SAMPLE_CONTAINER> TZN_SampleManager::CreateSampleContainer(
    uint64_t size, uint32_t channels, const std::shared_ptr<SAMPLE_RAM_BLOCK>& block, bool lock) {
  try {
    if (size == 0 || channels == 0) return nullptr;
    auto container = std::make_shared<SAMPLE_CONTAINER>();
    container->channelData.assign(channels, nullptr);
    container->channelCount = channels;
    container->byteSize = size;
    // This reference keeps the block's memory alive for as long as the container exists, even
    // after the block has left ramBlocks_.
    container->ramBlock = block;
    if (block) {
      const uint64_t carved = Aligned(size);
      // Blocks are whole MiB and are carved in multiples of 16, so blockFree is a multiple of 16
      // too, and a size that fits also fits once rounded up.
      if (block->blockFree < size) return nullptr;
      container->sampleData = block->blockNext;
      block->blockFree -= std::min(carved, block->blockFree);
      block->blockNext += carved;
      // A plain pointer that owns nothing; DeleteSampleContainer takes it out again.
      block->blockContainers.push_back(container.get());
      return container;
    }
    container->ownMemory = MapMemory(size);
    if (!container->ownMemory) {
      TDELWIN::LogWarning("NOT ENOUGH MEMORY TO CREATE SAMPLE CONTAINER");
      return nullptr;
    }
    container->sampleData = container->ownMemory->region.data();
    if (lock) {
      GrowLockLimit(size);
      if (!container->ownMemory->region.Lock()) {
        TDELWIN::LogWarning("COULD NOT LOCK SAMPLE MEMORY");
        return nullptr;  // a sample that must stay in RAM and cannot is refused
      }
      container->isLocked = true;
    }
    return container;
  } catch (...) {
    TDELWIN::LogUXError("COULD NOT CREATE SAMPLE CONTAINER");
    return nullptr;
  }
}

// Samples up to one page share blocks, larger ones get their own memory. The first block with
// enough room wins: with 64 MiB pages and 10 MiB left in the first block, a 60 MiB sample opens a
// new block if no other has room, and a later 8 MiB sample still goes into the first.
TZN_SampleManager::Placement TZN_SampleManager::PlaceSample(uint64_t size, uint32_t channels) {
  const uint64_t block_size = uint64_t{Config().Get(config::SAM_SamplePageSize)} << 20;
  const bool force_lock = Config().Get(config::SAM_ForceMemoryLock);
  if (size <= block_size) {
    std::shared_ptr<SAMPLE_RAM_BLOCK> block;
    for (const auto& candidate : ramBlocks_)
      if (candidate->blockFree >= size) {
        block = candidate;
        break;
      }
    if (!block) {
      block = CreateRAMBlock(block_size, force_lock);
      if (!block) return {nullptr, force_lock ? SPL_LOCK_REFUSED : SPL_NO_MEMORY};
      ramBlocks_.push_back(block);
    }
    auto container = CreateSampleContainer(size, channels, block, false);
    return {container, container ? 0 : SPL_NO_MEMORY};
  }
  // Samples larger than a page can be exempted from the forced lock by a setting of their own.
  const bool lock = force_lock && !Config().Get(config::SAM_LargeFilesNotLocked);
  auto container = CreateSampleContainer(size, channels, nullptr, lock);
  return {container, container ? 0 : lock ? SPL_LOCK_REFUSED : SPL_NO_MEMORY};
}

// Takes the container out of its block; the block goes with its last container. Its memory itself is freed
// with the last reference to the container.
int TZN_SampleManager::DeleteSampleContainer(SAMPLE_CONTAINER& container) {
  try {
    std::lock_guard lock(lists_);
    // The reference points into the container, not into ramBlocks_, so it stays valid while the
    // erase below shifts that list, and it keeps the block alive meanwhile.
    if (const auto& block = container.ramBlock) {
      // Released bytes are only counted, for TotalFragmentedSize; they do not return to blockFree,
      // so the gap is not filled again.
      block->blockReleased += container.byteSize;
      std::erase(block->blockContainers, &container);
      if (block->blockContainers.empty() || block->blockReleased == block->blockSize)
        std::erase(ramBlocks_, block);
    }
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("COULD NOT DELETE SAMPLE", LOG_DSP);
    return 1;
  }
}

// Answers the number of containers that could not be deleted, or 1 after an exception.
int TZN_SampleManager::UnloadAllSamples() {
  try {
    // Taken again by DeleteSampleContainer, and already held when DestroyWorkspace calls; this
    // works because the mutex is recursive.
    std::lock_guard lock(lists_);
    missingFiles_.clear();
    int failures = 0;
    for (auto* list : {&uniqueSamples_, &sharedSamples_}) {
      for (const auto& container : *list)
        if (container->ticketCount.load() <= 0) failures += DeleteSampleContainer(*container);
      // Drops only the manager's own references. A container that tickets still hold lives on with
      // them.
      list->clear();
    }
    movedFiles_.clear();
    return failures;
  } catch (...) {
    TDELWIN::LogUXError("SAM UNLOAD ALL SAMPLES");
    return 1;
  }
}

// Replaces an existing workspace, so it can be called for each new document. Answers 0 on success
// and 1 on failure.
int TZN_SampleManager::CreateWorkspace() {
  try {
    if (DestroyWorkspace() != 0) return 1;
    TDELWIN::LogInfo("[SAM] ALLOCATING SAMPLE WORKSPACE...");
    std::lock_guard lock(lists_);
    ramBlocks_.reserve(10);
    if (PreCreateRAMBlocks() != 0) {
      TDELWIN::LogInfo("[ERROR] SAMPLE WORKSPACE CREATION FAILED");
      ramBlocks_.clear();
      return 1;
    }
    uniqueSamples_.reserve(20);
    sharedSamples_.reserve(100);
    soldTickets_.reserve(256);
    missingFiles_.reserve(50);
    movedFiles_.reserve(80);
    missingContainer_ = std::make_shared<SAMPLE_CONTAINER>();
    missingContainer_->channelData.assign(1, nullptr);
    missingContainer_->sampleFormat = static_cast<uint32_t>(SAMPLE_FORMAT::REAL);
    // A starting value; Connect replaces it with the engine rate.
    missingContainer_->sampleRate = 44100;
    missingContainer_->channelCount = 1;
    missingContainer_->filePath = "Missing file";
    missingContainer_->storageMode = SSM_NATIVE;
    missingContainer_->loadState = SLS_MISSING;
    // The block size is 0 until the first Connect, which then prepares the silence itself.
    if (framesPerBlock_ != 0) CreateMissingFileData(uint64_t{framesPerBlock_} * 10 + 1);
    skipAll_ = false;
    TDELWIN::LogInfo("[OK] SAMPLE WORSKPACE CREATED");
    // Set last, so a workspace that failed halfway does not count as prepared.
    isPrepared_ = true;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("WHILE CREATING SAMPLE WORSKPACE");
    return 1;
  }
}

int TZN_SampleManager::DestroyWorkspace() {
  if (!isPrepared_) return 0;
  try {
    TDELWIN::LogInfo("[SAM] DESTROYING SAMPLE WORSKPACE...");
    std::lock_guard lock(lists_);
    // Errors here change only the closing log line; the workspace still goes and the answer is 0.
    int errors = UnloadAllSamples();
    // Tickets that a module, a preset or the undo history still holds stay valid on their container; the
    // workspace only forgets them, and their last holder frees them.
    for (SAMPLE_TICKET* ticket : soldTickets_) ticket->sold = false;
    soldTickets_.clear();
    TDELWIN::LogInfo("[SAM] DELETING SAMPLE RAM BLOCKS...");
    // A block whose containers are still held by tickets survives this through their ramBlock
    // references.
    ramBlocks_.clear();
    missingContainer_.reset();
    TDELWIN::LogInfo(errors ? "[ERROR] WORSKPACE DESTROYED WITH ERRORS" : "[OK] SAMPLE WORSKPACE DESTROYED");
    isPrepared_ = false;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("ERROR WHILE DESTROYING SAMPLE WORSKPACE");
    return 1;
  }
}

// The silent data grows only here and at Connect, never on the audio thread: a silent read larger than what
// is prepared gets none.
int TZN_SampleManager::CreateMissingFileData(uint64_t frames) noexcept {
  // The function is noexcept, so an exception leaving it would end the program; running out of
  // memory becomes the answer 1.
  try {
    if (frames + 6 <= silentData_.size()) return 0;
    // The value is about -300 dB, inaudible, yet still a normal float and not a denormal.
    silentData_.assign(frames + 6, 1.0e-15f);
    if (missingContainer_) {
      // Leaves three samples before the first frame and three after the last. The pointer must be
      // renewed after each assign, which may move the buffer.
      missingContainer_->channelData[0] = silentData_.data() + 3;
      missingContainer_->frameCount = frames;
      // Covers the six extra samples: 5121 frames give 20,508 bytes, which is 5127 floats.
      missingContainer_->byteSize = frames * 4 + 24;
      missingContainer_->sampleRate = engineRate_;
    }
    return 0;
  } catch (...) {
    TDELWIN::LogError("NOT ENOUGH MEMORY TO CREATE MISSING FILE DATA", LOG_DSP);
    return 1;
  }
}

int TZN_SampleManager::Connect(const AUDIO_TOKEN& token) {
  try {
    std::lock_guard lock(lists_);
    try {
      for (auto& buffer : nirvana_) buffer.assign(2 * size_t{token.frame_size}, 0.0f);
    } catch (const std::bad_alloc&) {
      // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
      for (auto& buffer : nirvana_) std::vector<float>().swap(buffer);
      TDELWIN::LogError("NOT ENOUGH MEMORY TO CREATE NIRVANA BUFFERS");
      return 1;
    }
    // Must be compared before engineRate_ is overwritten below.
    const bool rate_changed = engineRate_ != token.sample_rate;
    framesPerBlock_ = token.frame_size;
    engineRate_ = token.sample_rate;
    // Ten blocks and one frame: a block of 512 gives 5121 frames.
    CreateMissingFileData(uint64_t{framesPerBlock_} * 10 + 1);
    // CreateMissingFileData returns early when the silence is already long enough, so a new rate
    // has to be set here as well.
    if (missingContainer_) missingContainer_->sampleRate = engineRate_;
    // Every ticket, clones included, gets buffers for the new block size and, when the rate changed, the
    // length and resamplers of the new rate.
    for (auto* list : {&soldTickets_, &clones_})
      for (SAMPLE_TICKET* ticket : *list) {
        // Silent tickets are recognised by their read function. They take the engine rate and a
        // length of one block, and skip the steps below.
        if (ticket->readFunction == &ReadSilent) {
          ticket->sampleRate = engineRate_;
          ticket->frameCount = framesPerBlock_;
          continue;
        }
        if (rate_changed && (ticket->ticketMode == 2 || ticket->ticketMode == 3)) {
          ticket->sampleRate = engineRate_;
          const SAMPLE_CONTAINER& container = *ticket->sampleContainer;
          // Length in engine frames, multiplied before dividing to keep precision: 1000 frames at
          // 44100 become 1088 at 48000, rounded down. A container without a rate gives 0 instead
          // of a division by zero.
          ticket->frameCount =
              container.sampleRate ? container.frameCount * engineRate_ / container.sampleRate : 0;
        }
        MakeTicketBuffers(*ticket);
      }
    isConnected_ = true;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("COULD NOT CREATE NIRVANA BUFFERS");
    return 1;
  }
}

// Block size and engine rate are kept, so a workspace created while disconnected can still prepare
// its silence.
int TZN_SampleManager::Disconnect() {
  for (auto& buffer : nirvana_) std::vector<float>().swap(buffer);
  isConnected_ = false;
  return 0;
}

// Leaves out clones; HeldTicketCount includes them.
uint32_t TZN_SampleManager::SoldTicketCount() const {
  std::lock_guard lock(lists_);
  return static_cast<uint32_t>(soldTickets_.size());
}
uint32_t TZN_SampleManager::HeldTicketCount() const {
  std::lock_guard lock(lists_);
  return static_cast<uint32_t>(soldTickets_.size() + clones_.size());
}
uint32_t TZN_SampleManager::SharedSampleCount() const {
  std::lock_guard lock(lists_);
  return static_cast<uint32_t>(sharedSamples_.size());
}
uint32_t TZN_SampleManager::UniqueSampleCount() const {
  std::lock_guard lock(lists_);
  return static_cast<uint32_t>(uniqueSamples_.size());
}
uint32_t TZN_SampleManager::RamBlockCount() const {
  std::lock_guard lock(lists_);
  return static_cast<uint32_t>(ramBlocks_.size());
}
// A sum over separate blocks, not one usable piece: two blocks with 10 MiB free each give 20, yet
// a 15 MiB sample needs a new block.
uint64_t TZN_SampleManager::TotalFreeBlockSize() const {
  std::lock_guard lock(lists_);
  uint64_t sum = 0;
  for (const auto& block : ramBlocks_) sum += block->blockFree;
  return sum;
}
// Bytes of deleted containers in blocks that are still listed.
uint64_t TZN_SampleManager::TotalFragmentedSize() const {
  std::lock_guard lock(lists_);
  uint64_t sum = 0;
  for (const auto& block : ramBlocks_) sum += block->blockReleased;
  return sum;
}
uint32_t TZN_SampleManager::MissingFileCount() const {
  std::lock_guard lock(lists_);
  return static_cast<uint32_t>(missingFiles_.size());
}
uint32_t TZN_SampleManager::MovedFileCount() const {
  std::lock_guard lock(lists_);
  // Each move takes two entries, the old path and the new one, so 6 entries are 3 moved files.
  return static_cast<uint32_t>(movedFiles_.size() / 2);
}

// Each figure takes the lock separately, so the lines may reflect slightly different moments.
void TZN_SampleManager::StatusDump() const {
  auto line = [](const char* label, uint64_t value) {
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%llu", label, static_cast<unsigned long long>(value));
  };
  TDELWIN::LogInfo("[SAMPLE MANAGER - STATUS DUMP]");
  TDELWIN::LogInfo(isPrepared_ ? "PREPARED : TRUE" : "PREPARED : FALSE");
  TDELWIN::LogInfo(isConnected_ ? "CONNECTED : TRUE" : "CONNECTED : FALSE");
  // Without a workspace only the two state lines are written.
  if (!isPrepared_) return;
  line("SOLD TICKETS : ", HeldTicketCount());
  line("SHARED SAMPLES : ", SharedSampleCount());
  line("UNIQUE SAMPLES : ", UniqueSampleCount());
  line("RAM BLOCKS : ", RamBlockCount());
  line("TOTAL FREE BLOCK SIZE : ", TotalFreeBlockSize());
  line("TOTAL FRAGMENTED SIZE : ", TotalFragmentedSize());
  line("MISSING FILES : ", MissingFileCount());
  line("MOVED FILES : ", MovedFileCount());
}
