// Detection of the callback driver and its control panel. On this system the one driver is "JACK", a client
// of a JACK server that is already running (detection never starts one): it is listed when a server
// answers, with the server's physical channels (at most 32 a side) and their names, and the list is empty
// otherwise. GUI thread.
#pragma once

#include "base/requests.h"

class TWaveEngine_ASIO;

// Rebuilds the configuration's driver list. When an engine holds the driver, audio is powered off first
// through the master callback, and the list is kept as it stands when that fails. 0, or 1 when the scan
// failed.
int DetectASIODevices(const kd::MasterCallback& master);

// The settings dialog's control-panel button: powers off, then shows the configured driver's panel (the
// server's rate and period) through the master callback's message box, or the box that says why not.
void ControlPanelClick(const kd::MasterCallback& master);
