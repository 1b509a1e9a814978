// Requests to a sound server that may stop answering. A server that is stopped, not dead, never answers its
// clients, and every call that asks it something waits for ever. A line runs one client's requests on a
// thread of its own, one after another, and its owner waits for each at most `Limit()`: a request that
// takes longer leaves the line stalled, and its owner takes the server for gone. What is queued then still
// runs, in order, whenever the server answers again or dies; a late result goes to its request's clean-up.
//
// Threads: the owner's thread asks; the line's thread runs the requests. A request must not refer to
// anything its owner may free meanwhile: it holds what it needs by value.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kd::sound {

class ServerLine {
 public:
  ServerLine();
  // The line's thread ends once what is queued has run.
  ~ServerLine();
  ServerLine(const ServerLine&) = delete;
  ServerLine& operator=(const ServerLine&) = delete;

  // Runs `request` after those queued before it and gives its result; none when it did not come within
  // the limit or the line had stalled before. The result of a request left waiting goes to `late`.
  template <typename Result>
  std::optional<Result> Ask(std::function<Result()> request, std::function<void(Result&)> late = {}) {
    auto result = std::make_shared<std::optional<Result>>();
    const bool answered = Run([result, request = std::move(request)] { result->emplace(request()); },
                              [result, late = std::move(late)] {
                                if (late && *result) late(**result);
                              });
    if (!answered) return std::nullopt;
    return std::move(*result);
  }
  // Queues work without waiting for it.
  void Leave(std::function<void()> work);
  // Runs work and waits for it as `Ask` does, or, once the line has stalled, queues it without waiting.
  void Finish(std::function<void()> work);
  bool Stalled() const;

  // The longest wait for one answer; tests shorten it.
  static std::chrono::milliseconds Limit();
  static void SetLimit(std::chrono::milliseconds limit);

 private:
  struct State;
  bool Run(std::function<void()> request, std::function<void()> late);

  std::shared_ptr<State> state_;
};

}  // namespace kd::sound
