// The requests that the transport bar and the clocks send and the main window serves through the console's
// dialogs and steps: the time-signature and location dialogs, the two transport steps and the document
// clock's owner. GUI thread.
#pragma once

#include <functional>

#include "base/requests.h"
#include "gui/forms/form.h"

class TZN_Document;
class TZNGUI_TransportBarMLC;

namespace kd::console {

// `mode` is the main window's application-modal mode around the dialogs; `document` the current document
// (null without one).
void ServeConsoleRequests(kd::MasterCallback& master, kd::CoreCallback& core, kd::forms::AppModalMode* mode,
                          const TZNGUI_TransportBarMLC& bar, std::function<TZN_Document*()> document);

}  // namespace kd::console
