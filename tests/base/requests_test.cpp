/*
 * Checks typed requests, the guard for failing steps and the configuration keys. A request
 * constant carries an opcode and a signature; Serve ties a function to it, and calling the
 * callback with the same constant runs that function. A MasterCallback is built over a
 * CoreCallback and passes core requests on to it. A call that cannot be served yields a failure
 * value chosen by its return type.
 */
#include "base/requests.h"

#include <gmock/gmock.h>

#include <stdexcept>

#include "base/config.h"
#include "base/guard.h"

namespace {

struct Port {
  int registered = 0;
};

// The number is the opcode and the function type the signature, so arguments and answer are
// checked when a call is compiled.
inline constexpr kd::CoreRequest<44, void(Port&)> REGISTER_PORT;
inline constexpr kd::CoreRequest<52, Port*(uint32_t)> FIND_PORT;
inline constexpr kd::CoreRequest<60, int(int, int)> ADD;
inline constexpr kd::MasterRequest<3, bool()> SWITCH;
inline constexpr kd::CoreRequest<61, bool()> SWITCH_CORE;
inline constexpr kd::CoreRequest<62, int(int, int)> MULTIPLY;

TEST(Requests, ServedRequestsReachTheirServer) {
  kd::CoreCallback core;
  Port port;
  core.Serve(REGISTER_PORT, [](Port& p) { ++p.registered; });
  core.Serve(FIND_PORT, [&port](uint32_t id) { return id == 7 ? &port : nullptr; });
  core.Serve(ADD, [](int a, int b) { return a + b; });

  core(REGISTER_PORT, port);
  EXPECT_EQ(port.registered, 1);
  EXPECT_EQ(core(FIND_PORT, 7u), &port);
  EXPECT_EQ(core(FIND_PORT, 8u), nullptr);
  EXPECT_EQ(core(ADD, 2, 3), 5);
}

TEST(Requests, UnservedOrThrowingRequestsAnswerTheirFailure) {
  kd::CoreCallback core;
  EXPECT_EQ(core(FIND_PORT, 7u), nullptr);
  // Failure depends on the return type: null for a pointer, 1 for an int, false for a bool. The
  // caller sees the same answer whether nobody serves the request or the server throws.
  EXPECT_EQ(core(ADD, 2, 3), 1);
  core.Serve(ADD, [](int, int) -> int { throw std::runtime_error("broken"); });
  EXPECT_EQ(core(ADD, 2, 3), 1);

  kd::MasterCallback master(core);
  EXPECT_FALSE(master(SWITCH));
  master.Serve(SWITCH, [] { return true; });
  EXPECT_TRUE(master(SWITCH));
}

TEST(Requests, AServerOfAnotherSignatureIsNeverCalled) {
  // Two declarations of one opcode that disagree on the signature.
  static constexpr kd::CoreRequest<60, int(int, int)> kServed;
  static constexpr kd::CoreRequest<60, int(long)> kAsked;
  kd::CoreCallback core;
  bool called = false;
  core.Serve(kServed, [&](int, int) {
    called = true;
    return 0;
  });
  // 1 is the failure answer. The server would have returned 0, so the result alone already tells
  // the two apart.
  EXPECT_EQ(core(kAsked, 5L), 1);
  EXPECT_FALSE(called);
}

// An owner withdraws what it served and nobody replaced since; servers of others, and of no owner, stay.
TEST(Requests, AnOwnerWithdrawsOnlyTheServersItStillHolds) {
  kd::CoreCallback core;
  int window = 0;
  int panel = 0;
  core.Serve(ADD, [](int a, int b) { return a + b; });
  {
    // While this object lives, requests served on core are recorded as belonging to &window. The
    // address serves only as an identity.
    const kd::CoreCallback::ServedBy serving(core, &window);
    core.Serve(FIND_PORT, [](uint32_t) { return static_cast<Port*>(nullptr); });
    core.Serve(REGISTER_PORT, [](Port&) {});
    {
      // The inner scope takes over until it ends, then the outer owner is in force again.
      const kd::CoreCallback::ServedBy nested(core, &panel);
      core.Serve(SWITCH_CORE, [] { return true; });
    }
    core.Serve(MULTIPLY, [](int a, int b) { return a * b; });  // the outer owner's again
  }
  // The scopes have ended, so this replacement has no owner and the withdrawal for &window must
  // leave it in place.
  core.Serve(REGISTER_PORT, [](Port& p) { ++p.registered; });  // replaced, by no owner
  core.WithdrawServedBy(&window);
  EXPECT_FALSE(core.Served(FIND_PORT));
  EXPECT_FALSE(core.Served(MULTIPLY));
  EXPECT_TRUE(core.Served(REGISTER_PORT));
  EXPECT_TRUE(core.Served(SWITCH_CORE));
  EXPECT_EQ(core(ADD, 2, 3), 5);
  core.WithdrawServedBy(&panel);
  EXPECT_FALSE(core.Served(SWITCH_CORE));
  EXPECT_TRUE(core.Served(ADD));
}

TEST(Requests, TheMasterCallbackReachesTheCoreServices) {
  kd::CoreCallback core;
  // The order of the arguments shows in the result: 4 and 2 give 42, swapped they would give 24.
  core.Serve(ADD, [](int a, int b) { return a * 10 + b; });
  kd::MasterCallback master(core);
  EXPECT_EQ(master(ADD, 4, 2), 42);
}

TEST(GuardedStep, AnExceptionBecomesTheFailureAnswer) {
  EXPECT_EQ(kd::GuardedStep("STEP {$T01}", [] { return 0; }), 0);
  EXPECT_EQ(kd::GuardedStep("STEP {$T01}", []() -> int { throw std::runtime_error("x"); }), 1);
  // Throws an int, so the guard has to catch more than std::exception. The step returns a pointer,
  // hence null instead of 1.
  EXPECT_EQ(kd::GuardedStep("STEP {$T01}", []() -> int* { throw 5; }), nullptr);
}

TEST(Config, KeysKeepTheirTypeAndDefault) {
  TZN_ConfigObject config;
  EXPECT_EQ(config.Get(kd::config::SYNC_CtrlRateReference), 800u);
  EXPECT_TRUE(config.Get(kd::config::CORE_PatchDelayCompensation));
  EXPECT_EQ(config.Get(kd::config::SDX_woDeviceName), "none");
  EXPECT_EQ(config.Get(kd::config::SMME_woDeviceID), ZN_NONE);
  // The default is read before the change, so the reset can be checked without repeating its value
  // here.
  const double offset = config.Get(kd::config::CORE_DefaultTimecodeOffset);
  config.Set(kd::config::CORE_DefaultTimecodeOffset, -12.5);
  EXPECT_EQ(config.Get(kd::config::CORE_DefaultTimecodeOffset), -12.5);
  config.ResetToDefaults();
  EXPECT_EQ(config.Get(kd::config::CORE_DefaultTimecodeOffset), offset);
}

}  // namespace
