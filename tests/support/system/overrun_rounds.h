// A scenario on a private jackd run again on a fresh start of the program when an overrun of the server
// spoiled it: JACK drops or holds back what a cycle carries when a client falls behind, and a run that
// overran can then tell nothing of the program. At most three runs; the first that nothing spoiled stands.
#pragma once

#include <functional>

#include "support/midi/jack_midi_gear.h"

namespace kd::test {

// Starts the program with `start(run)` (run 0 first; each later run ends the one before) and runs
// `scenario`, which returns true when an overrun spoiled its run, until a run is not spoiled. A start or a
// scenario that failed fatally ends it. False when all three runs were spoiled.
bool RunUntilNoOverrunSpoilsIt(const std::function<void(int run)>& start,
                               const std::function<bool()>& scenario);

// The same for a scenario whose checks tell: its failures are held back while it runs, and a run with any
// failure in which the server told an overrun is spoiled. The failures of the run that stands, or of the
// last one, then fail the test as they came. While they are held the test has no fatal failure, so a
// helper's fatal failure does not end the scenario where it is called: it goes on to its own next
// assertion.
void RunUntilNoOverrunSpoilsTheChecks(const JackMidiGear& gear, const std::function<void(int run)>& start,
                                      const std::function<void()>& scenario);

}  // namespace kd::test
