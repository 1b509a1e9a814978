// The live file's three MIDI sections, "MIDI-mappings", "MIDI-effects" and "MIDI-interlinks": read into the
// MIDI engine after the patch has been built, and written from it with only what belongs to the document's
// modules (a module kept for undo is not in the list and leaves nothing behind). GUI thread.
#pragma once

#include <tinyxml.h>

class TZN_MIDIBrain;
class TZN_ModuleList;

// Reads the sections that the data section holds, in the order they are written, and logs the error of
// each one whose reader counts a failure; the number of sections that failed.
int LoadMidiSectionsXML(TZN_MIDIBrain& engine, const TiXmlElement& data);

// Appends the three sections to the data section.
void SaveMidiSectionsXML(const TZN_MIDIBrain& engine, const TZN_ModuleList& modules, TiXmlElement& data);
