// The module boundary with every argument at its extremes: the real plug-in,
// loaded by file name, called through the slots of its table as a host built
// by another compiler calls it. Each row gives the rules' result, or where
// the rules leave it open the answer the implementation documents; none may
// crash or hang. Frames are drawn on a surface painted with a canary colour
// first: nothing may be painted outside the drawing area, and inside it only
// black and the zone colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/visual_plugin.h"
#include "platform/win32.h"
#include "qvgu3260/frame_surface.h"
#include "tests/support/slot_table.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr uint32_t kUMax = std::numeric_limits<uint32_t>::max();

using zt_test::CallSlot;
using zt_test::kCanary;
using zt_test::PaintCanary;
using zt_test::Rgb;

// Copies the frame out as three bytes per pixel, red, green and blue. The copy stays valid after
// the surface is repainted, so tests can keep one frame and compare later ones with it.
std::vector<uint8_t> Pixels(const FrameSurface& surface) {
  std::vector<uint8_t> rgb(surface.RgbSize());
  surface.ReadRgb(rgb.data());
  return rgb;
}

// One load of the module serves the whole suite, while each test gets a plug-in object and a 64 x
// 48 surface of its own. Levels, formats and sizes set by one test therefore do not reach the next
// through the object.
class Boundary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module = LoadLibraryA("ztgraph.dll");  // beside this program
    ASSERT_NE(module, nullptr);
    // The cast goes by way of void (*)(), the generic function type, because a direct cast between
    // unrelated function types draws a warning from some compilers.
    create = reinterpret_cast<ZTCreateInstanceFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "ZTCreateInstance")));
    setPath = reinterpret_cast<SetDLLAccessPathFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "SetDLLAccessPath")));
    ASSERT_TRUE(create != nullptr && setPath != nullptr);
  }
  static void TearDownTestSuite() {
    // Runs after the last TearDown has released its plug-in, so no object is left whose code lies
    // in the library being unloaded.
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUpTestSuite does not by itself keep the tests from running, so the
    // pointer is checked again before it is called.
    ASSERT_TRUE(create != nullptr);
    ASSERT_EQ(create(&plugin), S_OK);
    ASSERT_TRUE(surface.Create(64, 48));
  }
  void TearDown() override {
    if (plugin != nullptr) {
      // The result 0 proves that this was the last reference. A test that takes more references
      // must give them back itself, down to the one that create handed out.
      EXPECT_EQ(CallSlot<LONG>(plugin, kSlotRelease), 0);
    }
  }

  void SetFormat(uint16_t channels, uint16_t bits, uint32_t rate) {
    // Exactly the record's 10 bytes, on the heap: a read past them is an
    // ASan report.
    std::unique_ptr<uint8_t[]> record(new uint8_t[sizeof(AudioFormat)]);
    // The last field gets a non-zero filler. No expected result in these tests takes account of
    // it, so a plug-in that let it influence the byte count would be noticed.
    const AudioFormat format = {channels, bits, rate, 0xBEEF};
    std::memcpy(record.get(), &format, sizeof format);
    EXPECT_EQ(
        CallSlot<HRESULT>(plugin, kSlotSetAudioFormat, reinterpret_cast<const AudioFormat*>(record.get())),
        S_OK);
  }
  int32_t BytesPerUpdate() {
    // Preset to an unlikely value, so that a call which returns S_OK without storing anything does
    // not pass for a plausible answer.
    int32_t n = 0x55555555;
    EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotGetBytesPerUpdate, &n), S_OK);
    return n;
  }
  int32_t UpdatePeriod() {
    int32_t n = 0x55555555;
    EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotGetUpdatePeriod, &n), S_OK);
    return n;
  }
  // Draws on the canary-painted surface; the result is the frame.
  std::vector<uint8_t> Draw(const int16_t* samples, int32_t byteCount) {
    // Repainted before every frame; otherwise pixels left from the previous, perhaps larger,
    // drawing area would be taken for pixels painted by this call.
    PaintCanary(surface);
    EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotDraw, surface.Dc(), samples, byteCount), S_OK);
    return Pixels(surface);
  }
  // Loud enough to raise every bar: a full-scale square wave.
  static std::vector<int16_t> Loud(size_t count) {
    std::vector<int16_t> samples(count);
    // Two samples up, two down: 32767, 32767, -32768, -32768, and so on, a period of four samples.
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i % 4 < 2 ? 32767 : -32768);
    return samples;
  }

  // Outside width x height only the canary; inside only black and zones.
  void ExpectFrameWithin(const std::vector<uint8_t>& rgb, int64_t width, int64_t height, const Rgb* zones) {
    // The limits are 64 bits wide and compared with coordinates that start at 0. A zero or
    // negative width or height thus makes every pixel an outside one, and INT32_MAX makes the
    // whole surface inside in that direction.
    for (int32_t y = 0; y < surface.Height(); ++y) {
      for (int32_t x = 0; x < surface.Width(); ++x) {
        // Rows follow each other without padding: on the 64-pixel-wide surface, pixel (2, 1)
        // starts at byte (1 * 64 + 2) * 3 = 198.
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * surface.Width() + x) * 3];
        const bool inside = x < width && y < height;
        bool fits;
        if (!inside) {
          fits = p[0] == kCanary.r && p[1] == kCanary.g && p[2] == kCanary.b;
        } else {
          // Black is accepted first, then any of the three zone colours. Where a zone begins and
          // ends is not judged here, just that no foreign colour appears.
          fits = (p[0] | p[1] | p[2]) == 0;
          for (int z = 0; z < 3; ++z)
            fits = fits || (p[0] == zones[z].r && p[1] == zones[z].g && p[2] == zones[z].b);
        }
        if (!fits) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                        << int(p[2]) << (inside ? " inside" : " outside") << " a " << width << " x " << height
                        << " drawing area";
          // Stops at the first misfit, since one wrong rectangle could otherwise report up to 64 *
          // 48 = 3072 pixels.
          return;
        }
      }
    }
  }

  static HMODULE module;
  static ZTCreateInstanceFunction create;
  static SetDLLAccessPathFunction setPath;
  IVisualPlugin* plugin = nullptr;
  FrameSurface surface;
};

