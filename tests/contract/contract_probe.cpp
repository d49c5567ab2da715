// The probe behind contract_probe.h. Built in the platform's C++ ABI only.
#include "tests/contract/contract_probe.h"

#include <cstring>
#include <new>

#include "host/com.h"
#include "host/qv_graphics.h"

namespace {

// Reads the table pointer from the start of the object, so it works only for classes with virtual
// functions that keep that pointer at offset 0. The caller must cast an entry to its slot's exact
// type.
void** TableOf(void* object) { return *static_cast<void***>(object); }

}  // namespace

extern "C" __declspec(dllexport) void ZT_CDECL ZTContractProbe(HDC dc, ContractReport* report) {
  // A result whose step is not reached, such as deletingDestructorReturned after a failed
  // allocation, stays 0.
  std::memset(report, 0, sizeof *report);
  report->colorSize = sizeof(CQVColor);
  report->brushSize = sizeof(CQVBrush);
  report->dcSize = sizeof(CQVDC);

  CQVColor first(10, 20, 30);
  CQVBrush solid(first, kQVSolidBrushStyle);
  std::memcpy(report->brushBytes, static_cast<const void*>(&solid), sizeof report->brushBytes);

  // The platform's table: the scalar deleting destructor alone in slot 0,
  // then the virtual operations in their order.
  typedef void(__thiscall * SetColorSlot)(void*, CQVColor&);
  // __thiscall passes the first parameter in ECX, where a member function expects its object, so
  // the object can be named as an ordinary first argument.
  typedef void(__thiscall * SetStyleSlot)(void*, long);
  typedef void*(__thiscall * DestructorSlot)(void*, unsigned);
  typedef void(__thiscall * FillSlot)(void*, const CQVxRect&, CQVBrush&);

  CQVBrush slotted;
  reinterpret_cast<SetStyleSlot>(TableOf(&slotted)[2])(&slotted, kQVSolidBrushStyle);
  CQVColor second(40, 50, 60);
  reinterpret_cast<SetColorSlot>(TableOf(&slotted)[1])(&slotted, second);
  report->styleAfterSlots = static_cast<int32_t>(slotted.Style());
  report->colorAfterSlots[0] = slotted.Color().Red();
  report->colorAfterSlots[1] = slotted.Color().Green();
  report->colorAfterSlots[2] = slotted.Color().Blue();

  CQVBrush direct;
  direct.SetStyle(kQVSolidBrushStyle);
  direct.SetColor(second);
  report->styleDirect = static_cast<int32_t>(direct.Style());
  report->colorDirect[0] = direct.Color().Red();
  report->colorDirect[1] = direct.Color().Green();
  report->colorDirect[2] = direct.Color().Blue();

  {
    CQVDC surface(dc);
    const CQVxRect square = {1, 1, 3, 3};
    // Slot 0 is FillRectangle here, not a destructor as in the brush's table.
    reinterpret_cast<FillSlot>(TableOf(&surface)[0])(&surface, square, slotted);
    const CQVxRect dot = {4, 1, 5, 2};
    surface.FillRectangle(dot, solid);
  }

  alignas(CQVBrush) unsigned char place[sizeof(CQVBrush)];
  CQVBrush* placed = new (place) CQVBrush(second, kQVSolidBrushStyle);
  // Flags must be 0, because the storage is on the stack and must not be freed. This call is also
  // the brush's only destruction.
  void* returned = reinterpret_cast<DestructorSlot>(TableOf(placed)[0])(placed, 0);
  report->destructorSlotReturnsObject = returned == placed;

  CQVBrush* owned = new (std::nothrow) CQVBrush(second, kQVSolidBrushStyle);
  if (owned != nullptr) {
    // Flags 1 destroys the brush and frees its memory, so no delete may follow.
    reinterpret_cast<DestructorSlot>(TableOf(owned)[0])(owned, 1);
    report->deletingDestructorReturned = 1;
  }
}
