// A resampler: converts one channel of REAL samples from one supported rate to another, block by block, with
// the same result however the stream is cut into blocks. The audio conversion unit makes one on request; the
// caller owns it and drives it from one thread at a time:
//
//   RESAMPLER_BLOCK block{input, count, 0, flags};   // kResampleFirst on a stream's first block,
//   kResampleLast uint32_t n = resampler->Prepare(block);          // on its last; both on a stream of one
//   block if (n > 0) resampler->Process(output);           // writes n samples
//
// Output sample k of a stream lies at input position k x source rate / destination rate. An interpolating
// kernel needs the samples after that position too, so it keeps them back until they arrive: a block yields
// the outputs whose neighbourhood it completes, and the last block flushes the rest against silence. Before
// the first sample the stream is silent as well. Prepare and Process allocate nothing.
#pragma once

#include <array>
#include <cstdint>

struct RESAMPLER_REQUEST {
  uint32_t source_rate = 0;       // a supported rate
  uint32_t destination_rate = 0;  // a supported rate
  int32_t type = 0;               // 0 to 20
  int32_t quality = 0;            // clamped into the type's range when the resampler is made
  int32_t mode = 0;               // kResampleBlockMode, kResampleBufferMode
};

// Each block brings its own input.
inline constexpr int32_t kResampleBlockMode = 0;
// Every block points at the start of one buffer that holds the stream; its samples follow those consumed.
inline constexpr int32_t kResampleBufferMode = 1;

inline constexpr uint32_t kResampleFirst = 1 << 0;
inline constexpr uint32_t kResampleLast = 1 << 1;

struct RESAMPLER_BLOCK {
  const float* input = nullptr;
  uint32_t count = 0;
  uint32_t reserved = 0;
  uint32_t flags = 0;  // kResampleFirst, kResampleLast
};

struct AUDIO_RESAMPLER {
 public:
  enum class Kernel : uint8_t { PassThrough, DropSample, Linear, Lagrange4, BSpline4, Lagrange6, BSpline6 };

  AUDIO_RESAMPLER(const RESAMPLER_REQUEST& request, Kernel kernel);

  // Takes the next block and answers how many output samples it yields (at most 2^32 - 1; the rest wait for
  // the next block). The block's samples must stay readable until Process returns.
  uint32_t Prepare(const RESAMPLER_BLOCK& block);
  // Writes the samples that Prepare announced.
  void Process(float* output);

  const uint32_t source_rate;
  const uint32_t destination_rate;
  const double ratio;  // output samples per input sample
  const int32_t type;
  const int32_t quality;
  const int32_t mode;
  const Kernel kernel;

 private:
  static constexpr int kHistory = 5;  // the most a kernel keeps back

  template <int Before, int After, typename Window>
  void Run(float* output, Window window);
  float SampleAt(int64_t index) const;

  // Input positions in lowest terms: output k lies at k x step_ / span_. The next output's position is kept
  // as its whole samples and the numerator of its fraction.
  uint64_t step_ = 1;
  uint64_t span_ = 1;
  uint64_t next_index_ = 0;
  uint64_t next_fraction_ = 0;

  const float* input_ = nullptr;
  uint32_t count_ = 0;
  bool last_ = false;
  uint64_t inputs_before_ = 0;  // stream samples before the current block
  uint64_t outputs_done_ = 0;
  uint32_t outputs_left_ = 0;
  // The samples just before the current block (oldest first), and those the next block will need.
  std::array<float, kHistory> before_{};
  std::array<float, kHistory> history_{};
};
