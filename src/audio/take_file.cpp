/*
 * Builds WAVE headers in memory and writes a take through a POSIX file descriptor. Create writes a
 * header with open sizes, Append adds sample bytes behind it and counts them, and Finish uses that
 * count to overwrite the header in place. This works because the header's length depends only on
 * the format, not on the sizes or on RIFF against RF64. Create has to come first, and after Finish
 * or Remove the object holds no open file.
 */
#include "audio/take_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kd::audio {
namespace {

constexpr uint64_t kNo32BitSize = 0xFFFFFFFFu;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The tail of the sub-format GUIDs {0000000x-0000-0010-8000-00AA00389B71}; the format tag leads them.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool Extensible(const TAKE_FORMAT& format) { return format.tag == kFormatPcm && format.channels > 2; }

class HeaderWriter {
 public:
  explicit HeaderWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // The array type admits only four-character literals, whose terminating zero is left out.
  void Tag(const char (&tag)[5]) {
    for (size_t i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(tag[i]));
  }
  void Bytes(const uint8_t* bytes, size_t count) { bytes_.insert(bytes_.end(), bytes, bytes + count); }
  void U16(uint16_t value) { Little(value, 2); }
  void U32(uint64_t value) { Little(value, 4); }
  void U64(uint64_t value) { Little(value, 8); }
  void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }

 private:
  // Writes the lowest byte first whatever the byte order of the machine, so 0x1234 in two bytes
  // becomes 34 12. Higher bytes are cut off, so sizes too large for U32 must be replaced
  // beforehand.
  void Little(uint64_t value, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  std::vector<uint8_t>& bytes_;
};

}  // namespace

size_t TakeFormatChunkBytes(const TAKE_FORMAT& format) {
  if (Extensible(format)) return 40;
  return format.tag == kFormatPcm ? 16 : 18;
}

// RIFF start, reserved chunk, format chunk and data chunk header: 80 bytes for mono 16-bit PCM, 82
// for float, 104 for the extensible form.
size_t TakeHeaderBytes(const TAKE_FORMAT& format) {
  return 12 + (8 + 28) + (8 + TakeFormatChunkBytes(format)) + 8;
}

std::vector<uint8_t> BuildTakeHeader(const TAKE_FORMAT& format, uint64_t data_bytes, bool open_sizes) {
  const size_t header_bytes = TakeHeaderBytes(format);
  // An odd data chunk is followed by a pad byte that counts in the RIFF size but not in the data
  // size. With an 80-byte header, 1001 data bytes give a RIFF size of 72 + 1002 = 1074.
  const uint64_t padded = data_bytes + (data_bytes & 1);
  const uint64_t riff_bytes = header_bytes - 8 + padded;
  // With the 80-byte header, 4294967222 data bytes still fit a RIFF file; one more, with its pad
  // byte, makes it RF64.
  const bool rf64 = !open_sizes && (riff_bytes > kNo32BitSize || data_bytes > kNo32BitSize);
  const uint16_t block_align = static_cast<uint16_t>(format.channels * (format.bits / 8));

  std::vector<uint8_t> bytes;
  bytes.reserve(header_bytes);
  HeaderWriter out(bytes);
  out.Tag(rf64 ? "RF64" : "RIFF");
  out.U32(open_sizes || rf64 ? kNo32BitSize : riff_bytes);
  out.Tag("WAVE");
  if (rf64) {
    out.Tag("ds64");
    out.U32(28);
    out.U64(riff_bytes);
    out.U64(data_bytes);
    out.U64(block_align ? data_bytes / block_align : 0);  // frames
    out.U32(0);                                           // no table of other chunk sizes
  } else {
    out.Tag("JUNK");
    out.U32(28);
    out.Zeros(28);
  }
  const bool extensible = Extensible(format);
  out.Tag("fmt ");
  out.U32(TakeFormatChunkBytes(format));
  out.U16(extensible ? kFormatExtensible : format.tag);
  out.U16(format.channels);
  out.U32(format.sample_rate);
  out.U32(uint64_t{format.sample_rate} * block_align);
  out.U16(block_align);
  out.U16(format.bits);
  if (extensible) {
    // The extension is 2 bytes of valid bits, 4 of channel mask and 16 of sub-format GUID,
    // together 22.
    out.U16(22);
    out.U16(format.bits);  // valid bits
    out.U32(0);            // channel mask: the channels are not speaker positions
    out.U32(format.tag);
    out.Bytes(kSubFormatTail, sizeof kSubFormatTail);
  } else if (format.tag != kFormatPcm) {
    out.U16(0);
  }
  out.Tag("data");
  out.U32(open_sizes || rf64 ? kNo32BitSize : data_bytes);
  return bytes;
}

