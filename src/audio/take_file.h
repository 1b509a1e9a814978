// One take file on disk: a WAVE file written front to back while a take runs. The header is written first
// with open sizes ("RIFF" and "data" of 0xFFFFFFFF) and a 28-byte "JUNK" chunk reserved in front of "fmt ";
// finishing writes the real sizes, and turns the file into RF64 (the "JUNK" chunk becomes "ds64") when the
// file or its data outgrows the 32-bit fields. A take file never replaces an existing file.
//
// The "fmt " chunk takes the form each encoding asks for: 16 bytes for integer PCM of one or two channels;
// 18 for IEEE float, with an empty extension (cbSize 0); 40 for integer PCM of more channels, in the
// extensible form (cbSize 22, all bits valid, no speaker positions, the PCM sub-format). Floats keep the
// plain form at any channel count, as widely used readers expect them.
//
// Only the disk-I/O thread uses a take file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kd::audio {

// How the samples of a take file are stored.
struct TAKE_FORMAT {
  uint16_t tag = 1;  // 1 integer PCM, 3 IEEE float
  uint16_t channels = 1;
  uint32_t sample_rate = 44100;
  uint16_t bits = 16;  // 8 is unsigned, as WAVE stores it
};

// The bytes of the "fmt " chunk's body for this format.
size_t TakeFormatChunkBytes(const TAKE_FORMAT& format);
// The layout written at the start of a take file: RIFF header, JUNK (later ds64), fmt, data header.
size_t TakeHeaderBytes(const TAKE_FORMAT& format);

// The header of a file whose data chunk holds data_bytes bytes. open_sizes writes the placeholders of a
// file that is still being written.
std::vector<uint8_t> BuildTakeHeader(const TAKE_FORMAT& format, uint64_t data_bytes, bool open_sizes);

class TakeFile {
 public:
  TakeFile() = default;
  ~TakeFile();
  TakeFile(const TakeFile&) = delete;
  TakeFile& operator=(const TakeFile&) = delete;

  // Creates the file (never over an existing one) and writes the open header. The errno on failure.
  int Create(const std::filesystem::path& path, const TAKE_FORMAT& format);
  bool IsOpen() const { return fd_ >= 0; }

  // Appends sample bytes; false (errno kept) when the disk refused some of them. What was written before
  // stays in the file and counts.
  bool Append(const void* bytes, size_t count);
  // Throws away the data: the file holds its header only.
  bool Truncate();
  // Pads odd data, writes the final header and closes. False when one of these failed; the file is closed
  // in any case.
  bool Finish();
  // Closes and deletes the file.
  bool Remove();

  uint64_t DataBytes() const { return data_bytes_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  void Close();

  int fd_ = -1;
  TAKE_FORMAT format_;
  uint64_t data_bytes_ = 0;
  std::filesystem::path path_;
};

}  // namespace kd::audio
