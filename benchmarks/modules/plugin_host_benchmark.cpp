// What hosting costs a plug-in: 32 instances in series in a patch, at 48000 Hz and 128 frames, against the
// same plug-in's instances called bare in the same run, as a minimal host calls them; for a light and a
// heavy plug-in of our own and, where they are installed, two of the system's plug-in folder. And the
// guard around every call into a plug-in: its time a call, and the system calls it makes (none), counted by
// tracing a child process that runs it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modules/vst/plugin_guard.h"
#include "modules/vst/vst_library.h"
#include "modules/vst/vst_module.h"
#include "platform/floating_point.h"
#include "support/modules/patch_rig.h"
#include "support/modules/vst_rig.h"

namespace {

using kd::test::PatchRig;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 128;
constexpr int kInstances = 32;
constexpr int kHeavyStages = 64;  // our heavy plug-in: about what a reverb costs a block
constexpr int kTracedBlocks = 200;
constexpr int kTracedCalls = 100000;

struct Plugin {
  std::string weight;  // "light" or "heavy"
  std::string name;
  std::filesystem::path path;
  int stages = 0;  // the test plug-in's load
};

std::vector<Plugin> Plugins() {
  std::vector<Plugin> plugins = {
      {"light", "own", kd::test::TestPluginPath("recorder"), 0},
      {"heavy", "own", kd::test::TestPluginPath("recorder"), kHeavyStages},
  };
  for (const auto& [weight, name] : {std::pair{"light", "3BandEQ"}, std::pair{"heavy", "MVerb"}}) {
    const std::filesystem::path path = std::string("/usr/lib/vst/") + name + "-vst.so";
    std::error_code error;
    if (std::filesystem::exists(path, error)) plugins.push_back({weight, name, path, 0});
  }
  return plugins;
}

// The number of system calls `work` makes, run in a child process that this one traces. At a call's entry
// the kernel has put -ENOSYS in rax, which tells entries from exits.
template <typename Work>
long CountSystemCalls(Work&& work) {
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    work();
    _exit(0);
  }
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long entries = 0;
  int pass_signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) != 0) return -1;
    pass_signal = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) break;
    if (WIFSIGNALED(status)) return -1;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      if (static_cast<long>(regs.rax) == -ENOSYS) ++entries;
    } else {
      pass_signal = WSTOPSIG(status);
    }
  }
  return entries - 1;  // the child's exit
}

// Both sides run as the engine's audio thread does, with denormals flushed.
class AudioThreadMode {
 public:
  AudioThreadMode() : saved_(kd::platform::SaveFloatingPointMode()) { kd::platform::EnableFlushToZero(); }
  ~AudioThreadMode() { kd::platform::RestoreFloatingPointMode(saved_); }

 private:
  kd::platform::FloatingPointMode saved_;
};

VstLibraryHandle Load(const Plugin& plugin, benchmark::State& state) {
  std::string error;
  VstLibraryHandle library = VstLibraries::Instance().Acquire(plugin.path, &error);
  if (!library) state.SkipWithError(("cannot load " + plugin.path.string() + ": " + error).c_str());
  return library;
}

// The test plug-in reads its load when an effect is made.
template <typename Make>
auto WithLoad(const Plugin& plugin, Make&& make) {
  if (plugin.stages > 0) setenv("KD_TEST_PLUGIN_LOAD", std::to_string(plugin.stages).c_str(), 1);
  auto made = make();
  unsetenv("KD_TEST_PLUGIN_LOAD");
  return made;
}

// A host that answers only what a plug-in needs to run.
intptr_t BareHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  static vst::VstTimeInfo time = [] {
    vst::VstTimeInfo t{};
    t.sampleRate = kRate;
    t.tempo = 120.0;
    t.timeSigNumerator = t.timeSigDenominator = 4;
    return t;
  }();
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterGetTime:
      return reinterpret_cast<intptr_t>(&time);
    case vst::audioMasterGetSampleRate:
      return kRate;
    case vst::audioMasterGetBlockSize:
      return kFrames;
    default:
      return 0;
  }
}

