#include "support/system/program_rig.h"
#include "support/source_tree.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "support/base/log_reader.h"
#include "support/platform/child_process.h"
#include "support/platform/sanitizer_options.h"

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

// ---- WindowAnswerer ----

std::vector<std::string> WindowAnswerer::Visible(const std::string& title) const {
  std::vector<std::string> ids;
  std::vector<std::string> search = {"xdotool", "search", "--onlyvisible", "--name", title};
  // Both conditions: xdotool's search otherwise takes a window that meets either.
  if (pid_ > 0) search.insert(search.begin() + 2, {"--all", "--pid", std::to_string(pid_)});
  std::istringstream lines(server_.Output(search));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

bool WindowAnswerer::Shown(const std::string& id) const {
  std::istringstream lines(server_.Output({"xdotool", "search", "--onlyvisible", "--name", "."}));
  for (std::string line; std::getline(lines, line);) {
    if (line == id) return true;
  }
  return false;
}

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
  const std::string id = WaitForWindow(title, give_up);
  if (id.empty()) return false;
  answered_.insert(id);
  // The keys go only once the window has the focus; the window is shown, so the activation completes.
  if (server_.Run({"xdotool", "windowactivate", "--sync", id}) != 0) return false;
  if (!WaitPatiently([&] { return server_.Output({"xdotool", "getactivewindow"}) == id + "\n"; }))
    return false;
  if (!text.empty()) server_.Run({"xdotool", "type", "--clearmodifiers", "--delay", "20", text});
  server_.Run({"xdotool", "key", "--clearmodifiers", keys});
  return WaitPatiently([&] { return !Shown(id) || (give_up && give_up()); });
}

// ---- Mouse and keys ----

std::string Xdotool(const XServer& server, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return server.Output(argv);
}

bool SendKeys(const XServer& server, const std::string& window, const std::vector<std::string>& keys) {
  if (server.Run({"xdotool", "windowactivate", "--sync", window}) != 0) return false;
  std::vector<std::string> arguments = {"xdotool", "key", "--clearmodifiers", "--delay", "150"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return server.Run(arguments) == 0;
}

bool OnWindow(const XServer& server, pid_t pid, const std::string& title,
              const std::vector<std::string>& rest) {
  // The window is found, then activated, then the rest run, each in a call of its own: keys sent in the
  // activation's call would go to the window as events of xdotool's own (see SendKeys).
  const std::string window = VisibleWindow(server, pid, title);
  if (window.empty() || server.Run({"xdotool", "windowactivate", "--sync", window}) != 0) return false;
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

bool DragKnobUntil(const XServer& server, pid_t pid, const std::string& title, int x, int y,
                   const std::vector<int>& through, const std::function<bool()>& shown) {
  return WaitPatiently([&] { return DragKnob(server, pid, title, x, y, through) && shown(); });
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

std::pair<int, int> WindowSize(const XServer& server, const std::string& window) {
  int width = 0, height = 0;
  for (std::istringstream lines(Xdotool(server, {"getwindowgeometry", "--shell", window})); lines;) {
    std::string line;
    std::getline(lines, line);
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
  }
  return {width, height};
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

std::set<std::string> VisibleWindows(const XServer& server, pid_t pid) {
  std::set<std::string> ids;
  std::istringstream lines(Xdotool(server, {"search", "--onlyvisible", "--pid", std::to_string(pid)}));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.insert(line);
  }
  return ids;
}

std::string VisibleWindow(const XServer& server, pid_t pid, const std::string& title) {
  std::vector<std::string> search = {"search", "--onlyvisible", "--name", title};
  // Both conditions: xdotool's search otherwise takes a window that meets either.
  if (pid > 0) search.insert(search.begin() + 1, {"--all", "--pid", std::to_string(pid)});
  // A window destroyed while xdotool walks the tree ends its search with an X error and finds nothing, even
  // when the window looked for stays: a search that finds nothing is made again.
  std::string found;
  for (int attempt = 0; attempt < 3 && found.empty(); ++attempt) found = Xdotool(server, search);
  return found.substr(0, found.find('\n'));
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

}  // namespace

std::optional<std::pair<double, double>> ToneOf(const std::vector<int16_t>& taped, double rate) {
  const auto [best_start, best_length] = LongestSound(taped);
  if (static_cast<double>(best_length) < rate / 2) return std::nullopt;
  double crossings[2] = {0, 0};
  for (size_t f = best_start + 1; f < best_start + best_length; ++f) {
    for (size_t c = 0; c < 2; ++c) {
      if ((taped[2 * (f - 1) + c] < 0) != (taped[2 * f + c] < 0)) crossings[c] += 0.5;  // two a period
    }
  }
  const double seconds = static_cast<double>(best_length - 1) / rate;
  return std::make_pair(crossings[0] / seconds, crossings[1] / seconds);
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

std::optional<std::pair<double, double>> ToneOnJack(const XServer& server, const fs::path& file, int left) {
  server.Run({"jack_rec", "-f", file.string(), "-d", "1", "-b", "16", "Korvanda:out_" + std::to_string(left),
              "Korvanda:out_" + std::to_string(left + 1)},
             {}, kRecorderLimit);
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
