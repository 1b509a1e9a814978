// Private sound servers for a test: a pulseaudio with null sinks in the test's own XDG_RUNTIME_DIR, and a
// jackd with the dummy driver under the test's JACK_DEFAULT_SERVER. Each starts in its constructor's Start,
// is ready when Start returns true, and is stopped by its pid, or goes with the test program when that dies
// without its destructors. A missing binary fails the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kd::test {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  bool Alive();
  // Ends the process by its pid: SIGTERM and a wait, bounded (one that does not end is killed, and the
  // output says so); SIGKILL for Kill.
  void Stop();
  void Kill();
  pid_t Pid() const { return pid_; }

 private:
  void End(int signal);
  pid_t pid_ = -1;
};

class PulseServerRig {
 public:
  // Sink "c" (stereo) always; `extra_modules` are further -L arguments, such as
  // "module-null-sink sink_name=w channels=32 norewinds=1".
  explicit PulseServerRig(std::vector<std::string> extra_modules = {});
  bool Start();
  void Stop() { process_.Stop(); }
  void Kill() { process_.Kill(); }
  pid_t Pid() const { return process_.Pid(); }

 private:
  std::vector<std::string> modules_;
  ServerProcess process_;
};

// JACK servers of one user share state in /dev/shm, and one that goes can break another's clients: unless its
// test program has a /dev/shm of its own (support/main.cpp), a rig holds a machine-wide lock from its first
// Start to its end, so that test programs run their jackd in turn.
class JackServerRig {
 public:
  // The dummy driver's physical ports: `channels` a side.
  explicit JackServerRig(int channels = 8) : channels_(channels) {}
  // The rate and period that the server runs at from its next start on (48000 Hz and 128 frames unless set).
  void SetFormat(int rate, int period) {
    rate_ = rate;
    period_ = period;
  }
  ~JackServerRig();
  JackServerRig(const JackServerRig&) = delete;
  JackServerRig& operator=(const JackServerRig&) = delete;
  bool Start();
  void Stop() { process_.Stop(); }
  void Kill() { process_.Kill(); }
  pid_t Pid() const { return process_.Pid(); }

 private:
  bool Lock();
  int channels_;
  int rate_ = 48000;
  int period_ = 128;
  ServerProcess process_;
  int lock_ = -1;
};

// Who holds the whole-file lock (flock) on the file open as `fd`, as the kernel lists it: "<pid> <command
// line>"; empty when nobody does.
std::string FlockHolder(int fd);

// Waits until `condition` holds, up to `seconds`; polls it, so that the test never waits longer than needed.
template <typename Condition>
bool WaitFor(Condition condition, double seconds = 20.0);

bool WaitForCondition(bool (*probe)(void*), void* context, double seconds);

template <typename Condition>
bool WaitFor(Condition condition, double seconds) {
  return WaitForCondition([](void* c) { return (*static_cast<Condition*>(c))(); }, &condition, seconds);
}

}  // namespace kd::test
