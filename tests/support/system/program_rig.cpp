#include "support/system/program_rig.h"
#include "support/source_tree.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "base/base64.h"
#include "support/base/log_reader.h"
#include "support/platform/child_process.h"
#include "support/platform/sanitizer_options.h"
#include "support/platform/slowdown.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kd::test {

fs::path ProgramPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "Korvanda"; }
fs::path UpdaterPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "OstrelUpdater"; }

fs::path DataFolder() {
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/tmp") / ".local/share/Ostrel/KD/data";
}

fs::path RecordingsFolder() {
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/tmp") / "Documents" / "Korvanda" / "recordings";
}

fs::path ConfigurationFile() { return DataFolder().parent_path() / "config" / "KD_config.xml"; }

void EmptyUserFolder() { fs::remove_all(DataFolder().parent_path()); }

fs::path ExamplesFolder() { return kd::test::SourceTree() / "examples"; }

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Preloading(const std::string& library) {
  return {"LD_PRELOAD=" + library, AddressSanitizerOptions("verify_asan_link_order=0")};
}

bool WaitPatiently(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

long LiveSetMappingsInstalled() {
  const std::optional<LogContents> contents = ReadLogFile(DataFolder() / "error_log.xml");
  if (!contents) return 0;
  return std::count_if(contents->items.begin(), contents->items.end(), [](const LoggedItem& item) {
    return item.text == "[OK] UNIFIED LIVESET MAPPINGS INSTALLED SUCCESSFULLY";
  });
}

std::string LiveFile(const fs::path& path) {
  std::string encoded;
  EXPECT_EQ(Base64EncodeText(path.string(), encoded), 0);
  return "<live-file base64=\"" + encoded + "\"/>";
}

void CalibrateLetterKeys() {
  fs::create_directories(DataFolder());
  std::ofstream keys(DataFolder() / "kbd_translation.map");
  for (int n = 0; n < 512; ++n) {
    const int code = n % 256;
    const int column = code == 'Q' ? 3 : code == 'W' ? 4 : code == 'E' ? 5 : code == 'R' ? 6 : 0;
    keys << (column == 0 ? 0 : n < 256 ? column : 1) << ' ';
  }
}

namespace {

void WriteConfiguration(const std::string& plugins, const std::string& entries) {
  fs::create_directories(ConfigurationFile().parent_path());
  std::ofstream(ConfigurationFile()) << "<KD-config-document version=\"1\">" << plugins
                                     << "<CPU-OverloadProtection bool=\"0\"/>" << entries
                                     << "</KD-config-document>\n";
}

}  // namespace

void WriteConfiguration(const std::string& entries) {
  WriteConfiguration("<VST-AutoScanPlugins bool=\"0\"/>", entries);
}

void WritePluginConfiguration(const fs::path& plugins, const std::string& entries) {
  WriteConfiguration("<VST-AutoScanPlugins bool=\"1\"/><VST-FXpath string=\"" + plugins.string() +
                         "\"/><GUI-DisplaySplash bool=\"0\"/>",
                     entries);
}

fs::path CopyTestPlugin(const std::string& name, const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path copy = folder / (name + ".so");
  fs::copy_file(fs::path(KD_TEST_PLUGIN_DIR) / (name + ".so"), copy, fs::copy_options::overwrite_existing);
  return copy;
}

std::string PluginSearch(const fs::path& plugins) { return "VST_PATH=" + plugins.string(); }

// ---- Program ----

Program::Program(const XServer& server, const std::vector<std::string>& arguments, const fs::path& output,
                 const fs::path& program, const std::vector<std::string>& extra_environment)
    : output_(output) {
  // The test's own environment, less the display and platform, and less what the extra entries replace.
  std::vector<std::string> environment = extra_environment;
  environment.push_back("DISPLAY=" + server.Display());
  environment.push_back("QT_QPA_PLATFORM");
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const int written = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A program that outlives its test would keep its windows, sound and files; killed, it asks nothing.
  CHILD_START start{argv, EnvironmentWith(environment), {}, SIGKILL};
  if (written >= 0) start.descriptors = {{written, 1}, {written, 2}};
  pid_ = StartChild(start);
  if (written >= 0) close(written);
}

Program::~Program() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Program::Ended() {
  int status = 0;
  if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_.has_value();
}

std::optional<int> Program::Wait() {
  WaitPatiently([this] { return Ended(); });
  return status_;
}

void EndProgram(std::optional<Program>& program) {
  if (program && program->Pid() > 0 && !program->Ended()) {
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  }
  program.reset();
}

// ---- The program's log ----

fs::path GeneralLog() { return DataFolder() / "error_log.xml"; }

ProgramLog::ProgramLog(pid_t pid, fs::path file) : pid_(pid), file_(std::move(file)) {}

bool ProgramLog::Opened() {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(file_, error);
  for (const fs::directory_entry& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == wanted) return true;
  }
  return false;
}

