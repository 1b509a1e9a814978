// The sample manager: holds the sample files that the current live file's modules play. A document gets a
// workspace of RAM blocks, loaded samples and the records of missing and moved files; modules ask for a
// sample and get a ticket, through which they read it from the audio thread while the disk thread loads it
// in the background.
//
// Threads: requests, releases, the workspace and the dialogs run on the GUI thread; reads and refreshes on
// the audio thread, where nothing is allocated or freed (the silent data may grow); the disk thread fills
// the containers and frees a container whose last ticket went while it loaded. One mutex guards the lists.
#pragma once

#include <array>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/dio_thread.h"
#include "audio/samples/sample_records.h"
#include "base/audio_token.h"
#include "base/requests.h"

class TiXmlElement;

// Results of pre-loading a sample named by a live file.
enum PreloadResult : int {
  SPL_NOT_FOUND = 0,
  SPL_CANNOT_OPEN = 1,
  SPL_BAD_FORMAT = 2,
  SPL_NO_MEMORY = 3,
  SPL_LOCK_REFUSED = 4,
  SPL_BAD_REQUEST = 5,
  SPL_LOADING = 6,
};

// The answers of the missing-file and loading-mode dialogs.
enum SampleDialogResult : int {
  SDR_AUTO_FIND = 2222,
  SDR_MANUAL_FIND = 2223,
  SDR_SKIP_FILE = 2224,
  SDR_SKIP_ALL = 2225,
  SDR_MEMORY_MODE = 22222,
  SDR_MIXED_MODE = 22223,
  SDR_REALTIME_MODE = 22224,
};

// What the sample manager asks of the windows; the GUI fills it in. An unset question answers as a closed
// dialog would.
struct SAMPLE_DIALOGS {
  std::function<int(uint64_t memory, uint64_t mixed, uint64_t realtime)> chooseMode;
  std::function<int(const std::string& path)> findMissing;
  // (title, file name to preset, initial folder, all files offered): the chosen path, or empty.
  std::function<std::string(const std::string& title, const std::string& name, const std::string& folder,
                            bool allFiles)>
      openFile;
  // (initial folder): the chosen path, or empty.
  std::function<std::string(const std::string& folder)> openSample;
};

// The five lines of the open dialog's information panel and whether the file can be opened.
struct SAMPLE_FILE_INFO_LINES {
  std::string fileType, format, length, fileSize, channels;
  bool readable = false;
};
SAMPLE_FILE_INFO_LINES DescribeSampleFile(const std::string& path, kd::audio::DIO_SAMPLE_FILE_INFO& info);
// "1.50 Mbytes": a byte count with 2 decimals and its unit.
std::string SampleSizeText(uint64_t bytes);

struct SAMPLE_RAM_BLOCK {
  std::unique_ptr<SAMPLE_MEMORY> memory;
  std::byte* blockBase = nullptr;
  std::byte* blockNext = nullptr;
  uint64_t blockSize = 0;
  uint64_t blockFree = 0;
  uint64_t blockReleased = 0;
  bool blockLocked = false;
  std::vector<SAMPLE_CONTAINER*> blockContainers;
  ~SAMPLE_RAM_BLOCK();
};

class TZN_SampleManager {
 public:
  TZN_SampleManager(const kd::CoreCallback& core, kd::audio::TZN_DIOthread& disk);
  ~TZN_SampleManager();
  TZN_SampleManager(const TZN_SampleManager&) = delete;
  TZN_SampleManager& operator=(const TZN_SampleManager&) = delete;

  // Serves the sample requests of the core callback.
  void Serve(kd::CoreCallback& core);
  void SetDialogs(SAMPLE_DIALOGS dialogs) { dialogs_ = std::move(dialogs); }
  void SetSampleFolder(std::string folder) { sampleFolder_ = std::move(folder); }
  const std::string& SampleFolder() const { return sampleFolder_; }

