// Sample tickets: serving requests, issuing, cloning and releasing tickets, and the read functions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/samples/sample_manager.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "dsp/acu/resampler.h"

namespace {

constexpr uint32_t kReal = static_cast<uint32_t>(SAMPLE_FORMAT::REAL);
constexpr uint32_t kFloat32 = static_cast<uint32_t>(SAMPLE_FORMAT::FLOAT32);
// Room past a read's samples in the resampling buffer: what one fed input sample and the final flush can
// yield at the highest rate ratio.
constexpr uint32_t kResampleSlack = 160;

}  // namespace

// Paths are compared character for character, so two spellings of one file count as two samples.
// RequestTicket holds lists_ around both of its calls, because the list must not change while it
// is walked.
std::shared_ptr<SAMPLE_CONTAINER> TZN_SampleManager::FindContainer(
    const std::vector<std::shared_ptr<SAMPLE_CONTAINER>>& list, const std::string& path) const {
  for (const auto& container : list)
    if (container->filePath == path) return container;
  return nullptr;
}

// The list holds pairs, old path then new path, and an entry without a partner is passed over. One
// pass in list order follows a chain only forwards: the pairs A to B, B to C turn A into C, while
// B to C, A to B leave it at B.
void TZN_SampleManager::ApplyMovedFiles(std::string& path) const {
  for (size_t i = 0; i + 1 < movedFiles_.size(); i += 2)
    if (movedFiles_[i] == path) path = movedFiles_[i + 1];
}

// Tries the loaded containers first and calls LoadFile only when none fits. The request is changed
// on the way: filePath becomes the picked or moved path, and SLM_ASK is replaced by a mode that
// suits the container found. Exceptions are logged and end as nullptr, so callers have to expect
// null.
SAMPLE_TICKET* TZN_SampleManager::RequestTicket(SAMPLE_TICKET_REQUEST& request) {
  try {
    if (!isPrepared_) return nullptr;
    if (request.accessRights == SAR_NONE) return nullptr;
    if (request.accessRights == SAR_MISSING) return CreateMissingTicket("missing file access", SLS_MISSING);
    if (request.filePath.empty()) {
      request.filePath = ShowExtendedOpenAudioDialog();
      if (request.filePath.empty()) return nullptr;
    } else {
      std::lock_guard lock(lists_);
      const std::string asked = request.filePath;
      ApplyMovedFiles(request.filePath);
      // Only a path that was not moved is looked up among the missing files; a moved one is tried
      // at its new place.
      if (request.filePath == asked)
        for (const auto& missing : missingFiles_)
          if (missing.filePath == request.filePath) return CreateMissingTicket(request.filePath, SLS_MISSING);
    }
    std::shared_ptr<SAMPLE_CONTAINER> container;
    {
      std::lock_guard lock(lists_);
      // An exclusive request may take over a container from uniqueSamples_ only while no ticket
      // counts on it. Otherwise the search result is dropped and the file is loaded for this
      // request.
      if (request.accessRights == SAR_EXCLUSIVE) {
        container = FindContainer(uniqueSamples_, request.filePath);
        if (container && container->ticketCount.load() != 0) container.reset();
      } else {
        container = FindContainer(sharedSamples_, request.filePath);
      }
    }
    if (container) {
      const uint32_t storage = container->storageMode;
      // Native data cannot be had from a container already turned into REAL, nor file-rate data
      // from one resampled to the engine rate. Such a request goes on to LoadFile even though the
      // path is already loaded.
      const bool incompatible =
          (request.loadMode == SLM_NATIVE && storage != SSM_NATIVE) ||
          (request.loadMode == SLM_REAL_AT_FILE_RATE && storage == SSM_REAL_AT_ENGINE_RATE);
      if (!incompatible) {
        // The caller left the choice open, so the mode follows from how the samples are already
        // stored and nothing has to be loaded again.
        if (request.loadMode == SLM_ASK) {
          switch (storage) {
            case SSM_REAL_AT_ENGINE_RATE:
              request.loadMode = SLM_MEMORY_RESAMPLING;
              break;
            case SSM_NATIVE:
              request.loadMode = SLM_REALTIME_RESAMPLING;
              break;
            case SSM_REAL_AT_FILE_RATE:
              request.loadMode = SLM_MIXED_RESAMPLING;
              break;
            default:
              TDELWIN::LogUXError("[SAM] UNEXPECTED PATH #56489");
              return nullptr;
          }
        }
        return IssueTicket(container, request);
      }
    }
    std::shared_ptr<SAMPLE_CONTAINER> loaded;
    if (LoadFile(request, Caller::Request, loaded) != SPL_LOADING) return nullptr;
    // The container may still be loading here, and the ticket then carries a loading state.
    // IssueTicket turns down SLM_ASK, so the mode has to be settled by this point.
    return IssueTicket(loaded, request);
  } catch (...) {
    TDELWIN::LogUXError("SAM TICKET REQUEST");
    return nullptr;
  }
}

