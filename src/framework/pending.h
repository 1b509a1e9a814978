// What the framework needs of layers below it that have not landed yet; it goes away when its owner's header
// arrives.
#pragma once

#include <cstdint>

#include "base/requests.h"

class TModule;
class TMod_CPORT;
class TMod_NPORT;
struct SAMPLE_TICKET;

namespace kd {
// Pending: the core callback's opcodes from base/core_requests.h.
inline constexpr CoreRequest<0, int(TModule*, uint32_t)> CCB_CREATE_MODULE_GUI{};
inline constexpr CoreRequest<42, int(TMod_CPORT*)> CCB_REGISTER_CONTROL_PORT{};
inline constexpr CoreRequest<43, int(TMod_CPORT*)> CCB_UNREGISTER_CONTROL_PORT{};
inline constexpr CoreRequest<44, int(TMod_NPORT*)> CCB_REGISTER_NOTE_PORT{};
inline constexpr CoreRequest<45, int(TMod_NPORT*)> CCB_UNREGISTER_NOTE_PORT{};
inline constexpr CoreRequest<69, SAMPLE_TICKET*(SAMPLE_TICKET*)> CCB_CLONE_SAMPLE_TICKET{};
inline constexpr CoreRequest<70, int(SAMPLE_TICKET*)> CCB_RELEASE_SAMPLE_TICKET{};
}  // namespace kd