void BareBlocks(benchmark::State& state, Plugin plugin) {
  const AudioThreadMode mode;
  const VstLibraryHandle library = Load(plugin, state);
  if (!library) return;
  using Entry = vst::AEffect*(vst::HostCallback);
  Entry* entry = library->Find<Entry>("VSTPluginMain");
  if (!entry) entry = library->Find<Entry>("main");
  std::vector<vst::AEffect*> effects;
  for (int n = 0; n < kInstances && entry; ++n) {
    vst::AEffect* effect = WithLoad(plugin, [&] { return entry(BareHost); });
    if (!effect) break;
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    effect->dispatcher(effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effStartProcess, 0, 0, nullptr, 0.0f);
    effects.push_back(effect);
  }
  if (effects.size() != kInstances) {
    state.SkipWithError("the plug-in made no effect");
    return;
  }
  // The sound card's input stays as it is; the instances take turns with two buffers after it.
  std::vector<std::vector<float>> input(2, std::vector<float>(kFrames, 0.25f));
  std::vector<std::vector<float>> a(2, std::vector<float>(kFrames)), b(2, std::vector<float>(kFrames));
  float* card[2] = {input[0].data(), input[1].data()};
  float* first[2] = {a[0].data(), a[1].data()};
  float* second[2] = {b[0].data(), b[1].data()};
  for (auto _ : state) {
    float** in = card;
    float** out = first;
    for (vst::AEffect* effect : effects) {
      effect->processReplacing(effect, in, out, kFrames);
      in = out;
      out = out == first ? second : first;
    }
    benchmark::DoNotOptimize(in[0][0]);
  }
  for (vst::AEffect* effect : effects) {
    effect->dispatcher(effect, vst::effStopProcess, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
  }
}

// The instances as plug-in modules in series from the sound card's first two inputs to its first two
// outputs, each block through the whole processing frame: events, the plug-in's call, what it reads back,
// the bypass port.
void PatchBlocks(benchmark::State& state, Plugin plugin) {
  const AudioThreadMode mode;
  const VstLibraryHandle library = Load(plugin, state);
  if (!library) return;
  PatchRig rig({.frames = kFrames, .sampleRate = kRate});
  rig.core.Serve(kd::CCB_GET_AUDIO_TOKEN, [&rig] { return &rig.token; });  // as the program's core does
  uint32_t feeder = 0;
  for (int n = 0; n < kInstances; ++n) {
    std::string error;
    vst::AEffect* effect = WithLoad(plugin, [&] { return InstantiatePlugin(*library, 0, &error); });
    if (!effect) {
      state.SkipWithError(("the plug-in made no effect: " + error).c_str());
      return;
    }
    auto module =
        std::make_unique<TModule_VST>(rig.core, rig.masterCallback, effect, plugin.name, VST_RATE_FRAME);
    module->library = library;
    module->SetupPresets(VST_PRESETS_PARAMETERS, VstPresetsSuffix(*module));
    const TModule_VST& added = *module;
    rig.Adopt(std::move(module));
    for (uint32_t c = 0; c < 2; ++c) rig.Link(feeder, c, PatchRig::Uid(added), c);
    feeder = PatchRig::Uid(added);
  }
  for (uint32_t c = 0; c < 2; ++c) rig.Link(feeder, c, 0, c);
  if (rig.Build() != 0) {
    state.SkipWithError("the patch did not build");
    return;
  }
  for (uint32_t c = 0; c < 2; ++c) std::fill(rig.EngineInput(c).begin(), rig.EngineInput(c).end(), 0.25f);
  for (int n = 0; n < 50; ++n) rig.Step();  // past the first blocks' reading of every parameter
  for (auto _ : state) benchmark::DoNotOptimize(rig.Step());
  const long calls = CountSystemCalls([&] {
    for (int n = 0; n < kTracedBlocks; ++n) rig.Step();
  });
  state.counters["syscalls_a_block"] = static_cast<double>(calls) / kTracedBlocks;
  rig.TakeDown();
}

__attribute__((noinline)) void Nothing(void* context) { benchmark::DoNotOptimize(context); }

// A call through a function pointer, as the guard makes it, with and without the guard around it.
void BM_PluginCallBare(benchmark::State& state) {
  void (*volatile call)(void*) = Nothing;
  for (auto _ : state) call(nullptr);
}

void BM_PluginCallGuarded(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vst::guard_detail::RunGuarded(Nothing, nullptr));
  vst::guard_detail::RunGuarded(Nothing, nullptr);  // the thread's first call sets up its signal stack
  const long calls = CountSystemCalls([] {
    for (int n = 0; n < kTracedCalls; ++n) vst::guard_detail::RunGuarded(Nothing, nullptr);
  });
  state.counters["syscalls_a_call"] = static_cast<double>(calls) / kTracedCalls;
}

BENCHMARK(BM_PluginCallBare);
BENCHMARK(BM_PluginCallGuarded);

const bool registered = [] {
  for (const Plugin& plugin : Plugins()) {
    const std::string tail = plugin.weight + "/" + plugin.name + "/" + std::to_string(kInstances);
    benchmark::RegisterBenchmark(("PluginBare/" + tail).c_str(), BareBlocks, plugin)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("PluginInPatch/" + tail).c_str(), PatchBlocks, plugin)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
