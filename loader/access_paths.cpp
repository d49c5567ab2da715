#include "loader/access_paths.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "foundation/memory.h"

namespace {

const char* const kCategoryNames[kDLLAccessCategoryCount] = {
    "DT_NotDef", "DT_Plugins", "DT_Codecs", "DT_EncSDK", "DT_Common", "DT_Update",
};

// First of the module's static objects: before emptyByteString (102) and,
// natively, before the emulated DllMain; destroyed after both.
DLLAccessPaths theAccessPaths ZT_INIT_PRIORITY(101);

// The C runtime's _putenv: non-zero on failure.
int PutEnvironment(const ByteString& assignment) {
#if defined(_WIN32)
  return _putenv(assignment.Chars());
#else
  // POSIX putenv would make our buffer part of the environment, and the
  // caller clears it right after; setenv keeps copies instead. The rest
  // follows _putenv: "NAME=" removes NAME, and an assignment without a name
  // or without "=" is refused.
  int32_t equals = assignment.FindChar('=');
  if (equals <= 0) return -1;
  ByteString name = assignment.Head(equals);
  if (name.Length() != equals) return -1;  // out of memory
  const char* value = assignment.Chars() + equals + 1;
  if (*value == '\0') return unsetenv(name.Chars());
  return setenv(name.Chars(), value, 1);
#endif
}

}  // namespace

const char* DLLAccessCategoryName(uint32_t code) {
  return code < kDLLAccessCategoryCount ? kCategoryNames[code] : nullptr;
}

DLLAccessPaths* TheAccessPaths() { return &theAccessPaths; }

DLLAccessPaths::DLLAccessPaths() : refCount(0), paths(10), envAssignment() {}

DLLAccessPaths::~DLLAccessPaths() { ApplyEnvAssignment(); }

LONG DLLAccessPaths::AddRef() { return InterlockedIncrement(&refCount); }

LONG DLLAccessPaths::Release() {
  LONG left = InterlockedDecrement(&refCount);
  if (left > 0) return left;
  delete this;
  return 0;
}

int32_t DLLAccessPaths::ParseList(const char* list) {
  if (list == nullptr) return 0;
  // Positions come from the caller's bytes, not from the copies, so that a
  // copy that could not be made skips its entry instead of ending the list.
  for (const char* entryStart = list; *entryStart != '\0';) {
    std::size_t entryLength = std::strlen(entryStart);
    const char* next = entryStart + entryLength + 1;
    if (entryLength < static_cast<std::size_t>(INT32_MAX)) {
      int32_t count = static_cast<int32_t>(entryLength);
      ByteString entry;
      entry.Assign(count, entryStart);
      int32_t equals = entry.FindChar('=');
      if (entry.Length() == count && equals >= 0) {
        ByteString name = entry.Head(equals);
        ByteString path = entry.Tail(count - equals - 1);
        if (name.Length() == equals && path.Length() == count - equals - 1)
          SetPath(name.Chars(), path.Chars());
      }
    }
    entryStart = next;
  }
  return 0;
}

int32_t DLLAccessPaths::SetPath(const char* name, const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  std::size_t length = std::strlen(path);
  ByteString directory(path);
  if (static_cast<std::size_t>(directory.Length()) != length) return 0;  // out of memory
  // The last byte alone decides, not the last character: a directory that
  // ends in a double-byte character with a backslash trail byte gets none.
  if (path[length - 1] != '\\') {
    directory += "\\";
    if (static_cast<std::size_t>(directory.Length()) != length + 1) return 0;
  }
  paths.FindOrInsert(name) = directory;
  return 0;
}

const char* DLLAccessPaths::GetPathByCategory(uint32_t code) {
  const char* name = DLLAccessCategoryName(code & 0xFFFFu);
  return name != nullptr ? GetPathByName(name) : nullptr;
}

const char* DLLAccessPaths::GetPathByName(const char* name) {
  ByteString found;
  if (paths.Lookup(name, found) == 0) return nullptr;
  const ByteString& stored = paths.FindOrInsert(name);
  // Empty only when storing the directory ran out of memory: no directory.
  return stored.Length() > 0 ? stored.Chars() : nullptr;
}

HRESULT DLLAccessPaths::ExportList(SetDLLAccessPathFunction receiver) const {
  // GetNext hands out copies. A copy that could not be allocated is left
  // without storage, while a made one always has some (even of an empty
  // text): so a capacity of 0 tells that the entry was not read, and a list
  // that lacks it is not sent.
  ByteString name;
  ByteString directory;
  auto readNext = [&](StringMap::Position& at) {
    paths.GetNext(at, name, directory);
    return name.Capacity() > 0 && directory.Capacity() > 0;
  };
  const StringMap::Position start = paths.EntryCount() != 0 ? StringMap::StartPosition : 0;

  std::size_t size = 0;
  for (StringMap::Position at = start; at != 0;) {
    if (!readNext(at)) return E_FAIL;
    // An empty directory is a store that ran out of memory: no entry.
    if (directory.Length() > 0) size += static_cast<std::size_t>(name.Length()) + directory.Length() + 2;
  }
  if (size == 0) return S_OK;
  if (receiver == nullptr) return E_FAIL;

  char* list = static_cast<char*>(zt::Allocate(size + 1));
  if (list == nullptr) return E_FAIL;
  std::size_t written = 0;
  bool complete = true;
  for (StringMap::Position at = start; at != 0 && complete;) {
    complete = readNext(at);
    if (!complete || directory.Length() == 0) continue;
    std::size_t entrySize = static_cast<std::size_t>(name.Length()) + directory.Length() + 2;
    complete = written + entrySize <= size;  // the first pass said so; never write past the buffer
    if (!complete) continue;
    std::memcpy(list + written, name.Chars(), name.Length());
    written += name.Length();
    list[written++] = '=';
    std::memcpy(list + written, directory.Chars(), directory.Length());
    written += directory.Length();
    list[written++] = '\0';
  }
  HRESULT result = E_FAIL;
  if (complete && written == size) {
    list[written] = '\0';  // the empty entry that closes the list
    receiver(list);
    result = S_OK;
  }
  zt::Free(list);
  return result;
}

HRESULT DLLAccessPaths::ApplyEnvAssignment() {
  if (envAssignment.Length() == 0) return S_OK;
  int failed = PutEnvironment(envAssignment);
  envAssignment.Clear();
  return failed != 0 ? E_FAIL : S_OK;
}
