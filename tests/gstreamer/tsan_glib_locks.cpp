// ThreadSanitizer builds only. GLib's mutexes (GMutex, and so GStreamer's
// object lock) and condition variables are futexes inside an uninstrumented
// library, so ThreadSanitizer sees none of the order they give: every frame GStreamer hands from a streaming
// thread to the application through a queue, and every object freed after another thread made it, would read
// as a race. These definitions in the test program come before GLib's for every library that calls them; each
// calls GLib's own and tells ThreadSanitizer what was acquired and released. Races in the element's own data
// still show; only GLib's locks become visible.
#include <dlfcn.h>
#include <glib.h>

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
}

namespace {

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define ZT_EXPORT extern "C" __attribute__((visibility("default")))

ZT_EXPORT void g_mutex_lock(GMutex* mutex) {
  static const auto real = Real<void (*)(GMutex*)>("g_mutex_lock");
  real(mutex);
  __tsan_acquire(mutex);
}

ZT_EXPORT gboolean g_mutex_trylock(GMutex* mutex) {
  static const auto real = Real<gboolean (*)(GMutex*)>("g_mutex_trylock");
  const gboolean locked = real(mutex);
  if (locked) __tsan_acquire(mutex);
  return locked;
}

ZT_EXPORT void g_mutex_unlock(GMutex* mutex) {
  static const auto real = Real<void (*)(GMutex*)>("g_mutex_unlock");
  __tsan_release(mutex);
  real(mutex);
}

ZT_EXPORT void g_cond_wait(GCond* cond, GMutex* mutex) {
  static const auto real = Real<void (*)(GCond*, GMutex*)>("g_cond_wait");
  __tsan_release(mutex);
  real(cond, mutex);
  __tsan_acquire(mutex);
}

ZT_EXPORT gboolean g_cond_wait_until(GCond* cond, GMutex* mutex, gint64 endTime) {
  static const auto real = Real<gboolean (*)(GCond*, GMutex*, gint64)>("g_cond_wait_until");
  __tsan_release(mutex);
  const gboolean signalled = real(cond, mutex, endTime);
  __tsan_acquire(mutex);
  return signalled;
}
