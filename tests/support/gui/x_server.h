// A private X server for the GUI tests that need a real one (pointer position, monitors, window placement):
// Xvfb on a free display number that it picks itself (-displayfd), optionally split into monitors and with
// openbox as its window manager. Stopped, with its window manager, by process id when the rig goes, and with
// the test program when that dies without its destructors. A missing program fails the test that asked for
// the server.
#pragma once

#include <sys/types.h>

#include <QRect>
#include <QSize>
#include <chrono>
#include <string>
#include <vector>

namespace kd::test {

class XServer {
 public:
  struct Options {
    QSize screen{1920, 1080};
    std::vector<QRect> monitors;  // none: one monitor covering the screen
    bool window_manager = false;
    // A key held down repeats after 660 ms, as on a desktop. Off, each press the tests send is one press:
    // a sender held up between a press and its release on a busy machine would otherwise type it again.
    bool key_repeat = false;
  };

  explicit XServer(const Options& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Running() const { return server_ > 0 && !display_.empty(); }
  // ":N", for DISPLAY.
  const std::string& Display() const { return display_; }

  // Runs a program with DISPLAY set to this server and waits for it; its exit status, or -1 when it could not
  // run. What it writes goes to the test's output. With a limit, a program still running after `limit` is
  // killed, and the result is -1.
  int Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
          std::chrono::milliseconds limit = std::chrono::milliseconds::zero()) const;
  // The same, returning what the program wrote to its standard output.
  std::string Output(const std::vector<std::string>& argv) const;
  // What a run wrote to its standard output and to its standard error, and its exit status (-1 when it
  // could not run).
  struct Outcome {
    int status = -1;
    std::string output;
    std::string errors;
  };
  Outcome Capture(const std::vector<std::string>& argv) const;

 private:
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string display_;
};

// Runs the current test again, as a client of the server, with `variable` naming the server's display in its
// environment (the test sees it there and plays the client's part); the client's exit status.
int RunCurrentTestAsClient(const XServer& server, const char* variable);

}  // namespace kd::test
