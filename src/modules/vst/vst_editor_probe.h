// How the plug-in module learns its editor's size without a screen of its own: the GUI installs a probe
// that opens the editor once in a hidden 1 x 1 window, asks for its rectangle and closes it again. Without
// a probe (no display) an editor counts as one of no size. GUI thread.
#pragma once

#include <functional>
#include <optional>

#include "modules/vst/vst_abi.h"

class TModule_VST;

using VstEditorProbeFunction = std::function<std::optional<vst::ERect>(TModule_VST& module)>;
void SetVstEditorProbe(VstEditorProbeFunction probe);
const VstEditorProbeFunction& VstEditorProbe();
