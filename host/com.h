// Calling conventions and interface identifiers of the host's interfaces.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/win32.h"

// Interface operations use the COM convention on 32-bit Windows, so that a
// host built with another compiler calls them correctly. So do the functions
// a host or the module finds by name and that hand out objects or take the
// path table (ZTCreateInstance, SetDLLAccessPath, QVCreateInstance), as
// DllGetClassObject does; their .def files keep the names undecorated.
// Other plain functions are __cdecl.
#if defined(_WIN32)
#define ZT_COMCALL __stdcall
#define ZT_EXPORTCALL __stdcall
#define ZT_CDECL __cdecl
#else
#define ZT_COMCALL
#define ZT_EXPORTCALL
#define ZT_CDECL
#endif

// A 16-byte interface identifier, laid out as a Windows GUID and compared
// byte for byte.
struct InterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(InterfaceId) == 16, "an interface identifier is 16 bytes");

inline bool SameInterfaceId(const void* a, const InterfaceId& b) { return std::memcmp(a, &b, sizeof b) == 0; }

// {00000000-0000-0000-C000-000000000046}
inline constexpr InterfaceId IID_IUnknown_ZT = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