bool ProgramLog::Holds(const std::string& text) {
  if (!opened_ && !(opened_ = Opened())) return false;
  std::ifstream file(file_, std::ios::binary);
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0) return entries_.find(text) != std::string::npos;
  if (static_cast<uintmax_t>(size) < read_) {
    read_ = 0;
    entries_.clear();
  }
  file.seekg(static_cast<std::streamoff>(read_));
  std::string added(static_cast<size_t>(size) - read_, '\0');
  file.read(added.data(), static_cast<std::streamsize>(added.size()));
  added.resize(static_cast<size_t>(file.gcount()));
  // The file ends with the document's closing tags, which the next entry is written over: what follows the
  // last whole entry is read again next time.
  static constexpr std::string_view kEntryEnd = "</logItem>\n";
  const size_t whole = added.rfind(kEntryEnd);
  if (whole != std::string::npos) {
    entries_.append(added, 0, whole + kEntryEnd.size());
    read_ += whole + kEntryEnd.size();
  }
  return entries_.find(text) != std::string::npos || added.find(text) != std::string::npos;
}

bool WaitLogged(Program& program, const std::string& text, const std::function<bool()>& also) {
  ProgramLog log(program.Pid());
  return WaitPatiently([&] { return program.Ended() || (log.Holds(text) && (!also || also())); }) &&
         !program.Ended();
}

bool WaitLogged(pid_t pid, const std::string& text, const std::function<bool()>& also) {
  ProgramLog log(pid);
  return WaitPatiently([&] { return ProcessGone(pid) || (log.Holds(text) && (!also || also())); }) &&
         !ProcessGone(pid);
}

// ---- Windows ----

std::optional<std::vector<std::string>> SearchVisible(const XServer& server,
                                                      const std::vector<std::string>& conditions) {
  std::vector<std::string> visible = {"--onlyvisible"};
  visible.insert(visible.end(), conditions.begin(), conditions.end());
  return SearchWindows(server, visible);
}

std::optional<std::vector<std::string>> SearchWindows(const XServer& server,
                                                      const std::vector<std::string>& conditions) {
  std::vector<std::string> search = {"xdotool", "search"};
  search.insert(search.end(), conditions.begin(), conditions.end());
  // A search that met an X error tells so on its standard error; one that ran through exits with 0 when it
  // found windows and 1 when it found none. Under load, one search in several meets a window going.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const XServer::Outcome outcome = server.Capture(search);
    if ((outcome.status != 0 && outcome.status != 1) || !outcome.errors.empty()) continue;
    std::vector<std::string> ids;
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ids.push_back(line);
    }
    return ids;
  }
  return std::nullopt;
}

namespace {

std::vector<std::string> TitleConditions(pid_t pid, const std::string& title) {
  std::vector<std::string> search = {"--name", title};
  // Both conditions: xdotool's search otherwise takes a window that meets either.
  if (pid > 0) search.insert(search.begin(), {"--all", "--pid", std::to_string(pid)});
  return search;
}

}  // namespace

bool NoWindowShown(const XServer& server, pid_t pid, const std::string& title) {
  const auto found = SearchVisible(server, TitleConditions(pid, title));
  return found && found->empty();
}

bool WindowShown(const XServer& server, const std::string& id) {
  // Asked of the window itself, which a search's walk through the tree is not: only the window's own going
  // ends the query with an error. Mapped with all its ancestors is what a search takes for visible.
  const XServer::Outcome outcome = server.Capture({"xwininfo", "-id", id});
  if (outcome.output.find("Map State: IsViewable") != std::string::npos) return true;
  const bool unmapped = outcome.output.find("Map State: ") != std::string::npos;
  const bool destroyed = outcome.errors.find("No such window") != std::string::npos;
  return !unmapped && !destroyed;  // a query that could not run tells nothing
}

