// The real programs under a private X server and the test's private home: a run of a program with its
// output in a file, the configuration it starts with, its windows answered by their titles, and what reaches
// a sound server. Every wait is for a condition, bounded by a generous patience.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/gui/x_server.h"
#include "support/platform/server_rigs.h"
#include "support/platform/slowdown.h"

namespace kd::test {

// Generous: the machine is shared, and the clock calibration at start-up alone has taken 50 s under load.
// A start that never comes still fails the test before its time limit ends it.
inline constexpr std::chrono::seconds kPatience{180 * kSlowdown};

// The environment entries that load a library of ours into a program before all others. The sanitizers'
// runtime would have to come first; the library has none of its own, so its place is not checked.
std::vector<std::string> Preloading(const std::string& library);

// The programs of the build.
std::filesystem::path ProgramPath();
std::filesystem::path UpdaterPath();
// The per-user data folder (the logs) and configuration file of the test's home.
std::filesystem::path DataFolder();
// Where the program writes its takes: the recordings folder in the home's documents.
std::filesystem::path RecordingsFolder();
std::filesystem::path ConfigurationFile();
// Empties the home's per-user folder (configuration, logs, lists, the copied updater): the tests of one
// program share the home, and each starts as from a fresh one.
void EmptyUserFolder();
std::filesystem::path ExamplesFolder();
std::string ReadFile(const std::filesystem::path& path);

// Polls the condition until it holds or the patience runs out (the sound rigs' WaitFor has a shorter one).
bool WaitPatiently(const std::function<bool()>& condition);

// How many times the program's log tells that the live-set's mappings were installed: once for the set's
// first song, and once more at the end of each switch, which opens the MIDI inputs again before it. A
// controller sent earlier reaches no mapping.
long LiveSetMappingsInstalled();

// Writes the configuration the program starts with. Unless a test is about plug-ins, the system's plug-in
// folders are left unscanned: probing every plug-in there at a first start takes long on a loaded machine.
// The CPU overload protection is off: the tests run side by side, and their machine's processors are often
// fully busy for longer than the five seconds after which the program would switch the show off for good.
void WriteConfiguration(const std::string& entries);
// The same for a test about plug-ins: the folder `plugins` is scanned at every start, so that the catalogue
// follows what the folder holds, and no splash screen comes over the windows.
void WritePluginConfiguration(const std::filesystem::path& plugins, const std::string& entries);
// Copies a test plug-in of the build ("recorder", "chunks", ...) into a folder; its path there.
std::filesystem::path CopyTestPlugin(const std::string& name, const std::filesystem::path& folder);
// The entry of a program's environment that points its plug-in search at the folder.
std::string PluginSearch(const std::filesystem::path& plugins);
// The keyboard's calibration in the home: the key codes of Q, W, E and R at the cells of columns 3, 4, 5 and
// 6 of the first letter row (row 1), and no other key.
void CalibrateLetterKeys();
// A live-set's entry for a song file, as the set file holds it.
std::string LiveFile(const std::filesystem::path& path);

// One run of a program, its output in a file, started as from a desktop on the server's display. It is
// killed when the rig goes, or with the test program when that dies without its destructors.
class Program {
 public:
  Program(const XServer& server, const std::vector<std::string>& arguments,
          const std::filesystem::path& output, const std::filesystem::path& program = ProgramPath(),
          const std::vector<std::string>& environment = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  std::string Output() const { return ReadFile(output_); }
  // Whether the program has ended (its exit code is then kept).
  bool Ended();
  // The exit code once the program has ended; nullopt when it is still running after the patience.
  std::optional<int> Wait();

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Ends a program that still runs as the desktop ends it, expecting a clean exit, and empties its place.
void EndProgram(std::optional<Program>& program);

// Answers windows by their titles, each showing once: it waits until a visible window of that title that it
// has not answered yet is up and active, sends it the keys, and waits until that window has gone.
class WindowAnswerer {
 public:
  explicit WindowAnswerer(const XServer& server) : server_(server) {}
  // Only the windows of one process.
  WindowAnswerer(const XServer& server, pid_t pid) : server_(server), pid_(pid) {}

  // The id of a new visible window whose title matches (a regular expression, as xdotool reads it); empty
  // when none came within the patience or `give_up` held first.
  std::string WaitForWindow(const std::string& title, const std::function<bool()>& give_up = {});
  // Waits for the window, activates it, sends the keys (xdotool's names, such as "Return") and waits until
  // it is no longer shown. False when the window never came or never went.
  bool Answer(const std::string& title, const std::string& keys, const std::function<bool()>& give_up = {});
  // The same, typing the text into the window's focused field before the keys.
  bool Answer(const std::string& title, const std::string& text, const std::string& keys,
              const std::function<bool()>& give_up);
  // Whether a window with this id is still shown.
  bool Shown(const std::string& id) const;
  // The process that owns a window.
  pid_t WindowPid(const std::string& id) const;

 private:
  std::vector<std::string> Visible(const std::string& title) const;

  const XServer& server_;
  pid_t pid_ = 0;  // none: any process
  std::set<std::string> answered_;
};

// xdotool on the server's display, and what it printed.
std::string Xdotool(const XServer& server, const std::vector<std::string>& arguments);
// Activates a window and sends it keys (xdotool's names), the modifiers held by the user cleared first; false
// when the window could not be activated or the keys not sent. The keys are pressed and released on the
// server as a keyboard's are: xdotool sends a named window's keys as events of its own once that window has
// lost the focus, so a key whose command shows a window that takes the focus would stay held on the server,
// repeating with its modifiers, while the program saw it released.
bool SendKeys(const XServer& server, const std::string& window, const std::vector<std::string>& keys);
// A window's size, as xdotool reports it.
std::pair<int, int> WindowSize(const XServer& server, const std::string& window);
// The least and greatest sizes a window told the window manager, as xprop shows them ("614 by 367"); "none"
// for one it did not tell.
std::pair<std::string, std::string> ToldSizes(const XServer& server, const std::string& window);
// The ids of a process's visible windows.
std::set<std::string> VisibleWindows(const XServer& server, pid_t pid);
// The first visible window of a process (with no pid, of any process) whose title matches (a regular
// expression, as xdotool reads it); empty when there is none.
std::string VisibleWindow(const XServer& server, pid_t pid, const std::string& title);
// Does `action` (a click that opens a popup, say) and waits for a window of the process that was not shown
// before; its id, empty when none came within the patience or `give_up` held first.
std::string NewWindowAfter(const XServer& server, pid_t pid, const std::function<void()>& action,
                           const std::function<bool()>& give_up = {});
// Runs xdotool on a process's visible window of that title: activates it, then, in a call of its own, the
// rest (where "%1" is the window). False when no such window was shown or the rest failed.
bool OnWindow(const XServer& server, pid_t pid, const std::string& title,
              const std::vector<std::string>& rest);
// A knob dragged up with the mouse: pressed at (x, y) of the process's window of that title, moved up to the
// heights `through` in turn (of the screen) and let go; with no title, the press is at (x, y) of the screen.
bool DragKnob(const XServer& server, pid_t pid, const std::string& title, int x, int y,
              const std::vector<int>& through);
// The same drag made again until `shown` holds, as a user drags again: a drag whose moves a loaded machine
// delivered before the press is lost. False when it never held within the patience.
bool DragKnobUntil(const XServer& server, pid_t pid, const std::string& title, int x, int y,
                   const std::vector<int>& through, const std::function<bool()>& shown);
// The pixels of a rectangle of a window, as raw RGB bytes; empty when the window could not be read.
std::string WindowPixels(const XServer& server, const std::string& window, int x, int y, int width,
                         int height);
// How many pixels of a rectangle of the screen are lit: brighter than a dark display's face.
int LitPixels(const XServer& server, int x, int y, int width, int height);
// A click of a mouse button at a place of a window's client area; a negative place counts from the right
// or bottom edge.
void ClickIn(const XServer& server, const std::string& window, int x, int y, int button = 1);

// The frequency of the tone on each channel of interleaved 16-bit stereo, measured over the longest stretch
// of sound; none until a stretch of half a second has come. A machine under load may drop a block now and
// then: that gap ends a stretch, it does not bend the pitch.
std::optional<std::pair<double, double>> ToneOf(const std::vector<int16_t>& taped, double rate);
// The tone of a 16-bit WAV file, as the JACK recorder writes it.
std::optional<std::pair<double, double>> ToneOfWave(const std::filesystem::path& file, double rate);
// How long a second's recording with the JACK recorder may take. On a loaded machine the server can stop
// running the recorder's client for good (it stays "not finished"), and the recorder then waits for ever: it
// is ended, and the caller tapes again.
inline constexpr std::chrono::seconds kRecorderLimit{5};
// A second of two of the program's JACK outputs, from `left` ("out_1") and the next, recorded into the file,
// and its tone; a recorder that hangs on a stalled server is ended after kRecorderLimit.
std::optional<std::pair<double, double>> ToneOnJack(const XServer& server, const std::filesystem::path& file,
                                                    int left = 1);

// Records what reaches a sound server's source, with its own client, as 16-bit stereo at 44100 Hz (a wider
// sink's monitor is mixed down to two channels by the server).
class Tape {
 public:
  Tape(const XServer& server, const std::filesystem::path& file, const std::string& source = "c.monitor");
  std::optional<std::pair<double, double>> Tone() const;
  // The length of the longest stretch of sound taped so far: a dropout ends a stretch.
  double LongestSoundSeconds() const;
  // How much has been taped so far, sound or silence.
  double Seconds() const;

 private:
  std::filesystem::path file_;
  ServerProcess process_;
};

}  // namespace kd::test
