// The graphics library stand-in and the host's frame surface, in both builds:
// which pixels a fill covers, what a brush paints, and that no rectangle can
// reach outside the surface.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "qvgu3260/frame_surface.h"
#include "qvgu3260/qvgu3260.h"

namespace {

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 8;
// Three different non-zero values, so an untouched pixel can be told from a cleared one and a
// channel swap shows.
const uint8_t kSentinel[3] = {0x55, 0x66, 0x77};

// Starts each test on a surface painted with the sentinel. A test fills through a CQVDC and
// compares the whole read-back with Expected, so a stray pixel fails it just as a missing one
// does.
class LibraryTest : public ::testing::Test {
 protected:
  // The tests also call this themselves to wipe the previous fill, so Create has to work on a
  // surface that already exists.
  void SetUp() override {
    ASSERT_TRUE(surface.Create(kWidth, kHeight));
    CQVColor sentinel(kSentinel[0], kSentinel[1], kSentinel[2]);
    CQVBrush brush(sentinel, 8);
    CQVDC dc(surface.Dc());
    dc.FillRectangle({0, 0, kWidth, kHeight}, brush);
  }
  std::vector<uint8_t> Pixels() const {
    // One byte past the end shows a write beyond RgbSize().
    std::vector<uint8_t> pixels(surface.RgbSize() + 1, 0xA5);
    surface.ReadRgb(pixels.data());
    EXPECT_EQ(pixels.back(), 0xA5);
    pixels.pop_back();
    return pixels;
  }
  // The pixels a rectangle covers under the rule x in [left, right), y in
  // [top, bottom), clipped: the painted colour there, the sentinel elsewhere.
  static std::vector<uint8_t> Expected(const CQVxRect& r, const uint8_t* colour) {
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        // Clipping comes from looping over surface pixels only, with no arithmetic on the edges,
        // so INT_MIN and INT_MAX cannot overflow here. For {-5, -5, 3, 2} the pixels x 0 to 2, y 0
        // to 1 match, six in all; an inverted rectangle matches none.
        const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        pixels.insert(pixels.end(), inside ? colour : kSentinel, (inside ? colour : kSentinel) + 3);
      }
    }
    return pixels;
  }

  FrameSurface surface;
};