namespace {

// The keys pressed and released on the server, into whichever window has the focus.
bool PressKeys(const XServer& server, const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"xdotool", "key", "--clearmodifiers", "--delay", "150"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return server.Run(arguments) == 0;
}

// Whether the window asks the window manager for the keyboard (its WM_HINTS' input field, true when unset).
bool TakesInput(const XServer& server, const std::string& id) {
  const XServer::Outcome hints = server.Capture({"xprop", "-id", id, "WM_HINTS"});
  return hints.errors.empty() && hints.output.find("input focus: False") == std::string::npos;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::string FocusedWindow(const XServer& server) {
  return Trimmed(server.Output({"xdotool", "getwindowfocus"}));
}

// The window the window manager has as active (_NET_ACTIVE_WINDOW).
std::string ActiveWindow(const XServer& server) {
  return Trimmed(server.Output({"xdotool", "getactivewindow"}));
}

// Activates the window and waits, for a while, until it has the server's focus. The window manager may answer
// an activation while the focus is still elsewhere, or turn it down while another window of the program comes
// or goes: the window is activated again until it has the focus. A window that takes no input is not waited
// for, nor one that has not taken the focus after that while. False only when the window could not be
// activated.
bool GiveFocus(const XServer& server, const std::string& window) {
  if (server.Run({"xdotool", "windowactivate", "--sync", window}) != 0) return false;
  if (!TakesInput(server, window)) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5 * kSlowdown);
  while (FocusedWindow(server) != window && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    if (FocusedWindow(server) == window) break;
    server.Run({"xdotool", "windowactivate", "--sync", window}, {}, std::chrono::seconds(5));
  }
  return true;
}

}  // namespace

std::string ScreenReport(const XServer& server) {
  const std::string active = ActiveWindow(server);
  const std::string focused = FocusedWindow(server);
  std::string report = "The visible windows with a title";
  const auto found = SearchVisible(server, {"--name", "."});
  if (!found) return report + " could not be listed.\n";
  report += found->empty() ? ": none" : ":";
  for (const std::string& id : *found) {
    report += "\n  " + id + " \"" + Trimmed(server.Output({"xdotool", "getwindowname", id})) +
              "\" of process " + Trimmed(server.Output({"xdotool", "getwindowpid", id}));
    if (id == active) report += ", active";
    if (id == focused) report += ", with the focus";
  }
  return report + "\nThe active window: " + (active.empty() ? "none" : active) +
         "; the focus: " + (focused.empty() ? "none" : focused) + ".\n";
}

// ---- WindowAnswerer ----

std::vector<std::string> WindowAnswerer::Visible(const std::string& title) const {
  return SearchVisible(server_, TitleConditions(pid_, title)).value_or(std::vector<std::string>{});
}

bool WindowAnswerer::Shown(const std::string& id) const { return WindowShown(server_, id); }

pid_t WindowAnswerer::WindowPid(const std::string& id) const {
  const std::string pid = server_.Output({"xdotool", "getwindowpid", id});
  return static_cast<pid_t>(std::atoi(pid.c_str()));
}

std::string WindowAnswerer::WaitForWindow(const std::string& title, const std::function<bool()>& give_up) {
  std::string found;
  WaitPatiently([&] {
    for (const std::string& id : Visible(title)) {
      if (!answered_.count(id)) {
        found = id;
        return true;
      }
    }
    return give_up && give_up();
  });
  return found;
}

bool WindowAnswerer::Answer(const std::string& title, const std::string& keys,
                            const std::function<bool()>& give_up) {
  return Answer(title, {}, keys, give_up);
}

