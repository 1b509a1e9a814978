// The JACK client library stops a client's threads by cancelling them where they stand, asynchronously,
// when the client is deactivated or closed. A thread stopped inside one of our callbacks would leave behind
// whatever that callback had begun: a lock held, a count raised, a queue's cell claimed but never filled,
// and the thread that next needs it waits for ever. Every callback the server calls runs its body through
// `ServerCallback`: a stop asked meanwhile waits until the body has returned, and takes effect then.
// Any client's process or notification thread.
#pragma once

#include <pthread.h>

#include <type_traits>
#include <utility>

namespace kd::sound {

// Not a scope guard on purpose: a pending stop acts as the state is restored, and it must not unwind
// through a destructor.
template <typename Body>
decltype(auto) ServerCallback(Body&& body) {
  int previous = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    std::forward<Body>(body)();
    pthread_setcancelstate(previous, &previous);
  } else {
    auto result = std::forward<Body>(body)();
    pthread_setcancelstate(previous, &previous);
    return result;
  }
}

}  // namespace kd::sound