namespace {

// Writes all bytes, going on after short writes and interruptions. With an offset it uses pwrite,
// which leaves the file position alone; with null it writes at that position. A write of 0 bytes
// is reported as ENOSPC so that errno is set on each failure.
bool WriteAll(int fd, const void* bytes, size_t count, off_t* at) {
  const auto* next = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t done = at ? ::pwrite(fd, next, count, *at) : ::write(fd, next, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    next += done;
    count -= static_cast<size_t>(done);
    if (at) *at += done;
  }
  return true;
}

}  // namespace

TakeFile::~TakeFile() { Close(); }

void TakeFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TakeFile::Create(const std::filesystem::path& path, const TAKE_FORMAT& format) {
  Close();
  // O_EXCL makes the call fail when the path exists. path_ is set only after success, so the
  // Remove below deletes just the file made here.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) return errno;
  path_ = path;
  format_ = format;
  data_bytes_ = 0;
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto header = BuildTakeHeader(format_, 0, true);
  if (!WriteAll(fd_, header.data(), header.size(), nullptr) || ::fdatasync(fd_) != 0) {
    // Remove closes and unlinks, which may change errno, so the cause is saved first.
    const int error = errno;
    Remove();
    return error;
  }
  return 0;
}

bool TakeFile::Append(const void* bytes, size_t count) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  auto* next = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t done = ::write(fd_, next, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      return false;
    }
    // Counted after each partial write, so that data_bytes_ matches the file even when a later
    // write fails.
    data_bytes_ += static_cast<uint64_t>(done);
    next += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

bool TakeFile::Truncate() {
  if (fd_ < 0) return false;
  const auto header_bytes = static_cast<off_t>(TakeHeaderBytes(format_));
  if (::ftruncate(fd_, header_bytes) != 0) return false;
  // ftruncate does not move the file position; without the seek the next Append would leave a gap
  // of zeros behind the header.
  if (::lseek(fd_, header_bytes, SEEK_SET) < 0) return false;
  data_bytes_ = 0;
  return true;
}

bool TakeFile::Finish() {
  if (fd_ < 0) return false;
  // Data the disk cut short keeps whole frames only, so that the file reads back sample for sample.
  const uint64_t frame_bytes = uint64_t{format_.channels} * (format_.bits / 8);
  bool ok = true;
  // For 16-bit stereo a frame is 4 bytes, so 1003 bytes are cut to 1000. The seek then puts the
  // position at the new end, where the pad byte goes.
  if (frame_bytes && data_bytes_ % frame_bytes) {
    data_bytes_ -= data_bytes_ % frame_bytes;
    ok = ::ftruncate(fd_, static_cast<off_t>(TakeHeaderBytes(format_) + data_bytes_)) == 0 &&
         ::lseek(fd_, 0, SEEK_END) >= 0;
  }
  if (ok && (data_bytes_ & 1)) {
    const uint8_t pad = 0;
    ok = WriteAll(fd_, &pad, 1, nullptr);
  }
  const auto header = BuildTakeHeader(format_, data_bytes_, false);
  off_t at = 0;
  // The call stands before "&& ok", here and below, so that the header, the sync and the close are
  // still attempted after an earlier failure.
  ok = WriteAll(fd_, header.data(), header.size(), &at) && ok;
  ok = ::fdatasync(fd_) == 0 && ok;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  return ok;
}

// Also deletes a file that Finish has already closed, since path_ is kept until here. Clearing it
// makes a second call return false.
bool TakeFile::Remove() {
  Close();
  if (path_.empty()) return false;
  const bool removed = ::unlink(path_.c_str()) == 0;
  path_.clear();
  return removed;
}

}  // namespace kd::audio