bool WindowAnswerer::Answer(const std::string& title, const std::string& text, const std::string& keys,
                            const std::function<bool()>& give_up) {
  const auto failed = [&](const std::string& step) {
    std::fprintf(stderr, "Answering \"%s\" with %s: %s.\n%s", title.c_str(), keys.c_str(), step.c_str(),
                 ScreenReport(server_).c_str());
    return false;
  };
  const std::string id = WaitForWindow(title, give_up);
  if (id.empty())
    return failed(give_up && give_up() ? "gave up before the window came" : "the window never came");
  answered_.insert(id);
  // The keys go once the window manager has the window as its active one and the server's focus is on it:
  // the manager's own keys (alt+F4) act on its active window, and the window's keys go where the focus is.
  // A window that has only just appeared may be either without the other for a moment, and an activation the
  // manager turns down would leave xdotool waiting: the window is activated again on each poll.
  const auto ready = [&] { return ActiveWindow(server_) == id && FocusedWindow(server_) == id; };
  WaitPatiently([&] {
    if (ready() || (give_up && give_up())) return true;
    server_.Run({"xdotool", "windowactivate", "--sync", id}, {}, std::chrono::seconds(5));
    return ready();
  });
  if (!ready()) {
    return failed(give_up && give_up() ? "gave up before window " + id + " had the focus"
                                       : "window " + id + " never became active with the focus");
  }
  if (!text.empty() && server_.Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", text}) != 0)
    return failed("the text could not be typed into window " + id);
  if (server_.Run({"xdotool", "key", "--clearmodifiers", keys}) != 0)
    return failed("the keys could not be sent to window " + id);
  const auto gone = [&] { return !Shown(id) || (give_up && give_up()); };
  // The window manager's close, asked for by its key, now and then is not acted on at all (seen under the
  // sanitizers: the window shown, active with the focus, its program idle, and the same key a while later
  // closing it). It is asked for again while the window still stands there with the focus; a close that is
  // under way has taken the window down or the focus elsewhere, so no second close reaches another window.
  const auto gone_within = [&](std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (gone()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return gone();
  };
  if (keys == "alt+F4") {
    for (int again = 0; again < 2; ++again) {
      if (gone_within(std::chrono::seconds(15 * kSlowdown)) || !ready()) break;
      std::fprintf(stderr, "Answering \"%s\": window %s still stood after alt+F4; it is pressed again.\n",
                   title.c_str(), id.c_str());
      server_.Run({"xdotool", "key", "--clearmodifiers", keys});
    }
  }
  if (!WaitPatiently(gone)) return failed("window " + id + " was still shown after the keys");
  return true;
}

// ---- Mouse and keys ----

std::string Xdotool(const XServer& server, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return server.Output(argv);
}

bool SendKeys(const XServer& server, const std::string& window, const std::vector<std::string>& keys) {
  return GiveFocus(server, window) && PressKeys(server, keys);
}

bool FocusOn(const XServer& server, pid_t pid, const std::string& title) {
  return WaitPatiently([&] {
    const auto found = SearchVisible(server, TitleConditions(pid, title));
    if (!found) return false;
    const auto window = std::find_if(found->begin(), found->end(),
                                     [&](const std::string& id) { return TakesInput(server, id); });
    if (window == found->end()) return false;
    if (FocusedWindow(server) == *window) return true;
    // An activation the window manager turns down leaves xdotool waiting: it is asked again on the next poll.
    server.Run({"xdotool", "windowactivate", "--sync", *window}, {}, std::chrono::seconds(5));
    return FocusedWindow(server) == *window;
  });
}

bool TypeInto(const XServer& server, pid_t pid, const std::string& title,
              const std::vector<std::string>& keys) {
  return FocusOn(server, pid, title) && PressKeys(server, keys);
}

bool OnWindow(const XServer& server, pid_t pid, const std::string& title,
              const std::vector<std::string>& rest) {
  // The window is found, then activated, then the rest run, each in a call of its own: keys sent in the
  // activation's call would go to the window as events of xdotool's own (see SendKeys).
  const std::string window = VisibleWindow(server, pid, title);
  // The rest goes once the window has the focus: keys sent at once may reach the window that had it.
  if (window.empty() || !GiveFocus(server, window)) return false;
  if (rest.empty()) return true;
  std::vector<std::string> command = {"xdotool"};
  for (const std::string& argument : rest) command.push_back(argument == "%1" ? window : argument);
  return server.Run(command) == 0;
}

bool DragKnob(const XServer& server, pid_t pid, const std::string& title, int x, int y,
              const std::vector<int>& through) {
  std::vector<std::string> drag = {"mousemove"};
  if (!title.empty()) drag.insert(drag.end(), {"--window", "%1"});
  drag.insert(drag.end(), {std::to_string(x), std::to_string(y), "mousedown", "1"});
  for (int height : through)
    drag.insert(drag.end(), {"mousemove", std::to_string(x), std::to_string(height)});
  drag.insert(drag.end(), {"mouseup", "1"});
  if (!title.empty()) return OnWindow(server, pid, title, drag);
  drag.insert(drag.begin(), "xdotool");
  return server.Run(drag) == 0;
}

std::string WindowPixels(const XServer& server, const std::string& window, int x, int y, int width,
                         int height) {
  return server.Output({"import", "-window", window, "-crop",
                        std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                            std::to_string(y),
                        "-depth", "8", "rgb:-"});
}

int LitPixels(const XServer& server, int x, int y, int width, int height) {
  const std::string pixels = WindowPixels(server, "root", x, y, width, height);
  int lit = 0;
  for (size_t at = 0; at + 2 < pixels.size(); at += 3) {
    const auto channel = [&](size_t c) { return static_cast<unsigned char>(pixels[at + c]); };
    lit += channel(0) + channel(1) + channel(2) > 300;
  }
  return lit;
}

std::array<int, 4> WindowPlace(const XServer& server, const std::string& window) {
  std::array<int, 4> place{};
  for (std::istringstream lines(Xdotool(server, {"getwindowgeometry", "--shell", window})); lines;) {
    std::string line;
    std::getline(lines, line);
    if (line.rfind("X=", 0) == 0) place[0] = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) place[1] = std::stoi(line.substr(2));
    if (line.rfind("WIDTH=", 0) == 0) place[2] = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) place[3] = std::stoi(line.substr(7));
  }
  return place;
}

