/*
 * Derives a device's 16-byte identity from its name alone, so no table has to be kept, and
 * supplies an endpoint that needs no device. The endpoint remembers only the encoding: it accepts
 * all bytes offered and answers captures with silence, so its backlog and status are constants.
 */
#include "platform/sound/sound_backend.h"

#include <cstring>

namespace kd::sound {

DeviceGuid GuidOfName(const std::string& name) {
  // Two FNV-1a hashes with different offsets; a name never hashes to the default's all-zero value.
  std::uint64_t halves[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
  for (std::uint64_t& half : halves) {
    for (unsigned char c : name) half = (half ^ c) * 0x100000001b3ull;
  }
  if (halves[0] == 0 && halves[1] == 0) halves[0] = 1;
  DeviceGuid guid;
  // Two 64-bit halves fill the 16 bytes exactly, in the machine's own byte order, so the same name
  // gives other bytes on a machine of the opposite order.
  std::memcpy(guid.data(), halves, guid.size());
  return guid;
}

namespace {

class SilentEndpoint final : public SoundEndpoint {
 public:
  explicit SilentEndpoint(const StreamFormat& format) : encoding_(format.encoding) {}
  SoundError Start() override { return SoundError::kOk; }
  void Stop(bool) override {}
  std::size_t Play(const std::byte*, std::size_t count) override { return count; }
  std::size_t Capture(std::byte* bytes, std::size_t count) override {
    FillSilence(bytes, count, encoding_);
    return count;
  }
  std::int64_t BacklogFrames() const override { return 0; }
  std::int64_t TargetBacklogFrames() const override { return 0; }
  SoundError Status() const override { return SoundError::kOk; }
  std::uint64_t Underflows() const override { return 0; }

 private:
  SampleEncoding encoding_;
};

}  // namespace

std::unique_ptr<SoundEndpoint> MakeSilentEndpoint(const StreamFormat& format) {
  return std::make_unique<SilentEndpoint>(format);
}

}  // namespace kd::sound
