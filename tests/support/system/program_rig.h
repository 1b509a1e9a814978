// The real programs under a private X server and the test's private home: a run of a program with its
// output in a file, the configuration it starts with, its windows answered by their titles, and what reaches
// a sound server. Every wait is for a condition, bounded by a generous patience.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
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
#include "support/system/pointer_drag.h"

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

// The general log, where the program tells what it does.
std::filesystem::path GeneralLog();
// What the program logs once its windows are up and it takes the user's input.
inline constexpr const char* kReady = "[GUI] READY";

// A log of a running program read as it grows: each look reads what was added since the last. The program
// empties a log file as it opens it, so the file counts only once the program holds it open: what an earlier
// run left there is never taken for this one's. A file that has been made anew is read again from its start.
class ProgramLog {
 public:
  explicit ProgramLog(pid_t pid, std::filesystem::path file = GeneralLog());
  // Whether the log holds the text (as the file has it, escaped as XML).
  bool Holds(const std::string& text);

 private:
  bool Opened();

  pid_t pid_;
  std::filesystem::path file_;
  bool opened_ = false;
  uintmax_t read_ = 0;   // the end of the last whole entry read
  std::string entries_;  // the whole entries read so far
};

// Waits until the program's general log holds the text and `also`, if given, holds too; false when the
// program ended first or the patience ran out.
bool WaitLogged(Program& program, const std::string& text, const std::function<bool()>& also = {});
// The same for a program that is not a child of the test's (one that another started).
bool WaitLogged(pid_t pid, const std::string& text, const std::function<bool()>& also = {});
// The program is up: it has logged kReady.
inline bool WaitReady(Program& program, const std::function<bool()>& also = {}) {
  return WaitLogged(program, kReady, also);
}
inline bool WaitReady(pid_t pid, const std::function<bool()>& also = {}) {
  return WaitLogged(pid, kReady, also);
}

// What is on the screen, for a test's failure: the visible windows with a title, each with its process, and
// which of them is active and which has the focus.
std::string ScreenReport(const XServer& server);

// Answers windows by their titles, each showing once: it waits until a visible window of that title that it
// has not answered yet is up, active and has the focus, sends it the keys, and waits until that window has
// gone.
class WindowAnswerer {
 public:
  explicit WindowAnswerer(const XServer& server) : server_(server) {}
  // Only the windows of one process.
  WindowAnswerer(const XServer& server, pid_t pid) : server_(server), pid_(pid) {}