std::pair<int, int> WindowSize(const XServer& server, const std::string& window) {
  const std::array<int, 4> place = WindowPlace(server, window);
  return {place[2], place[3]};
}

std::pair<std::string, std::string> ToldSizes(const XServer& server, const std::string& window) {
  const std::string sizes = server.Output({"xprop", "-id", window, "WM_NORMAL_HINTS"});
  const auto size = [&](const std::string& which) {
    const std::string label = "program specified " + which + " size: ";
    const size_t at = sizes.find(label);
    if (at == std::string::npos) return std::string("none");
    const size_t from = at + label.size();
    return sizes.substr(from, sizes.find('\n', from) - from);
  };
  return {size("minimum"), size("maximum")};
}

std::set<std::string> VisibleWindows(const XServer& server, pid_t pid, const std::string& title) {
  const auto found =
      SearchVisible(server, title.empty() ? std::vector<std::string>{"--pid", std::to_string(pid)}
                                          : TitleConditions(pid, title));
  return found ? std::set<std::string>(found->begin(), found->end()) : std::set<std::string>{};
}

std::string VisibleWindow(const XServer& server, pid_t pid, const std::string& title) {
  const auto found = SearchVisible(server, TitleConditions(pid, title));
  return found && !found->empty() ? found->front() : std::string();
}

std::string NewWindowAfter(const XServer& server, pid_t pid, const std::function<void()>& action,
                           const std::function<bool()>& give_up) {
  const std::set<std::string> before = VisibleWindows(server, pid);
  action();
  std::string found;
  WaitPatiently([&] {
    for (const std::string& id : VisibleWindows(server, pid)) {
      if (!before.count(id)) found = id;
    }
    return !found.empty() || (give_up && give_up());
  });
  return found;
}

void ClickIn(const XServer& server, const std::string& window, int x, int y, int button) {
  const auto [width, height] = WindowSize(server, window);
  Xdotool(server, {"mousemove", "--window", window, std::to_string(x < 0 ? width + x : x),
                   std::to_string(y < 0 ? height + y : y), "click", std::to_string(button)});
}

// ---- Tones ----

