// The demo's memory in the real program: started on a private jackd with the splash screen off, once it
// sounds, what it holds resident besides JACK's shared segments and the sample workspace stays under 150 MB.
// The patch bay draws on OpenGL where the display gives a context and on a plain canvas where it gives none;
// both are measured. Under a software rasteriser the renderer's own code (the JIT compiler and the driver,
// over 60 MB resident) is most of what OpenGL costs: there the figure is recorded whole and the bound is held
// on the rest.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/engines/jack_peer.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr long kBoundKiB = 150'000'000 / 1024;  // 150 MB
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' shadow memory and quarantine are most of the figure in their builds: it is recorded only.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// An anonymous read-write mapping this large is one of the sample workspace's blocks (64 MiB each); no other
// allocation of the demo comes near it.
constexpr unsigned long long kWorkspaceBlockKiB = 64 * 1024;
// A second of the server's frames (jackd runs at 48 kHz).
constexpr long kSecond = 48000;

// What the program holds resident, from its memory map: the whole, JACK's shared segments, the sample
// workspace and the code of a software rasteriser (the driver and the compiler library it links).
struct Resident {
  long total = 0, jack = 0, workspace = 0, rasteriser = 0;
  long Own() const { return total - jack - workspace; }
};

bool WordCharacters(std::string_view text, std::string_view others = "") {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
           others.find(c) != std::string_view::npos;
  });
}

// The software rasteriser's code: a DRI driver (".../dri/NAME_dri.so"), the LLVM library it links
// ("libLLVM...so" with a version or none) or the gallium library ("libgallium...so").
bool RasteriserCode(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string_view folder(path.data(), slash);
  const std::string_view file = std::string_view(path).substr(slash + 1);
  if (folder.ends_with("/dri") && file.ends_with("_dri.so") && file.size() > 7 &&
      WordCharacters(file.substr(0, file.size() - 7)))
    return true;
  if (file.starts_with("libgallium") && file.ends_with(".so") && file.size() >= 13 &&
      WordCharacters(file, "-."))
    return true;
  if (!file.starts_with("libLLVM") || !WordCharacters(file, "-.")) return false;
  for (size_t so = file.find(".so", 7); so != std::string_view::npos; so = file.find(".so", so + 1)) {
    if (file.substr(so + 3).find_first_not_of(".0123456789") == std::string_view::npos) return true;
  }
  return false;
}

// A mapping's line of smaps: "START-END PERMISSIONS OFFSET DEVICE INODE   PATH", the path perhaps absent.
bool MappingLine(const std::string& line, unsigned long long& size_kib, std::string& permissions,
                 std::string& path) {
  std::istringstream fields(line);
  std::string range, mode, offset, device, inode, file;
  if (!(fields >> range >> mode >> offset >> device >> inode)) return false;
  const size_t dash = range.find('-');
  auto hex = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  if (dash == std::string::npos || !hex(range.substr(0, dash)) || !hex(range.substr(dash + 1))) return false;
  std::getline(fields >> std::ws, file);
  size_kib =
      (std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16)) /
      1024;
  permissions = mode;
  path = file;
  return true;
}

Resident ResidentOf(pid_t pid) {
  Resident resident;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  unsigned long long size_kib = 0;
  std::string permissions, path;
  for (std::string line; std::getline(smaps, line);) {
    if (MappingLine(line, size_kib, permissions, path)) continue;
    if (line.rfind("Rss:", 0) == 0) {
      const long kib = std::strtol(line.c_str() + 4, nullptr, 10);
      resident.total += kib;
      if (path.rfind("/dev/shm/jack", 0) == 0)
        resident.jack += kib;
      else if (path.empty() && permissions == "rw-p" && size_kib >= kWorkspaceBlockKiB)
        resident.workspace += kib;
      else if (RasteriserCode(path))
        resident.rasteriser += kib;
    }
  }
  return resident;
}

