#include "gui/main/message_box_bridge.h"

#include "gui/forms/message_box.h"

void RunProgramMessageBox(MessageBoxFields& fields, kd::forms::AppModalMode* mode) {
  ::MESSAGE_BOX_PARAMS request;
  request.result = fields.answer;
  request.flags = fields.flags;
  request.text = fields.text;
  request.caption = fields.caption;
  request.dont_bother = fields.dont_tell_me_again;
  RunMessageBox(request, mode);
  fields.answer = request.result;
  fields.dont_tell_me_again = request.dont_bother;
}
