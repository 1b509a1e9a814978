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
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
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

// The instances called bare, as a minimal host calls them: the sound card's input stays as it is; the
// instances take turns with two buffers after it.
class BareSide {
 public:
  BareSide(const Plugin& plugin, const VstLibraryHandle& library) {
    using Entry = vst::AEffect*(vst::HostCallback);
    Entry* entry = library->Find<Entry>("VSTPluginMain");
    if (!entry) entry = library->Find<Entry>("main");
    for (int n = 0; n < kInstances && entry; ++n) {
      vst::AEffect* effect = WithLoad(plugin, [&] { return entry(BareHost); });
      if (!effect) break;
      effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
      effect->dispatcher(effect, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
      effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
      effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
      effect->dispatcher(effect, vst::effStartProcess, 0, 0, nullptr, 0.0f);
      effects_.push_back(effect);
    }
  }
  ~BareSide() {
    for (vst::AEffect* effect : effects_) {
      effect->dispatcher(effect, vst::effStopProcess, 0, 0, nullptr, 0.0f);
      effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
      effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }
  }
  BareSide(const BareSide&) = delete;
  BareSide& operator=(const BareSide&) = delete;

  bool Ready() const { return effects_.size() == kInstances; }

  void Step() {
    float** in = card_;
    float** out = first_;
    for (vst::AEffect* effect : effects_) {
      effect->processReplacing(effect, in, out, kFrames);
      in = out;
      out = out == first_ ? second_ : first_;
    }
    benchmark::DoNotOptimize(in[0][0]);
  }

 private:
  std::vector<vst::AEffect*> effects_;
  std::vector<std::vector<float>> input_{2, std::vector<float>(kFrames, 0.25f)};
  std::vector<std::vector<float>> a_{2, std::vector<float>(kFrames)}, b_{2, std::vector<float>(kFrames)};
  float* card_[2] = {input_[0].data(), input_[1].data()};
  float* first_[2] = {a_[0].data(), a_[1].data()};
  float* second_[2] = {b_[0].data(), b_[1].data()};
};

// A patch from the sound card's first two inputs to its first two outputs, built as the program's core does;
// each block goes through the whole processing frame: events, the plug-ins' calls, what they read back, the
// bypass ports, the master's output stage.
class PatchSide {
 public:
  PatchSide() { rig_.core.Serve(kd::CCB_GET_AUDIO_TOKEN, [this] { return &rig_.token; }); }
  ~PatchSide() { rig_.TakeDown(); }
  PatchSide(const PatchSide&) = delete;
  PatchSide& operator=(const PatchSide&) = delete;

  // The instances as plug-in modules in series; without `plugin`, the sound card's inputs straight to its
  // outputs. An empty text when the patch is ready, else what went wrong.
  std::string Build(const Plugin* plugin, const VstLibraryHandle& library) {
    uint32_t feeder = 0;
    for (int n = 0; plugin && n < kInstances; ++n) {
      std::string error;
      vst::AEffect* effect = WithLoad(*plugin, [&] { return InstantiatePlugin(*library, 0, &error); });
      if (!effect) return "the plug-in made no effect: " + error;
      auto module =
          std::make_unique<TModule_VST>(rig_.core, rig_.masterCallback, effect, plugin->name, VST_RATE_FRAME);
      module->library = library;
      module->SetupPresets(VST_PRESETS_PARAMETERS, VstPresetsSuffix(*module));
      const TModule_VST& added = *module;
      rig_.Adopt(std::move(module));
      for (uint32_t c = 0; c < 2; ++c) rig_.Link(feeder, c, PatchRig::Uid(added), c);
      feeder = PatchRig::Uid(added);
    }
    for (uint32_t c = 0; c < 2; ++c) rig_.Link(feeder, c, 0, c);
    if (rig_.Build() != 0) return "the patch did not build";
    for (uint32_t c = 0; c < 2; ++c) std::fill(rig_.EngineInput(c).begin(), rig_.EngineInput(c).end(), 0.25f);
    for (int n = 0; n < 50; ++n) rig_.Step();  // past the first blocks' reading of every parameter
    return {};
  }

  void Step() { benchmark::DoNotOptimize(rig_.Step()); }

 private:
  PatchRig rig_{{.frames = kFrames, .sampleRate = kRate}};
};

// A side's turn: `blocks` blocks in a row, as the time of one.
template <typename Side>
double Turn(Side& side, int blocks) {
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < blocks; ++n) side.Step();
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  return taken.count() / blocks;
}

// The blocks of `side` that take about `seconds`, measured on a few blocks.
template <typename Side>
int BlocksFor(Side& side, double seconds) {
  double fastest = std::numeric_limits<double>::infinity();
  for (int n = 0; n < 4; ++n) fastest = std::min(fastest, Turn(side, 2));
  return std::clamp(static_cast<int>(seconds / fastest), 2, 100000);
}

// The plug-in's instances called bare, in a patch, and the patch without them, in turns of a few
// milliseconds each. What hosting adds is the patch's block above the empty patch's (what a patch without
// plug-ins costs, which the program pays without them too). Each round of the three turns gives a ratio,
// the instances' block in the patch, so counted, over their block called bare, in the same milliseconds of
// the machine; the figure is the median round's. The fastest turn of each side is shown beside it.
void Hosting(benchmark::State& state, Plugin plugin) {
  const AudioThreadMode mode;
  const VstLibraryHandle library = Load(plugin, state);
  if (!library) return;
  BareSide bare(plugin, library);
  if (!bare.Ready()) {
    state.SkipWithError("the plug-in made no effect");
    return;
  }
  PatchSide patch, empty;
  for (const auto& [side, with] : {std::pair{&patch, &plugin}, std::pair{&empty, static_cast<Plugin*>(nullptr)}}) {
    if (const std::string error = side->Build(with, library); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  constexpr double kTurn = 0.002;
  const int bare_blocks = BlocksFor(bare, kTurn), patch_blocks = BlocksFor(patch, kTurn),
            empty_blocks = BlocksFor(empty, kTurn);
  double fastest[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::infinity()};
  std::vector<double> ratios;
  ratios.reserve(100000);
  for (auto _ : state) {
    const double turns[3] = {Turn(bare, bare_blocks), Turn(patch, patch_blocks), Turn(empty, empty_blocks)};
    for (int n = 0; n < 3; ++n) fastest[n] = std::min(fastest[n], turns[n]);
    ratios.push_back((turns[1] - turns[2]) / turns[0]);
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["bare_us"] = fastest[0] * 1e6;
  state.counters["patch_us"] = fastest[1] * 1e6;
  state.counters["empty_patch_us"] = fastest[2] * 1e6;
  const long calls = CountSystemCalls([&] {
    for (int n = 0; n < kTracedBlocks; ++n) patch.Step();
  });
  state.counters["syscalls_a_block"] = static_cast<double>(calls) / kTracedBlocks;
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
    benchmark::RegisterBenchmark(("PluginHosting/" + tail).c_str(), Hosting, plugin)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