HMODULE Boundary::module = nullptr;
ZTCreateInstanceFunction Boundary::create = nullptr;
SetDLLAccessPathFunction Boundary::setPath = nullptr;

// The colours of a plug-in on which SetColors has not been called: all three zones are the same
// green.
const Rgb kGreen[3] = {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}};

// The values cluster around 0 and around the surface's own 64 x 48, where clipping begins, and
// then go to the ends of the type. Both ways of setting a size must obey the same rule;
// SetExtent's additional first argument, 12345, must not move or widen the area.
TEST_F(Boundary, SizesAtTheirExtremesPaintOnlyTheDrawingArea) {
  static const int32_t widths[] = {kMin, -1, 0, 1, 33, 34, 50, 64, 65, 65535, kMax};
  static const int32_t heights[] = {kMin, -7, -1, 0, 1, 2, 3, 47, 48, 49, 65535, 65536, kMax};
  SetFormat(1, 16, 44100);
  const std::vector<int16_t> loud = Loud(64 * 3);
  Draw(loud.data(), static_cast<int32_t>(loud.size() * 2));  // bars up, then the sizes
  for (int extent = 0; extent < 2; ++extent) {
    for (int32_t width : widths) {
      for (int32_t height : heights) {
        SCOPED_TRACE(std::string(extent ? "SetExtent " : "SetSize ") + std::to_string(width) + " x " +
                     std::to_string(height));
        const HRESULT set = extent ? CallSlot<HRESULT>(plugin, kSlotSetExtent, 12345, width, height)
                                   : CallSlot<HRESULT>(plugin, kSlotSetSize, width, height);
        EXPECT_EQ(set, S_OK);
        ExpectFrameWithin(Draw(nullptr, 0), width, height, kGreen);
        // Ends the run of 2 * 11 * 13 = 286 combinations at the first bad one, so that a single
        // cause does not flood the report.
        if (HasFailure()) return;
      }
    }
  }
}

