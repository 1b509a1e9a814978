/*
 * Connects requests to the console's dialogs, the transport steps and the current document. Each
 * handler runs when its request arrives, long after the registration has returned.
 */
#include "gui/console/console_requests.h"

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/livefile/live_file_reader.h"
#include "framework/clock/clock.h"
#include "gui/console/location_dialog.h"
#include "gui/console/time_signature_dialog.h"
#include "gui/console/transport_bar.h"
#include "gui/console/transport_step.h"
#include "modules/masters/master.h"

namespace kd::console {

// The handlers keep the `mode` pointer and a reference to `bar`, so both must outlive them.
void ServeConsoleRequests(kd::MasterCallback& master, kd::CoreCallback& core, kd::forms::AppModalMode* mode,
                          const TZNGUI_TransportBarMLC& bar, std::function<TZN_Document*()> document) {
  core.Serve(kd::CCB_TIMESIG_DIALOG,
             [mode](TIME_SIGNATURE& signature) { TimeSignaturePopupCinematic(signature, mode); });
  core.Serve(kd::CCB_LOCATION_DIALOG, [mode](CLOCK_LOCATION& location, bool lock_mode) {
    return LocationPopupCinematic(location, lock_mode, mode);
  });
  kd::transport::ServeTransportSteps(master, [&bar] { return bar.LocationMode(); });
  // The document's clock: the one it names, else its master's own.
  master.Serve(kd::MCB_GET_CLOCK_OWNER, [document]() -> std::optional<ModuleUid> {
    // Asked for at each request, so that a change of document is followed. Without a document, or
    // with neither a named clock nor one of the master's own, the answer is empty.
    TZN_Document* current = document();
    if (!current) return std::nullopt;
    TMod_CLOCK* clock = current->clock;
    if (!clock && current->master) clock = OwnClock(*current->master);
    if (!clock) return std::nullopt;
    return clock->clockId;
  });
}

}  // namespace kd::console