// Turns the requested load mode and the container's storage into the ticket mode that picks the
// read function in CreateTicket. Mode 0 means the two do not go together and gives nullptr.
SAMPLE_TICKET* TZN_SampleManager::IssueTicket(const std::shared_ptr<SAMPLE_CONTAINER>& container,
                                              const SAMPLE_TICKET_REQUEST& request) {
  if (!container || request.loadMode == SLM_ASK) return nullptr;
  if (container->loadState.load(std::memory_order_acquire) == SLS_FAILED) {
    // A failed load that no ticket holds goes, so that the next request reads the file anew.
    std::lock_guard lock(lists_);
    if (container->ticketCount.load() == 0) DropContainer(container);
    return CreateMissingTicket(container->filePath, SLS_FAILED);
  }
  uint32_t mode = 0;
  const uint32_t storage = container->storageMode;
  if (request.loadMode == SLM_NATIVE) {
    mode = storage == SSM_NATIVE ? 4 : 0;
  } else if (request.loadMode == SLM_REAL_AT_FILE_RATE) {
    mode = (container->sampleFormat == kFloat32 || storage == SSM_REAL_AT_FILE_RATE || storage == SSM_NATIVE)
               ? 5
               : 0;
  } else if (request.loadMode <= SLM_REALTIME_RESAMPLING) {
    // For the resampling modes the storage decides, not the request: a container at the engine
    // rate is read directly (1), a native one is converted and resampled while reading (3), a REAL
    // one at the file rate is only resampled (2). A request for memory resampling on a native
    // container thus gets mode 3.
    mode = storage == SSM_REAL_AT_ENGINE_RATE ? 1
           : storage == SSM_NATIVE            ? 3
           : storage == SSM_REAL_AT_FILE_RATE ? 2
                                              : 0;
  }
  if (mode == 0) return nullptr;
  auto ticket = CreateTicket(container, mode);
  if (!ticket) return nullptr;
  ticket->accessRights = request.accessRights;
  return Sell(std::move(ticket));
}

// Sizes the buffers whose outer vectors the caller has already given one entry per channel; empty
// ones mean that the ticket does not need that stage. On false some resamplers may already exist,
// and the caller has to hand them back.
bool TZN_SampleManager::MakeTicketBuffers(SAMPLE_TICKET& ticket) const {
  // Ten blocks are the longest read the read functions serve, so each buffer is sized for that
  // many frames plus 3 guard samples on either side.
  const uint64_t f10 = uint64_t{framesPerBlock_} * 10;
  const SAMPLE_CONTAINER& container = *ticket.sampleContainer;
  const double r = engineRate_ ? double(container.sampleRate) / engineRate_ : 1.0;
  if (!ticket.conversionBuffers.empty()) {
    // A file rate above the engine rate needs more input than output. With 512 frames per block, a
    // 96000 Hz file and a 48000 Hz engine, 5120 frames become 10240, plus 6 makes 10246; at or
    // below the engine rate the length is 5126.
    const uint64_t length = (r > 1.0 ? static_cast<uint64_t>(std::ceil(double(f10) * r)) : f10) + 6;
    for (auto& buffer : ticket.conversionBuffers) buffer.assign(length, 0.0f);
  }
  if (!ticket.resampleBuffers.empty()) {
    for (auto& buffer : ticket.resampleBuffers) buffer.assign(f10 + 6 + kResampleSlack, 0.0f);
    for (auto& window : ticket.windows) window = SAMPLE_TICKET::Window{};
    // Resamplers that already aim at the engine rate are kept. Others are released and rebuilt one
    // per channel, since each holds the stream state of its channel.
    if (ticket.resamplers.empty() || ticket.resamplers[0]->destination_rate != engineRate_) {
      for (auto& resampler : ticket.resamplers) core_(kd::CCB_RELEASE_RESAMPLER, std::move(resampler));
      ticket.resamplers.clear();
      for (uint32_t c = 0; c < ticket.channelCount; ++c) {
        RESAMPLER_REQUEST rates{container.sampleRate, engineRate_};
        auto configured = core_(kd::CCB_GET_RT_INPUT_RESAMPLER, rates);
        if (!configured) return false;
        // The configured method and quality, fed block by block from the sample's data or the conversion
        // buffer.
        RESAMPLER_REQUEST blocks{configured->source_rate, configured->destination_rate, configured->type,
                                 configured->quality, kResampleBlockMode};
        auto resampler = std::make_unique<AUDIO_RESAMPLER>(blocks, configured->kernel);
        core_(kd::CCB_RELEASE_RESAMPLER, std::move(configured));
        ticket.resamplers.push_back(std::move(resampler));
      }
    }
  }
  return true;
}

