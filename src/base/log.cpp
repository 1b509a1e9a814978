#include "base/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "base/log_stylesheet.h"
#include "base/rt_queue.h"
#include "base/text.h"
#include "platform/clocks.h"
#include "platform/folders.h"
#include "platform/scheduling.h"
#include "platform/thread.h"

namespace {

constexpr std::array<const char*, kLogCount> kFileNames = {"error_log.xml", "dio_log.xml", "dsp_log.xml",
                                                           "midi_log.xml"};
constexpr const char* kStylesheetName = "log.xsl";
constexpr std::string_view kFooter = "</log>\n</document>\n";
constexpr size_t kQueueCells = 2048;

struct Entry {
  uint8_t log = 0;
  LogType type = LogType::Info;
  uint16_t length = 0;
  char text[kLogEntryBytes];
};

void CopyEntry(const Entry& from, Entry& to) {
  to.log = from.log;
  to.type = from.type;
  to.length = from.length;
  std::copy_n(from.text, from.length, to.text);
}

const char* Prefix(LogType type) {
  switch (type) {
    case LogType::Info:
      return "";
    case LogType::Warning:
      return "[WARNING] ";
    case LogType::Error:
      return "[ERROR] ";
    case LogType::UXError:
      return "[UX-ERROR] ";
  }
  return "";
}

const char* TypeName(LogType type) {
  switch (type) {
    case LogType::Info:
      return "info";
    case LogType::Warning:
      return "warning";
    case LogType::Error:
      return "error";
    case LogType::UXError:
      return "ux-error";
  }
  return "info";
}

// Text as XML character data: markup characters escaped, characters that XML cannot hold replaced.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\n':
      case '\t':
        out += c;
        break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
}

// One open log file. Its end always holds the footer; an entry is written over the footer together with a
// new one, in one write, so the file is a complete document between any two writes.
class LogFile {
 public:
  ~LogFile() { Close(); }

  bool Open(const std::filesystem::path& path) {
    Close();
    descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor_ < 0) return false;
    std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"";
    header += kStylesheetName;
    header += "\"?>\n<document>\n<log name=\"";
    header += path.filename().string();
    header += "\">\n";
    end_ = 0;
    next_id_ = 1;
    batch_items_ = 0;
    if (!WriteAtEnd(header)) {
      Close();
      return false;
    }
    return true;
  }

  void Close() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }
  bool IsOpen() const { return descriptor_ >= 0; }
  void Sync() const {
    if (descriptor_ >= 0) fsync(descriptor_);
  }

  void AddItem(std::string& batch, LogType type, std::string_view text) {
    ++batch_items_;
    batch += "<logItem id=\"";
    batch += std::to_string(next_id_++);
    batch += "\" type=\"";
    batch += TypeName(type);
    batch += "\">";
    AppendEscaped(batch, Prefix(type));
    AppendEscaped(batch, kd::IsValidUtf8(text) ? std::string(text) : kd::Latin1ToUtf8(text));
    batch += "</logItem>\n";
  }

  // Writes the items added since the last batch. When the disk refuses, the file keeps what it held and the
  // ids of the lost items are given again.
  bool WriteBatch(std::string_view batch) {
    const uint64_t items = batch_items_;
    batch_items_ = 0;
    if (WriteAtEnd(batch)) return true;
    next_id_ -= items;
    last_batch_items_ = items;
    return false;
  }
  // The items of the batch that failed last.
  uint64_t BatchItems() const { return last_batch_items_; }
  // Forgets the items added since the last batch, and their ids.
  void DiscardBatch() {
    next_id_ -= batch_items_;
    batch_items_ = 0;
  }

 private:
  // Writes the bytes and the footer after the last entry. When the disk refuses, the file is cut back to
  // what it held and closed again with the footer.
  bool WriteAtEnd(std::string_view batch) {
    std::string block(batch);
    block += kFooter;
    if (WriteAll(block, end_)) {
      end_ += batch.size();
      return true;
    }
    if (ftruncate(descriptor_, static_cast<off_t>(end_)) == 0) WriteAll(kFooter, end_);
    return false;
  }

  bool WriteAll(std::string_view bytes, uint64_t offset) {
    while (!bytes.empty()) {
      const ssize_t count = pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(count));
      offset += static_cast<uint64_t>(count);
    }
    return true;
  }

  int descriptor_ = -1;
  uint64_t end_ = 0;  // where the footer begins
  uint64_t next_id_ = 1;
  uint64_t batch_items_ = 0;
  uint64_t last_batch_items_ = 0;
};

class Logs {
 public:
  bool Accepts(int log) const noexcept {
    return log >= 0 && log < kLogCount && open_[log].load(std::memory_order_acquire);
  }