// The format is 16-bit mono, so a block of 64 samples is 128 bytes. The rows show that exactly one
// block leaves the picture unchanged and that one further whole sample, 130 bytes, is needed to
// move it; an odd byte does not count as a sample.
TEST_F(Boundary, ByteCountsAtTheirExtremes) {
  SetFormat(1, 16, 44100);
  CallSlot<HRESULT>(plugin, kSlotSetSize, 64, 48);
  // The reference picture with all levels at rest. A frame equal to it means that the samples were
  // not analysed.
  const std::vector<uint8_t> empty = Draw(nullptr, 0);
  static const struct {
    const char* name;
    int32_t byteCount;
    bool withSamples;  // a buffer of exactly max(byteCount, 0) bytes, else null
    bool analyses;     // more than one 64-sample block: the spectrum moves
  } cases[] = {
      {"null, INT32_MIN", kMin, false, false},
      {"null, -1", -1, false, false},
      {"null, 0", 0, false, false},
      {"null, 131", 131, false, false},
      {"null, INT32_MAX", kMax, false, false},
      {"negative with samples", -4096, true, false},
      {"INT32_MIN with samples", kMin, true, false},
      {"zero with samples", 0, true, false},
      {"one byte", 1, true, false},
      {"odd, 3", 3, true, false},
      {"exactly one block, 128", 128, true, false},
      {"one block and an odd byte, 129", 129, true, false},
      {"one block and a sample, 130", 130, true, true},
      {"two blocks and an odd byte, 257", 257, true, true},
      {"many blocks, odd", 2 * 64 * 500 + 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the levels back to rest, so that a spectrum raised by an earlier row cannot make this
    // frame differ from the reference.
    CallSlot<HRESULT>(plugin, kSlotResetLevels);
    // Negative counts become 0 here, before the conversion to size_t could turn them into a huge
    // allocation. The plug-in still receives the original count.
    const size_t bytes = c.withSamples && c.byteCount > 0 ? static_cast<size_t>(c.byteCount) : 0;
    // The samples, exactly as many bytes as the count names (the odd one too).
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
    // The extra sample covers an odd last byte: 3 bytes need 3 / 2 + 1 = 2 samples. It also keeps
    // the vector from being empty when there are 0 bytes.
    const std::vector<int16_t> loud = Loud(bytes / 2 + 1);
    std::memcpy(block.get(), loud.data(), bytes);
    const int16_t* samples = c.withSamples ? reinterpret_cast<const int16_t*>(block.get()) : nullptr;
    const std::vector<uint8_t> frame = Draw(samples, c.byteCount);
    EXPECT_EQ(frame != empty, c.analyses);
    ExpectFrameWithin(frame, 64, 48, kGreen);
  }
}

// The expected size, computed in unsigned 32-bit arithmetic that wraps on overflow as the
// plug-in's must. Bits are cut to whole bytes first, so 15 bits count as 1 byte and 7 as none. An
// odd positive result is rounded up to even: 8 bits, mono, 44100 at 20 updates gives 2205, hence
// 2206. A result that reads as negative is not rounded.
int32_t WantBytesPerUpdate(uint32_t channels, uint32_t bits, uint32_t rate, uint32_t updatesPerSecond) {
  uint32_t n = (bits / 8u) * rate * channels / updatesPerSecond;
  if (static_cast<int32_t>(n) > 0 && (n & 1) != 0) ++n;
  return static_cast<int32_t>(n);
}

TEST_F(Boundary, FormatsAtTheirExtremes) {
  static const uint16_t channelCounts[] = {0, 1, 2, 3, 255, 256, 65535};
  static const uint16_t bitCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 32, 255, 256, 65535};
  static const uint32_t rates[] = {0, 1, 8000, 44100, 0x10000, kUMax};
  static const struct {
    uint32_t position, minimum, maximum, updatesPerSecond;
  } updateRates[] = {{100, 0, 100, 20}, {0, 0, 100, 5}, {200, 0, 100, 35}, {kUMax, 0, 1, 0xFFFFFFF6u}};
  for (const auto& u : updateRates) {
    // Set once, before all the formats of this row: the update rate has to survive every later
    // SetFormat for the expected values to hold.
    CallSlot<HRESULT>(plugin, kSlotSetUpdateRate, u.position, u.minimum, u.maximum);
    for (uint16_t channels : channelCounts) {
      for (uint16_t bits : bitCounts) {
        for (uint32_t rate : rates) {
          SetFormat(channels, bits, rate);
          EXPECT_EQ(BytesPerUpdate(), WantBytesPerUpdate(channels, bits, rate, u.updatesPerSecond))
              << channels << " channels, " << bits << " bits, " << rate << " frames/s, " << u.updatesPerSecond
              << " updates/s";
        }
      }
    }
  }
}

