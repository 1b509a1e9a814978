// The program's four logs: general, disk I/O, audio processing and MIDI, each an XML file in the per-user
// data folder that stays well-formed after every entry (a crash loses at most the entries not yet written).
// Any thread may log, the audio thread included: an entry is copied into a fixed-size cell of a
// preallocated queue and written out by the logs' own thread, so logging never allocates, locks or waits.
// When the queue is full the entry is dropped and counted, except on the GUI thread, which waits for the
// writer to make room so that a burst of its own (a large patch connecting) is kept whole. A log that is not
// open takes nothing.
//
// Starting, stopping and restarting the logs, and the listener, belong to the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

enum LogIndex : uint8_t {
  LOG_GENERAL = 0,  // "error_log.xml", also shown in the log window
  LOG_DIO = 1,      // "dio_log.xml"
  LOG_DSP = 2,      // "dsp_log.xml"
  LOG_MIDI = 3,     // "midi_log.xml"
};
inline constexpr int kLogCount = 4;

enum class LogType : uint8_t { Info, Warning, Error, UXError };

// Text beyond this many bytes is cut (at a character boundary).
inline constexpr size_t kLogEntryBytes = 500;

// What the log window implements to show the entries of the general log.
class LogListener {
 public:
  virtual ~LogListener() = default;
  // On the logs' thread, in order: one entry of the general log, its prefix included. A UX-error is what
  // makes the window come up. It hands the line on (a queued signal) and returns: it must not wait for the
  // GUI thread, which may be waiting for the logs, nor call TDELWIN::SetListener.
  virtual void OnLogEntry(LogType type, std::string_view text) noexcept = 0;
};

// The logging functions.
class TDELWIN {
 public:
  static void LogInfo(std::string_view text, int log = LOG_GENERAL) noexcept;
  static void LogWarning(std::string_view text, int log = LOG_GENERAL) noexcept;  // "[WARNING] " + text
  static void LogError(std::string_view text, int log = LOG_GENERAL) noexcept;    // "[ERROR] " + text
  static void LogUXError(std::string_view text, int log = LOG_GENERAL) noexcept;  // "[UX-ERROR] " + text

  // printf-style forms, formatted straight into the queue's cell.
  static void LogInfoF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  static void LogWarningF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  static void LogErrorF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  static void LogUXErrorF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

  static void Log(LogType type, std::string_view text, int log) noexcept;

  // Errors and UX-errors counted since the log was started; entries dropped because the queue was full.
  static uint64_t ErrorCount(int log) noexcept;
  static uint64_t UXErrorCount(int log) noexcept;
  static uint64_t DroppedCount(int log) noexcept;

  // Creates the four logs anew in the folder (with the stylesheet "log.xsl" beside them) and starts writing.
  // False when a file could not be created; that log stays closed, the others are open.
  static bool StartLogs(const std::filesystem::path& folder);
  // The same in the per-user data folder, made when missing.
  static bool StartLogs();
  // Writes what is queued and closes the logs.
  static void StopLogs();
  // Deletes one log and creates it again, empty.
  static void StartLog(int log);
  // Writes everything queued so far and puts it on the disk: the files are complete as they stand (they are
  // closed documents after every entry), ready to be read or sent.
  static void WriteAllLogFooters();
  // Returns once every entry logged before the call has been written (at once on the logs' own thread).
  static void Flush();
  static bool IsOpen(int log) noexcept;
  static std::filesystem::path LogPath(int log);

  // The log window: null removes it (returning once no call to it is running).
  static void SetListener(LogListener* listener);
  // The floating-window registry's closure, told (with the id) when the log window shows itself on an error
  // (true) or is closed (false). The log window reports that through ReportWindowVisible.
  static void SetWindowCallback(uint32_t id, std::function<void(uint32_t id, bool visible)> callback);
  static void ReportWindowVisible(bool visible);
};

// A line that something may repeat many times a second, such as an x-run's: written at most once a second,
// so that a run of them cannot fill the disk; what the line tells of is counted where the program shows it.
// Any thread, the audio thread included.
class RepeatedLogLine {
 public:
  // Whether this repeat is to be written: the first, and then the first one a second after the last written.
  bool Due() noexcept;

 private:
  std::atomic<uint64_t> next_{0};  // monotonic milliseconds from which the next one is written
};
