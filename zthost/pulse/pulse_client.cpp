/*
 * Runs a PulseAudio context on the library's own thread and turns its callbacks into blocking
 * calls. Connect and Finish sleep on the loop until a callback signals it, then check the state
 * again. A failed Connect leaves its partial objects to the destructor.
 */
#include "zthost/pulse/pulse_client.h"

#include <signal.h>

namespace zthost {
namespace {

void OnContextState(pa_context*, void* loop) {
  PulseClient::Signal(static_cast<pa_threaded_mainloop*>(loop));
}

}  // namespace

bool PulseClient::Connect(const std::string& clientName, std::string& why) {
  loop = pa_threaded_mainloop_new();
  if (loop == nullptr) {
    why = "cannot start the sound client";
    return false;
  }
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName.c_str());
  if (context == nullptr) {
    why = "cannot make a sound-server context";
    return false;
  }
  pa_context_set_state_callback(context, OnContextState, loop);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    why = LastError();
    return false;
  }
  // The library's thread takes no signals: they stay with the program's
  // own threads and handlers.
  sigset_t all, old;
  // A new thread inherits its creator's mask, so everything is blocked just for the start and then
  // restored.
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const int started = pa_threaded_mainloop_start(loop);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (started < 0) {
    why = "cannot start the sound client's thread";
    return false;
  }
  PulseLock lock(loop);
  // The state is read before each wait, so a change made before the lock was taken is not missed.
  // The wait releases the lock while it sleeps.
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      why = LastError();
      return false;
    }
    pa_threaded_mainloop_wait(loop);
  }
}

PulseClient::~PulseClient() {
  // Stopping first joins the thread, so the teardown below needs no lock; the caller must not hold
  // it here.
  if (loop != nullptr) pa_threaded_mainloop_stop(loop);
  if (context != nullptr) {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  if (loop != nullptr) pa_threaded_mainloop_free(loop);
}

std::string PulseClient::LastError() const {
  return context != nullptr ? pa_strerror(pa_context_errno(context)) : "no sound-server context";
}

bool PulseClient::Finish(pa_operation* operation) {
  if (operation == nullptr) return false;
  bool good = true;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      good = false;
      break;
    }
    pa_threaded_mainloop_wait(loop);
  }
  pa_operation_unref(operation);
  // True means only that the operation stopped running, not that the server granted the request.
  return good;
}

}  // namespace zthost
