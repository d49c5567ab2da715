// The analyzer object through the host's interface: creation, reference
// count, the configuration and control operations, the slot order, the lock.
// Every call on `plugin` goes through the object's table of operations.
#include "analyzer/graph_analyzer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>

#include "tests/analyzer/analyzer_fixture.h"
#include "tests/analyzer/fake_resource_text.h"
#include "tests/support/alloc_hooks.h"

namespace {

// Reads the reference count without a getter: Release returns the count after its own decrement,
// so the pair leaves the object as it was. With one reference held, AddRef makes 2 and Release
// returns 1. The caller must hold a reference, or the Release here would be the last one.
LONG CountOf(IVisualPlugin* plugin) {
  plugin->AddRef();
  return plugin->Release();
}

// Checks a new object before any configuration call, first through the interface and then field by
// field. Other tests build on these values, such as the rate of 20 per second and the zone height
// of 1.
TEST_F(AnalyzerTest, StartsWithTheDocumentedValues) {
  EXPECT_EQ(CountOf(plugin), 1);
  // Starts at -1, a value neither getter should give here, so an output left unwritten would fail
  // the checks below.
  int32_t period = -1, bytes = -1;
  uint32_t option = 0;
  EXPECT_EQ(plugin->GetUpdatePeriod(&period), S_OK);
  EXPECT_EQ(plugin->GetBytesPerUpdate(&bytes), S_OK);
  EXPECT_EQ(plugin->GetOptionValue(&option), S_OK);
  // 1000 ms / 20 updates per second = 50.
  EXPECT_EQ(period, 50);
  // With the audio format still all zeros the byte product is 0, whatever the rate.
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(option, 4u);

  // Not 0 / 3 from the empty bounds: the zone height has its own starting value, which stays until
  // SetSize is called.
  EXPECT_EQ(analyzer->zoneHeight, 1);
  EXPECT_EQ(analyzer->bounds.left, 0);
  EXPECT_EQ(analyzer->bounds.top, 0);
  EXPECT_EQ(analyzer->bounds.right, 0);
  EXPECT_EQ(analyzer->bounds.bottom, 0);
  EXPECT_EQ(analyzer->topLevel, 0);
  EXPECT_EQ(analyzer->floorLevel, -100);
  EXPECT_EQ(analyzer->barCount, 16);
  // Two spectrum bins for each of the 16 bars; bar i shows bin 2 * i, as the freeze test checks.
  EXPECT_EQ(analyzer->spectrumSize, 32);
  EXPECT_EQ(analyzer->frozen, 0);
  EXPECT_EQ(analyzer->updatesPerSecond, 20);
  EXPECT_EQ(analyzer->updatePeriodMs, 50);
  EXPECT_EQ(analyzer->audioFormat.channels, 0);
  EXPECT_EQ(analyzer->audioFormat.bitsPerSample, 0);
  EXPECT_EQ(analyzer->audioFormat.samplesPerSecond, 0u);
  EXPECT_EQ(analyzer->audioFormat.extraWord, 0);
  // Fatal, unlike the checks around it, because later operations lock through this pointer.
  ASSERT_NE(analyzer->lock, nullptr);
  // Every level starts at the floor of -100, in the bars and in the spectrum alike, so a new
  // analyzer shows empty bars.
  for (int32_t i = 0; i < analyzer->barCount; ++i) EXPECT_EQ(analyzer->barLevels[i], -100) << "bar " << i;
  for (int32_t k = 0; k < analyzer->spectrumSize; ++k) EXPECT_EQ(analyzer->spectrum[k], -100) << "bin " << k;
  for (const CQVBrush& brush : analyzer->zoneBrushes) {
    EXPECT_EQ(brush.Style(), 8);
    EXPECT_EQ(brush.Color().Red(), 0);
    EXPECT_EQ(brush.Color().Green(), 255);
    EXPECT_EQ(brush.Color().Blue(), 0);
  }
  EXPECT_EQ(analyzer->backgroundBrush.Style(), 8);
  EXPECT_EQ(analyzer->backgroundBrush.Color().Red(), 0);
  EXPECT_EQ(analyzer->backgroundBrush.Color().Green(), 0);
  EXPECT_EQ(analyzer->backgroundBrush.Color().Blue(), 0);
}

// Holds the object's memory layout: the interface pointer is the object's own address, and the
// fields follow the table pointer in the order listed. A field that is moved must move in this
// list too.
TEST_F(AnalyzerTest, IsItsOwnInterfaceWithFieldsInTheirOrder) {
  // Equal addresses mean that the cast between interface and class shifts nothing.
  EXPECT_EQ(static_cast<void*>(plugin), static_cast<void*>(analyzer));
  const GraphAnalyzer& a = *analyzer;
  const void* fields[] = {&a.zoneBrushes,
                          &a.zoneHeight,
                          &a.bounds,
                          &a.backgroundBrush,
                          &a.topLevel,
                          &a.floorLevel,
                          &a.barLevels,
                          &a.barCount,
                          &a.audioFormat,
                          &a.optionValue,
                          &a.spectrum,
                          &a.spectrumSize,
                          &a.frozen,
                          &a.lock,
                          &a.updatePeriodMs,
                          &a.updatesPerSecond,
                          const_cast<const LONG*>(&a.refCount)};
  // The table pointer comes first, then every field after the one before.
  EXPECT_GT(static_cast<const char*>(fields[0]), reinterpret_cast<const char*>(&a));
  // Compares neighbours only by address, so the order is fixed but sizes, padding and exact
  // offsets are not. The check therefore holds for 32-bit and 64-bit pointers alike.
  for (size_t i = 1; i < sizeof fields / sizeof fields[0]; ++i) {
    EXPECT_LT(static_cast<const char*>(fields[i - 1]), static_cast<const char*>(fields[i])) << "field " << i;
  }
}

// Two objects share no state: each has its own count and lock, a size set on the first does not
// show in the second, and the second goes on working after the first is destroyed.
TEST(AnalyzerCreation, MakesIndependentObjects) {
  IVisualPlugin* first = nullptr;
  IVisualPlugin* second = nullptr;
  ASSERT_EQ(ZTCreateInstance(&first), S_OK);
  ASSERT_EQ(ZTCreateInstance(&second), S_OK);
  ASSERT_NE(first, second);
  EXPECT_EQ(CountOf(first), 1);
  EXPECT_EQ(CountOf(second), 1);
  EXPECT_NE(static_cast<GraphAnalyzer*>(first)->lock, static_cast<GraphAnalyzer*>(second)->lock);
  first->SetSize(200, 90);
  EXPECT_EQ(first->Release(), 0);
  int32_t period = 0;
  // Position 0 gives the lowest rate of this range, 5 per second, hence the period of 1000 / 5 =
  // 200 ms below.
  second->SetUpdateRate(0, 0, 100);
  second->GetUpdatePeriod(&period);
  EXPECT_EQ(period, 200);
  EXPECT_EQ(static_cast<GraphAnalyzer*>(second)->bounds.right, 0);
  EXPECT_EQ(second->Release(), 0);
}

// The creation export's signature is the one a host looks up.
static_assert(std::is_same<decltype(&ZTCreateInstance), ZTCreateInstanceFunction>::value, "");

// Four allocations make an analyzer: the object, its lock, the bar levels and
// the spectrum. Whichever fails, creation fails as a whole and keeps nothing.
TEST(AnalyzerCreation, FailsAsAWholeWhenAnyAllocationFails) {
  // Makes the k-th allocation fail, for k = 1, 2, 3 and so on, until creation finishes without
  // reaching the k-th. The loop thus finds the number of allocations by itself, and that last
  // round is the one that must succeed.
  long k = 1;
  for (;; ++k) {
    SCOPED_TRACE(k);
    // A non-null marker: finding nullptr after a failed creation proves that the output was
    // written, not merely left alone.
    IVisualPlugin* plugin = reinterpret_cast<IVisualPlugin*>(0x55);
    zt_test::ResetAllocationCounts();
    HRESULT result;
    bool reached;
    {
      // The inner block limits the injected failure to the creation call, so that the expectations
      // after it, which may allocate themselves, run with normal allocation.
      zt_test::ScopedAllocationFailure failure(k, false);
      result = ZTCreateInstance(&plugin);
      // Read while the failure is still in force; it tells whether creation got as far as the
      // allocation chosen to fail.
      reached = zt_test::AllocationsSeen() >= k;
    }
    if (!reached) {
      EXPECT_EQ(result, S_OK);
      ASSERT_NE(plugin, nullptr);
      EXPECT_EQ(CountOf(plugin), 1);
      EXPECT_EQ(plugin->Release(), 0);
      break;
    }
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_EQ(plugin, nullptr);
    // Each block obtained before the failure must have been given back, so the two counts agree
    // whatever k is.
    EXPECT_EQ(zt_test::AllocationCount(), zt_test::FreeCount()) << "leaked";
  }
  // Rounds 1 to 4 fail and round 5 succeeds. An allocation added to construction changes this
  // number, the bound of the loop below and the free count expected after the last Release.
  EXPECT_EQ(k, 5);

  // Repeats the same four positions with the failure's second argument set to true; the result,
  // the null output and the balance of allocations and frees must be the same as before.
  for (long first = 1; first <= 4; ++first) {
    SCOPED_TRACE(first);
    IVisualPlugin* plugin = reinterpret_cast<IVisualPlugin*>(0x55);
    zt_test::ResetAllocationCounts();
    HRESULT result;
    {
      zt_test::ScopedAllocationFailure failure(first, true);
      result = ZTCreateInstance(&plugin);
    }
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(zt_test::AllocationCount(), zt_test::FreeCount()) << "leaked";
  }
}

// Covers the identifier comparison together with the reference rule: a successful query hands out
// one more reference, a refused one hands out none and clears the output.
TEST_F(AnalyzerTest, QueryInterfaceAnswersOnlyItsTwoIdentifiers) {
  InterfaceId other = IID_IVisualPlugin;
  // Flips the lowest bit of the identifier's last byte, so a comparison that stopped short of that
  // byte would wrongly accept it.
  other.data4[7] ^= 1;
  static const struct {
    const char* name;
    InterfaceId id;
    HRESULT result;
    bool found;
  } cases[] = {
      {"IVisualPlugin", IID_IVisualPlugin, S_OK, true},
      {"IUnknown", IID_IUnknown_ZT, S_OK, true},
      {"IVisualPlugin with one bit changed", other, E_NOINTERFACE, false},
      {"all zeros", InterfaceId{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, E_NOINTERFACE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LONG before = CountOf(plugin);
    void* out = reinterpret_cast<void*>(0x55);
    EXPECT_EQ(plugin->QueryInterface(&c.id, &out), c.result);
    // Both accepted identifiers give the same pointer as `plugin`, and a refusal must replace the
    // 0x55 marker with nullptr.
    EXPECT_EQ(out, c.found ? static_cast<void*>(plugin) : nullptr);
    EXPECT_EQ(CountOf(plugin), c.found ? before + 1 : before);
    if (c.found) {
      // Gives back the reference the query added, so the next case starts from the same count.
      EXPECT_EQ(static_cast<IVisualPlugin*>(out)->Release(), before);
    }
  }
}

// AddRef and Release both return the count after the change, and the Release that returns 0
// destroys the object.
TEST_F(AnalyzerTest, CountsReferencesUntilTheLastRelease) {
  EXPECT_EQ(plugin->AddRef(), 2);
  EXPECT_EQ(plugin->AddRef(), 3);
  EXPECT_EQ(plugin->Release(), 2);
  EXPECT_EQ(plugin->Release(), 1);
  // Reset just before the last Release, so that only the frees made by the destruction are
  // counted.
  zt_test::ResetAllocationCounts();
  EXPECT_EQ(plugin->Release(), 0);
  // The object is gone; clearing the fixture's pointer keeps it from being used again.
  plugin = nullptr;
  // The object, its lock and both arrays.
  EXPECT_EQ(zt_test::FreeCount(), 4);
}

// The rows run in sequence on one object, so their order matters: SetSize derives the zone height
// as height / 3, while SetExtent leaves whatever the row before it set. The division truncates
// toward zero: 100 / 3 = 33 and -7 / 3 = -2. Negative sizes are stored as given and still answer
// S_OK.
TEST_F(AnalyzerTest, SetSizeAndSetExtentSetTheBounds) {
  static const struct {
    const char* name;
    bool extent;
    int32_t width, height;
    int32_t zoneHeight;
  } cases[] = {
      {"SetSize 200x90", false, 200, 90, 30},
      {"SetSize 200x2", false, 200, 2, 0},
      {"SetSize 200x-7", false, 200, -7, -2},
      {"SetExtent keeps the zone height", true, 200, 90, -2},
      {"SetSize INT_MIN", false, INT32_MIN, INT32_MIN, INT32_MIN / 3},
      {"SetSize 100x100", false, 100, 100, 33},
      {"SetExtent 0x0", true, 0, 0, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetExtent's first argument has no effect on the bounds; 12345 would show up in them if it
    // had.
    EXPECT_EQ(c.extent ? plugin->SetExtent(12345, c.width, c.height) : plugin->SetSize(c.width, c.height),
              S_OK);
    EXPECT_EQ(analyzer->bounds.left, 0);
    EXPECT_EQ(analyzer->bounds.top, 0);
    EXPECT_EQ(analyzer->bounds.right, c.width);
    EXPECT_EQ(analyzer->bounds.bottom, c.height);
    EXPECT_EQ(analyzer->zoneHeight, c.zoneHeight);
  }
}

// Without an earlier SetSize the zone height stays at its starting 1, where SetSize with the same
// height would have made it 90 / 3 = 30.
TEST_F(AnalyzerTest, SetExtentBeforeAnySetSizeKeepsZoneHeightOne) {
  plugin->SetExtent(-1, 200, 90);
  EXPECT_EQ(analyzer->bounds.right, 200);
  EXPECT_EQ(analyzer->bounds.bottom, 90);
  EXPECT_EQ(analyzer->zoneHeight, 1);
}

// The count is channels * (bits / 8) * rate in 32-bit unsigned arithmetic, divided by the updates
// per second, with an odd result raised by one. For mono 16-bit at 22050: 1 * 2 * 22050 = 44100, /
// 20 = 2205, made 2206. Whole bytes are taken first, so 12 bits count as 1 and 7 bits as 0. In the
// wrapping row the product is 4, and 4 / 20 = 0.
TEST_F(AnalyzerTest, BytesPerUpdateFollowTheFormat) {
  static const struct {
    const char* name;
    uint16_t channels, bits;
    uint32_t rate;
    uint32_t position;  // SetUpdateRate(position, 0, 100) first; 100 keeps 20 per second
    int32_t bytes;
  } cases[] = {
      {"stereo 16-bit 44100", 2, 16, 44100, 100, 8820},
      {"mono 16-bit 22050, odd made even", 1, 16, 22050, 100, 2206},
      {"mono 8-bit 11025, odd made even", 1, 8, 11025, 100, 552},
      {"12 bits count as one byte", 1, 12, 22050, 100, 1102},
      {"fewer than 8 bits give 0", 2, 7, 44100, 100, 0},
      {"no channels", 0, 16, 44100, 100, 0},
      {"the product wraps modulo 2^32", 2, 16, 0x80000001u, 100, 0},  // 2*2*(2^31+1) mod 2^32 = 4
      {"5 updates per second", 2, 16, 44100, 0, 35280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFormat format = {c.channels, c.bits, c.rate, 0};
    plugin->SetAudioFormat(&format);
    // Set in every row, because the rate stays in the object and would otherwise carry over from
    // the row before.
    plugin->SetUpdateRate(c.position, 0, 100);
    int32_t bytes = -1;
    EXPECT_EQ(plugin->GetBytesPerUpdate(&bytes), S_OK);
    EXPECT_EQ(bytes, c.bytes);
  }
}

// The rate is position * 15 / (maximum - minimum) + 5 and the period 1000 / rate, both in whole
// numbers. Half way: 50 * 15 / 100 = 7, + 5 = 12 per second, and 1000 / 12 = 83 ms. The position
// is not clamped: 200 of 100 gives 30 + 5 = 35. With maximum 0 and minimum 100 the range wraps to
// 0xFFFFFF9C, so the quotient is 0 and the rate 5.
TEST_F(AnalyzerTest, UpdateRateFollowsThePosition) {
  static const struct {
    const char* name;
    uint32_t position, minimum, maximum;
    int32_t updatesPerSecond, periodMs;
  } cases[] = {
      {"position 0", 0, 0, 100, 5, 200},
      {"half way", 50, 0, 100, 12, 83},
      {"full range", 100, 0, 100, 20, 50},
      {"beyond the range", 200, 0, 100, 35, 28},
      {"the position is not offset by the minimum", 10, 5, 15, 20, 50},
      {"maximum below minimum wraps the range", 100, 100, 0, 5, 200},
      // 0x11111110 * 15 = 0xFFFFFFF0 (mod 2^32); + 5 = 0xFFFFFFF5, -11 as signed:
      // the formula's own result, kept.
      {"a rate beyond INT32_MAX", 0x11111110u, 0, 1, -11, -90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin->SetUpdateRate(c.position, c.minimum, c.maximum), S_OK);
    int32_t period = 0;
    plugin->GetUpdatePeriod(&period);
    EXPECT_EQ(period, c.periodMs);
    // Read from the field, since the period alone does not fix the rate: several high rates round
    // down to the same number of milliseconds.
    EXPECT_EQ(analyzer->updatesPerSecond, c.updatesPerSecond);
  }
}

// A rate that would divide by zero is refused and the last rate stays; the
// byte count goes on dividing by that rate.
TEST_F(AnalyzerTest, UpdateRateThatWouldDivideByZeroKeepsTheLastRate) {
  // Two different divisors can be 0: the range, when maximum equals minimum, and the rate itself,
  // when the 32-bit sum wraps to 0 and the period would be 1000 / 0.
  static const struct {
    const char* name;
    uint32_t position, minimum, maximum;
  } cases[] = {
      {"maximum equals minimum", 7, 100, 100},
      {"both 0", 0, 0, 0},
      {"rate wraps to 0", 0x55555555u, 0, 1},  // 0x55555555 * 15 = 0xFFFFFFFB (mod 2^32); + 5 = 0
  };
  AudioFormat format = {2, 16, 44100, 0};
  plugin->SetAudioFormat(&format);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets a rate other than the starting 20 before each case, so a refused call that fell back to
    // the starting value would be told apart from one that keeps the last rate.
    plugin->SetUpdateRate(50, 0, 100);  // 12 per second, 83 ms
    // The refusal is silent: the host gets S_OK here as well.
    EXPECT_EQ(plugin->SetUpdateRate(c.position, c.minimum, c.maximum), S_OK);
    int32_t period = 0, bytes = 0;
    plugin->GetUpdatePeriod(&period);
    plugin->GetBytesPerUpdate(&bytes);
    EXPECT_EQ(period, 83);
    EXPECT_EQ(analyzer->updatesPerSecond, 12);
    EXPECT_EQ(bytes, 14700);  // 176400 / 12
  }
}

// Colour i goes to zone brush 2 - i, because the host lists colours from the top while the brushes
// count from the bottom. In each value the low byte is red, the next green and the third blue:
// 0x00090807, last in its list, makes the bottom brush (7, 8, 9).
TEST_F(AnalyzerTest, ColoursGoToTheZonesFromTheTopDown) {
  static const struct {
    const char* name;
    uint32_t colors[3];
    uint8_t expected[3][3];  // bottom, middle, top zone brush
  } cases[] = {
      {"one component each", {0x000000FF, 0x0000FF00, 0x00FF0000}, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}},
      {"the high byte is ignored",
       {0xFF0000FF, 0x8000FF00, 0x12FF0000},
       {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}},
      {"component order", {0x00030201, 0x00060504, 0x00090807}, {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin->SetColors(c.colors), S_OK);
    for (int zone = 0; zone < 3; ++zone) {
      SCOPED_TRACE(zone);
      const CQVBrush& brush = analyzer->zoneBrushes[zone];
      EXPECT_EQ(brush.Color().Red(), c.expected[zone][0]);
      EXPECT_EQ(brush.Color().Green(), c.expected[zone][1]);
      EXPECT_EQ(brush.Color().Blue(), c.expected[zone][2]);
      // Only the colour changes; the style stays what it was at construction.
      EXPECT_EQ(brush.Style(), 8);
    }
    // The background is not among the three colours and stays black.
    EXPECT_EQ(analyzer->backgroundBrush.Color().Red(), 0);
    EXPECT_EQ(analyzer->backgroundBrush.Color().Green(), 0);
    EXPECT_EQ(analyzer->backgroundBrush.Color().Blue(), 0);
  }
}

// Passes a record inside a larger buffer and checks both ends of the copy: all ten bytes arrive,
// the extra word included, and the two bytes after them in the object keep their values.
TEST_F(AnalyzerTest, AudioFormatCopiesExactlyTenBytes) {
  unsigned char record[12];
  std::memset(record, 0x55, sizeof record);
  const AudioFormat format = {2, 16, 44100, 0xBEEF};
  std::memcpy(record, &format, sizeof format);
  unsigned char after[2];
  // Saved before the call, since a copy of twelve bytes would replace these two with the last two
  // of `record`.
  std::memcpy(after, reinterpret_cast<const unsigned char*>(&analyzer->audioFormat) + 10, 2);
  EXPECT_EQ(plugin->SetAudioFormat(reinterpret_cast<const AudioFormat*>(record)), S_OK);
  EXPECT_EQ(std::memcmp(&analyzer->audioFormat, record, 10), 0);
  // What follows the record in the object is untouched.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&analyzer->audioFormat) + 10, after, 2), 0);
  // The extra word is stored but takes no part in the byte count: 0xBEEF and 0 must give the same
  // result.
  int32_t withExtra = 0, without = 0;
  plugin->GetBytesPerUpdate(&withExtra);
  const AudioFormat plain = {2, 16, 44100, 0};
  plugin->SetAudioFormat(&plain);
  plugin->GetBytesPerUpdate(&without);
  EXPECT_EQ(withExtra, without);
}

// The value is stored and returned as a plain 32-bit number, with no range check: 0, all bits set
// and the top bit alone all come back unchanged.
TEST_F(AnalyzerTest, OptionValueIsKeptForTheHost) {
  for (uint32_t value : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    EXPECT_EQ(plugin->SetOptionValue(value), S_OK);
    // Starts as the complement, which can never equal the expected value, so a getter that wrote
    // nothing would fail.
    uint32_t read = ~value;
    EXPECT_EQ(plugin->GetOptionValue(&read), S_OK);
    EXPECT_EQ(read, value);
  }
}

TEST_F(AnalyzerTest, ReservedSlotsDoNothing) {
  // Moves the object away from its starting state first; otherwise a reserved slot that reset the
  // size or colours would go unnoticed.
  plugin->SetSize(200, 90);
  const uint32_t colors[3] = {1, 2, 3};
  plugin->SetColors(colors);
  unsigned char before[sizeof(GraphAnalyzer)];
  // A byte image of the object itself. The bar levels and the spectrum are allocated separately,
  // so it covers the pointers to them but not their contents.
  std::memcpy(before, static_cast<void*>(analyzer), sizeof before);
  EXPECT_EQ(plugin->Reserved4(), S_OK);
  EXPECT_EQ(plugin->Reserved6(7), S_OK);
  EXPECT_EQ(plugin->Reserved8(7), S_OK);
  EXPECT_EQ(plugin->Reserved13(7, 8), S_OK);
  EXPECT_EQ(plugin->Reserved14(7), S_OK);
  EXPECT_EQ(plugin->Reserved15(7), S_OK);
  EXPECT_EQ(std::memcmp(before, static_cast<void*>(analyzer), sizeof before), 0);
}

// A frame of loud noise moves the spectrum; frozen, nothing does.
class FreezeTest : public AnalyzerTest {
 protected:
  // Prepares one channel and a fixed block of noise. The seed is constant, so each run sees the
  // same samples, and each sample is the upper half of the 32-bit state, as the low bits of such a
  // generator repeat after short periods.
  void SetUp() override {
    AnalyzerTest::SetUp();
    SetChannels(1);
    uint32_t seed = 12345;
    for (int16_t& s : noise) {
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<int16_t>(seed >> 16);
    }
  }
  // The null device context is deliberate: Draw still updates the levels without a surface to
  // paint on. The size is in bytes, 256 samples * 2 = 512.
  void DrawNoise() { plugin->Draw(nullptr, noise, sizeof noise); }
  // True only when both arrays are wholly at -100, so a reset that forgot either the spectrum or
  // the bars is caught.
  bool AllAtFloor() const {
    for (int32_t k = 0; k < analyzer->spectrumSize; ++k)
      if (analyzer->spectrum[k] != -100) return false;
    for (int32_t i = 0; i < analyzer->barCount; ++i)
      if (analyzer->barLevels[i] != -100) return false;
    return true;
  }
  int16_t noise[64 * 4];
};

TEST_F(FreezeTest, ResetAndFreezeHoldsTheFloorUntilUnfreeze) {
  DrawNoise();
  // Guards the rest of the test: if the noise did not lift the levels, finding them at the floor
  // afterwards would prove nothing.
  ASSERT_FALSE(AllAtFloor());
  EXPECT_EQ(plugin->ResetAndFreeze(), S_OK);
  EXPECT_EQ(analyzer->frozen, 1);
  // Draws with the same noise that moved the levels above, so it is the frozen flag alone that
  // holds them down.
  for (int frame = 0; frame < 3; ++frame) {
    DrawNoise();
    EXPECT_TRUE(AllAtFloor()) << "frame " << frame;
  }
  EXPECT_EQ(plugin->Unfreeze(), S_OK);
  EXPECT_EQ(analyzer->frozen, 0);
  // One frame after Unfreeze is enough to move the levels again; freezing leaves nothing else to
  // be undone.
  DrawNoise();
  EXPECT_FALSE(AllAtFloor());
}

TEST_F(FreezeTest, FreezeKeepsTheLevelsAndResetLevelsEmptiesThem) {
  using Freeze = HRESULT (ZT_COMCALL IVisualPlugin::*)();
  // The three slots must behave alike, so one body runs for each through a member pointer. The
  // calling convention is part of that pointer's type on 32-bit Windows, hence ZT_COMCALL in the
  // alias.
  static const struct {
    const char* name;
    Freeze freeze;
  } cases[] = {{"Freeze21", &IVisualPlugin::Freeze21},
               {"Freeze22", &IVisualPlugin::Freeze22},
               {"Freeze23", &IVisualPlugin::Freeze23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before leaves the object frozen with empty levels. Without Unfreeze the noise would
    // not register, and the levels kept below would be only the floor.
    plugin->Unfreeze();
    plugin->ResetLevels();
    DrawNoise();
    int32_t kept[GraphAnalyzer::kSpectrumSize];
    std::memcpy(kept, analyzer->spectrum, sizeof kept);
    EXPECT_EQ((plugin->*c.freeze)(), S_OK);
    EXPECT_EQ(analyzer->frozen, 1);
    DrawNoise();
    DrawNoise();
    EXPECT_EQ(std::memcmp(kept, analyzer->spectrum, sizeof kept), 0);
    // Bar i holds bin 2 * i, so the 16 bars take the even bins of the 32, and frozen frames leave
    // that relation as it was.
    for (int32_t i = 0; i < analyzer->barCount; ++i) EXPECT_EQ(analyzer->barLevels[i], kept[2 * i]);
    // ResetLevels works on a frozen object and does not unfreeze it: the levels drop to the floor,
    // and the next frame leaves them there.
    EXPECT_EQ(plugin->ResetLevels(), S_OK);
    EXPECT_EQ(analyzer->frozen, 1);
    EXPECT_TRUE(AllAtFloor());
    DrawNoise();
    EXPECT_TRUE(AllAtFloor());
  }
}

// Slot 17 asks for module string 2, slot 18 for string 1, each with the
// caller's buffer untouched; the result is 0 whatever the look-up gave.
TEST_F(AnalyzerTest, TextOperationsFetchTheirStrings) {
  // The look-up is replaced by a recording fake: each row sets what it returns, then checks the
  // single call it received. The last row returns 0, and the operation still answers S_OK.
  static const struct {
    const char* name;
    bool menu;
    uint32_t stringId;
    int32_t lookupResult;
  } cases[] = {{"display name", false, 2, 14}, {"menu text", true, 1, 15}, {"no text", false, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[32];
    std::memset(buffer, 0x55, sizeof buffer);
    ResetResourceTextCalls(c.lookupResult);
    // The size passed is 17, not the buffer's 32, so the check on `call.size` shows that the
    // caller's number is what reaches the look-up.
    HRESULT result = c.menu ? plugin->GetMenuText(buffer, 17) : plugin->GetDisplayName(buffer, 17);
    EXPECT_EQ(result, S_OK);
    const ResourceTextCall& call = LastResourceTextCall();
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.stringId, c.stringId);
    EXPECT_EQ(call.destination, buffer);
    EXPECT_EQ(call.size, 17);
  }
}

// The slot order as a host sees it: the raw table, called by index with the
// interface pointer first (on 32-bit Windows with the __stdcall convention).
TEST_F(AnalyzerTest, RawTableHasTheOperationsInSlotOrder) {
  // The object's first word points to its table of operations, which is what lets a host call by
  // index without the class declaration.
  void** table = *reinterpret_cast<void***>(plugin);
  using AddRefFn = LONG(ZT_COMCALL*)(IVisualPlugin*);
  using SetSizeFn = HRESULT(ZT_COMCALL*)(IVisualPlugin*, int32_t, int32_t);
  using GetIntFn = HRESULT(ZT_COMCALL*)(IVisualPlugin*, int32_t*);
  using SetRateFn = HRESULT(ZT_COMCALL*)(IVisualPlugin*, uint32_t, uint32_t, uint32_t);
  using SetOptionFn = HRESULT(ZT_COMCALL*)(IVisualPlugin*, uint32_t);
  using GetOptionFn = HRESULT(ZT_COMCALL*)(IVisualPlugin*, uint32_t*);
  using TextFn = HRESULT(ZT_COMCALL*)(IVisualPlugin*, char*, int32_t);

  // A matching AddRef and Release, so the count is back at 1 for the rest of the test.
  EXPECT_EQ(reinterpret_cast<AddRefFn>(table[kSlotAddRef])(plugin), 2);
  EXPECT_EQ(reinterpret_cast<AddRefFn>(table[kSlotRelease])(plugin), 1);

  EXPECT_EQ(reinterpret_cast<SetSizeFn>(table[kSlotSetSize])(plugin, 200, 90), S_OK);
  EXPECT_EQ(analyzer->zoneHeight, 30);
  EXPECT_EQ(reinterpret_cast<SetRateFn>(table[kSlotSetUpdateRate])(plugin, 0, 0, 100), S_OK);
  int32_t period = 0;
  EXPECT_EQ(reinterpret_cast<GetIntFn>(table[kSlotGetUpdatePeriod])(plugin, &period), S_OK);
  EXPECT_EQ(period, 200);
  AudioFormat format = {2, 16, 44100, 0};
  plugin->SetAudioFormat(&format);
  int32_t bytes = 0;
  EXPECT_EQ(reinterpret_cast<GetIntFn>(table[kSlotGetBytesPerUpdate])(plugin, &bytes), S_OK);
  // Follows from the rate set through the table above: 2 * 2 * 44100 = 176400 bytes per second, /
  // 5 updates = 35280.
  EXPECT_EQ(bytes, 35280);
  EXPECT_EQ(reinterpret_cast<SetOptionFn>(table[kSlotSetOptionValue])(plugin, 77), S_OK);
  uint32_t option = 0;
  EXPECT_EQ(reinterpret_cast<GetOptionFn>(table[kSlotGetOptionValue])(plugin, &option), S_OK);
  EXPECT_EQ(option, 77u);
  // The freeze and unfreeze slots take only the interface pointer, as AddRef does, so its function
  // type serves for them too.
  EXPECT_EQ(reinterpret_cast<AddRefFn>(table[kSlotFreeze22])(plugin), S_OK);
  EXPECT_EQ(analyzer->frozen, 1);
  EXPECT_EQ(reinterpret_cast<AddRefFn>(table[kSlotUnfreeze])(plugin), S_OK);
  EXPECT_EQ(analyzer->frozen, 0);
  char buffer[8];
  ResetResourceTextCalls(0);
  // The two text slots have the same signature, so only the string number tells them apart: 1 for
  // the menu text, 2 for the display name. Swapped slots would fail here.
  EXPECT_EQ(reinterpret_cast<TextFn>(table[kSlotGetMenuText])(plugin, buffer, 8), S_OK);
  EXPECT_EQ(LastResourceTextCall().stringId, 1u);
  EXPECT_EQ(reinterpret_cast<TextFn>(table[kSlotGetDisplayName])(plugin, buffer, 8), S_OK);
  EXPECT_EQ(LastResourceTextCall().stringId, 2u);
}

// Whether an operation takes the object's lock: the lock is swapped for one
// that counts its entries and passes them on, so the answer comes from what
// the operation did, not from how soon a second thread was scheduled. That
// the lock itself keeps other threads out is the mutex's own test.
class CountingMutex final : public Mutex {
 public:
  // Takes ownership of `inner`, which must stay valid for as long as this object does.
  explicit CountingMutex(Mutex* inner) : inner(inner) {}
  // Overrides a virtual destructor, so deleting this object through a Mutex pointer releases the
  // wrapped lock as well.
  ~CountingMutex() override { delete inner; }
  int32_t Lock() override {
    // Counted before the inner lock is entered, so the counters are not protected by it; the tests
    // here use them from one thread.
    ++locks;
    ++depth;
    return inner->Lock();
  }
  int32_t Unlock() override {
    ++unlocks;
    --depth;
    return inner->Unlock();
  }
  // Passed on without being counted, as it is neither an entry nor an exit.
  int32_t Reserved3() override { return inner->Reserved3(); }

  Mutex* const inner;
  int locks = 0, unlocks = 0, depth = 0;
};

class LockTest : public AnalyzerTest {
 protected:
  // The swap needs the object the base SetUp creates, and it must happen while the lock is free: a
  // Lock on the old mutex followed by an Unlock on the new one would spoil both the count and the
  // lock.
  void SetUp() override {
    AnalyzerTest::SetUp();
    counting = new CountingMutex(analyzer->lock);
    analyzer->lock = counting;  // the object deletes it, and it the real lock
  }
  // The lock entries the operation made; every one is left before it returns.
  int EntriesOf(const std::function<void()>& operation) {
    // Clears the two totals but not `depth`, which runs on across operations, so a lock left held
    // by an earlier one would still show in the check below.
    counting->locks = counting->unlocks = 0;
    operation();
    EXPECT_EQ(counting->unlocks, counting->locks) << "left the lock held";
    EXPECT_EQ(counting->depth, 0);
    return counting->locks;
  }
  CountingMutex* counting = nullptr;
};

// Runs each operation once on the same object and asks for at least one entry, not exactly one, so
// an operation may lock more than once as long as each entry is left.
TEST_F(LockTest, LockedOperationsTakeTheLockAndLeaveIt) {
  int32_t value = 0;
  uint32_t option = 0;
  AudioFormat format = {1, 16, 8000, 0};
  const uint32_t colors[3] = {1, 2, 3};
  int16_t samples[256] = {};
  SetChannels(1);
  // Names and operations are matched by index, and the names serve only the failure trace. The
  // static_assert below catches a missing entry but not a different order, so both lists must be
  // edited together.
  static const char* const names[] = {
      "SetExtent",       "SetAudioFormat",    "Draw",           "SetSize",
      "GetUpdatePeriod", "GetBytesPerUpdate", "SetUpdateRate",  "SetColors",
      "Unfreeze",        "ResetAndFreeze",    "Freeze21",       "Freeze22",
      "Freeze23",        "ResetLevels",       "SetOptionValue", "GetOptionValue"};
  const std::function<void()> operations[] = {[&] { plugin->SetExtent(0, 10, 10); },
                                              [&] { plugin->SetAudioFormat(&format); },
                                              [&] { plugin->Draw(nullptr, samples, sizeof samples); },
                                              [&] { plugin->SetSize(10, 10); },
                                              [&] { plugin->GetUpdatePeriod(&value); },
                                              [&] { plugin->GetBytesPerUpdate(&value); },
                                              [&] { plugin->SetUpdateRate(1, 0, 10); },
                                              [&] { plugin->SetColors(colors); },
                                              [&] { plugin->Unfreeze(); },
                                              [&] { plugin->ResetAndFreeze(); },
                                              [&] { plugin->Freeze21(); },
                                              [&] { plugin->Freeze22(); },
                                              [&] { plugin->Freeze23(); },
                                              [&] { plugin->ResetLevels(); },
                                              [&] { plugin->SetOptionValue(5); },
                                              [&] { plugin->GetOptionValue(&option); }};
  static_assert(sizeof names / sizeof names[0] == sizeof operations / sizeof operations[0], "");
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_GE(EntriesOf(operations[i]), 1);
  }
}

// The counterpart of the test above: these operations must not enter the object's lock even once.
TEST_F(LockTest, CountTextAndReservedOperationsTakeNoLock) {
  char buffer[8];
  void* out = nullptr;
  static const char* const names[] = {"QueryInterface", "AddRef and Release", "Reserved4",  "Reserved6",
                                      "Reserved8",      "Reserved13",         "Reserved14", "Reserved15",
                                      "GetDisplayName", "GetMenuText"};
  const std::function<void()> operations[] = {[&] {
                                                plugin->QueryInterface(&IID_IUnknown_ZT, &out);
                                                // The query added a reference, which is given back
                                                // here so that the count stays balanced; Release is
                                                // thereby held to the same rule.
                                                plugin->Release();
                                              },
                                              [&] {
                                                plugin->AddRef();
                                                plugin->Release();
                                              },
                                              [&] { plugin->Reserved4(); },
                                              [&] { plugin->Reserved6(0); },
                                              [&] { plugin->Reserved8(0); },
                                              [&] { plugin->Reserved13(0, 0); },
                                              [&] { plugin->Reserved14(0); },
                                              [&] { plugin->Reserved15(0); },
                                              [&] { plugin->GetDisplayName(buffer, sizeof buffer); },
                                              [&] { plugin->GetMenuText(buffer, sizeof buffer); }};
  static_assert(sizeof names / sizeof names[0] == sizeof operations / sizeof operations[0], "");
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    SCOPED_TRACE(names[i]);
    // Exactly 0, where the locked operations need at least 1; an operation that gains a lock has
    // to move to the other list.
    EXPECT_EQ(EntriesOf(operations[i]), 0);
  }
}

}  // namespace