// Builds a ticket that is not yet in any list and not counted on the container; Sell does both. A
// missing converter or resampler gives nullptr.
std::unique_ptr<SAMPLE_TICKET> TZN_SampleManager::CreateTicket(
    const std::shared_ptr<SAMPLE_CONTAINER>& container, uint32_t mode) {
  try {
    auto ticket = std::make_unique<SAMPLE_TICKET>();
    ticket->readObject = this;
    ticket->sampleContainer = container;
    ticket->filePath = container->filePath;
    ticket->channelCount = container->channelCount;
    ticket->frameCount = container->frameCount;
    // This is a copy of the state at creation; RefreshTicketState brings it up to date while the
    // disk thread goes on loading.
    ticket->loadState = container->loadState.load(std::memory_order_acquire);
    ticket->sampleFormat = kReal;
    ticket->sampleRate = engineRate_;
    ticket->ticketMode = mode;
    ticket->readFunction = &ReadDirect;
    // A sample resampled at load keeps the rate it was resampled to.
    if (mode == 1 || mode == 4 || mode == 5) ticket->sampleRate = container->sampleRate;
    if (mode == 4) ticket->sampleFormat = container->sampleFormat;
    const bool converts = mode == 3 || (mode == 5 && container->storageMode == SSM_NATIVE);
    if (converts) {
      CONVERTER_REQUEST formats{static_cast<int32_t>(container->sampleFormat), static_cast<int32_t>(kReal),
                                0};
      SampleConverter converter = core_(kd::CCB_GET_CONVERTER, formats);
      if (!converter) return nullptr;
      // The converter is kept in the container and shared by its tickets. It depends only on the
      // container's format, so a later ticket stores one for the same pair of formats.
      container->toRealConverter = converter;
      ticket->conversionBuffers.resize(ticket->channelCount);
      // Float samples already read as REAL where they lie.
      if (mode == 5 && container->sampleFormat != kFloat32) ticket->readFunction = &ReadConverted;
    }
    // A file of 44100 frames at 44100 Hz reports 48000 frames on a 48000 Hz engine; a fraction of
    // a frame is cut off. ReadResampled takes its positions in the same unit.
    if (mode == 2 || mode == 3) {
      // Length and positions of a ticket resampled while reading count frames at the engine rate.
      ticket->frameCount =
          container->sampleRate ? container->frameCount * engineRate_ / container->sampleRate : 0;
      ticket->resampleBuffers.resize(ticket->channelCount);
      ticket->windows.resize(ticket->channelCount);
      ticket->readFunction = &ReadResampled;
    }
    // The resamplers made before the failure go back through the core, as FreeTicket does it,
    // before the ticket is destroyed.
    if (!MakeTicketBuffers(*ticket)) {
      for (auto& resampler : ticket->resamplers) core_(kd::CCB_RELEASE_RESAMPLER, std::move(resampler));
      return nullptr;
    }
    return ticket;
  } catch (...) {
    TDELWIN::LogUXError("SAM TICKET GENERATION");
    return nullptr;
  }
}

// Counts the ticket on its container and enters it in soldTickets_ under one lock, the same that
// ReleaseTicket holds when it takes both back. Ownership passes to the caller as a raw pointer, to
// be given up through ReleaseTicket.
SAMPLE_TICKET* TZN_SampleManager::Sell(std::unique_ptr<SAMPLE_TICKET> ticket) {
  std::lock_guard lock(lists_);
  ticket->sampleContainer->ticketCount.fetch_add(1);
  ticket->sold = true;
  soldTickets_.push_back(ticket.get());
  return ticket.release();
}