namespace {

// The longest stretch of sound, as its first frame and its length in frames.
std::pair<size_t, size_t> LongestSound(const std::vector<int16_t>& taped) {
  const size_t frames = taped.size() / 2;
  constexpr size_t kQuiet = 64;  // frames of silence that end a stretch
  constexpr int kSound = 500;    // what is louder than a noise floor
  size_t best_start = 0, best_length = 0, start = 0, quiet = 0;
  for (size_t f = 0; f < frames; ++f) {
    const bool sound = std::abs(taped[2 * f]) >= kSound || std::abs(taped[2 * f + 1]) >= kSound;
    quiet = sound ? 0 : quiet + 1;
    if (quiet > kQuiet) start = f + 1;
    if (f + 1 - start > best_length) best_start = start, best_length = f + 1 - start;
  }
  return {best_start, best_length};
}

// The pitch of one channel of a stretch, from the spacing of its rising zero crossings (each placed between
// its two samples by a straight line): the periods near the median one are averaged. A block lost from the
// stream with no silence in its place shortens the one period it falls in, where a count of the crossings
// over the stretch would take the frames missing for a higher pitch. Under two whole periods, the count.
double PitchOf(const std::vector<int16_t>& taped, size_t channel, size_t start, size_t length, double rate) {
  std::vector<double> rises;
  double crossings = 0;
  for (size_t f = start + 1; f < start + length; ++f) {
    const double before = taped[2 * (f - 1) + channel], now = taped[2 * f + channel];
    if ((before < 0) != (now < 0)) crossings += 0.5;  // two a period
    if (before < 0 && now >= 0) rises.push_back(static_cast<double>(f - 1) + before / (before - now));
  }
  if (rises.size() < 3) return crossings / (static_cast<double>(length - 1) / rate);
  std::vector<double> periods;
  for (size_t i = 1; i < rises.size(); ++i) periods.push_back(rises[i] - rises[i - 1]);
  std::vector<double> sorted = periods;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double median = sorted[sorted.size() / 2];
  double sum = 0;
  size_t count = 0;
  for (const double period : periods) {
    if (std::abs(period - median) <= median / 50) sum += period, ++count;
  }
  return rate * static_cast<double>(count) / sum;
}

}  // namespace

std::optional<std::pair<double, double>> ToneOf(const std::vector<int16_t>& taped, double rate) {
  const auto [best_start, best_length] = LongestSound(taped);
  if (static_cast<double>(best_length) < rate / 2) return std::nullopt;
  return std::make_pair(PitchOf(taped, 0, best_start, best_length, rate),
                        PitchOf(taped, 1, best_start, best_length, rate));
}

namespace {

std::vector<int16_t> Samples(const std::string& bytes, size_t from) {
  std::vector<int16_t> samples(from < bytes.size() ? (bytes.size() - from) / 2 : 0);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + from, samples.size() * 2);
  return samples;
}

}  // namespace

std::optional<std::pair<double, double>> ToneOfWave(const fs::path& file, double rate) {
  const std::string bytes = ReadFile(file);
  const size_t data = bytes.find("data");
  if (data == std::string::npos) return std::nullopt;
  return ToneOf(Samples(bytes, data + 8), rate);
}

void RecordOnJack(const XServer& server, const fs::path& file, const std::vector<int>& ports) {
  // Frames of room: over two seconds at the rig's 48000 Hz.
  constexpr int kQueueFrames = 1 << 17;
  std::vector<std::string> record{
      "jack_rec", "-f", file.string(), "-d", "1", "-b", "16", "-B", std::to_string(kQueueFrames)};
  for (const int port : ports) record.push_back("Korvanda:out_" + std::to_string(port));
  server.Run(record, {}, kRecorderLimit);
}

std::optional<std::pair<double, double>> ToneOnJack(const XServer& server, const fs::path& file, int left) {
  RecordOnJack(server, file, {left, left + 1});
  return ToneOfWave(file, 48000.0);
}

Tape::Tape(const XServer& server, const fs::path& file, const std::string& source) : file_(file) {
  process_.Spawn({"parec", "-d", source, "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                  "--file-format=raw", file.string()},
                 {"DISPLAY=" + server.Display()});
}

std::optional<std::pair<double, double>> Tape::Tone() const {
  return ToneOf(Samples(ReadFile(file_), 0), 44100.0);
}

double Tape::Seconds() const {
  std::error_code error;
  const uintmax_t bytes = fs::file_size(file_, error);
  return error ? 0.0 : static_cast<double>(bytes / 4) / 44100.0;
}

double Tape::LongestSoundSeconds() const {
  return static_cast<double>(LongestSound(Samples(ReadFile(file_), 0)).second) / 44100.0;
}

}  // namespace kd::test
