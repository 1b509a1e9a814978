// Typed requests: how a lower layer asks a higher one for a service, through the master callback or the core
// callback. A request constant carries its opcode and its signature, so a call needs no cast and a server is
// checked against the signature when it is installed:
//
//   inline constexpr CoreRequest<44, void(TMod_NPORT&)> CCB_REGISTER_NOTE_PORT;   // declared once
//   host_(CCB_REGISTER_NOTE_PORT, port);                                           // a caller
//   callback.Serve(CCB_REGISTER_NOTE_PORT, [this](TMod_NPORT& p) { ... });         // the owner, at start-up
//
// Serving happens on the GUI thread before the callback is handed out (or while nothing calls it); calling is
// allowed from any thread and neither allocates nor locks. The callback owns the exception guard and its log
// line: a request that throws, or that nobody serves, answers the failure value of its result type.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kd {

// The answer of a failed request: "failed" (non-zero status), "none" (null, nullopt) or "cancelled" (false).
// A result type may say otherwise by specialising this template.
template <typename R>
struct RequestFailure {
  static R Value() {
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_pointer_v<R> || std::is_same_v<R, bool>) {
      return R{};
    } else if constexpr (std::is_integral_v<R>) {
      return R{1};
    } else {
      return R{};
    }
  }
};

template <typename Family, int Opcode, typename Signature>
struct Request;

template <typename Family, int Opcode, typename R, typename... Args>
struct Request<Family, Opcode, R(Args...)> {
  static constexpr int kOpcode = Opcode;
  using Result = R;
  using Function = std::function<R(Args...)>;
};

struct MasterFamily {
  static constexpr const char* kName = "MASTER";
  static constexpr int kSlots = 128;
};
struct CoreFamily {
  static constexpr const char* kName = "CORE";
  static constexpr int kSlots = 128;
};

template <int Opcode, typename Signature>
using MasterRequest = Request<MasterFamily, Opcode, Signature>;
template <int Opcode, typename Signature>
using CoreRequest = Request<CoreFamily, Opcode, Signature>;

namespace request_detail {
// Logs a failed request to the general log (or the audio-processing log when called on the audio thread's
// behalf); defined with the logs so that this header stays light.
void ReportFailure(const char* family, int opcode, const char* why) noexcept;
}  // namespace request_detail

// One table of servers, indexed by opcode. Copying is not allowed: holders keep a reference.
template <typename Family>
class RequestCallback {
 public:
  RequestCallback() = default;
  RequestCallback(const RequestCallback&) = delete;
  RequestCallback& operator=(const RequestCallback&) = delete;

  template <int Opcode, typename R, typename... Args, typename F>
  void Serve(Request<Family, Opcode, R(Args...)>, F&& server) {
    static_assert(Opcode >= 0 && Opcode < Family::kSlots, "opcode outside the callback's table");
    slots_[Opcode] = std::make_unique<Slot<R, Args...>>(owner_, std::forward<F>(server));
  }

  // While one is open, the servers installed belong to its owner, which withdraws those still installed when
  // it goes (WithdrawServedBy): a server must not outlive what it calls. Scopes nest.
  class ServedBy {
   public:
    ServedBy(RequestCallback& callback, const void* owner) : callback_(callback), previous_(callback.owner_) {
      callback.owner_ = owner;
    }
    ~ServedBy() { callback_.owner_ = previous_; }
    ServedBy(const ServedBy&) = delete;
    ServedBy& operator=(const ServedBy&) = delete;

   private:
    RequestCallback& callback_;
    const void* previous_;
  };

  // Withdraws the servers of the owner that nobody has replaced since.
  void WithdrawServedBy(const void* owner) {
    for (std::unique_ptr<SlotBase>& slot : slots_) {
      if (slot && slot->owner == owner) slot.reset();
    }
  }

  template <int Opcode, typename R, typename... Args>
  void Withdraw(Request<Family, Opcode, R(Args...)>) {
    slots_[Opcode].reset();
  }

  template <int Opcode, typename R, typename... Args>
  bool Served(Request<Family, Opcode, R(Args...)>) const {
    return slots_[Opcode] != nullptr;
  }

  bool Served(int opcode) const { return opcode >= 0 && opcode < Family::kSlots && slots_[opcode]; }

  template <int Opcode, typename R, typename... Args, typename... Given>
  R operator()(Request<Family, Opcode, R(Args...)>, Given&&... args) const {
    const SlotBase* slot = slots_[Opcode].get();
    if (!slot) {
      request_detail::ReportFailure(Family::kName, Opcode, "NOT SERVED");
      return RequestFailure<R>::Value();
    }
    // Two declarations of one opcode with different signatures would meet here: refuse rather than call a
    // server through the wrong type.
    if (slot->signature != &Slot<R, Args...>::kSignature) {
      request_detail::ReportFailure(Family::kName, Opcode, "SERVED WITH ANOTHER SIGNATURE");
      return RequestFailure<R>::Value();
    }
    try {
      return static_cast<const Slot<R, Args...>*>(slot)->function(std::forward<Given>(args)...);
    } catch (const std::exception& error) {
      request_detail::ReportFailure(Family::kName, Opcode, error.what());
    } catch (...) {
      request_detail::ReportFailure(Family::kName, Opcode, "UNKNOWN EXCEPTION");
    }
    return RequestFailure<R>::Value();
  }

 private:
  struct SlotBase {
    SlotBase(const void* tag, const void* by) : signature(tag), owner(by) {}
    virtual ~SlotBase() = default;
    const void* signature;  // unique to the server's signature
    const void* owner;      // null when served outside any owner's scope
  };
  template <typename R, typename... Args>
  struct Slot final : SlotBase {
    static constexpr char kSignature = 0;
    template <typename F>
    Slot(const void* by, F&& f) : SlotBase(&kSignature, by), function(std::forward<F>(f)) {}
    std::function<R(Args...)> function;
  };

  std::array<std::unique_ptr<SlotBase>, Family::kSlots> slots_;
  const void* owner_ = nullptr;  // of the servers installed now
};

using CoreCallback = RequestCallback<CoreFamily>;

// The master callback also reaches every service of the core callback, as the core's own holders do.
class MasterCallback : public RequestCallback<MasterFamily> {
 public:
  using RequestCallback<MasterFamily>::operator();

  explicit MasterCallback(const CoreCallback& core) : core_(core) {}

  template <int Opcode, typename R, typename... Args, typename... Given>
  R operator()(Request<CoreFamily, Opcode, R(Args...)> request, Given&&... args) const {
    return core_(request, std::forward<Given>(args)...);
  }

  const CoreCallback& Core() const { return core_; }

 private:
  const CoreCallback& core_;
};

}  // namespace kd