// Makes a one-channel ticket on the shared silent container, so that a module can play on without
// its file. It does not raise ticketCount; ReleaseTicket recognises it by SAR_MISSING and does not
// lower the count either.
SAMPLE_TICKET* TZN_SampleManager::CreateMissingTicket(const std::string& path, uint32_t loadState) {
  try {
    if (!missingContainer_) return nullptr;
    auto ticket = std::make_unique<SAMPLE_TICKET>();
    ticket->readFunction = &ReadSilent;
    ticket->readObject = this;
    ticket->sampleContainer = missingContainer_;
    ticket->channelCount = 1;
    ticket->frameCount = framesPerBlock_;
    ticket->sampleFormat = kReal;
    ticket->sampleRate = engineRate_;
    ticket->accessRights = SAR_MISSING;
    ticket->ticketMode = 4;
    ticket->loadState = loadState;
    ticket->filePath = path;
    std::lock_guard lock(lists_);
    ticket->sold = true;
    soldTickets_.push_back(ticket.get());
    return ticket.release();
  } catch (...) {
    TDELWIN::LogUXError("SAM MISSING TICKET GENERATION");
    return nullptr;
  }
}

// Gives the new holder its own buffers, windows and resamplers, because two readers at different
// positions would disturb each other's stream. The clone counts on the container like a sold
// ticket but is listed in clones_, and its sold flag stays false.
SAMPLE_TICKET* TZN_SampleManager::CloneTicket(const SAMPLE_TICKET& source) {
  try {
    auto clone = std::make_unique<SAMPLE_TICKET>();
    clone->readFunction = source.readFunction;
    clone->readObject = source.readObject;
    clone->sampleContainer = source.sampleContainer;
    clone->channelCount = source.channelCount;
    clone->frameCount = source.frameCount;
    clone->sampleFormat = source.sampleFormat;
    clone->sampleRate = source.sampleRate;
    clone->accessRights = source.accessRights;
    clone->ticketMode = source.ticketMode;
    clone->loadState = source.loadState.load();
    clone->filePath = source.filePath;
    // Only the number of channel entries is taken over, not the contents. MakeTicketBuffers reads
    // from it which buffers the clone needs and starts its windows afresh.
    clone->conversionBuffers.resize(source.conversionBuffers.size());
    clone->resampleBuffers.resize(source.resampleBuffers.size());
    clone->windows.resize(source.windows.size());
    if (clone->sampleContainer && clone->readFunction != &ReadSilent && !MakeTicketBuffers(*clone)) {
      for (auto& resampler : clone->resamplers) core_(kd::CCB_RELEASE_RESAMPLER, std::move(resampler));
      return nullptr;
    }
    std::lock_guard lock(lists_);
    if (clone->accessRights != SAR_MISSING && clone->sampleContainer)
      clone->sampleContainer->ticketCount.fetch_add(1);
    clones_.push_back(clone.get());
    return clone.release();
  } catch (...) {
    return nullptr;
  }
}

