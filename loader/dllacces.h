// DLLAccess: holds at most one dynamic library loaded into the process.
//
// It loads a library by file name, optionally from the directory that the
// access path table holds for a category, looks up its exports and frees it
// again. Every library it opens that exports SetDLLAccessPath receives the
// process's path list at once, so that libraries loaded this way know the
// same category directories as the module.
//
// Each successful open takes one reference on the library through the system
// loader; close, or the destructor of an open object, gives back exactly
// that one. Outcomes are numeric codes with a short message beside them:
//
//   0 ""                        open or close succeeded
//   1 "DLL already open"        open while a library is loaded (it stays)
//   1 "Unable to load library"  the system could not load it
//   1 "DLL not loaded"          close while none is loaded
//   2 "DLL not loaded"          getSymbol while none is loaded
//   2 "Symbol not found"        getSymbol of a name not exported
//
// A successful getSymbol changes neither. No lock: one thread at a time.
#pragma once

#include <cstdint>

#include "platform/win32.h"

enum DLLAccessError : int32_t {
  kDLLAccessNoError = 0,
  kDLLAccessOpenCloseError = 1,
  kDLLAccessSymbolError = 2,
};

class DLLAccess {
 public:
  DLLAccess();
  // Closes an open library, then frees the texts.
  ~DLLAccess();
  // Two objects must not give back one library reference twice.
  DLLAccess(const DLLAccess&) = delete;
  DLLAccess& operator=(const DLLAccess&) = delete;

  // Loads dllName, from the directory of `category` (low 16 bits; 0 means
  // none) when the path table has one, else as given. The result is the
  // error code: 0 or 1.
  int32_t open(const char* dllName, uint32_t category);
  // 0, or 1 when no library is loaded.
  int32_t close();
  // The export's address, or null (code 2).
  FARPROC getSymbol(const char* symbolName);

  // Read-only views. The texts belong to the object and change with its
  // next operation; both are null until an operation first sets them (or
  // when copying one ran out of memory).
  int32_t getErrorCode() const { return errorCode; }
  const char* getErrorMessage() const { return errorMessage; }
  // The whole path passed to LoadLibraryA for the loaded library, "" after
  // close.
  const char* getLoadedPath() const { return loadedPath; }

 private:
  // Each replaces its text by a heap copy of `text`; null changes nothing.
  void setErrorMessage(const char* text);
  void setLoadedPath(const char* text);

  HMODULE moduleHandle;  // valid only while isOpen is 1
  int32_t errorCode;
  char* errorMessage;
  int32_t isOpen;
  char* loadedPath;
};

// An export's address as the function type it has. Through void (*)(), which
// converts to any function type without a cast-function-type warning.
template <typename Function>
Function DLLSymbolAs(FARPROC symbol) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(symbol));
}
