// Songs that more than one system test plays.
#pragma once

#include <string>

#include "support/system/song_builder.h"

namespace kd::test {

// The tone through the recorder test plug-in to the first output, the plug-in's panel on the first screen.
inline const std::string kToneThroughRecorderSong = SongBuilder("Rest")
                                                        .Outputs("1")
                                                        .Module(10, kToneModule, "Tone", 120, 60)
                                                        .Module(11, kRecorderPlugin, "Recorder", 320, 60)
                                                        .Link(11, 0, 10, 0)
                                                        .Link(0, 0, 11, 0)
                                                        .Panel("11", 0, 0, 0)
                                                        .Text();

}  // namespace kd::test
