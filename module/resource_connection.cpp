#include "module/resource_connection.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "foundation/byte_string.h"
#include "foundation/spin_lock.h"
#include "loader/access_paths.h"
#include "loader/dllacces.h"

namespace {

const char kResourceLibraryBaseName[] = "qvrs";
const char kCreateFunctionName[] = "QVCreateInstance";

// Zero-initialised, as the module state must be at load: no constructor runs.
ResourceConnectionState state;
// Serialises connect attempts and detach. Constant-initialised, so the
// emulated attach natively, itself a static constructor, may take it, and it
// holds no system object that the unload would have to give back.
zt::SpinLock connectLock;
resource_connection_testing::ModuleFileNameFunction moduleFileName = nullptr;

IResourceManager* Manager() { return state.resourceManager.load(std::memory_order_acquire); }

void ConnectLocked() {
  if (Manager() != nullptr) return;

  // The host executable's path, written by the system straight into the
  // string. A path cut short at the capacity would name some other
  // directory, so it counts as none.
  ByteString hostPath;
  if (char* buffer = hostPath.ReserveBuffer(kResourcePathCapacity)) {
    buffer[kResourcePathCapacity] = '\0';  // the storage's last byte, for SetLength(-1)
    auto fileName = moduleFileName != nullptr ? moduleFileName : GetModuleFileNameA;
    DWORD written = fileName(nullptr, buffer, kResourcePathCapacity);
    if (written == 0 || written >= kResourcePathCapacity) buffer[0] = '\0';
    hostPath.SetLength(-1);
  }

  char libraryName[kResourcePathCapacity];
  uint32_t nameLength = kResourcePathCapacity;
  MakePlatformLibraryName(kResourceLibraryBaseName, libraryName, &nameLength);

  // Double-byte aware: a backslash trail byte inside a directory name is no
  // separator.
  int32_t directoryLength = hostPath.FindLastChar('\\') + 1;
  ByteString hostDirectory = hostPath.Head(directoryLength);
  ByteString fullPath = hostDirectory + libraryName;
  // Out of memory can leave either string short; a short full path would be
  // some other file, so the second open is then not made.
  bool fullPathBuilt = hostDirectory.Length() == directoryLength &&
                       static_cast<uint32_t>(fullPath.Length()) == directoryLength + nameLength;

  delete state.resourceLoader;  // closes a library left loaded by an earlier attempt
  state.resourceLoader = new (std::nothrow) DLLAccess();
  DLLAccess* loader = state.resourceLoader;
  if (loader == nullptr) return;

  // DT_Common: the host's common directory when it has given one; at
  // attach the table is still empty and the system's search order decides.
  if (loader->open(libraryName, DT_Common) != 0 && fullPathBuilt) loader->open(fullPath.Chars(), DT_NotDef);
  if (FARPROC create = loader->getSymbol(kCreateFunctionName)) {
    IResourceManager* manager = nullptr;
    DLLSymbolAs<QVCreateInstanceFunction>(create)(&manager);  // its result says nothing the pointer does not
    state.resourceManager.store(manager, std::memory_order_release);
  }
}

}  // namespace

void ConnectResourceManager() {
  if (Manager() != nullptr) return;
  zt::SpinLockGuard guard(connectLock);
  ConnectLocked();
}

void RegisterWithResourceManager(HINSTANCE instance, int32_t moduleId) {
  IResourceManager* manager = Manager();
  if (manager == nullptr) {
    ConnectResourceManager();
    manager = Manager();
    if (manager == nullptr) return;
  }
  manager->RegisterModule(instance, moduleId);
  if (state.registeredInstance == nullptr) state.registeredInstance = instance;
}

void SetResourceModuleId(int32_t moduleId) {
  if (Manager() == nullptr) ConnectResourceManager();
  state.moduleIdSet = 1;
  state.resourceModuleId = static_cast<uint16_t>(static_cast<uint32_t>(moduleId) & 0xFFFFu);
}

uint32_t ComposeResourceId(uint32_t id) {
  uint32_t high = id >> 16;
  if (high == 0xFFFFu) return id & 0xFFFFu;
  if (high != 0 || state.moduleIdSet == 0) return id;
  return (static_cast<uint32_t>(state.resourceModuleId) << 16) | (id & 0xFFFFu);
}

int32_t LoadResourceText(uint32_t stringId, char* destination, int32_t size) {
  IResourceManager* manager = Manager();
  if (manager == nullptr) {
    ConnectResourceManager();
    manager = Manager();
    if (manager == nullptr) return 0;
  }
  return manager->GetString(ComposeResourceId(stringId), destination, size);
}

void MakePlatformLibraryName(const char* baseName, char* buffer, uint32_t* capacity) {
  if (baseName == nullptr) baseName = "";
  uint32_t size = capacity != nullptr ? *capacity : 0;
  // A buffer of size 0 has no first byte to clear.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (buffer == nullptr || size < std::strlen(baseName) + 32) {
    if (capacity != nullptr) *capacity = 0;
    return;
  }
  // The base name, the platform's word size and version, the extension:
  // "qvrs" becomes "qvrs3260.dll". Composed by hand: formatted printing
  // would bring the C runtime's whole formatter (and its floating-point
  // conversion) into the plug-in for these few bytes.
  static const char kSuffix[] = "3260.dll";
  const size_t baseLength = std::strlen(baseName);
  std::memcpy(buffer, baseName, baseLength);
  std::memcpy(buffer + baseLength, kSuffix, sizeof kSuffix);
  *capacity = static_cast<uint32_t>(baseLength + sizeof kSuffix - 1);
}

void AttachResources(HINSTANCE instance) {
  ConnectResourceManager();
  RegisterWithResourceManager(instance, kResourceModuleId);
  SetResourceModuleId(kResourceModuleId);
}

void DetachResources() {
  zt::SpinLockGuard guard(connectLock);
  if (IResourceManager* manager = Manager()) {
    if (state.registeredInstance != nullptr) {
      manager->UnregisterModule(state.registeredInstance);
      state.registeredInstance = nullptr;
    }
    LONG left = manager->Release();
    if (left == 0 && state.resourceLoader != nullptr) state.resourceLoader->close();
    state.resourceManager.store(nullptr, std::memory_order_release);
  }
  // Gives the library back when the explicit close above was not made.
  delete state.resourceLoader;
  state.resourceLoader = nullptr;
}

namespace resource_connection_testing {

const ResourceConnectionState& State() { return state; }

void Reset() {
  DetachResources();
  state.registeredInstance = nullptr;
  state.resourceModuleId = 0;
  state.moduleIdSet = 0;
  moduleFileName = nullptr;
}

void SetModuleFileNameFunction(ModuleFileNameFunction function) { moduleFileName = function; }

}  // namespace resource_connection_testing
