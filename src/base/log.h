// The program's four logs: general, disk I/O, audio processing and MIDI. Any thread may log, the audio thread
// included: an entry is copied into a fixed-size slot of a preallocated queue and written out by the logs'
// own thread, so logging never allocates, locks or waits. When the queue is full the entry is dropped and
// counted.
#pragma once

#include <cstdint>
#include <string_view>

enum LogIndex : uint8_t {
  LOG_GENERAL = 0,  // "error_log.xml", also shown in the log window
  LOG_DIO = 1,      // "dio_log.xml"
  LOG_DSP = 2,      // "dsp_log.xml"
  LOG_MIDI = 3,     // "midi_log.xml"
};
inline constexpr int kLogCount = 4;

enum class LogType : uint8_t { Info, Warning, Error, UXError };

// The logging functions. Entries longer than a slot are cut.
class TDELWIN {
 public:
  static void LogInfo(std::string_view text, int log = LOG_GENERAL) noexcept;
  static void LogWarning(std::string_view text, int log = LOG_GENERAL) noexcept;  // "[WARNING] " + text
  static void LogError(std::string_view text, int log = LOG_GENERAL) noexcept;    // "[ERROR] " + text
  static void LogUXError(std::string_view text, int log = LOG_GENERAL) noexcept;  // "[UX-ERROR] " + text

  // printf-style forms, formatted straight into the slot.
  static void LogInfoF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  static void LogWarningF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  static void LogErrorF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  static void LogUXErrorF(int log, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

  static void Log(LogType type, std::string_view text, int log) noexcept;
};
