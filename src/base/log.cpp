#include "base/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Pending: the XML log files, the writer thread and the log window listener.
namespace {

constexpr size_t kSlotSize = 512;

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

void Write(LogType type, int log, const char* text, size_t length) {
  if (log < 0 || log >= kLogCount) return;
  std::fprintf(stderr, "[log %d] %s%.*s\n", log, Prefix(type), static_cast<int>(length), text);
}

void WriteV(LogType type, int log, const char* format, va_list arguments) {
  char slot[kSlotSize];
  const int length = std::vsnprintf(slot, sizeof slot, format, arguments);
  if (length < 0) return;
  Write(type, log, slot, std::min<size_t>(static_cast<size_t>(length), sizeof slot - 1));
}

}  // namespace

void TDELWIN::Log(LogType type, std::string_view text, int log) noexcept {
  Write(type, log, text.data(), text.size());
}
void TDELWIN::LogInfo(std::string_view text, int log) noexcept { Log(LogType::Info, text, log); }
void TDELWIN::LogWarning(std::string_view text, int log) noexcept { Log(LogType::Warning, text, log); }
void TDELWIN::LogError(std::string_view text, int log) noexcept { Log(LogType::Error, text, log); }
void TDELWIN::LogUXError(std::string_view text, int log) noexcept { Log(LogType::UXError, text, log); }

#define KD_LOG_FORMATTED(name, type)                              \
  void TDELWIN::name(int log, const char* format, ...) noexcept { \
    va_list arguments;                                            \
    va_start(arguments, format);                                  \
    WriteV(type, log, format, arguments);                         \
    va_end(arguments);                                            \
  }
KD_LOG_FORMATTED(LogInfoF, LogType::Info)
KD_LOG_FORMATTED(LogWarningF, LogType::Warning)
KD_LOG_FORMATTED(LogErrorF, LogType::Error)
KD_LOG_FORMATTED(LogUXErrorF, LogType::UXError)
#undef KD_LOG_FORMATTED
