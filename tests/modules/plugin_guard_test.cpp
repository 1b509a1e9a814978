// The signal guard of calls into plug-ins: faults inside it come back as results, one after another on the
// same thread, and leave the thread's signal mask as they found it; the floating-point control words a
// plug-in changes are put back.
#include <gtest/gtest.h>

#include <signal.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "modules/vst/plugin_guard.h"
#include "modules/vst/plugin_watch.h"
#include "platform/floating_point.h"

namespace kd::test {
namespace {

__attribute__((noinline, no_sanitize("undefined", "address", "thread"))) void Fault() {
  static volatile uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

sigset_t CurrentMask() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

bool SameMask(const sigset_t& a, const sigset_t& b) {
  for (int signal = 1; signal < SIGRTMAX; ++signal) {
    if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
  }
  return true;
}

// Faults three times in guarded calls, one inside another guard, and checks what each gives back.
void FaultAgainAndAgain() {
  const sigset_t before = CurrentMask();
  for (int n = 0; n < 3; ++n) {
    if (vst::GuardedPluginCall([] { Fault(); }) != vst::GuardResult::kFaulted) std::exit(2);
    if (!SameMask(CurrentMask(), before)) std::exit(3);
  }
  vst::GuardResult inner = vst::GuardResult::kReturned;
  const vst::GuardResult outer =
      vst::GuardedPluginCall([&] { inner = vst::GuardedPluginCall([] { Fault(); }); });
  if (inner != vst::GuardResult::kFaulted || outer != vst::GuardResult::kReturned) std::exit(4);
  if (vst::GuardedPluginCall([] { throw std::runtime_error("plug-in"); }) != vst::GuardResult::kThrew)
    std::exit(5);
  std::exit(0);
}

struct sigaction guard_action;

// A plug-in's own fault handler, put in front of the guard's as some plug-ins do: it passes the fault on to
// the handler it found, without SA_NODEFER, so the signal is blocked while both run.
void PluginHandler(int signal, siginfo_t* info, void* context) {
  guard_action.sa_sigaction(signal, info, context);
}

TEST(PluginGuardDeathTest, FaultsComeBackOneAfterAnotherAndLeaveTheMaskAsItWas) {
  EXPECT_EXIT(FaultAgainAndAgain(), ::testing::ExitedWithCode(0), "");
}

TEST(PluginGuardDeathTest, AFaultPassedOnByAPlugInsOwnHandlerIsCaughtAsOften) {
  EXPECT_EXIT(
      {
        vst::InstallPluginSignalGuard();
        struct sigaction own {};
        own.sa_sigaction = PluginHandler;
        own.sa_flags = SA_SIGINFO;
        sigemptyset(&own.sa_mask);
        sigaction(SIGSEGV, &own, &guard_action);
        FaultAgainAndAgain();
      },
      ::testing::ExitedWithCode(0), "");
}

uint16_t X87Control() {
  uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return control;
}

// Rounds toward zero in both units, and unmasks the x87 division by zero.
void ChangeControlWords() {
  _mm_setcsr(_mm_getcsr() | 0x6000);
  const uint16_t control = static_cast<uint16_t>((X87Control() | 0x0C00) & ~0x0004);
  __asm__ volatile("fldcw %0" : : "m"(control));
}

// Both control words, the sticky exception flags left out.
struct ControlWords {
  uint32_t vector = _mm_getcsr() & ~0x3Fu;
  uint16_t x87 = X87Control();
  friend bool operator==(const ControlWords&, const ControlWords&) = default;
};

// Runs `calls` on their own, and as a module's block makes them: in one stretch that reads the words once.
template <typename Calls>
void AloneAndInABlock(Calls&& calls) {
  for (const bool in_block : {false, true}) {
    SCOPED_TRACE(in_block ? "in a block" : "alone");
    std::optional<vst::FloatingPointScope> block;
    if (in_block) block.emplace();
    const ControlWords before;
    calls();
    EXPECT_TRUE(ControlWords() == before);
  }
}

TEST(PluginGuard, ControlWordsAPlugInChangesAreBackAfterItsCall) {
  AloneAndInABlock([] {
    const ControlWords before;
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(vst::GuardedPluginCall([] { ChangeControlWords(); }), vst::GuardResult::kReturned);
      EXPECT_TRUE(ControlWords() == before);
      EXPECT_EQ(vst::GuardedPluginCall([] {
                  ChangeControlWords();
                  throw std::runtime_error("plug-in");
                }),
                vst::GuardResult::kThrew);
      EXPECT_TRUE(ControlWords() == before);
    }
  });
}

// A plug-in that set its own words and, inside its call, asks the host for something that calls it again
// finds its own words when the inner call returns.
TEST(PluginGuard, ACallNestedInAPlugInsCallPutsBackThePlugInsOwnWords) {
  AloneAndInABlock([] {
    bool kept = false;
    EXPECT_EQ(vst::GuardedPluginCall([&] {
                ChangeControlWords();
                const ControlWords own;
                vst::GuardedPluginCall([] {
                  _mm_setcsr(_mm_getcsr() & ~0x6000u);
                  const uint16_t other = static_cast<uint16_t>(X87Control() & ~0x0C00);
                  __asm__ volatile("fldcw %0" : : "m"(other));
                });
                kept = ControlWords() == own;
              }),
              vst::GuardResult::kReturned);
    EXPECT_TRUE(kept);
  });
}

// A block that settles MXCSR once: the x87 word is back after each call, MXCSR when the block settles or
// ends, and both at once after a call that faults or throws, so that what the host runs then (the fault's
// log entry) runs in its own mode.
TEST(PluginGuard, ABlockThatSettlesOncePutsBackMxcsrWhenItSettles) {
  const ControlWords before;
  const uint32_t changed_vector = (_mm_getcsr() | 0x6000u) & ~0x3Fu;
  {
    const vst::FloatingPointScope block(vst::FloatingPointScope::Vector::kWhenSettled);
    EXPECT_EQ(vst::GuardedPluginCall([] { ChangeControlWords(); }), vst::GuardResult::kReturned);
    EXPECT_EQ(X87Control(), before.x87);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, changed_vector);  // still the plug-in's, until the block settles
    vst::SettleFloatingPointScope();
    EXPECT_TRUE(ControlWords() == before);
    for (const bool faults : {true, false}) {
      const vst::GuardResult result = vst::GuardedPluginCall([faults] {
        ChangeControlWords();
        if (faults) Fault();
        throw std::runtime_error("plug-in");
      });
      EXPECT_EQ(result, faults ? vst::GuardResult::kFaulted : vst::GuardResult::kThrew);
      EXPECT_TRUE(ControlWords() == before);
    }
    EXPECT_EQ(vst::GuardedPluginCall([] { ChangeControlWords(); }), vst::GuardResult::kReturned);
  }
  EXPECT_TRUE(ControlWords() == before);  // the block's end settles what it did not
}

// A plug-in module's block in a patch's walk takes the vector word of the walk's block start, without
// reading it, and puts it back; outside a walk's block there is none.
TEST(PluginGuard, ABlockInAWalkPutsBackTheWalksVectorWord) {
  const ControlWords before;
  EXPECT_EQ(kd::platform::BlockVectorWord(), 0u);
  {
    const kd::platform::BlockVectorScope walk;
    EXPECT_EQ(kd::platform::BlockVectorWord() & ~0x3Fu, before.vector);
    const vst::FloatingPointScope block(vst::FloatingPointScope::Vector::kWhenSettled,
                                        kd::platform::BlockVectorWord());
    EXPECT_EQ(vst::GuardedPluginCall([] { ChangeControlWords(); }), vst::GuardResult::kReturned);
    vst::SettleFloatingPointScope();
    EXPECT_TRUE(ControlWords() == before);
  }
  EXPECT_EQ(kd::platform::BlockVectorWord(), 0u);
}

// A watched call that a fault or an exception leaves is over: the watch does not take it for a call that
// hangs (which it would break off by jumping back into the call's frame, long gone), and the next call on
// the thread is watched as before.
TEST(PluginGuard, AWatchedCallLeftByAFaultOrAnExceptionIsOver) {
  vst::WatchedCall watch;
  EXPECT_EQ(vst::GuardedPluginCall([&] { watch.Run([] { Fault(); }); }), vst::GuardResult::kFaulted);
  watch.Abandon();  // as the module does when its guarded call did not return
  EXPECT_FALSE(watch.InCall());
  EXPECT_EQ(vst::GuardedPluginCall([&] { watch.Run([] { throw std::runtime_error("plug-in"); }); }),
            vst::GuardResult::kThrew);
  EXPECT_FALSE(watch.InCall());
  bool inside = false;
  EXPECT_TRUE(watch.Run([&] { inside = watch.InCall(); }));
  EXPECT_TRUE(inside);
  EXPECT_FALSE(watch.InCall());

  // The same under the guard's own jump: a fault, an exception and a return each end the call.
  EXPECT_EQ(vst::GuardedWatchedCall(watch, [] { Fault(); }), vst::GuardResult::kFaulted);
  EXPECT_FALSE(watch.InCall());
  EXPECT_EQ(vst::GuardedWatchedCall(watch, [] { throw std::runtime_error("plug-in"); }),
            vst::GuardResult::kThrew);
  EXPECT_FALSE(watch.InCall());
  inside = false;
  EXPECT_EQ(vst::GuardedWatchedCall(watch, [&] { inside = watch.InCall(); }), vst::GuardResult::kReturned);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(watch.InCall());
}

}  // namespace
}  // namespace kd::test
