// A connection to the desktop's sound server through PulseAudio's client
// library (PipeWire's PulseAudio server answers it the same way), shared by
// the sound output and the capture input. The library runs its own thread;
// every call on the context or a stream holds the loop's lock (PulseLock).
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace zthost {

class PulseClient {
 public:
  PulseClient() = default;
  ~PulseClient();  // disconnects and stops the library's thread
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  // Connects to the server PULSE_SERVER names, or the user's own; never
  // starts one. False, with the reason in why, when none answers.
  bool Connect(const std::string& clientName, std::string& why);

  pa_threaded_mainloop* Loop() const { return loop; }
  pa_context* Context() const { return context; }
  // The library's text for the context's last error.
  std::string LastError() const;

  // With the lock held: waits until done() holds, or the context fails
  // (false). Whatever done() reads is set from a callback that signals the
  // loop.
  template <typename Condition>
  bool WaitUntil(Condition done) {
    while (!done()) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
      pa_threaded_mainloop_wait(loop);
    }
    return true;
  }
  // Runs an operation to its end, the lock held; false when the context
  // failed meanwhile.
  bool Finish(pa_operation* operation);
  // For callbacks that only wake the waiting thread.
  static void Signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

 private:
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
};

// Holds the client's loop lock for a scope.
class PulseLock {
 public:
  explicit PulseLock(pa_threaded_mainloop* mainloop) : loop(mainloop) { pa_threaded_mainloop_lock(loop); }
  ~PulseLock() { pa_threaded_mainloop_unlock(loop); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  pa_threaded_mainloop* loop;
};

}  // namespace zthost
