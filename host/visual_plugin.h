// The host's visual interface as the module sees it: 27 operations in a fixed
// slot order, the audio format record, and the module's two exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/com.h"

// {FF3D2710-2801-11D2-9B6D-00C0F030CCAA}
inline constexpr InterfaceId IID_IVisualPlugin = {0xFF3D2710, 0x2801, 0x11D2,
                                                 {0x9B, 0x6D, 0x00, 0xC0, 0xF0, 0x30, 0xCC, 0xAA}};

#pragma pack(push, 1)
// Copied whole, 10 bytes, as the host lays it out.
struct AudioFormat {
  uint16_t channels;
  uint16_t bitsPerSample;  // bytes per sample counted as bitsPerSample / 8
  uint32_t samplesPerSecond;
  uint16_t extraWord;  // carried, never read
};
#pragma pack(pop)
static_assert(sizeof(AudioFormat) == 10, "the host passes a 10-byte record");
static_assert(offsetof(AudioFormat, channels) == 0, "");
static_assert(offsetof(AudioFormat, bitsPerSample) == 2, "");
static_assert(offsetof(AudioFormat, samplesPerSecond) == 4, "");
static_assert(offsetof(AudioFormat, extraWord) == 8, "");

// Slot numbers of the operations below, for callers that walk the table.
enum VisualPluginSlot {
  kSlotQueryInterface = 0,
  kSlotAddRef = 1,
  kSlotRelease = 2,
  kSlotSetExtent = 3,
  kSlotReserved4 = 4,
  kSlotSetAudioFormat = 5,
  kSlotReserved6 = 6,
  kSlotDraw = 7,
  kSlotReserved8 = 8,
  kSlotSetSize = 9,
  kSlotGetUpdatePeriod = 10,
  kSlotGetBytesPerUpdate = 11,
  kSlotSetUpdateRate = 12,
  kSlotReserved13 = 13,
  kSlotReserved14 = 14,
  kSlotReserved15 = 15,
  kSlotSetColors = 16,
  kSlotGetDisplayName = 17,
  kSlotGetMenuText = 18,
  kSlotUnfreeze = 19,
  kSlotResetAndFreeze = 20,
  kSlotFreeze21 = 21,
  kSlotFreeze22 = 22,
  kSlotFreeze23 = 23,
  kSlotResetLevels = 24,
  kSlotSetOptionValue = 25,
  kSlotGetOptionValue = 26,
  kVisualPluginSlotCount = 27,
};

// An interface without data. Every operation's result is 32 bits; 0 is S_OK.
class IVisualPlugin {
 public:
  virtual HRESULT ZT_COMCALL QueryInterface(const void* interfaceId, void** result) = 0;
  virtual LONG ZT_COMCALL AddRef() = 0;
  virtual LONG ZT_COMCALL Release() = 0;
  virtual HRESULT ZT_COMCALL SetExtent(int32_t ignored, int32_t width, int32_t height) = 0;
  virtual HRESULT ZT_COMCALL Reserved4() = 0;
  virtual HRESULT ZT_COMCALL SetAudioFormat(const AudioFormat* format) = 0;
  virtual HRESULT ZT_COMCALL Reserved6(int32_t ignored) = 0;
  virtual HRESULT ZT_COMCALL Draw(HDC deviceContext, const int16_t* samples, int32_t byteCount) = 0;
  virtual HRESULT ZT_COMCALL Reserved8(int32_t ignored) = 0;
  virtual HRESULT ZT_COMCALL SetSize(int32_t width, int32_t height) = 0;
  virtual HRESULT ZT_COMCALL GetUpdatePeriod(int32_t* updatePeriodMs) = 0;
  virtual HRESULT ZT_COMCALL GetBytesPerUpdate(int32_t* byteCount) = 0;
  virtual HRESULT ZT_COMCALL SetUpdateRate(uint32_t position, uint32_t minimum, uint32_t maximum) = 0;
  virtual HRESULT ZT_COMCALL Reserved13(int32_t ignored1, int32_t ignored2) = 0;
  virtual HRESULT ZT_COMCALL Reserved14(int32_t ignored) = 0;
  virtual HRESULT ZT_COMCALL Reserved15(int32_t ignored) = 0;
  // colors[0] paints the top zone, colors[1] the middle, colors[2] the bottom;
  // bits 0-7, 8-15 and 16-23 are the three components, in CQVColor's order.
  virtual HRESULT ZT_COMCALL SetColors(const uint32_t* colors) = 0;
  virtual HRESULT ZT_COMCALL GetDisplayName(char* destination, int32_t size) = 0;
  virtual HRESULT ZT_COMCALL GetMenuText(char* destination, int32_t size) = 0;
  virtual HRESULT ZT_COMCALL Unfreeze() = 0;
  virtual HRESULT ZT_COMCALL ResetAndFreeze() = 0;
  virtual HRESULT ZT_COMCALL Freeze21() = 0;
  virtual HRESULT ZT_COMCALL Freeze22() = 0;
  virtual HRESULT ZT_COMCALL Freeze23() = 0;
  virtual HRESULT ZT_COMCALL ResetLevels() = 0;
  virtual HRESULT ZT_COMCALL SetOptionValue(uint32_t value) = 0;
  virtual HRESULT ZT_COMCALL GetOptionValue(uint32_t* value) = 0;

 protected:
  ~IVisualPlugin() = default;  // released, never deleted, through the interface
};

// The plug-in's exports, as a host finds them by name.
typedef HRESULT(ZT_EXPORTCALL* ZTCreateInstanceFunction)(IVisualPlugin** result);
typedef int32_t(ZT_EXPORTCALL* SetDLLAccessPathFunction)(const char* pathList);