TEST_F(Boundary, ChannelCountsUpTo65535AreAnalysed) {
  CallSlot<HRESULT>(plugin, kSlotSetSize, 64, 48);
  const std::vector<uint8_t> empty = Draw(nullptr, 0);
  // For interleaved samples, none of the non-zero counts is a multiple of 4. With such a count,
  // the four-sample period of Loud would give each channel a constant value instead of a wave.
  static const uint16_t channelCounts[] = {0, 1, 2, 7, 255, 65535};
  for (uint16_t channels : channelCounts) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    SetFormat(channels, 16, 44100);
    CallSlot<HRESULT>(plugin, kSlotResetLevels);
    // One block and one frame more: exactly one block analysed per channel.
    const size_t frames = 64 + 1;
    // With 0 channels there are still 65 real samples to offer, so an unchanged picture comes from
    // the channel count and not from missing data. At 65535 channels the buffer is 65 * 65535 * 2
    // = 8519550 bytes, well within an int32_t.
    const std::vector<int16_t> samples = Loud(frames * std::max<size_t>(channels, 1));
    const std::vector<uint8_t> frame = Draw(samples.data(), static_cast<int32_t>(samples.size() * 2));
    EXPECT_EQ(frame != empty, channels != 0) << "no channels: nothing to analyse";
    ExpectFrameWithin(frame, 64, 48, kGreen);
  }
}

// The rows fit updates = 5 + 15 * position / (maximum - minimum) in unsigned 32-bit arithmetic,
// with a period of 1000 / updates ms. Half way: 15 * 50 / 100 = 7, so 12 updates, 83 ms and 176400
// / 12 = 14700 bytes. Position 0x55555555 over a span of 1 gives 0xFFFFFFFB + 5, which wraps to 0.
// Position 1000 gives 15005 updates: 0 ms, and 11 bytes rounded up to 12.
TEST_F(Boundary, UpdateRatesAtTheirExtremes) {
  SetFormat(2, 16, 44100);  // 176400 bytes a second
  static const struct {
    const char* name;
    uint32_t position, minimum, maximum;
    int32_t period;  // 0x7FFFFFFF: the one before stays
    int32_t bytes;
  } cases[] = {
      {"position 0", 0, 0, 100, 200, 35280},
      {"half way", 50, 0, 100, 83, 14700},
      {"at the maximum", 100, 0, 100, 50, 8820},
      {"beyond the maximum", 200, 0, 100, 28, 5040},
      {"the minimum is not an offset", 10, 5, 15, 50, 8820},
      {"reversed range", 100, 100, 0, 200, 35280},
      {"empty range: kept", 7, 7, 7, 0x7FFFFFFF, 0},
      {"both zero: kept", 0, 0, 0, 0x7FFFFFFF, 0},
      {"a rate that wraps to 0: kept", 0x55555555u, 0, 1, 0x7FFFFFFF, 0},
      {"far beyond: 0 ms", 1000, 0, 1, 0, 12},
      {"a rate above INT32_MAX, read signed", kUMax, 0, 1, 1000 / static_cast<int32_t>(0xFFFFFFF6u), 0},
      {"everything at the maximum", kUMax, kUMax, kUMax, 0x7FFFFFFF, 0},
  };
  // Carried from row to row: a row marked as kept is checked against the last accepted one, so the
  // order of the rows matters. The starting period of 50 ms is that of a new plug-in, 20 updates a
  // second.
  int32_t period = UpdatePeriod();
  int32_t bytes = BytesPerUpdate();
  ASSERT_EQ(period, 50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotSetUpdateRate, c.position, c.minimum, c.maximum), S_OK);
    if (c.period != 0x7FFFFFFF) {
      period = c.period;
      bytes = c.bytes;
    }
    EXPECT_EQ(UpdatePeriod(), period);
    EXPECT_EQ(BytesPerUpdate(), bytes);
  }
}