  template <typename Fill>
  void Push(LogType type, int log, Fill&& fill) noexcept {
    if (!Accepts(log)) return;
    if (type == LogType::Error) errors_[log].fetch_add(1, std::memory_order_relaxed);
    if (type == LogType::UXError) ux_errors_[log].fetch_add(1, std::memory_order_relaxed);
    const auto push = [&] {
      return queue_.TryPushWith([&](Entry& entry) {
        entry.log = static_cast<uint8_t>(log);
        entry.type = type;
        entry.length = static_cast<uint16_t>(fill(entry.text));
      });
    };
    bool queued = push();
    // The GUI thread may wait for room: what it logs in a burst (a large patch connecting) is all kept. Every
    // other thread, the audio thread first, drops the entry rather than wait.
    if (!queued && MayWaitForRoom()) {
      for (;;) {
        const uint32_t batch = batches_.load(std::memory_order_acquire);
        Wake();
        queued = push();
        if (queued || !writer_running_.load(std::memory_order_acquire)) break;
        batches_.wait(batch, std::memory_order_acquire);
      }
    }
    if (!queued) dropped_[log].fetch_add(1, std::memory_order_relaxed);  // the writer reports it in the log
    Wake();
  }

  void Wake() noexcept {
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
  }

  bool MayWaitForRoom() const noexcept {
    return kd::platform::IsGuiThread(kd::platform::CurrentThread()) &&
           std::this_thread::get_id() != writer_id_.load();
  }

  bool Start(const std::filesystem::path& folder) {
    std::lock_guard control(control_);
    StopLocked();
    folder_ = folder;
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    WriteStylesheet();
    bool all = true;
    for (int log = 0; log < kLogCount; ++log) all = OpenLog(log) && all;
    stopping_ = false;
    writer_running_ = true;
    writer_ = std::thread([this] { Run(); });
    return all;
  }

  void Stop() {
    std::lock_guard control(control_);
    StopLocked();
  }

  void Restart(int log) {
    if (log < 0 || log >= kLogCount) return;
    Flush();
    std::lock_guard control(control_);
    if (folder_.empty()) return;
    open_[log].store(false, std::memory_order_release);
    std::lock_guard files(files_);
    OpenLog(log);
  }

  void Sync() {
    Flush();
    std::lock_guard files(files_);
    for (const LogFile& file : files_open_) file.Sync();
  }

  void Flush() {
    if (std::this_thread::get_id() == writer_id_.load()) return;  // a listener would wait for itself
    // The cells claimed so far, this thread's own entries among them. The writer takes cells in the order
    // they were claimed, so a count of the cells it has taken says which entries are written, whatever
    // other threads are pushing at the same moment.
    const uint64_t target = queue_.ClaimedCount();
    for (;;) {
      const uint32_t batch = batches_.load(std::memory_order_acquire);
      if (written_.load(std::memory_order_acquire) >= target || !writer_running_.load()) return;
      batches_.wait(batch, std::memory_order_acquire);
    }
  }

  std::filesystem::path PathOf(int log) {
    std::lock_guard control(control_);
    if (log < 0 || log >= kLogCount || folder_.empty()) return {};
    return folder_ / kFileNames[log];
  }

  void SetListener(LogListener* listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = listener;
  }

  void SetWindowCallback(uint32_t id, std::function<void(uint32_t, bool)> callback) {
    std::lock_guard lock(window_mutex_);
    window_id_ = id;
    window_callback_ = std::move(callback);
  }

  void ReportWindowVisible(bool visible) {
    std::function<void(uint32_t, bool)> callback;
    uint32_t id;
    {
      std::lock_guard lock(window_mutex_);
      callback = window_callback_;
      id = window_id_;
    }
    if (callback) callback(id, visible);
  }

  std::array<std::atomic<uint64_t>, kLogCount> errors_{};
  std::array<std::atomic<uint64_t>, kLogCount> ux_errors_{};
  std::array<std::atomic<uint64_t>, kLogCount> dropped_{};

 private:
  bool OpenLog(int log) {
    errors_[log].store(0, std::memory_order_relaxed);
    ux_errors_[log].store(0, std::memory_order_relaxed);
    dropped_[log].store(0, std::memory_order_relaxed);
    reported_dropped_[log] = 0;
    unwritten_[log] = 0;
    const bool opened = files_open_[log].Open(folder_ / kFileNames[log]);
    open_[log].store(opened, std::memory_order_release);
    return opened;
  }