class DemoMemoryOnJack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jack_.Start());
    ASSERT_TRUE(server_.Running());
    fs::remove(DataFolder() / "error_log.xml");
    WriteConfiguration(
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/>");
  }
  void TearDown() override {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      kill(program_->Pid(), SIGTERM);
      EXPECT_EQ(program_->Wait(), 0) << program_->Output();
    }
    listener_.reset();
    program_.reset();
    fs::remove(output_);
  }

  // Starts the demo, powered, and waits until a second of its first output has been heard from outside.
  void StartTheDemo(const std::vector<std::string>& environment) {
    program_.emplace(server_, std::vector<std::string>{"-POWER", (ExamplesFolder() / "demo.kdl").string()},
                     output_, ProgramPath(), environment);
    ASSERT_GT(program_->Pid(), 0);
    // The listener joins once the program's ports are there: it keeps only the first seconds it hears.
    ASSERT_TRUE(WaitPatiently([&] { return Logged("[ENGINE] STARTING WAVE ENGINE") || program_->Ended(); }));
    listener_.emplace(1);
    ASSERT_TRUE(listener_->Joined());
    ASSERT_TRUE(WaitPatiently([&] { return listener_->Hear("Korvanda:out_1", 0) || program_->Ended(); }))
        << Log();
    const bool sounded = WaitPatiently([&] {
      const std::vector<float> taped = listener_->Taped(0);
      const auto first =
          std::find_if(taped.begin(), taped.end(), [](float x) { return std::fabs(x) > 1e-4f; });
      return taped.end() - first >= kSecond || program_->Ended();
    });
    ASSERT_TRUE(sounded && !program_->Ended()) << Log();
    ASSERT_TRUE(WaitReady(*program_)) << Log();
  }

  bool Logged(const std::string& text) const {
    return ReadFile(DataFolder() / "error_log.xml").find(text) != std::string::npos;
  }
  std::string Log() const { return ReadFile(DataFolder() / "error_log.xml") + program_->Output(); }

  // The program's memory as it plays, recorded with its parts.
  Resident Measure() {
    const Resident resident = ResidentOf(program_->Pid());
    RecordProperty("resident_kib", std::to_string(resident.total));
    RecordProperty("own_kib", std::to_string(resident.Own()));
    RecordProperty("rasteriser_code_kib", std::to_string(resident.rasteriser));
    std::printf(
        "resident %ld KiB: JACK's segments %ld KiB, sample workspace %ld KiB, own %ld KiB (%.1f MB), "
        "of which a software rasteriser's code %ld KiB\n",
        resident.total, resident.jack, resident.workspace, resident.Own(), resident.Own() * 1.024 / 1000,
        resident.rasteriser);
    return resident;
  }

  JackServerRig jack_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  std::optional<JackPeer> listener_;
  fs::path output_ = fs::temp_directory_path() / ("korvanda-memory-" + std::to_string(getpid()) + ".txt");
  std::optional<Program> program_;
};

// With no OpenGL from the display, the bay paints on its plain canvas.
TEST_F(DemoMemoryOnJack, OnThePlainCanvasTheDemoHoldsUnder150MB) {
  ASSERT_NO_FATAL_FAILURE(StartTheDemo({"QT_XCB_GL_INTEGRATION=none"}));
  ASSERT_FALSE(Logged("[PATCHER] OPENGL CONTEXT CREATED")) << Log();
  const Resident resident = Measure();
  ASSERT_GT(resident.total, 0);
  EXPECT_EQ(resident.rasteriser, 0);
  if (kSanitized) GTEST_SKIP() << "measured in a sanitizer's build";
  EXPECT_LT(resident.Own(), kBoundKiB);
}

TEST_F(DemoMemoryOnJack, OnOpenGLTheDemoHoldsUnder150MB) {
  ASSERT_NO_FATAL_FAILURE(StartTheDemo({}));
  ASSERT_TRUE(WaitPatiently([&] { return Logged("[PATCHER] OPENGL ENVIRONMENT SET"); })) << Log();
  const Resident resident = Measure();
  ASSERT_GT(resident.total, 0);
  if (kSanitized) GTEST_SKIP() << "measured in a sanitizer's build";
  if (!Logged("OPENGL SOFTWARE RENDERER USED")) {
    EXPECT_LT(resident.Own(), kBoundKiB);
    return;
  }
  // A software rasteriser: the whole figure is recorded above; the bound holds for all but its code.
  EXPECT_LT(resident.Own() - resident.rasteriser, kBoundKiB);
}

}  // namespace
}  // namespace kd::test