  // Workspace, GUI thread.
  int CreateWorkspace();
  int DestroyWorkspace();
  int Connect(const AUDIO_TOKEN& token);
  int Disconnect();
  bool IsPrepared() const { return isPrepared_; }
  bool IsConnected() const { return isConnected_; }

  // Tickets. Request and release on the GUI thread; clone, refresh and the reads also on the audio thread.
  SAMPLE_TICKET* RequestTicket(SAMPLE_TICKET_REQUEST& request);
  SAMPLE_TICKET* CloneTicket(const SAMPLE_TICKET& ticket);
  void ReleaseTicket(SAMPLE_TICKET& ticket);
  static void RefreshTicketState(SAMPLE_TICKET& ticket) noexcept;

  static const void* ReadDirect(TZN_SampleManager* self, SAMPLE_TICKET& ticket, uint32_t channel,
                                uint64_t position, uint32_t count, bool restart);
  static const void* ReadConverted(TZN_SampleManager* self, SAMPLE_TICKET& ticket, uint32_t channel,
                                   uint64_t position, uint32_t count, bool restart);
  static const void* ReadSilent(TZN_SampleManager* self, SAMPLE_TICKET& ticket, uint32_t channel,
                                uint64_t position, uint32_t count, bool restart);
  static const void* ReadResampled(TZN_SampleManager* self, SAMPLE_TICKET& ticket, uint32_t channel,
                                   uint64_t position, uint32_t count, bool restart);

  // Loading named samples (the live-file loader), GUI thread.
  int PreloadSample(SAMPLE_TICKET_REQUEST& request);
  static uint64_t ComputeSampleMemorySize(const kd::audio::DIO_SAMPLE_FILE_INFO& info, uint32_t mode,
                                          uint32_t engineRate);
  void SaveSamples(TiXmlElement& parent) const;
  // Reads a "samples" section: pre-loads each sample, asking for the missing ones. Answers how many could
  // not be loaded, by the reason (`PreloadResult` 0 to 5).
  std::array<uint32_t, SPL_LOADING> LoadSamples(const TiXmlElement& section);

  // Missing and moved files.
  void AddMissingFile(const SAMPLE_TICKET_REQUEST& request);
  void AddMovedFile(const std::string& from, const std::string& to);
  std::string FindMissingSample(const std::string& path);
  std::string ShowSimpleOpenAudioDialog(const std::string& path, bool allFiles);
  std::string ShowExtendedOpenAudioDialog();

  void StatusDump() const;

  // Figures, for the panels and the tests.
  uint32_t SoldTicketCount() const;
  // The tickets modules hold, clones included: what the status dump counts as sold.
  uint32_t HeldTicketCount() const;
  uint32_t SharedSampleCount() const;
  uint32_t UniqueSampleCount() const;
  uint32_t RamBlockCount() const;
  uint64_t TotalFreeBlockSize() const;
  uint64_t TotalFragmentedSize() const;
  uint32_t MissingFileCount() const;
  uint32_t MovedFileCount() const;
  uint32_t FramesPerBlock() const { return framesPerBlock_; }
  uint32_t EngineRate() const { return engineRate_; }
  const kd::audio::DIO_SAMPLE_FILE_INFO& LastFileInfo() const { return lastFileInfo_; }

 private:
  struct Placement {
    std::shared_ptr<SAMPLE_CONTAINER> container;
    int failure = 0;  // SPL_NO_MEMORY or SPL_LOCK_REFUSED
  };
  enum class Caller { Request, Preload };

  std::shared_ptr<SAMPLE_RAM_BLOCK> CreateRAMBlock(uint64_t size, bool lock);
  int PreCreateRAMBlocks();
  std::shared_ptr<SAMPLE_CONTAINER> CreateSampleContainer(uint64_t size, uint32_t channels,
                                                          const std::shared_ptr<SAMPLE_RAM_BLOCK>& block,
                                                          bool lock);
  int DeleteSampleContainer(SAMPLE_CONTAINER& container);
  Placement PlaceSample(uint64_t size, uint32_t channels);
  int UnloadAllSamples();
  int CreateMissingFileData(uint64_t frames) noexcept;
  bool AllJobsEnded() const;

