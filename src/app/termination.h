// A request to end the program from outside (the session ends, the user presses Ctrl+C in a terminal, a
// service manager stops it) goes the way of Quit, without its questions: whatever box is up ends, the live
// file stays as it is on disk, and the ordered exit saves the configuration. GUI thread.
#pragma once

#include <functional>

// From now on SIGTERM, SIGINT and SIGHUP run the function on the GUI thread instead of ending the process.
void WatchTerminationSignals(std::function<void()> on_request);
