// The module's connection to the host's resource manager.
//
// When the module is attached it opens the host's resource-manager library
// (its name built by the platform name rule, "qvrs3260.dll"), first by the
// system's search order (or the DT_Common directory, once the host has given
// one), then from the host executable's directory; it obtains an
// IResourceManager from the library's QVCreateInstance, registers its
// instance handle under module id 21 and puts 21 in the high word of its
// string ids. The analyzer's display name and menu text then come from the
// manager. No failure is reported: without a manager the module still works
// and its texts are 0. Every look-up made while unconnected tries again.
//
// At detach the module unregisters, releases the manager and gives the
// library back.
//
// Threads: attach and detach run inside the entry point, one at a time.
// Look-ups may come from any thread; connect attempts (and detach) are
// serialised among themselves, so that concurrent look-ups while unconnected
// neither race on the loader nor connect twice. A connected look-up takes no
// lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/resource_manager.h"
#include "platform/win32.h"

class DLLAccess;

// The module id under which the module registers and asks for its strings.
constexpr int32_t kResourceModuleId = 21;
// Characters of the host path and of the library name buffer.
constexpr uint32_t kResourcePathCapacity = 260;

void AttachResources(HINSTANCE instance);
void DetachResources();
// Makes one attempt to obtain a manager, unless one is held.
void ConnectResourceManager();
void RegisterWithResourceManager(HINSTANCE instance, int32_t moduleId);
// Records the low 16 bits of moduleId, whether or not a manager is held.
void SetResourceModuleId(int32_t moduleId);
// What the manager's GetString gives for the composed id, with destination
// and size handed on untouched; 0 without a manager.
int32_t LoadResourceText(uint32_t stringId, char* destination, int32_t size);
// High word 0xFFFF: the high word cleared. 1..0xFFFE: unchanged. 0: the
// module id in the high word once one is set, else unchanged.
uint32_t ComposeResourceId(uint32_t id);
// baseName + "32" + "6" + "0" + ".dll" into buffer. *capacity is the buffer's
// size on entry and the name's length on return; 0 and an empty buffer when
// the size is below strlen(baseName) + 32.
void MakePlatformLibraryName(const char* baseName, char* buffer, uint32_t* capacity);

// The module state. Process-wide and zero until the first attach; zero
// initialisation suffices, so it is ready before any static constructor.
struct ResourceConnectionState {
  // Holds the one reference that QVCreateInstance delivered. Atomic because
  // connected look-ups read it without the connect lock.
  std::atomic<IResourceManager*> resourceManager;
  DLLAccess* resourceLoader;     // owned; created by a connect attempt
  HINSTANCE registeredInstance;  // to unregister at detach; null when none
  uint16_t resourceModuleId;     // high word of the module's string ids
  int32_t moduleIdSet;           // 1 once resourceModuleId is set; never cleared
};

// ---- For tests only; the module never calls these. ----
namespace resource_connection_testing {

// The live state, to inspect.
const ResourceConnectionState& State();
// Detaches, then clears the module id as well, for a fresh start.
void Reset();
// Where the host path comes from: GetModuleFileNameA unless replaced; null
// restores it. Lets a test stand the host executable anywhere.
typedef DWORD(WINAPI* ModuleFileNameFunction)(HMODULE module, LPSTR fileName, DWORD size);
void SetModuleFileNameFunction(ModuleFileNameFunction function);

}  // namespace resource_connection_testing
