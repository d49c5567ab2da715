// What the contract probe (a DLL built in the platform's C++ ABI, as a host's
// own code is) finds when it drives qvgu3260.dll's classes the way such
// code does: by the imported members, __thiscall, and through the slots of
// the classes' tables. The probe is reached by an extern "C" function, which
// both ABIs call alike.
#pragma once

#include <cstdint>

#include "host/com.h"
#include "platform/win32.h"

struct ContractReport {
  int32_t colorSize;
  int32_t brushSize;
  int32_t dcSize;
  // A CQVBrush(CQVColor(10, 20, 30), 8), byte for byte.
  uint8_t brushBytes[20];
  // A CQVBrush() given SetStyle(8) through slot 2 and SetColor(40, 50, 60)
  // through slot 1: what its members then say.
  int32_t styleAfterSlots;
  uint8_t colorAfterSlots[3];
  // The same brush, by the direct calls, for comparison.
  int32_t styleDirect;
  uint8_t colorDirect[3];
  // Slot 0 of a placed brush with flags 0 (destroy, do not free) gave back
  // the object's address.
  int32_t destructorSlotReturnsObject;
  // Slot 0 of a brush from new with flags 1 returned at all.
  int32_t deletingDestructorReturned;
};

// Fills the report, and on dc the rectangle (1, 1)-(3, 3) with the slot-driven
// brush through slot 0 of CQVDC's table, and (4, 1)-(5, 2) with
// CQVBrush(CQVColor(10, 20, 30), 8) by a direct FillRectangle call.
typedef void(ZT_CDECL* ZTContractProbeFunction)(HDC dc, ContractReport* report);
