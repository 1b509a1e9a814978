// The manually triggered one-shot sampler: plays one sample on a stereo output from a start offset, at a
// chosen speed, once or in a loop, at a chosen volume. The sample comes as a ticket from the sample manager;
// presets and the snapshot carry it along.
//
// Threads: construction, the load routine, the preset cells, the snapshot and the panel on the GUI thread;
// Process on the audio thread. A ticket reaches Process through an atomic exchange, and the tickets Process
// lets go of go back through a queue that the GUI thread empties, so that Process neither allocates nor
// frees. What the panel shows is the module's readout.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "base/rt_queue.h"
#include "framework/module.h"

struct SAMPLE_TICKET;

enum SamplerControl : uint32_t {
  MTS_VOLUME = 0,
  MTS_PITCH = 1,
  MTS_START_OFFSET = 2,
  MTS_LOOP = 3,
  MTS_PLAY_STATUS = 4,
};

// What the status line says, as the panel fetches it.
enum class SamplerCaption : uint32_t { NoSample, Loading, Error, Missing, Waiting, Ready, Blank };

class TModule_OSMTS1 final : public TModule {
 public:
  explicit TModule_OSMTS1(const kd::CoreCallback& host);
  ~TModule_OSMTS1() override;

  int Process(const AUDIO_TOKEN& token) override;
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int LoadCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position, PostTime time) override;
  int StoreCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position) override;
  int UnserializeCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position,
                             std::string_view text) override;
  int SerializeCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position,
                           TiXmlElement& pdata) override;
  void RestoreSnapshot() override;
  ModulePanel* GetGUI() override;

  // GUI thread: the panel's "Load sample..." key. Asks the user for a file when the module is powered and
  // `locked` is false; answers whether a ticket came back.
  bool LoadSample(bool locked);
  // GUI thread: gives back the tickets Process let go of.
  void CollectReleased();

  // The status line's text now (GUI thread).
  std::string Caption() const;
  SamplerCaption CaptionKind() const { return caption_.load(std::memory_order_relaxed); }
  bool Playing() const { return playing_reading_.load(std::memory_order_relaxed); }
  double ReadPosition() const { return position_reading_.load(std::memory_order_relaxed); }
  // The sample being played, for the tests and the panel (GUI thread, while no block runs).
  const SAMPLE_TICKET* CurrentTicket() const { return current_; }

 private:
  void Retire(SAMPLE_TICKET* ticket);
  void TakeOver(SAMPLE_TICKET* ticket, bool keepPlaying);
  void StopPlaying();
  void ShowCaption(SamplerCaption kind, uint32_t percent = 0);
  void ShowPath(const std::string& path);
  void RenderSegment(uint32_t from, uint32_t to, float* left, float* right);
  double StartPosition() const;

  std::atomic<SAMPLE_TICKET*> pending_{nullptr};
  std::atomic<bool> drop_current_{false};
  SAMPLE_TICKET* current_ = nullptr;  // the audio thread's
  kd::rt::SpscQueue<SAMPLE_TICKET*, 256> released_;

  double speed_ratio_ = 1.0;
  double read_position_ = 0.0;
  bool playing_ = false;
  bool loop_ = false;
  bool restart_ = true;
  uint32_t engine_rate_ = 44100;
  uint32_t frames_per_block_ = 32;
  float speed_ = 1.0f;
  double start_offset_ = 0.0;
  // The block's read spans, where they start and how many frames they hold.
  const float* left_read_ = nullptr;
  const float* right_read_ = nullptr;
  int64_t read_first_ = 0;
  int64_t read_count_ = 0;

  // Readouts.
  std::atomic<SamplerCaption> caption_{SamplerCaption::NoSample};
  std::atomic<uint32_t> percent_{0};
  std::atomic<bool> playing_reading_{false};
  std::atomic<double> position_reading_{0.0};
  // The ready caption's path, written by the audio thread behind a sequence count.
  std::atomic<uint32_t> path_sequence_{0};
  std::array<std::atomic<char>, 256> path_{};
  const SAMPLE_TICKET* shown_ticket_ = nullptr;  // the audio thread's
};
