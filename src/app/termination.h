// A request to end the program from outside (the session ends, the user presses Ctrl+C in a terminal, a
// service manager stops it) goes the way of Quit: the main window's close query, then the ordered exit.
// GUI thread.
#pragma once

#include <functional>

// From now on SIGTERM, SIGINT and SIGHUP run the function on the GUI thread instead of ending the process.
void WatchTerminationSignals(std::function<void()> on_request);