TEST_F(Boundary, TextSizesAtTheirExtremes) {
  static const struct {
    int slot;
    const char* text;
  } texts[] = {{kSlotGetDisplayName, "Graph Analyzer"}, {kSlotGetMenuText, "&Graph Analyzer"}};
  // The texts have 14 and 15 characters, so the sizes 14 to 17 lie on both sides of an exact fit
  // with the closing NUL, which is 15 for the first text and 16 for the second.
  static const int32_t sizes[] = {kMin, -1, 0, 1, 2, 14, 15, 16, 17, 64};
  for (const auto& t : texts) {
    for (int32_t size : sizes) {
      SCOPED_TRACE(std::string(t.text) + ", size " + std::to_string(size));
      if (size <= 0) {
        char guard = 0x55;
        EXPECT_EQ(CallSlot<HRESULT>(plugin, t.slot, static_cast<char*>(nullptr), size), S_OK);
        EXPECT_EQ(CallSlot<HRESULT>(plugin, t.slot, &guard, size), S_OK);
        EXPECT_EQ(guard, 0x55) << "nothing is written without room";
        continue;
      }
      std::unique_ptr<char[]> destination(new char[size]);
      std::memset(destination.get(), 0x55, size);
      EXPECT_EQ(CallSlot<HRESULT>(plugin, t.slot, destination.get(), size), S_OK);
      const size_t room = static_cast<size_t>(size) - 1;
      // Looks for the NUL within the buffer and stops the test if there is none, because building
      // the string below would then read past the end. A size of 2 must give "G", and a size of 1
      // an empty string.
      ASSERT_NE(std::memchr(destination.get(), '\0', size), nullptr);
      EXPECT_EQ(std::string(destination.get()), std::string(t.text).substr(0, room));
    }
  }
}

// The altered identifiers differ from the real ones in one bit, in the last byte of one and in the
// top bit of the first field of the other, so a comparison that covers part of the 16 bytes would
// accept one of them.
TEST_F(Boundary, InterfaceIdentifiersAndReferenceCounts) {
  InterfaceId unknownButOne = IID_IUnknown_ZT;
  unknownButOne.data4[7] ^= 1;
  InterfaceId pluginButOne = IID_IVisualPlugin;
  pluginButOne.data1 ^= 0x80000000u;
  InterfaceId zeros = {};
  InterfaceId ones;
  std::memset(&ones, 0xFF, sizeof ones);
  static const struct {
    const char* name;
    bool known;
  } names[] = {{"IVisualPlugin", true},
               {"IUnknown", true},
               {"IUnknown but one bit", false},
               {"IVisualPlugin but one bit", false},
               {"all zeros", false},
               {"all ones", false}};
  // Runs parallel to names: entry i here is described by entry i there, so both must be extended
  // together.
  const InterfaceId* ids[] = {&IID_IVisualPlugin, &IID_IUnknown_ZT, &unknownButOne,
                              &pluginButOne,      &zeros,           &ones};
  LONG count = 1;
  for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
    SCOPED_TRACE(names[i].name);
    std::unique_ptr<InterfaceId> id(new InterfaceId(*ids[i]));  // exactly 16 bytes
    // Starts as a non-null value, so that the null expected after a refusal must have been written
    // by the call.
    void* result = reinterpret_cast<void*>(0x1);
    const HRESULT hr =
        CallSlot<HRESULT>(plugin, kSlotQueryInterface, static_cast<const void*>(id.get()), &result);
    if (names[i].known) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(result, plugin);
      ++count;
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(result, nullptr);
    }
    // An AddRef and Release pair reads the current count without changing it: a successful query
    // must have added one reference, a refused one none.
    EXPECT_EQ(CallSlot<LONG>(plugin, kSlotAddRef), count + 1);
    EXPECT_EQ(CallSlot<LONG>(plugin, kSlotRelease), count);
  }
  // The two successful queries leave the count at 3. These releases must answer 2 and then 1,
  // which leaves the last reference to TearDown.
  for (; count > 1; --count) EXPECT_EQ(CallSlot<LONG>(plugin, kSlotRelease), count - 1);
}

