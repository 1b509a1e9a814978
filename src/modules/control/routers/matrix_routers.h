// The matrix routers: on/off routes that carry whole eight-channel groups from sources to destinations. A
// route's gain ramps linearly between 0 and 1 over "Transition Time" from the very frame of its switch event,
// so that opening or closing a route never clicks; a destination sums every source routed to it. A closed
// route at rest costs nothing. Construction and Connect on the GUI thread; Process on the audio thread.
#pragma once

#include <cstdint>

#include "framework/processing_module.h"

enum class RouterShape : uint8_t {
  OneToN,  // one source, n destinations; every route on by default
  NToOne,  // n sources mixed into one destination; every route on by default
  NToN,    // n sources, n destinations; input k routed to output k by default
};

template <RouterShape Shape>
class TModule_ROUTER final : public TProcessingModule {
 public:
  // n is raised to 4 or lowered to 16; the catalogue passes 4, 8 and 16.
  TModule_ROUTER(const kd::CoreCallback& host, uint32_t n);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  uint32_t GroupCount() const { return groups_; }
  uint32_t Sources() const { return Shape == RouterShape::OneToN ? 1 : groups_; }
  uint32_t Destinations() const { return Shape == RouterShape::NToOne ? 1 : groups_; }
  // The route port from source i to destination j (from 0).
  uint32_t Route(uint32_t i, uint32_t j) const {
    return Shape == RouterShape::NToN ? groups_ * i + j : i + j;
  }
  uint32_t TransitionPort() const { return Shape == RouterShape::NToN ? groups_ * groups_ : groups_; }

 private:
  // Every route ramps its full swing in `milliseconds`.
  void SetTransition(float milliseconds);

  uint32_t groups_;
  float transition_ = 0.0f;  // the Transition Time the speeds were set from
};
using TModule_ROUTER_1TON = TModule_ROUTER<RouterShape::OneToN>;
using TModule_ROUTER_NTO1 = TModule_ROUTER<RouterShape::NToOne>;
using TModule_ROUTER_NTON = TModule_ROUTER<RouterShape::NToN>;
extern template class TModule_ROUTER<RouterShape::OneToN>;
extern template class TModule_ROUTER<RouterShape::NToOne>;
extern template class TModule_ROUTER<RouterShape::NToN>;
