// The entry of every test program: a private home, so that tests run side by side and never see the user's
// files, display or sound servers.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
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
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return result;
}