// The rectangle {2, 1, 5, 4} has to paint x 2 to 4 and y 1 to 3, nine pixels. The rows using
// INT_MIN and INT_MAX matter because right minus left does not fit in 32 bits there, so a fill
// that took the width before clipping would go wrong.
TEST_F(LibraryTest, FillCoversLeftAndTopButNotRightAndBottom) {
  static const uint8_t kColour[3] = {10, 200, 30};
  static const struct {
    const char* name;
    CQVxRect rect;
  } cases[] = {
      {"inside", {2, 1, 5, 4}},
      {"one pixel", {7, 7, 8, 8}},
      {"the whole surface", {0, 0, kWidth, kHeight}},
      {"empty width", {3, 1, 3, 5}},
      {"empty height", {3, 2, 9, 2}},
      {"inverted", {9, 5, 2, 1}},
      {"clipped at the top left", {-5, -5, 3, 2}},
      {"clipped at the bottom right", {14, 6, 40, 40}},
      {"off to the right", {kWidth, 0, kWidth + 5, kHeight}},
      {"off above", {0, -10, kWidth, 0}},
      {"all of the 32-bit plane", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
      {"inverted across the plane", {INT_MAX, INT_MAX, INT_MIN, INT_MIN}},
      {"a column at INT_MIN", {INT_MIN, 0, INT_MIN + 1, kHeight}},
      {"a column at INT_MAX", {INT_MAX - 1, 0, INT_MAX, kHeight}},
      {"from INT_MIN to 3", {INT_MIN, 2, 3, INT_MAX}},
      {"from 13 to INT_MAX", {13, INT_MIN, INT_MAX, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework ran this only once before the body; without the repeat, paint from one case
    // would still be there in the next.
    SetUp();
    CQVColor colour(kColour[0], kColour[1], kColour[2]);
    CQVBrush brush(colour, 8);
    CQVDC dc(surface.Dc());
    dc.FillRectangle(c.rect, brush);
    EXPECT_EQ(Pixels(), Expected(c.rect, kColour));
  }
}

TEST_F(LibraryTest, OnlyTheSolidStylePaints) {
  static const uint8_t kColour[3] = {1, 2, 3};
  const CQVxRect rect = {1, 1, 6, 6};
  static const struct {
    const char* name;
    bool useDefault;  // CQVBrush(), then the calls below
    // Both orders must give the same brush, so neither setter may depend on the other having run
    // first.
    bool setStyleFirst;
    long style;
    bool paints;
  } cases[] = {
      {"built with its colour and style 8", false, false, 8, true},
      {"style 8 then the colour", true, true, 8, true},
      {"the colour then style 8", true, false, 8, true},
      {"style 0", false, false, 0, false},
      {"style 7", true, true, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    CQVColor colour(kColour[0], kColour[1], kColour[2]);
    // Both brushes are made for every row, but only the one chosen by useDefault is drawn with.
    // Style 0 is thus tested through the constructor and style 7 through the setters.
    CQVBrush built(colour, c.style);
    CQVBrush configured;
    if (c.setStyleFirst) configured.SetStyle(c.style);
    configured.SetColor(colour);
    if (!c.setStyleFirst) configured.SetStyle(c.style);
    CQVDC dc(surface.Dc());
    dc.FillRectangle(rect, c.useDefault ? configured : built);
    // The rectangle {0, 0, 0, 0} holds no pixel, so Expected returns an all-sentinel image and its
    // colour argument has no effect.
    EXPECT_EQ(Pixels(), c.paints ? Expected(rect, kColour) : Expected({0, 0, 0, 0}, kColour));
  }
}

TEST_F(LibraryTest, BrushWithoutSettingsPaintsNothing) {
  CQVBrush brush;
  CQVDC dc(surface.Dc());
  dc.FillRectangle({0, 0, kWidth, kHeight}, brush);
  EXPECT_EQ(Pixels(), Expected({0, 0, 0, 0}, kSentinel));
}

TEST_F(LibraryTest, BrushKeepsItsOwnCopyOfTheColour) {
  static const uint8_t kFirst[3] = {9, 8, 7};
  static const uint8_t kSecond[3] = {200, 100, 50};
  CQVColor* colour = new CQVColor(kFirst[0], kFirst[1], kFirst[2]);
  CQVBrush brush(*colour, 8);
  // Changing the colour and then freeing it catches a brush that kept a pointer or reference: the
  // fill would show 1, 1, 1 or read freed memory instead of 9, 8, 7.
  colour->Set(1, 1, 1);
  delete colour;
  CQVDC(surface.Dc()).FillRectangle({0, 0, 4, 4}, brush);
  EXPECT_EQ(Pixels(), Expected({0, 0, 4, 4}, kFirst));

  CQVColor* next = new CQVColor();
  next->Set(kSecond[0], kSecond[1], kSecond[2]);
  brush.SetColor(*next);
  delete next;
  SetUp();
  CQVDC(surface.Dc()).FillRectangle({0, 0, 4, 4}, brush);
  EXPECT_EQ(Pixels(), Expected({0, 0, 4, 4}, kSecond));
}

// SetColor directly before SetStyle in the brush's table: a pointer to a
// virtual member holds 1 + its byte offset in the table (the ABI of both
// builds).
TEST(BrushTable, SetColorStandsDirectlyBeforeSetStyle) {
  // Mirrors the two-word layout of a member function pointer, so its raw contents can be read
  // after a memcpy.
  struct MemberPointer {
    uintptr_t offsetPlusOne;
    ptrdiff_t adjustment;
  };
  void (CQVBrush::*setColor)(CQVColor&) = &CQVBrush::SetColor;
  void (CQVBrush::*setStyle)(long) = &CQVBrush::SetStyle;
  // Stops the build where member pointers have another size, since the copies below would then
  // read the wrong number of bytes.
  static_assert(sizeof setColor == sizeof(MemberPointer), "");
  MemberPointer colour, style;
  std::memcpy(&colour, &setColor, sizeof colour);
  std::memcpy(&style, &setStyle, sizeof style);
  // Table offsets are multiples of the pointer size, so adding 1 leaves the low bit set. The
  // subtraction below means something only for virtual members, hence the ASSERT.
  ASSERT_EQ(colour.offsetPlusOne & 1, 1u);  // virtual
  // The added 1 cancels out. With 8-byte pointers, neighbouring slots at offsets 8 and 16 are held
  // as 9 and 17, a difference of 8.
  EXPECT_EQ(style.offsetPlusOne - colour.offsetPlusOne, sizeof(void*));
}

// There are no pixels to compare here; the test passes if both fills return without crashing.
TEST(Library, NullDeviceContextIsHarmless) {
  CQVColor colour(1, 2, 3);
  CQVBrush brush(colour, 8);
  CQVDC dc(nullptr);
  dc.FillRectangle({0, 0, 100, 100}, brush);
  dc.FillRectangle({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, brush);
}

TEST(FrameSurfaceTest, CreateAcceptsOnlySidesOfOneToTheLimit) {
  static const struct {
    const char* name;
    int32_t width, height;
    bool created;
  } cases[] = {
      {"1 x 1", 1, 1, true},
      {"limit x 1", FrameSurface::kMaxSide, 1, true},
      {"1 x limit", 1, FrameSurface::kMaxSide, true},
      {"0 wide", 0, 10, false},
      {"negative height", 10, -1, false},
      {"beyond the limit", FrameSurface::kMaxSide + 1, 1, false},
      {"INT_MIN", INT_MIN, INT_MIN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameSurface surface;
    // Making a valid surface first shows that a refused Create also drops the old one: the handle
    // must be null and the sizes 0, not 3.
    ASSERT_TRUE(surface.Create(3, 3));
    EXPECT_EQ(surface.Create(c.width, c.height), c.created);
    EXPECT_EQ(surface.Dc() != nullptr, c.created);
    EXPECT_EQ(surface.Width(), c.created ? c.width : 0);
    EXPECT_EQ(surface.Height(), c.created ? c.height : 0);
    EXPECT_EQ(surface.RgbSize(), c.created ? static_cast<size_t>(c.width) * c.height * 3 : 0u);
  }
}

TEST(FrameSurfaceTest, ReadsRowsTopFirstInRgbOrder) {
  FrameSurface surface;
  // Odd width: on Windows the rows of the DIB are padded, the read-back not.
  ASSERT_TRUE(surface.Create(5, 3));
  // Filled with a non-zero byte so the zeros checked next must have been written by ReadRgb.
  std::vector<uint8_t> pixels(surface.RgbSize(), 0x55);
  surface.ReadRgb(pixels.data());
  EXPECT_EQ(pixels, std::vector<uint8_t>(45, 0));  // created black

  CQVColor colour(1, 2, 3);
  CQVBrush brush(colour, 8);
  CQVDC dc(surface.Dc());
  dc.FillRectangle({4, 0, 5, 1}, brush);  // the top right pixel
  surface.ReadRgb(pixels.data());
  std::vector<uint8_t> expected(45, 0);
  // Pixel x 4, y 0 starts at byte (0 * 5 + 4) * 3 = 12. Rows read bottom first would put it at 42,
  // and a blue-first order would swap the 1 and the 3.
  expected[12] = 1;
  expected[13] = 2;
  expected[14] = 3;
  EXPECT_EQ(pixels, expected);

  surface.Clear();
  surface.ReadRgb(pixels.data());
  EXPECT_EQ(pixels, std::vector<uint8_t>(45, 0));
}

// Every pixel its own colour, at widths around the four pixels the Windows
// read-back converts at a time, and the frame in place (where the build
// has it) the same as the one read back.
TEST(FrameSurfaceTest, EveryPixelKeepsItsOwnColourAtEveryWidth) {
  // Widths 1 to 9 cover fewer than four pixels, exact groups of four, and groups followed by one,
  // two or three left over.
  for (int32_t width = 1; width <= 9; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    FrameSurface surface;
    ASSERT_TRUE(surface.Create(width, 2));
    CQVDC dc(surface.Dc());
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // As y stays below 9, n differs for every pixel. Its largest value is 8 * 9 + 1 = 73,
        // which gives 74, 173 and 243, so no channel wraps around.
        const int n = x * 9 + y;
        const uint8_t rgb[3] = {static_cast<uint8_t>(1 + n), static_cast<uint8_t>(100 + n),
                                static_cast<uint8_t>(170 + n)};
        CQVColor colour(rgb[0], rgb[1], rgb[2]);
        CQVBrush brush(colour, 8);
        dc.FillRectangle({x, y, x + 1, y + 1}, brush);
        expected.insert(expected.end(), rgb, rgb + 3);
      }
    }
    std::vector<uint8_t> pixels(surface.RgbSize() + 1, 0xA5);  // and one byte past the end
    surface.ReadRgb(pixels.data());
    EXPECT_EQ(pixels.back(), 0xA5);
    pixels.pop_back();
    EXPECT_EQ(pixels, expected);
    // A null pointer means this build has no in-place frame, and the comparison is skipped.
    if (const uint8_t* inPlace = surface.RgbInPlace()) {
      EXPECT_EQ(std::vector<uint8_t>(inPlace, inPlace + surface.RgbSize()), expected);
    }
  }
}

#if !defined(_WIN32)
// Native only: the surfaces that stand for device contexts there.
TEST(NativeSurface, ReportsItsSizeAndRefusesForeignHandles) {
  HDC surface = QVCreateSurface(7, 4);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(QVSurfaceWidth(surface), 7);
  EXPECT_EQ(QVSurfaceHeight(surface), 4);
  ASSERT_NE(QVSurfacePixels(surface), nullptr);
  QVDestroySurface(surface);

  EXPECT_EQ(QVCreateSurface(0, 4), nullptr);
  EXPECT_EQ(QVCreateSurface(4, kQVMaxSurfaceSide + 1), nullptr);
  EXPECT_EQ(QVSurfaceWidth(nullptr), 0);
  EXPECT_EQ(QVSurfacePixels(nullptr), nullptr);
  QVDestroySurface(nullptr);

  // A zeroed buffer plays a handle the library did not create. The queries must answer 0 and null,
  // and the memcmp at the end shows that the fill wrote nothing into it.
  uint64_t foreign[8] = {};
  HDC notOurs = reinterpret_cast<HDC>(foreign);
  EXPECT_EQ(QVSurfaceWidth(notOurs), 0);
  EXPECT_EQ(QVSurfacePixels(notOurs), nullptr);
  CQVColor colour(1, 2, 3);
  CQVBrush brush(colour, 8);
  CQVDC dc(notOurs);
  dc.FillRectangle({0, 0, 100, 100}, brush);
  EXPECT_EQ(std::memcmp(foreign, std::vector<uint64_t>(8, 0).data(), sizeof foreign), 0);
}
#else
// Windows only: brushes are GDI brushes, made when their settings change.
TEST(GdiBrush, HoldsASolidBrushOnlyForStyleEight) {
  CQVColor colour(1, 2, 3);
  CQVBrush solid(colour, 8);
  CQVBrush other(colour, 3);
  CQVBrush unset;
  EXPECT_NE(solid.Handle(), nullptr);
  EXPECT_EQ(other.Handle(), nullptr);
  EXPECT_EQ(unset.Handle(), nullptr);
  // Setting the style alone is enough to make the handle, though no colour was ever given; leaving
  // style 8 must drop it again.
  unset.SetStyle(8);
  EXPECT_NE(unset.Handle(), nullptr);
  unset.SetStyle(0);
  EXPECT_EQ(unset.Handle(), nullptr);
}
#endif

}  // namespace
