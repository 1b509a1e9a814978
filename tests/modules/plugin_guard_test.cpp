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

TEST(PluginGuard, ControlWordsAPlugInChangesAreBackAfterItsCall) {
  constexpr uint32_t kFlags = 0x3F;
  const uint32_t vector_control = _mm_getcsr() & ~kFlags;
  const uint16_t control = X87Control();
  // On its own, and as a module's block makes its calls: several in one stretch that reads the words once.
  for (const bool in_block : {false, true}) {
    SCOPED_TRACE(in_block ? "in a block" : "alone");
    std::optional<vst::FloatingPointScope> block;
    if (in_block) block.emplace();
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(vst::GuardedPluginCall([] { ChangeControlWords(); }), vst::GuardResult::kReturned);
      EXPECT_EQ(_mm_getcsr() & ~kFlags, vector_control);
      EXPECT_EQ(X87Control(), control);
      EXPECT_EQ(vst::GuardedPluginCall([] {
                  ChangeControlWords();
                  throw std::runtime_error("plug-in");
                }),
                vst::GuardResult::kThrew);
      EXPECT_EQ(_mm_getcsr() & ~kFlags, vector_control);
      EXPECT_EQ(X87Control(), control);
    }
  }
}

// A plug-in that set its own words and, inside its call, asks the host for something that calls it again
// finds its own words when the inner call returns, in a module's block as outside one.
TEST(PluginGuard, ACallNestedInAPlugInsCallPutsBackThePlugInsOwnWords) {
  constexpr uint32_t kFlags = 0x3F;
  const uint32_t vector_control = _mm_getcsr() & ~kFlags;
  const uint16_t control = X87Control();
  for (const bool in_block : {false, true}) {
    SCOPED_TRACE(in_block ? "in a block" : "alone");
    std::optional<vst::FloatingPointScope> block;
    if (in_block) block.emplace();
    uint32_t inner_vector = 0;
    uint16_t inner_x87 = 0;
    EXPECT_EQ(vst::GuardedPluginCall([&] {
                ChangeControlWords();
                const uint32_t own_vector = _mm_getcsr() & ~kFlags;
                const uint16_t own_x87 = X87Control();
                vst::GuardedPluginCall([] {
                  _mm_setcsr(_mm_getcsr() & ~0x6000u);
                  const uint16_t other = static_cast<uint16_t>(X87Control() & ~0x0C00);
                  __asm__ volatile("fldcw %0" : : "m"(other));
                });
                inner_vector = (_mm_getcsr() & ~kFlags) ^ own_vector;
                inner_x87 = X87Control() ^ own_x87;
              }),
              vst::GuardResult::kReturned);
    EXPECT_EQ(inner_vector, 0u);
    EXPECT_EQ(inner_x87, 0u);
    EXPECT_EQ(_mm_getcsr() & ~kFlags, vector_control);
    EXPECT_EQ(X87Control(), control);
  }
}

}  // namespace
}  // namespace kd::test
