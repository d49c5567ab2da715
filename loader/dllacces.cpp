#include "loader/dllacces.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "foundation/byte_string.h"
#include "foundation/memory.h"
#include "host/visual_plugin.h"
#include "loader/access_paths.h"

namespace {

const char kNoMessage[] = "";
const char kAlreadyOpen[] = "DLL already open";
const char kUnableToLoad[] = "Unable to load library";
const char kNotLoaded[] = "DLL not loaded";
const char kSymbolNotFound[] = "Symbol not found";

// A heap copy of text, or null when it cannot be allocated.
char* CopyText(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(zt::Allocate(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

DLLAccess::DLLAccess()
    : moduleHandle(nullptr), errorCode(0), errorMessage(nullptr), isOpen(0), loadedPath(nullptr) {}

DLLAccess::~DLLAccess() {
  if (isOpen != 0) close();
  zt::Free(errorMessage);
  zt::Free(loadedPath);
}

int32_t DLLAccess::open(const char* dllName, uint32_t category) {
  // A caller's error. Debug builds stop here with the C runtime's assertion
  // report; release builds must not bring the host down for it and go on as
  // if the name were empty, which loads nothing.
  assert(dllName);
  if (dllName == nullptr) dllName = "";

  if (isOpen != 0) {
    errorCode = kDLLAccessOpenCloseError;
    setErrorMessage(kAlreadyOpen);
    return errorCode;
  }

  ByteString path;
  std::size_t expectedLength = 0;
  uint16_t index = static_cast<uint16_t>(category & 0xFFFFu);
  if (index != DT_NotDef) {
    if (const char* directory = TheAccessPaths()->GetPathByCategory(index)) {
      path = directory;
      expectedLength = std::strlen(directory);
    }
  }
  path += dllName;
  expectedLength += std::strlen(dllName);

  // A path that ran out of memory half-built (the name without its
  // directory, say) could load some other library: load none instead.
  moduleHandle =
      static_cast<std::size_t>(path.Length()) == expectedLength ? LoadLibraryA(path.Chars()) : nullptr;
  if (moduleHandle == nullptr) {
    errorCode = kDLLAccessOpenCloseError;
    setErrorMessage(kUnableToLoad);
    return errorCode;
  }
  isOpen = 1;
  errorCode = kDLLAccessNoError;
  setErrorMessage(kNoMessage);
  setLoadedPath(path.Chars());

  // Hand the library our path list. A library without the export is opened
  // like any other, so the failed look-up's code does not stand.
  if (FARPROC receiver = getSymbol("SetDLLAccessPath")) {
    TheAccessPaths()->ExportList(DLLSymbolAs<SetDLLAccessPathFunction>(receiver));
  }
  errorCode = kDLLAccessNoError;
  setErrorMessage(kNoMessage);
  return errorCode;
}

int32_t DLLAccess::close() {
  if (isOpen == 0) {
    errorCode = kDLLAccessOpenCloseError;
    setErrorMessage(kNotLoaded);
    return errorCode;
  }
  FreeLibrary(moduleHandle);
  errorCode = kDLLAccessNoError;
  isOpen = 0;
  setErrorMessage(kNoMessage);
  setLoadedPath(kNoMessage);
  return errorCode;
}

FARPROC DLLAccess::getSymbol(const char* symbolName) {
  if (isOpen == 0) {
    errorCode = kDLLAccessSymbolError;
    setErrorMessage(kNotLoaded);
    return nullptr;
  }
  FARPROC symbol = symbolName != nullptr ? GetProcAddress(moduleHandle, symbolName) : nullptr;
  if (symbol == nullptr) {
    errorCode = kDLLAccessSymbolError;
    setErrorMessage(kSymbolNotFound);
  }
  return symbol;
}

void DLLAccess::setErrorMessage(const char* text) {
  if (text == nullptr) return;
  zt::Free(errorMessage);
  errorMessage = CopyText(text);
}

void DLLAccess::setLoadedPath(const char* text) {
  if (text == nullptr) return;
  zt::Free(loadedPath);
  loadedPath = CopyText(text);
}
