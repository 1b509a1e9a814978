#include "support/system/pointer_drag.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"

// Last: its macros would rename what the headers above declare.
#include <X11/Xlib.h>

namespace kd::test {
namespace {

// How long, in an optimised build, a loaded machine may take to hand a drag's release to the widget, and
// then to show what the drag did, before the drag is judged lost.
constexpr double kTakeSeconds = 10.0;

// Where a drag's last move leaves the pointer on the screen: its moves are at the screen's heights, and
// the X server holds the pointer within the screen.
std::pair<int, int> DragEnd(const XServer& server, int x, int y, const std::vector<int>& through) {
  std::pair<int, int> end{x, through.empty() ? y : through.back()};
  std::istringstream size(Xdotool(server, {"getdisplaygeometry"}));
  int width = 0, height = 0;
  if (size >> width >> height && width > 0 && height > 0) {
    end.first = std::clamp(end.first, 0, width - 1);
    end.second = std::clamp(end.second, 0, height - 1);
  }
  return end;
}

// A connection to the X server that asks a program's windows the window manager's ping (_NET_WM_PING): the
// program answers it from the thread that reads its events, in their order, so an answer tells that the
// program has read every event the server sent it before the ping. The ping goes to one of the program's
// visible windows, which may go before it arrives (a notice that hides, a value's hint): the server's error
// for it would end the whole test program in Xlib's own handler, so it is taken note of instead, and the
// next ping goes to a window looked for anew.
class Pinger {
 public:
  Pinger(const XServer& server, pid_t pid)
      : server_(server), pid_(pid), display_(XOpenDisplay(server.Display().c_str())) {
    if (!display_) return;
    // The answer goes to the root window, to the clients that watch its structure.
    XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(display_, "_NET_WM_PING", False);
    pinging_ = display_;
    previous_ = XSetErrorHandler(&Pinger::Error);
  }
  ~Pinger() {
    if (!display_) return;
    XCloseDisplay(display_);
    XSetErrorHandler(previous_);
    pinging_ = nullptr;
  }
  Pinger(const Pinger&) = delete;
  Pinger& operator=(const Pinger&) = delete;

  // Pings the program and waits for its answer, up to `seconds`, pinging again every second meanwhile: an
  // answer to any of these pings will do. False when none came.
  bool Answered(double seconds) {
    if (!display_) return false;
    const long first = stamp_ + 1;
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto deadline = now() + std::chrono::duration<double>(seconds * kSlowdown);
    auto again = now();
    while (now() < deadline) {
      if (now() >= again) {
        Ping();
        again = now() + std::chrono::seconds(1);
      }
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.data.l[0] == static_cast<long>(ping_) &&
            event.xclient.data.l[1] >= first && event.xclient.data.l[1] <= stamp_)
          return true;
      }
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, 100);
    }
    return false;
  }

 private:
  // One ping, to the window of the last one or, when that one had gone, to a visible window of the program.
  void Ping() {
    if (window_ == 0) window_ = std::strtoul(VisibleWindow(server_, pid_, "").c_str(), nullptr, 10);
    if (window_ == 0) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = protocols_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping_);
    event.xclient.data.l[1] = ++stamp_;
    event.xclient.data.l[2] = static_cast<long>(window_);
    failed_ = false;
    XSendEvent(display_, window_, False, NoEventMask, &event);
    // Any error of the request has come back once the server has answered this.
    XSync(display_, False);
    if (failed_) window_ = 0;
  }

  static int Error(Display* display, XErrorEvent* error) {
    if (display != pinging_) return previous_ ? previous_(display, error) : 0;
    failed_ = true;
    return 0;
  }

  const XServer& server_;
  pid_t pid_;
  Display* display_;
  Window window_ = 0;
  Atom protocols_ = None, ping_ = None;
  long stamp_ = 0;
  // Xlib has one error handler for the whole process.
  static inline Display* pinging_ = nullptr;
  static inline bool failed_ = false;
  static inline int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace

bool DragAsAHand(const XServer& server, pid_t pid, int x, int y,
                 const std::vector<std::pair<int, int>>& through) {
  Pinger pinger(server, pid);
  const auto move = [&](const std::vector<std::string>& arguments) {
    // Made and seen made by the server before the ping, which the program thus reads after it.
    std::vector<std::string> command = {"xdotool", "mousemove", "--sync"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (server.Run(command) != 0) return false;
    pinger.Answered(kTakeSeconds);
    return true;
  };
  if (!move({std::to_string(x), std::to_string(y), "mousedown", "1"})) return false;
  for (const auto& [to_x, to_y] : through) {
    if (!move({std::to_string(to_x), std::to_string(to_y)})) {
      server.Run({"xdotool", "mouseup", "1"});
      return false;
    }
  }
  return server.Run({"xdotool", "mouseup", "1"}) == 0;
}

bool SlideAsAHand(const XServer& server, pid_t pid, int x, int y, int to) {
  constexpr int kSteps = 40;
  std::vector<std::pair<int, int>> slide;
  for (int step = 1; step <= kSteps; ++step) slide.emplace_back(x + (to - x) * step / kSteps, y);
  return DragAsAHand(server, pid, x, y, slide);
}

std::pair<int, int> PointerPlace(const XServer& server) {
  std::pair<int, int> place{-1, -1};
  for (std::istringstream lines(Xdotool(server, {"getmouselocation", "--shell"})); lines;) {
    std::string line;
    std::getline(lines, line);
    if (line.rfind("X=", 0) == 0) place.first = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) place.second = std::stoi(line.substr(2));
  }
  return place;
}

bool DragUntilTaken(const XServer& server, pid_t pid, const std::string& title, int x, int y,
                    const std::vector<int>& through,
                    const std::function<bool(std::optional<std::pair<int, int>> back)>& taken,
                    const std::function<bool()>& give_up, bool hand) {
  const std::pair<int, int> end = DragEnd(server, x, y, through);
  std::vector<std::pair<int, int>> places;
  for (const int height : through) places.emplace_back(x, height);
  bool done = false;
  return WaitPatiently([&] {
           if (give_up()) return true;
           if (!(hand ? DragAsAHand(server, pid, x, y, places) : DragKnob(server, pid, title, x, y, through)))
             return false;
           std::optional<std::pair<int, int>> back;
           WaitFor(
               [&] {
                 const std::pair<int, int> place = PointerPlace(server);
                 if (place.first >= 0 && place != end) back = place;
                 return back || give_up();
               },
               kTakeSeconds);
           WaitFor([&] { return give_up() || (done = taken(back)); }, kTakeSeconds);
           return done || give_up();
         }) &&
         done;
}

bool DragKnobUntil(const XServer& server, pid_t pid, const std::string& title, int x, int y,
                   const std::vector<int>& through, const std::function<bool()>& shown) {
  return DragUntilTaken(
      server, pid, title, x, y, through, [&](std::optional<std::pair<int, int>>) { return shown(); },
      [] { return false; });
}

}  // namespace kd::test
