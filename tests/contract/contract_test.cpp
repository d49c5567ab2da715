// The contract of host/qv_graphics.h as a host's own code meets it: a probe
// built in the platform's C++ ABI drives our platform-ABI qvgu3260.dll by its
// decorated members, __thiscall, and through the slots of its tables
// (one destructor slot first). What the probe saw is checked here.
#include "tests/contract/contract_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvgu3260/frame_surface.h"

namespace {

// Each test gets its own run of the probe: SetUp loads the DLL, lets it fill the report and paint
// an 8 by 4 frame, then copies the pixels out. The test bodies only compare those results.
class Contract : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = LoadLibraryA("zt_contract_probe.dll");
    ASSERT_NE(probe, nullptr) << "zt_contract_probe.dll beside the test";
    run = reinterpret_cast<ZTContractProbeFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(probe, "ZTContractProbe")));
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(frame.Create(8, 4));
    // A nonzero pattern, so that a report the probe never wrote cannot pass for one full of zeros.
    std::memset(&report, 0x55, sizeof report);
    run(frame.Dc(), &report);
    pixels.resize(frame.RgbSize());
    frame.ReadRgb(pixels.data());
  }
  void TearDown() override {
    // Runs even when an assertion stopped SetUp early, hence the null check.
    if (probe != nullptr) FreeLibrary(probe);
  }
  // Three bytes per pixel and 8 pixels per row, matching the width given to Create: (4, 1) starts
  // at byte (1 * 8 + 4) * 3 = 36. Nothing checks the range, so x must stay in 0..7 and y in 0..3.
  const uint8_t* Pixel(int x, int y) const { return &pixels[(static_cast<size_t>(y) * 8 + x) * 3]; }

  HMODULE probe = nullptr;
  ZTContractProbeFunction run = nullptr;
  FrameSurface frame;
  ContractReport report;
  std::vector<uint8_t> pixels;
};

// The brush's 20 bytes are its table pointer (4), the colour (8), the style (4) and the handle
// (4). The colour's 8 are a table pointer and three component bytes, padded to a multiple of 4.
TEST_F(Contract, SizesAreTheOnesTheModuleHoldsBrushesBy) {
  EXPECT_EQ(report.colorSize, 8);
  EXPECT_EQ(report.brushSize, 20);
  EXPECT_EQ(report.dcSize, 8);
}

TEST_F(Contract, BrushLayoutIsTablePointerColourStyleHandle) {
  static const struct {
    const char* name;
    int offset;
    uint8_t value;
  } cases[] = {
      {"red at 8 (the colour's table pointer at 4)", 8, 10},
      {"green at 9", 9, 20},
      {"blue at 10", 10, 30},
      {"style at 12, low byte", 12, 8},
      {"style at 12, high bytes", 13, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report.brushBytes[c.offset], c.value);
  }
  uint32_t handle = 0;
  std::memcpy(&handle, &report.brushBytes[16], 4);
  EXPECT_NE(handle, 0u) << "a solid brush holds its GDI brush at 16";
  uint32_t colorTable = 0, brushTable = 0;
  std::memcpy(&brushTable, &report.brushBytes[0], 4);
  std::memcpy(&colorTable, &report.brushBytes[4], 4);
  EXPECT_NE(brushTable, 0u);
  EXPECT_NE(colorTable, 0u);
  // The brush and the colour inside it are of different classes, so each must point to its own
  // table.
  EXPECT_NE(brushTable, colorTable);
}

TEST_F(Contract, SetColorAndSetStyleSitInSlotsOneAndTwo) {
  EXPECT_EQ(report.styleAfterSlots, 8);
  EXPECT_EQ(report.colorAfterSlots[0], 40);
  EXPECT_EQ(report.colorAfterSlots[1], 50);
  EXPECT_EQ(report.colorAfterSlots[2], 60);
  // The direct calls made the same changes in the same order, so both routes must end in the same
  // state.
  EXPECT_EQ(report.styleAfterSlots, report.styleDirect);
  EXPECT_EQ(std::memcmp(report.colorAfterSlots, report.colorDirect, 3), 0);
}

TEST_F(Contract, SlotZeroIsTheOneDestructor) {
  EXPECT_EQ(report.destructorSlotReturnsObject, 1);
  EXPECT_EQ(report.deletingDestructorReturned, 1);
}

// Right and bottom edges are exclusive: the fill (1, 1)-(3, 3) covers columns and rows 1 and 2, so
// (2, 2) is painted while (3, 1) and (1, 3) keep the background's zeros.
TEST_F(Contract, FillRectangleThroughItsSlotAndDirectlyPaints) {
  static const struct {
    const char* name;
    int x, y;
    uint8_t r, g, b;
  } cases[] = {
      {"slot fill, top left", 1, 1, 40, 50, 60}, {"slot fill, bottom right", 2, 2, 40, 50, 60},
      {"right of the slot fill", 3, 1, 0, 0, 0}, {"below the slot fill", 1, 3, 0, 0, 0},
      {"outside, top left", 0, 0, 0, 0, 0},      {"direct fill", 4, 1, 10, 20, 30},
      {"right of the direct fill", 5, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* p = Pixel(c.x, c.y);
    EXPECT_EQ(p[0], c.r);
    EXPECT_EQ(p[1], c.g);
    EXPECT_EQ(p[2], c.b);
  }
}

}  // namespace
