// The plug-in module's bank (.fxb) and program (.fxp) file reader, on a plug-in built in: the first byte
// picks the file kind and whether the plug-in keeps chunks, the rest is the file. The plug-in reads every
// byte it is handed and checks every index the host gives it, as a plug-in that trusts its host would use
// them; the check is made after the import, outside the module's signal guard.
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "base/requests.h"
#include "fuzz_input.h"
#include "modules/vst/vst_module.h"

namespace {

constexpr int32_t kPrograms = 4;
constexpr int32_t kParameters = 8;
constexpr int32_t kPluginId = 0x4B644674;  // 'KdFt'

struct Plugin {
  vst::AEffect effect{};
  int32_t program = 0;
  float parameters[kParameters] = {};
  char names[kPrograms][25] = {};
  uint8_t chunk[64] = {};
  uint32_t heard = 0;       // a sum of the chunk bytes, so that each one is read
  bool misused = false;     // an index out of range or a name without its end
};

Plugin& Of(vst::AEffect* effect) { return *static_cast<Plugin*>(effect->object); }

intptr_t Dispatcher(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t value, void* ptr, float) {
  Plugin& p = Of(effect);
  switch (opcode) {
    case vst::effSetProgram:
      if (value < 0 || value >= kPrograms) p.misused = true;
      else p.program = static_cast<int32_t>(value);
      return 0;
    case vst::effGetProgram:
      return p.program;
    case vst::effSetProgramName: {
      const auto* name = static_cast<const char*>(ptr);
      const size_t length = strnlen(name, 4096);
      if (length == 4096) p.misused = true;
      std::memcpy(p.names[p.program], name, std::min<size_t>(length, 24));
      p.names[p.program][std::min<size_t>(length, 24)] = 0;
      return 0;
    }
    case vst::effGetProgramName:
      std::strcpy(static_cast<char*>(ptr), p.names[p.program]);
      return 0;
    case vst::effGetChunk:
      *static_cast<void**>(ptr) = p.chunk;
      return sizeof p.chunk;
    case vst::effSetChunk: {
      const auto* bytes = static_cast<const uint8_t*>(ptr);
      p.heard = std::accumulate(bytes, bytes + value, p.heard);
      return 0;
    }
    case vst::effGetVstVersion:
      return 2400;
    default:
      return 0;
  }
}

void Process(vst::AEffect*, float**, float**, int32_t) {}
void SetParameter(vst::AEffect* effect, int32_t index, float value) {
  Plugin& p = Of(effect);
  if (index < 0 || index >= kParameters) p.misused = true;
  else p.parameters[index] = value;
}
float GetParameter(vst::AEffect* effect, int32_t index) {
  Plugin& p = Of(effect);
  if (index < 0 || index >= kParameters) {
    p.misused = true;
    return 0;
  }
  return p.parameters[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Plugin plugin;
  plugin.effect = vst::AEffect{.magic = vst::kEffectMagic,
                               .dispatcher = Dispatcher,
                               .process = Process,
                               .setParameter = SetParameter,
                               .getParameter = GetParameter,
                               .numPrograms = kPrograms,
                               .numParams = kParameters,
                               .numInputs = 2,
                               .numOutputs = 2,
                               .flags = vst::effFlagsCanReplacing | ((data[0] & 2) ? vst::effFlagsProgramChunks : 0),
                               .object = &plugin,
                               .uniqueID = kPluginId,
                               .version = 3,
                               .processReplacing = Process};

  kd::CoreCallback core;
  kd::MasterCallback master{core};
  const std::string path = WriteScratchFile(data + 1, size - 1, (data[0] & 1) ? ".fxb" : ".fxp");
  {
    TModule_VST module(core, master, &plugin.effect, "fuzz", VST_RATE_FRAME);
    if (data[0] & 1) (void)module.ImportFXB(path);
    else (void)module.ImportFXP(path);
  }
  if (plugin.misused) std::abort();
  return 0;
}
