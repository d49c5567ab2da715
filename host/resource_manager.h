// The host's resource manager as the module sees it. The module calls four of
// its operations (2, 3, 5, 13); the rest keep their slots.
#pragma once

#include <cstdint>

#include "host/com.h"

class IResourceManager {
 public:
  virtual HRESULT ZT_COMCALL QueryInterface(const void* interfaceId, void** result) = 0;
  virtual LONG ZT_COMCALL AddRef() = 0;
  // The references left; 0 when the caller's was the last.
  virtual LONG ZT_COMCALL Release() = 0;
  virtual HRESULT ZT_COMCALL RegisterModule(HINSTANCE instance, int32_t moduleId) = 0;
  virtual HRESULT ZT_COMCALL Reserved4() = 0;
  virtual HRESULT ZT_COMCALL UnregisterModule(HINSTANCE instance) = 0;
  virtual HRESULT ZT_COMCALL Reserved6() = 0;
  virtual HRESULT ZT_COMCALL Reserved7() = 0;
  virtual HRESULT ZT_COMCALL Reserved8() = 0;
  virtual HRESULT ZT_COMCALL Reserved9() = 0;
  virtual HRESULT ZT_COMCALL Reserved10() = 0;
  virtual HRESULT ZT_COMCALL Reserved11() = 0;
  virtual HRESULT ZT_COMCALL Reserved12() = 0;
  // High word of stringId: the module id; low word: the string id. Copies the
  // string into destination, truncated to size; returns the characters copied.
  virtual int32_t ZT_COMCALL GetString(uint32_t stringId, char* destination, int32_t size) = 0;

 protected:
  ~IResourceManager() = default;
};

// Exported by the resource-manager library; stores a manager holding one
// reference for the caller, or null.
typedef HRESULT(ZT_EXPORTCALL* QVCreateInstanceFunction)(IResourceManager** result);