// Gives up one hold; the ticket goes with the last. fetch_sub returns the count before the call,
// so with two holders the first release sees 2 and returns, and the second sees 1 and goes on.
void TZN_SampleManager::ReleaseTicket(SAMPLE_TICKET& ticket) {
  if (ticket.holders.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  // This copy keeps the container alive past FreeTicket, so that its destructor cannot run while
  // lists_ is held.
  std::shared_ptr<SAMPLE_CONTAINER> container = ticket.sampleContainer;
  {
    std::lock_guard lock(lists_);
    std::erase(soldTickets_, &ticket);
    std::erase(clones_, &ticket);
    // The count is lowered and the container dropped under one lock, so a request cannot find the
    // container in the lists between the two steps.
    if (ticket.accessRights != SAR_MISSING && container && container->ticketCount.fetch_sub(1) == 1)
      DropContainer(container);
  }
  FreeTicket(&ticket);
}

// The container's last ticket went: out of the lists, and freed now or, while it loads, when its job ends.
void TZN_SampleManager::DropContainer(const std::shared_ptr<SAMPLE_CONTAINER>& container) {
  // The reference must be to the caller's own pointer, not to an element of these lists, since
  // erasing would change what it refers to. Both callers here hold lists_.
  std::erase(uniqueSamples_, container);
  std::erase(sharedSamples_, container);
  // Loading states are 100 plus the percentage, so 137 is a load in progress, while ready, failed
  // and missing (0 to 2) lie below. Memory the disk thread may still be filling must not be
  // deleted here.
  if (container->loadState.load(std::memory_order_acquire) >= SLS_LOADING) {
    container->dropWhenLoaded = true;
    disk_.PostCancelJob(container->loadJob);
  } else if (DeleteSampleContainer(*container) != 0) {
    TDELWIN::LogError("ERROR WHILE RELEASING SAMPLE TICKET", LOG_DSP);
  }
}

// Hands the resamplers back to the core and deletes the rest. The ticket has to be out of
// soldTickets_ and clones_ by then, or they would keep a dangling pointer.
void TZN_SampleManager::FreeTicket(SAMPLE_TICKET* ticket) {
  for (auto& resampler : ticket->resamplers) core_(kd::CCB_RELEASE_RESAMPLER, std::move(resampler));
  delete ticket;
}

// The acquire load pairs with the disk thread's release, so a caller that sees the sample ready
// also sees the channel data written before it. A ticket without a container counts as failed.
void TZN_SampleManager::RefreshTicketState(SAMPLE_TICKET& ticket) noexcept {
  ticket.loadState.store(ticket.sampleContainer
                             ? ticket.sampleContainer->loadState.load(std::memory_order_acquire)
                             : uint32_t{SLS_FAILED},
                         std::memory_order_relaxed);
}

// Serves silence for missing samples and for reads the other functions turn down. The pointer lies
// 3 samples into the zeros to leave the guard on both sides; a count that does not fit with its 6
// guard samples gives nullptr.
const void* TZN_SampleManager::ReadSilent(TZN_SampleManager* self, SAMPLE_TICKET&, uint32_t, uint64_t,
                                          uint32_t count, bool) {
  if (!self || count + uint64_t{6} > self->silentData_.size()) return nullptr;
  return self->silentData_.data() + 3;
}

// Returns a pointer into the container itself without copying. The sample must have finished
// loading, since channelData is set only then, and the position is expected to lie within the
// sample. With 2-byte samples, position 100 is 200 bytes past the first one.
const void* TZN_SampleManager::ReadDirect(TZN_SampleManager* self, SAMPLE_TICKET& ticket, uint32_t channel,
                                          uint64_t position, uint32_t count, bool restart) {
  if (count > uint64_t{self->framesPerBlock_} * 10)
    return ReadSilent(self, ticket, channel, position, count, restart);
  const SAMPLE_CONTAINER& container = *ticket.sampleContainer;
  const auto* first = static_cast<const std::byte*>(container.channelData[channel]);
  return first + position * container.StoredSampleBytes();
}

// Converts the requested samples into the channel's buffer, with 3 more on either side. The result
// holds until the next read of the same channel, which overwrites it.
const void* TZN_SampleManager::ReadConverted(TZN_SampleManager* self, SAMPLE_TICKET& ticket, uint32_t channel,
                                             uint64_t position, uint32_t count, bool restart) {
  if (count > uint64_t{self->framesPerBlock_} * 10)
    return ReadSilent(self, ticket, channel, position, count, restart);
  const SAMPLE_CONTAINER& container = *ticket.sampleContainer;
  const SampleConverter convert = container.toRealConverter.load(std::memory_order_relaxed);
  const uint32_t bytes = container.StoredSampleBytes();
  std::vector<float>& buffer = ticket.conversionBuffers[channel];
  const uint64_t wanted = std::min<uint64_t>(count + 6, buffer.size());
  const auto* first = static_cast<const std::byte*>(container.channelData[channel]);
  // The guard samples in front of the data make position 0 readable: with 2-byte samples the
  // conversion then starts 6 bytes before the first sample.
  convert(static_cast<uint32_t>(wanted), first + (position - 3) * bytes, 1, buffer.data(), 1, nullptr);
  return buffer.data() + 3;
}

// Modes 2 and 3: the channel's resampler turns the file-rate data into engine-rate frames. The buffer keeps
// a window of engine frames from 3 before the read on; a read that follows on from the last keeps the
// resampler's stream, any other restarts it at the file frame of the read.
const void* TZN_SampleManager::ReadResampled(TZN_SampleManager* self, SAMPLE_TICKET& ticket, uint32_t channel,
                                             uint64_t position, uint32_t count, bool restart) {
  if (count > uint64_t{self->framesPerBlock_} * 10)
    return ReadSilent(self, ticket, channel, position, count, restart);
  const SAMPLE_CONTAINER& container = *ticket.sampleContainer;
  AUDIO_RESAMPLER& resampler = *ticket.resamplers[channel];
  std::vector<float>& buffer = ticket.resampleBuffers[channel];
  SAMPLE_TICKET::Window& window = ticket.windows[channel];
  const int64_t first = static_cast<int64_t>(position) - 3;
  const int64_t last = static_cast<int64_t>(position) + count + 3;  // one past the last frame needed

  // A jump back or a gap beyond the buffered frames restarts the stream. Reading 512 frames from 0
  // covers frames -3 to 514; the next read at 512 needs 509 onwards, which is still in the buffer,
  // so it continues. A repeated read at the same position uses the buffer as it is.
  if (restart || !window.started || first < window.first || first > window.first + window.filled) {
    window = SAMPLE_TICKET::Window{};
    window.first = first;
    const int64_t start = std::max<int64_t>(0, first);
    // Converts the engine frame into a file frame, rounded down: engine frame 48000 at 48000 Hz is
    // file frame 44100 of a 44100 Hz file.
    window.nextInput = static_cast<uint64_t>(start) * container.sampleRate / resampler.destination_rate;
    // Frames before the sample's start are its zero guard.
    window.filled = std::min<int64_t>(start - first, static_cast<int64_t>(buffer.size()));
    std::fill_n(buffer.begin(), window.filled, 0.0f);
  } else if (first > window.first) {
    const int64_t shift = first - window.first;
    // Moves the frames still needed to the front, so that the buffer again begins 3 frames before
    // the read. The target lies before the source, so the forward copy is right although they
    // overlap.
    std::copy(buffer.begin() + shift, buffer.begin() + window.filled, buffer.begin());
    window.filled -= shift;
    window.first = first;
  }

  const bool native = container.storageMode == SSM_NATIVE;
  const uint32_t bytes = container.StoredSampleBytes();
  const auto* data = static_cast<const std::byte*>(container.channelData[channel]);
  // The slack is kept out of the planned filling, so that a block yielding more than estimated
  // still has space.
  const int64_t room = static_cast<int64_t>(buffer.size()) - kResampleSlack;
  while (window.first + window.filled < last) {
    uint32_t produced = 0;
    if (!window.ended) {
      // Feed what the room left can take, at most one conversion buffer.
      const double per_input = resampler.ratio;
      // With 5123 frames free and a ratio of 48000 / 44100, 4706 inputs would fill the space and
      // 4698 are fed. At least one is asked for even when little is free, so that the loop moves
      // on. The window usually fills beyond this read, which spares later ones the work.
      const int64_t free = room - window.filled;
      uint64_t n =
          free > 0 ? static_cast<uint64_t>(std::max(1.0, std::floor(double(free) / per_input) - 8)) : 1;
      if (native) n = std::min<uint64_t>(n, ticket.conversionBuffers[channel].size());
      // Near the end only the file's remaining frames are fed. A start at or past the end gives 0,
      // and the empty block still carries the last flag below.
      n = std::min<uint64_t>(n, container.frameCount - std::min(window.nextInput, container.frameCount));
      const float* input = nullptr;
      if (native) {
        float* converted = ticket.conversionBuffers[channel].data();
        container.toRealConverter.load(std::memory_order_relaxed)(
            static_cast<uint32_t>(n), data + window.nextInput * bytes, 1, converted, 1, nullptr);
        input = converted;
      } else {
        input = reinterpret_cast<const float*>(data) + window.nextInput;
      }
      window.nextInput += n;
      // Must be read before started is set below: only the first block after a restart carries
      // kResampleFirst.
      uint32_t flags = window.started ? 0 : kResampleFirst;
      if (window.nextInput >= container.frameCount) {
        flags |= kResampleLast;
        window.ended = true;
      }
      window.started = true;
      // Prepare tells how many frames the block will yield before Process writes them, so the
      // space can be checked in between.
      produced = resampler.Prepare(RESAMPLER_BLOCK{input, static_cast<uint32_t>(n), 0, flags});
      if (produced > buffer.size() - static_cast<size_t>(window.filled))
        return ReadSilent(self, ticket, channel, position, count, restart);
      if (produced) resampler.Process(buffer.data() + window.filled);
      window.filled += produced;
    } else {
      // Past the sample's end: its zero guard.
      const int64_t missing = std::min<int64_t>(last - (window.first + window.filled),
                                                static_cast<int64_t>(buffer.size()) - window.filled);
      std::fill_n(buffer.begin() + window.filled, missing, 0.0f);
      window.filled += missing;
      // With the buffer full nothing more can be added, and the loop would not end without this.
      if (missing <= 0) break;
    }
  }
  // In each of the cases above the buffer now begins 3 frames before the position, so the
  // requested frame is at index 3.
  return buffer.data() + 3;
}