TEST_F(Boundary, PathListsAtTheirExtremes) {
  const std::string longDirectory(100000, 'd');
  std::string manyEntries;
  for (int i = 0; i < 2000; ++i)
    manyEntries += "Name" + std::to_string(i) + "=C:\\Dir" + std::to_string(i) + '\0';
  const std::string longList = "DT_Plugins=" + longDirectory + '\0';
  static const char lone[] = "";
  // One entry whose name and path are both empty, followed by the NUL that ends the list.
  static const char onlyEquals[] = "=\0";
  EXPECT_EQ(setPath(nullptr), 0);
  EXPECT_EQ(setPath(lone), 0);
  EXPECT_EQ(setPath(onlyEquals), 0);
  EXPECT_EQ(setPath(longList.c_str()), 0);  // c_str adds the NUL that closes the list
  EXPECT_EQ(setPath(manyEntries.c_str()), 0);
  // The module goes on working.
  IVisualPlugin* another = nullptr;
  ASSERT_EQ(create(&another), S_OK);
  EXPECT_EQ(CallSlot<LONG>(another, kSlotRelease), 0);
}

TEST_F(Boundary, ColoursTakeTheirLowThreeBytes) {
  SetFormat(1, 16, 44100);
  CallSlot<HRESULT>(plugin, kSlotSetSize, 64, 48);
  static const struct {
    const char* name;
    uint32_t colors[3];
  } cases[] = {
      {"all bits", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"high bytes only", {0xFF000000u, 0x80000000u, 0x01000000u}},
      {"each component", {0x000000FFu, 0x0000FF00u, 0x00FF0000u}},
      {"with a high byte", {0xAB123456u, 0xCD654321u, 0xEF0F0F0Fu}},
  };
  const std::vector<int16_t> loud = Loud(64 * 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<uint32_t[]> colors(new uint32_t[3]);  // exactly three values
    std::copy(c.colors, c.colors + 3, colors.get());
    EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotSetColors, static_cast<const uint32_t*>(colors.get())), S_OK);
    Rgb zones[3];
    for (int z = 0; z < 3; ++z) {
      const uint32_t v = c.colors[2 - z];  // colour 0 paints the top zone
      // The lowest byte is red, the next green, the third blue, and the top byte is dropped:
      // 0xAB123456 becomes red 0x56, green 0x34, blue 0x12. The row with high bytes only therefore
      // allows nothing but black.
      zones[z] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
    }
    ExpectFrameWithin(Draw(loud.data(), static_cast<int32_t>(loud.size() * 2)), 64, 48, zones);
  }
}

TEST_F(Boundary, EveryOperationInAnyStateFromTheStart) {
  // Right after creation: no size, no format. Drawing paints nothing and
  // takes in nothing, with or without samples and device.
  const std::vector<int16_t> loud = Loud(64 * 4);
  EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotDraw, static_cast<HDC>(nullptr), loud.data(), 512), S_OK);
  // A 0 x 0 area means that the canary must survive on the entire surface.
  ExpectFrameWithin(Draw(loud.data(), 512), 0, 0, kGreen);
  // The reserved slots do nothing, whatever they are given.
  EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotReserved4), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotReserved6, kMin), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotReserved8, kMax), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotReserved13, kMin, kMax), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotReserved14, -1), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotReserved15, 0), S_OK);
  // Freezes, resets and resumes in any order, repeated.
  static const int controls[] = {kSlotUnfreeze,    kSlotUnfreeze, kSlotResetAndFreeze, kSlotResetAndFreeze,
                                 kSlotFreeze21,    kSlotFreeze22, kSlotFreeze23,       kSlotResetLevels,
                                 kSlotResetLevels, kSlotUnfreeze};
  // Each control is a plain switch that must accept being repeated or called when there is nothing
  // to undo.
  for (int slot : controls) EXPECT_EQ(CallSlot<HRESULT>(plugin, slot), S_OK) << "slot " << slot;
  uint32_t option = 0;
  // The value must come back bit for bit, including those with the top bit set, so it may not be
  // narrowed or reduced to a yes or no.
  for (uint32_t value : {0u, 1u, 0x80000000u, kUMax}) {
    EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotSetOptionValue, value), S_OK);
    EXPECT_EQ(CallSlot<HRESULT>(plugin, kSlotGetOptionValue, &option), S_OK);
    EXPECT_EQ(option, value);
  }
}

}  // namespace