  // The id of a new visible window whose title matches (a regular expression, as xdotool reads it); empty
  // when none came within the patience or `give_up` held first.
  std::string WaitForWindow(const std::string& title, const std::function<bool()>& give_up = {});
  // Waits for the window, activates it until it is the window manager's active window with the server's
  // focus, sends the keys (xdotool's names, such as "Return") and waits until it is no longer shown. False
  // when the window never came, never took the focus, the keys could not be sent or the window never went;
  // the test's error output then tells which, and what was on the screen (ScreenReport).
  bool Answer(const std::string& title, const std::string& keys, const std::function<bool()>& give_up = {});
  // The same, typing the text into the window's focused field before the keys.
  bool Answer(const std::string& title, const std::string& text, const std::string& keys,
              const std::function<bool()>& give_up);
  // Whether a window with this id is still shown (WindowShown).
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
// Gives the keyboard to a process's first visible window of that title that takes it, as a user's click
// would, and waits until the server's focus is on it. A notice or a strip shown without activating takes no
// input (its activation leaves the focus where it was), and a window that had the focus may have gone since,
// leaving it on no window: the window is activated until it has the focus. False when none got it within
// the patience.
bool FocusOn(const XServer& server, pid_t pid, const std::string& title);
// Types keys (xdotool's names) into that window, once it has the focus; false when it got none or the keys
// were not sent.
bool TypeInto(const XServer& server, pid_t pid, const std::string& title,
              const std::vector<std::string>& keys);
// A window's size, as xdotool reports it.
std::pair<int, int> WindowSize(const XServer& server, const std::string& window);
// A window's place on the screen and its size, as xdotool reports them: x, y, width, height.
std::array<int, 4> WindowPlace(const XServer& server, const std::string& window);
// The least and greatest sizes a window told the window manager, as xprop shows them ("614 by 367"); "none"
// for one it did not tell.
std::pair<std::string, std::string> ToldSizes(const XServer& server, const std::string& window);
// xdotool's search (the conditions after "search"), the ids it found. A window destroyed while xdotool walks
// the tree ends its search with an X error and finds nothing, even when the windows looked for stay: such a
// search is made again, and none when no search completed.
std::optional<std::vector<std::string>> SearchWindows(const XServer& server,
                                                      const std::vector<std::string>& conditions);
// The same for visible windows (the conditions after "search --onlyvisible").
std::optional<std::vector<std::string>> SearchVisible(const XServer& server,
                                                      const std::vector<std::string>& conditions);
// The ids of a process's visible windows, with a title, those whose title matches; none when no search
// completed.
std::set<std::string> VisibleWindows(const XServer& server, pid_t pid, const std::string& title = {});
// The first visible window of a process (with no pid, of any process) whose title matches (a regular
// expression, as xdotool reads it); empty when there is none or no search completed. An empty answer does not
// tell that the window has gone: NoWindowShown and WindowShown do.
std::string VisibleWindow(const XServer& server, pid_t pid, const std::string& title);
// Whether a search completed and found no visible window of the process (of any, with no pid) whose title
// matches.
bool NoWindowShown(const XServer& server, pid_t pid, const std::string& title);
// Whether the window with this id is still shown: false only once it is known to be unmapped or destroyed.
bool WindowShown(const XServer& server, const std::string& id);
// Does `action` (a click that opens a popup, say) and waits for a window of the process that was not shown
// before; its id, empty when none came within the patience or `give_up` held first.
std::string NewWindowAfter(const XServer& server, pid_t pid, const std::function<void()>& action,
                           const std::function<bool()>& give_up = {});
// Runs xdotool on a process's visible window of that title: activates it, waits a while for it to take the
// focus as SendKeys does, then, in a call of its own, runs the rest (where "%1" is the window). False when no
// such window was shown or the rest failed.
bool OnWindow(const XServer& server, pid_t pid, const std::string& title,
              const std::vector<std::string>& rest);
// A knob dragged up with the mouse: pressed at (x, y) of the process's window of that title, moved up to the
// heights `through` in turn (of the screen) and let go; with no title, the press is at (x, y) of the screen.
bool DragKnob(const XServer& server, pid_t pid, const std::string& title, int x, int y,
              const std::vector<int>& through);
// The same drag made again until it shows: DragKnobUntil (pointer_drag.h).
// The pixels of a rectangle of a window, as raw RGB bytes; empty when the window could not be read.
std::string WindowPixels(const XServer& server, const std::string& window, int x, int y, int width,
                         int height);
// How many pixels of a rectangle of the screen are lit: brighter than a dark display's face.
int LitPixels(const XServer& server, int x, int y, int width, int height);
// A click of a mouse button at a place of a window's client area; a negative place counts from the right
// or bottom edge.
void ClickIn(const XServer& server, const std::string& window, int x, int y, int button = 1);

// The frequency of the tone on each channel of interleaved 16-bit stereo, measured over the longest stretch
// of sound from the length of its periods; none until a stretch of half a second has come; 0 on a silent
// channel. A machine under load may drop a block now and then, and that bends no pitch: a gap of silence
// ends a stretch, and a block missing with no gap in its place spoils the one period that it falls in.
std::optional<std::pair<double, double>> ToneOf(const std::vector<int16_t>& taped, double rate);
// The tone of a 16-bit WAV file, as the JACK recorder writes it.
std::optional<std::pair<double, double>> ToneOfWave(const std::filesystem::path& file, double rate);
// How long a second's recording with the JACK recorder may take. On a loaded machine the server can stop
// running the recorder's client for good (it stays "not finished"), and the recorder then waits for ever: it
// is ended, and the caller tapes again.
inline constexpr std::chrono::seconds kRecorderLimit{5};
// Records a second of the program's JACK outputs `ports` ("out_1", ...) into a 16-bit WAV file with the JACK
// recorder, ended after kRecorderLimit. The recorder's queue holds more than the whole second: a sample its
// disk thread had no room for would be dropped alone, and every later one would land on the next channel.
void RecordOnJack(const XServer& server, const std::filesystem::path& file, const std::vector<int>& ports);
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
