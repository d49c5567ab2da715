// The POSIX side of the Win32-shaped layer. Nothing here allocates through
// operator new: module code calls it while tests inject allocation failures.
#include "platform/win32.h"

#if !defined(_WIN32)

#include "platform/string_table.h"

#include <dlfcn.h>
#include <limits.h>
#include <sched.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Read and written atomically but relaxed, since no other data is published through the flag.
int doubleByteCodePage = 0;

bool IsLeadByte932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Copies src into dst of the given size with Windows path separators.
size_t CopyWithBackslashes(char* dst, size_t size, const char* src) {
  size_t n = 0;
  // Stopping at n + 1 < size keeps a byte for the terminator; size 0 writes nothing. The returned
  // count indexes src too, so a non-zero src[n] tells the caller the text was cut.
  for (; src[n] != '\0' && n + 1 < size; ++n) dst[n] = src[n] == '/' ? '\\' : src[n];
  if (size > 0) dst[n] = '\0';
  return n;
}

bool ExecutablePath(char* buffer, size_t size) {
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
  if (n <= 0) return false;
  buffer[n] = '\0';
  return true;
}

bool EndsWithDll(const char* name, size_t length) {
  // The length test comes first so that name + length - 4 cannot point before the string.
  return length >= 4 && strcasecmp(name + length - 4, ".dll") == 0;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return nullptr;
  char path[PATH_MAX];
  size_t length = strlen(fileName);
  if (length + 1 > sizeof path) return nullptr;
  bool bare = true;
  // Running to i == length copies the terminator as well.
  for (size_t i = 0; i <= length; ++i) {
    char c = fileName[i] == '\\' ? '/' : fileName[i];
    if (c == '/') bare = false;
    path[i] = c;
  }
  // Four bytes take in the terminator of ".so": "qvrs3260.dll" becomes "qvrs3260.so". The name is
  // now one shorter than length, so it is measured again below.
  if (EndsWithDll(path, length)) memcpy(path + length - 4, ".so", 4);

  if (bare) {
    // The Windows loader looks in the application's directory first.
    char candidate[PATH_MAX];
    if (ExecutablePath(candidate, sizeof candidate)) {
      char* slash = strrchr(candidate, '/');
      // The + 1 keeps the slash: "/opt/app/host" gives 9, and with the 11 characters of
      // "qvrs3260.so" and a terminator 21 bytes are needed.
      size_t dirLength = slash != nullptr ? static_cast<size_t>(slash - candidate + 1) : 0;
      size_t nameLength = strlen(path);
      if (dirLength + nameLength + 1 <= sizeof candidate) {
        memcpy(candidate + dirLength, path, nameLength + 1);
        if (access(candidate, F_OK) == 0) {
          if (void* handle = dlopen(candidate, RTLD_NOW | RTLD_LOCAL)) return static_cast<HMODULE>(handle);
        }
      }
    }
  }
  // Also reached when the copy beside the executable is absent or fails to load; a name without a
  // slash makes dlopen search its library paths.
  return static_cast<HMODULE>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // On Linux a null handle is RTLD_DEFAULT to dlsym, which would search the whole process.
  if (module == nullptr || procName == nullptr) return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(module, procName));
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  return dlclose(module) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (fileName == nullptr || size == 0) return 0;
  char path[PATH_MAX];
  bool found = false;
  if (module == nullptr) {
    found = ExecutablePath(path, sizeof path);
  } else {
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
      if (map->l_name == nullptr || map->l_name[0] == '\0') {
        found = ExecutablePath(path, sizeof path);  // the main program's handle
      } else {
        found = realpath(map->l_name, path) != nullptr;
      }
    }
  }
  if (!found) {
    fileName[0] = '\0';
    return 0;
  }
  // For "/a/bc", size 5 copies 4 characters, finds 'c' left over and returns 5; size 6 copies all
  // 5 and returns 5. A result equal to size therefore means truncation.
  size_t copied = CopyWithBackslashes(fileName, size, path);
  // Like Windows: a path that does not fit is truncated and reports the size.
  return path[copied] != '\0' ? size : static_cast<DWORD>(copied);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  // The mutex keeps its recursive type after the attributes are destroyed.
  pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }
void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }

LONG InterlockedIncrement(LONG volatile* addend) {
  return __atomic_add_fetch(const_cast<LONG*>(addend), 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* addend) {
  // Gives the new value, so the caller that brings a count to 0 knows it was the last.
  return __atomic_sub_fetch(const_cast<LONG*>(addend), 1, __ATOMIC_SEQ_CST);
}

int GetSystemMetrics(int index) {
  if (index == SM_DBCSENABLED) return __atomic_load_n(&doubleByteCodePage, __ATOMIC_RELAXED);
  return 0;
}

LPSTR CharNextA(LPCSTR current) {
  if (current == nullptr) return nullptr;
  char* p = const_cast<char*>(current);
  // Staying on the terminator keeps a scanning loop inside the string.
  if (*p == '\0') return p;
  // With the double-byte page on, 0x83 0x5C is stepped over as one character, so its second byte
  // is not taken for a backslash. A lead byte just before the terminator advances by one only,
  // never past the end.
  if (__atomic_load_n(&doubleByteCodePage, __ATOMIC_RELAXED) && IsLeadByte932(static_cast<unsigned char>(*p)) &&
      p[1] != '\0')
    return p + 2;
  return p + 1;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) return 0;
  // Cleared first, so an unknown id or a module without a table leaves an empty string.
  buffer[0] = '\0';
  if (instance == nullptr) return 0;
  auto* table = static_cast<const PlatformStringEntry*>(dlsym(instance, ZT_PLATFORM_STRING_TABLE_SYMBOL));
  if (table == nullptr) return 0;
  for (; table->text != nullptr; ++table) {
    // The first entry with the id wins.
    if (table->id != id) continue;
    int n = 0;
    // With bufferMax 4, "Graph" is cut to "Gra" and 3 is returned.
    for (; table->text[n] != '\0' && n + 1 < bufferMax; ++n) buffer[n] = table->text[n];
    buffer[n] = '\0';
    return n;
  }
  return 0;
}

void PlatformSetDoubleByteCodePage(int enabled) {
  __atomic_store_n(&doubleByteCodePage, enabled ? 1 : 0, __ATOMIC_RELAXED);
}

#endif  // !_WIN32
