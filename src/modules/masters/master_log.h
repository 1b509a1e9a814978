// The master's information lines in the general log carry its tag. Any thread.
#pragma once

#include <string_view>

#include "base/log.h"

inline void LogMasterInfo(std::string_view text) {
  TDELWIN::LogInfoF(LOG_GENERAL, "[MASTER] %.*s", static_cast<int>(text.size()), text.data());
}
