// Drags of knobs and faders that the program is known to have taken before the test looks again.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/gui/x_server.h"

namespace kd::test {

// Where the pointer is on the screen; (-1, -1) when it could not be read.
std::pair<int, int> PointerPlace(const XServer& server);

// A drag as a hand makes it: pressed at (x, y) of the screen, moved through the places `through` in turn and
// let go, each move made only once the program (the process `pid`) has read the one before. A program slow to
// read its events finds a quick drag's moves waiting together and takes them as one long move, which a
// widget that counts moves (a fader's detent) holds as one. False when a move could not be made.
bool DragAsAHand(const XServer& server, pid_t pid, int x, int y,
                 const std::vector<std::pair<int, int>>& through);

// A horizontal fader's cap pressed at (x, y) of the screen, slid as a hand slides it (DragAsAHand) along that
// height to `to` in forty small steps, and let go: a detent that holds the cap for a number of moves (nine at
// a pan's centre) is passed, where a quick slide that a slow program read as one move would be held there.
// False when a move could not be made.
bool SlideAsAHand(const XServer& server, pid_t pid, int x, int y, int to);

// A knob or fader dragged as DragKnob drags it (with `hand`, as DragAsAHand drags it, from (x, y) of the
// screen), and made again only while `taken` finds that the drag did nothing. The widget hides the pointer
// for a drag and puts it back on itself when it takes the release (a knob where the press was, a fader on its
// cap where the press held it, so as far from the press as the cap moved): the pointer's leaving the drag's
// last point tells that the program has handled the whole drag. Only then is `taken` asked, with the place
// the pointer came back to, and given a while to hold, as the drag's effect may take its time to show. A
// widget that leaves the pointer where the drag ended (or a fader whose cap followed the pointer all the way)
// is given a bounded wait for it, after which `taken` is asked with no place. A drag the program has taken is
// thus not made twice while it is still on its way. False when none was taken within the patience or
// `give_up` held first.
bool DragUntilTaken(const XServer& server, pid_t pid, const std::string& title, int x, int y,
                    const std::vector<int>& through,
                    const std::function<bool(std::optional<std::pair<int, int>> back)>& taken,
                    const std::function<bool()>& give_up, bool hand = false);

// The same for a test that looks only at what the drag did: made again, as a user drags again, until
// `shown` holds (a drag whose moves a loaded machine delivered before the press is lost). False when it
// never held within the patience.
bool DragKnobUntil(const XServer& server, pid_t pid, const std::string& title, int x, int y,
                   const std::vector<int>& through, const std::function<bool()>& shown);

}  // namespace kd::test