  void WriteStylesheet() {
    const std::filesystem::path path = folder_ / kStylesheetName;
    std::ifstream existing(path, std::ios::binary);
    const std::string current((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
    if (current == LogStylesheet()) return;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << LogStylesheet();
  }

  void StopLocked() {
    for (auto& open : open_) open.store(false, std::memory_order_release);
    if (writer_.joinable()) {
      stopping_.store(true, std::memory_order_release);
      wake_.fetch_add(1, std::memory_order_release);
      wake_.notify_one();
      writer_.join();
    }
    std::lock_guard files(files_);
    for (LogFile& file : files_open_) file.Close();
  }

  void Run() {
    pthread_setname_np(pthread_self(), "kd-logs");
    writer_id_.store(std::this_thread::get_id());
    for (;;) {
      const uint32_t seen = wake_.load(std::memory_order_acquire);
      const bool last = stopping_.load(std::memory_order_acquire);
      WriteQueued(last);
      if (last) break;
      wake_.wait(seen, std::memory_order_acquire);
    }
    writer_running_.store(false);
    batches_.fetch_add(1, std::memory_order_release);
    batches_.notify_all();
  }

  // A notice of entries the disk refused goes with the next entries of its log, or with the last pass: a pass
  // with nothing new for a log leaves its file as it stands, so that a file flushed and read or sent is not
  // written under its reader while nothing is logged.
  void WriteQueued(bool last) {
    uint64_t taken = 0;
    try {
      std::lock_guard files(files_);
      std::array<uint64_t, kLogCount> notices{};
      for (int log = 0; log < kLogCount; ++log) {
        batches_text_[log].clear();
        // What the disk refused comes first: it was logged before what follows.
        if (unwritten_[log] > 0 && files_open_[log].IsOpen()) {
          Notice(log, "%llu ENTRIES COULD NOT BE WRITTEN", unwritten_[log]);
          ++notices[log];
        }
      }
      std::lock_guard listener(listener_mutex_);
      // Each entry leaves its cell before it is written, so that a slow disk or listener holds no cell.
      Entry entry;
      std::array<bool, kLogCount> fresh{};
      while (queue_.TryPopWith([&](const Entry& cell) { CopyEntry(cell, entry); })) {
        ++taken;
        const std::string_view text(entry.text, entry.length);
        LogFile& file = files_open_[entry.log];
        if (file.IsOpen()) file.AddItem(batches_text_[entry.log], entry.type, text);
        fresh[entry.log] = true;
        if (entry.log == LOG_GENERAL && listener_) Tell(entry.type, text);
      }
      for (int log = 0; log < kLogCount; ++log) {
        LogFile& file = files_open_[log];
        if (!file.IsOpen()) continue;
        // The queue was full while the entries above waited in it.
        const uint64_t dropped = dropped_[log].load(std::memory_order_relaxed);
        if (dropped != reported_dropped_[log]) {
          Notice(log, "LOG QUEUE FULL: %llu ENTRIES LOST", dropped - reported_dropped_[log]);
          reported_dropped_[log] = dropped;
          ++notices[log];
          fresh[log] = true;
        }
        if (!fresh[log] && !last) {
          file.DiscardBatch();
          continue;
        }
        if (batches_text_[log].empty()) continue;
        if (file.WriteBatch(batches_text_[log])) {
          unwritten_[log] = 0;
        } else {
          unwritten_[log] += file.BatchItems() - notices[log];  // the notices come again with the next batch
        }
      }
    } catch (...) {
      // Out of memory: what was taken is lost, and the files stay as they were.
    }
    written_.fetch_add(taken, std::memory_order_release);
    batches_.fetch_add(1, std::memory_order_release);
    batches_.notify_all();
  }

  void Notice(int log, const char* format, uint64_t count) {
    char notice[96];
    const int length = std::snprintf(notice, sizeof notice, format, static_cast<unsigned long long>(count));
    files_open_[log].AddItem(batches_text_[log], LogType::Warning, {notice, static_cast<size_t>(length)});
  }

  void Tell(LogType type, std::string_view text) {
    std::string line = Prefix(type);
    line += kd::TextFromStorage(text);
    listener_->OnLogEntry(type, line);
  }

  kd::rt::MpscQueue<Entry, kQueueCells> queue_;
  std::array<std::atomic<bool>, kLogCount> open_{};
  std::atomic<uint32_t> wake_{0};     // raised by every entry; the writer sleeps on it
  std::atomic<uint32_t> batches_{0};  // raised after every batch; Flush sleeps on it
  std::atomic<uint64_t> written_{0};  // cells taken from the queue, once their batch is written
  std::atomic<bool> stopping_{false};
  std::atomic<bool> writer_running_{false};
  std::atomic<std::thread::id> writer_id_{};

  std::mutex control_;  // start, stop, restart: the GUI thread
  std::filesystem::path folder_;
  std::thread writer_;

  std::mutex files_;  // the files: the writer, and the GUI thread when it restarts or syncs them
  std::array<LogFile, kLogCount> files_open_;
  std::array<std::string, kLogCount> batches_text_;
  std::array<uint64_t, kLogCount> reported_dropped_{};
  std::array<uint64_t, kLogCount> unwritten_{};  // entries the disk refused, not counting notices

  std::mutex listener_mutex_;  // never taken by the threads that log
  LogListener* listener_ = nullptr;
  std::mutex window_mutex_;
  uint32_t window_id_ = 0;
  std::function<void(uint32_t, bool)> window_callback_;
};

// Never destroyed: threads may log until the process ends, and the audio thread must not be the one that
// constructs it, so it is made before main().
Logs& TheLogs() {
  static Logs* const logs = new Logs;
  return *logs;
}
[[maybe_unused]] Logs& made_before_main = TheLogs();

// Copies the text into the cell, cut at a character boundary.
size_t CopyText(char* cell, std::string_view text) {
  const size_t length = kd::Utf8PrefixLength(text, kLogEntryBytes);
  std::copy_n(text.data(), length, cell);
  return length;
}

// Formats on the stack, one byte longer than a cell so that a cut can be placed at a character boundary.
size_t FormatText(char* cell, const char* format, va_list arguments) {
  char buffer[kLogEntryBytes + 2];
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  if (length <= 0) return 0;
  return CopyText(cell, {buffer, std::min<size_t>(static_cast<size_t>(length), kLogEntryBytes + 1)});
}

}  // namespace

void TDELWIN::Log(LogType type, std::string_view text, int log) noexcept {
  TheLogs().Push(type, log, [&](char* cell) { return CopyText(cell, text); });
}
void TDELWIN::LogInfo(std::string_view text, int log) noexcept { Log(LogType::Info, text, log); }
void TDELWIN::LogWarning(std::string_view text, int log) noexcept { Log(LogType::Warning, text, log); }
void TDELWIN::LogError(std::string_view text, int log) noexcept { Log(LogType::Error, text, log); }
void TDELWIN::LogUXError(std::string_view text, int log) noexcept { Log(LogType::UXError, text, log); }

#define KD_LOG_FORMATTED(name, type)                                                            \
  void TDELWIN::name(int log, const char* format, ...) noexcept {                               \
    va_list arguments;                                                                          \
    va_start(arguments, format);                                                                \
    TheLogs().Push(type, log, [&](char* cell) { return FormatText(cell, format, arguments); }); \
    va_end(arguments);                                                                          \
  }
KD_LOG_FORMATTED(LogInfoF, LogType::Info)
KD_LOG_FORMATTED(LogWarningF, LogType::Warning)
KD_LOG_FORMATTED(LogErrorF, LogType::Error)
KD_LOG_FORMATTED(LogUXErrorF, LogType::UXError)
#undef KD_LOG_FORMATTED

uint64_t TDELWIN::ErrorCount(int log) noexcept {
  return log >= 0 && log < kLogCount ? TheLogs().errors_[log].load(std::memory_order_relaxed) : 0;
}
uint64_t TDELWIN::UXErrorCount(int log) noexcept {
  return log >= 0 && log < kLogCount ? TheLogs().ux_errors_[log].load(std::memory_order_relaxed) : 0;
}
uint64_t TDELWIN::DroppedCount(int log) noexcept {
  return log >= 0 && log < kLogCount ? TheLogs().dropped_[log].load(std::memory_order_relaxed) : 0;
}

bool TDELWIN::StartLogs(const std::filesystem::path& folder) { return TheLogs().Start(folder); }
bool TDELWIN::StartLogs() {
  try {
    return StartLogs(kd::platform::UserFolder(kd::platform::UserFolderKind::Data, true));
  } catch (const std::exception&) {
    return false;
  }
}
void TDELWIN::StopLogs() { TheLogs().Stop(); }
void TDELWIN::StartLog(int log) { TheLogs().Restart(log); }
void TDELWIN::WriteAllLogFooters() { TheLogs().Sync(); }
void TDELWIN::Flush() { TheLogs().Flush(); }
bool RepeatedLogLine::Due() noexcept {
  const uint64_t now = kd::platform::TickMilliseconds();
  uint64_t next = next_.load(std::memory_order_relaxed);
  return now >= next && next_.compare_exchange_strong(next, now + 1000, std::memory_order_relaxed);
}

bool TDELWIN::IsOpen(int log) noexcept { return TheLogs().Accepts(log); }
std::filesystem::path TDELWIN::LogPath(int log) { return TheLogs().PathOf(log); }
void TDELWIN::SetListener(LogListener* listener) { TheLogs().SetListener(listener); }
void TDELWIN::SetWindowCallback(uint32_t id, std::function<void(uint32_t, bool)> callback) {
  TheLogs().SetWindowCallback(id, std::move(callback));
}
void TDELWIN::ReportWindowVisible(bool visible) { TheLogs().ReportWindowVisible(visible); }
