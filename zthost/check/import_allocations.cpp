// The plug-in's allocations on Windows, where zthost cannot replace the C
// runtime's malloc for every module as it does natively: the allocation
// entries of the plug-in's own import table are pointed at counting wrappers
// while the count runs, and put back after. What the plug-in asks of the C
// runtime (the malloc family and operator new) and of the system heap
// (kernel32's and ntdll's heap functions) through its imports is counted;
// what another DLL allocates on its behalf is not, nor a runtime linked
// into the plug-in that reaches the heap by a route other than these.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/win32.h"
#include "zthost/check/check.h"

namespace zthost {
namespace {

std::atomic<long> counted{0};

// One slot per wrapped function: the entry the plug-in imported, which the
// wrapper hands on to. Set before the table points at the wrapper.
enum Kind {
  kMalloc,
  kCalloc,
  kRealloc,
  kAlignedMalloc,
  kAlignedRealloc,
  kNew,
  kNewArray,
  kHeapAlloc,
  kHeapReAlloc,
  kLocalAlloc,
  kGlobalAlloc,
  kRtlAllocateHeap,
  kRtlReAllocateHeap,
  kKinds
};
void* originals[kKinds];

template <typename F>
F Original(Kind kind) {
  return reinterpret_cast<F>(originals[kind]);
}

void* __cdecl CountedMalloc(size_t size) {
  ++counted;
  return Original<void*(__cdecl*)(size_t)>(kMalloc)(size);
}
void* __cdecl CountedCalloc(size_t count, size_t size) {
  ++counted;
  return Original<void*(__cdecl*)(size_t, size_t)>(kCalloc)(count, size);
}
void* __cdecl CountedRealloc(void* block, size_t size) {
  ++counted;
  return Original<void*(__cdecl*)(void*, size_t)>(kRealloc)(block, size);
}
void* __cdecl CountedAlignedMalloc(size_t size, size_t alignment) {
  ++counted;
  return Original<void*(__cdecl*)(size_t, size_t)>(kAlignedMalloc)(size, alignment);
}
void* __cdecl CountedAlignedRealloc(void* block, size_t size, size_t alignment) {
  ++counted;
  return Original<void*(__cdecl*)(void*, size_t, size_t)>(kAlignedRealloc)(block, size, alignment);
}
void* __cdecl CountedNew(size_t size) {
  ++counted;
  return Original<void*(__cdecl*)(size_t)>(kNew)(size);
}
void* __cdecl CountedNewArray(size_t size) {
  ++counted;
  return Original<void*(__cdecl*)(size_t)>(kNewArray)(size);
}
void* WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  ++counted;
  return Original<void*(WINAPI*)(HANDLE, DWORD, SIZE_T)>(kHeapAlloc)(heap, flags, size);
}
void* WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, void* block, SIZE_T size) {
  ++counted;
  return Original<void*(WINAPI*)(HANDLE, DWORD, void*, SIZE_T)>(kHeapReAlloc)(heap, flags, block, size);
}
HLOCAL WINAPI CountedLocalAlloc(UINT flags, SIZE_T size) {
  ++counted;
  return Original<HLOCAL(WINAPI*)(UINT, SIZE_T)>(kLocalAlloc)(flags, size);
}
HGLOBAL WINAPI CountedGlobalAlloc(UINT flags, SIZE_T size) {
  ++counted;
  return Original<HGLOBAL(WINAPI*)(UINT, SIZE_T)>(kGlobalAlloc)(flags, size);
}
void* WINAPI CountedRtlAllocateHeap(void* heap, ULONG flags, SIZE_T size) {
  ++counted;
  return Original<void*(WINAPI*)(void*, ULONG, SIZE_T)>(kRtlAllocateHeap)(heap, flags, size);
}
void* WINAPI CountedRtlReAllocateHeap(void* heap, ULONG flags, void* block, SIZE_T size) {
  ++counted;
  return Original<void*(WINAPI*)(void*, ULONG, void*, SIZE_T)>(kRtlReAllocateHeap)(heap, flags, block, size);
}

const struct {
  const char* name;  // as imported: the C++ operators by their decorated names
  Kind kind;
  void* wrapper;
} kWrapped[] = {
    {"malloc", kMalloc, reinterpret_cast<void*>(CountedMalloc)},
    {"calloc", kCalloc, reinterpret_cast<void*>(CountedCalloc)},
    {"realloc", kRealloc, reinterpret_cast<void*>(CountedRealloc)},
    {"_aligned_malloc", kAlignedMalloc, reinterpret_cast<void*>(CountedAlignedMalloc)},
    {"_aligned_realloc", kAlignedRealloc, reinterpret_cast<void*>(CountedAlignedRealloc)},
    {"??2@YAPAXI@Z", kNew, reinterpret_cast<void*>(CountedNew)},
    {"??_U@YAPAXI@Z", kNewArray, reinterpret_cast<void*>(CountedNewArray)},
    {"HeapAlloc", kHeapAlloc, reinterpret_cast<void*>(CountedHeapAlloc)},
    {"HeapReAlloc", kHeapReAlloc, reinterpret_cast<void*>(CountedHeapReAlloc)},
    {"LocalAlloc", kLocalAlloc, reinterpret_cast<void*>(CountedLocalAlloc)},
    {"GlobalAlloc", kGlobalAlloc, reinterpret_cast<void*>(CountedGlobalAlloc)},
    {"RtlAllocateHeap", kRtlAllocateHeap, reinterpret_cast<void*>(CountedRtlAllocateHeap)},
    {"RtlReAllocateHeap", kRtlReAllocateHeap, reinterpret_cast<void*>(CountedRtlReAllocateHeap)},
};

bool WriteSlot(void** slot, void* value) {
  DWORD previous = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return false;
  *slot = value;
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof *slot, previous, &ignored);
  return true;
}

}  // namespace

ImportAllocationCount::ImportAllocationCount(HMODULE module) {
  auto* image = reinterpret_cast<uint8_t*>(module);
  if (image == nullptr) return;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return;
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress);
       library->Name != 0; ++library) {
    // Without the name table the bound slots hold addresses, not names.
    if (library->OriginalFirstThunk == 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(image + library->OriginalFirstThunk);
    auto** slots = reinterpret_cast<void**>(image + library->FirstThunk);
    for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image + names[i].u1.AddressOfData)->Name;
      for (const auto& wrapped : kWrapped) {
        if (std::strcmp(name, wrapped.name) != 0) continue;
        // Two libraries giving the same name (two C runtimes) would need two
        // slots for one wrapper: the second stays uncounted.
        if (originals[wrapped.kind] != nullptr && originals[wrapped.kind] != slots[i]) break;
        originals[wrapped.kind] = slots[i];
        if (WriteSlot(&slots[i], wrapped.wrapper)) patched.push_back({&slots[i], originals[wrapped.kind]});
        break;
      }
    }
  }
  start = counted.load();
}

ImportAllocationCount::~ImportAllocationCount() {
  for (const Patch& patch : patched) WriteSlot(patch.slot, patch.original);
}

long ImportAllocationCount::Count() const { return counted.load() - start; }

}  // namespace zthost