  SAMPLE_TICKET* IssueTicket(const std::shared_ptr<SAMPLE_CONTAINER>& container,
                             const SAMPLE_TICKET_REQUEST& request);
  std::unique_ptr<SAMPLE_TICKET> CreateTicket(const std::shared_ptr<SAMPLE_CONTAINER>& container,
                                              uint32_t ticketMode);
  SAMPLE_TICKET* CreateMissingTicket(const std::string& path, uint32_t loadState);
  bool MakeTicketBuffers(SAMPLE_TICKET& ticket) const;
  SAMPLE_TICKET* Sell(std::unique_ptr<SAMPLE_TICKET> ticket);
  void FreeTicket(SAMPLE_TICKET* ticket);
  void DropContainer(const std::shared_ptr<SAMPLE_CONTAINER>& container);
  std::shared_ptr<SAMPLE_CONTAINER> FindContainer(const std::vector<std::shared_ptr<SAMPLE_CONTAINER>>& list,
                                                  const std::string& path) const;
  void ApplyMovedFiles(std::string& path) const;

  // Loads the file into a new container; the result is a ticket request's outcome or a pre-load code.
  int LoadFile(SAMPLE_TICKET_REQUEST& request, Caller caller, std::shared_ptr<SAMPLE_CONTAINER>& loaded);
  void Notify(const char* caption, const char* text, bool error) const;
  std::string RunOpenDialog(const std::function<std::string()>& run);
  template <bool ToReal, const char* Failure>
  static int GuardedChunk(void* object, const void* samples, uint32_t frames, uint32_t channel,
                          kd::audio::DIO_LAZY_READ_PARAMS& job);
  static void OnLoadComplete(void* object, uint32_t kind, uint32_t result,
                             kd::audio::DIO_LAZY_READ_PARAMS& job);
  // What the disk thread works on for one file: the job record and the manager's own fields around it.
  struct LoadJob {
    kd::audio::DIO_LAZY_READ_PARAMS params;
    TZN_SampleManager* manager = nullptr;
    std::shared_ptr<SAMPLE_CONTAINER> container;
    std::vector<std::unique_ptr<AUDIO_RESAMPLER>> resamplers;  // memory mode, one per channel
    std::vector<uint64_t> produced;                            // memory mode: samples written per channel
    std::vector<float> scratch;
    std::vector<std::byte> swapped;
    uint32_t engineRate = 0;
    std::atomic<bool> ended{false};  // the completion has run
  };
  static int PlaceChunk(LoadJob& job, const void* samples, uint32_t frames, uint32_t channel, bool toReal);

  const kd::CoreCallback& core_;
  kd::audio::TZN_DIOthread& disk_;
  SAMPLE_DIALOGS dialogs_;
  std::string sampleFolder_;

  mutable std::recursive_mutex lists_;
  std::vector<std::shared_ptr<SAMPLE_CONTAINER>> uniqueSamples_;
  std::vector<std::shared_ptr<SAMPLE_CONTAINER>> sharedSamples_;
  std::vector<std::shared_ptr<SAMPLE_RAM_BLOCK>> ramBlocks_;
  std::vector<SAMPLE_TICKET*> soldTickets_;
  std::vector<SAMPLE_TICKET*> clones_;
  std::vector<SAMPLE_TICKET_REQUEST> missingFiles_;
  std::vector<std::string> movedFiles_;
  std::vector<std::unique_ptr<LoadJob>> jobs_;
  std::shared_ptr<SAMPLE_CONTAINER> missingContainer_;
  std::vector<float> silentData_;
  kd::audio::DIO_SAMPLE_FILE_INFO lastFileInfo_;
  uint32_t framesPerBlock_ = 0;
  uint32_t engineRate_ = 0;
  bool isPrepared_ = false;
  bool isConnected_ = false;
  bool skipAll_ = false;
  std::vector<float> nirvana_[2];
};
