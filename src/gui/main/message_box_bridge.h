// Runs the program's message box for the core callback's request record.
// Pending: the message box form takes the request record of base/request_types.h; until then the two
// records cannot meet in one file, and this passes the fields across.
#pragma once

#include <cstdint>
#include <string>

#include "gui/forms/form.h"

struct MessageBoxFields {
  int32_t answer;
  uint32_t flags;
  const std::string& text;
  const std::string& caption;
  bool dont_tell_me_again;
};

// Shows the box inside the mode (which is entered and left around it); writes the answer and the check
// box's state back into the fields.
void RunProgramMessageBox(MessageBoxFields& fields, kd::forms::AppModalMode* mode);
