// The entry of every test program: a private home, so that tests run side by side and never see the user's
// files, display or sound servers.
#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Tests run as an ordinary user's program does: without the right to real-time scheduling or to raise
// priorities, also in the programs they start. Run as root, every test's engine thread and clock calibration
// would take real-time priority on the first processor and starve the tests running beside it. Tests that
// run their own jackd keep the right (KORVANDA_TEST_REALTIME), as a JACK user has it: they take turns.
void GiveUpPriorityRights() {
  prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  const unsigned bit = 1u << (CAP_SYS_NICE % 32);
  auto& word = data[CAP_SYS_NICE / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  syscall(SYS_capset, &header, data);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("KORVANDA_TEST_REALTIME")) GiveUpPriorityRights();
  testing::InitGoogleMock(&argc, argv);

  std::string home = (fs::temp_directory_path() / "korvanda-XXXXXX").string();
  if (!mkdtemp(home.data())) {
    std::perror("mkdtemp");
    return EXIT_FAILURE;
  }
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) setenv(name, home.c_str(), 1);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                           "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    unsetenv(name);
  }
  setenv("JACK_DEFAULT_SERVER", fs::path(home).filename().c_str(), 1);
  // The widgets are drawn offscreen, where the patch bay has no OpenGL; on a display of the caller's
  // (KORVANDA_TEST_DISPLAY, such as a private Xvfb) they run as the program does on X, the bay on OpenGL.
  if (const char* display = std::getenv("KORVANDA_TEST_DISPLAY")) {
    setenv("DISPLAY", display, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return result;
}
