// The analyzer as a host drives it: the real plug-in, loaded by file name,
// called through the slots of its table, fed operation scripts with every
// argument a host can send: audio formats of 0 to 65535 channels and 0 to
// 255 (and more) bits, negative, zero and huge sizes and byte counts, odd
// byte counts, null samples, any colours and update rates, reference counts
// up and down.
//
// A model of the object's state follows every step: the update period, the
// bytes per update and the option value must read back as the rules give
// them, the spectrum must follow the averaging rule (computed here on the
// same kernels, FixedFFT and BinLoudness), and every frame drawn must equal,
// pixel for pixel, the frame painted here from the drawing rules: black over
// the drawing area, the bars on it, and outside the drawing area the canary
// colour the surface was painted with before. The record arguments are heap
// blocks of exactly their size, so an access past them is an ASan report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/graph_analyzer.h"
#include "dsp/bin_loudness.h"
#include "dsp/fixed_fft.h"
#include "fuzz/fuzz_input.h"
#include "host/visual_plugin.h"
#include "platform/win32.h"
#include "qvgu3260/frame_surface.h"
#include "tests/support/slot_table.h"

namespace {

using zt_fuzz::FuzzInput;

using zt_test::CallSlot;
using zt_test::kCanary;
using zt_test::PaintCanary;
using zt_test::Rgb;

ZTCreateInstanceFunction LoadPlugin() {
  static ZTCreateInstanceFunction create = [] {
    HMODULE module = LoadLibraryA("ztgraph.dll");  // beside this program
    ZT_FUZZ_CHECK(module != nullptr, "the plug-in ztgraph could not be loaded");
    FARPROC symbol = GetProcAddress(module, "ZTCreateInstance");
    ZT_FUZZ_CHECK(symbol != nullptr, "the plug-in has no ZTCreateInstance");
    return reinterpret_cast<ZTCreateInstanceFunction>(reinterpret_cast<void (*)()>(symbol));
  }();
  return create;
}

Rgb FromValue(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)};
}

// What the object should hold, by the rules.
struct Model {
  int32_t width = 0, height = 0, zoneHeight = 1;
  AudioFormat format = {0, 0, 0, 0};
  int32_t updatesPerSecond = 20, updatePeriodMs = 50;
  uint32_t optionValue = 4;
  Rgb zones[3] = {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}};  // bottom, middle, top
  bool frozen = false;
  int32_t spectrum[32];
  int32_t bars[16];
  LONG references = 1;

  Model() { Reset(); }
  void Reset() {
    std::fill(std::begin(spectrum), std::end(spectrum), -100);
    std::fill(std::begin(bars), std::end(bars), -100);
  }

  int32_t BytesPerUpdate() const {
    const uint32_t bytesPerSecond = (format.bitsPerSample / 8u) * format.samplesPerSecond * format.channels;
    uint32_t n = bytesPerSecond / static_cast<uint32_t>(updatesPerSecond);
    if (static_cast<int32_t>(n) > 0 && (n & 1) != 0) ++n;
    return static_cast<int32_t>(n);
  }

  // A rate that cannot be formed (an empty range, or one that wraps to 0)
  // keeps the last one: the implementation's documented answer.
  void SetUpdateRate(uint32_t position, uint32_t minimum, uint32_t maximum) {
    const uint32_t range = maximum - minimum;
    if (range == 0) return;
    const uint32_t rate = position * 15u / range + 5u;
    if (rate == 0) return;
    updatesPerSecond = static_cast<int32_t>(rate);
    updatePeriodMs = 1000 / updatesPerSecond;
  }

  void Accumulate(int32_t sampleCount, const int16_t* samples) {
    if (samples == nullptr || sampleCount <= 0 || format.channels == 0) return;
    const int32_t channels = format.channels;
    const int32_t blockSamples = 64 * channels;
    int32_t analyses = 1;
    for (int32_t remaining = sampleCount; remaining > blockSamples; remaining -= blockSamples) {
      for (int32_t c = 0; c < channels; ++c) {
        int32_t re[64], im[64], levels[32];
        for (int j = 0; j < 64; ++j) re[j] = samples[j * channels + c], im[j] = 0;
        zt::FixedFFT(re, im, 6, 0);
        zt::BinLoudness(levels, re, im, 32, 0);
        for (int k = 0; k < 32; ++k) spectrum[k] += levels[k];
        ++analyses;
      }
      samples += blockSamples;
    }
    for (int k = 0; k < 32; ++k) spectrum[k] /= analyses;
  }

  void Draw(const int16_t* samples, int32_t byteCount) {
    if (samples != nullptr && byteCount != 0 && !frozen) Accumulate(byteCount / 2, samples);
    for (int i = 0; i < 16; ++i) bars[i] = spectrum[2 * i];
  }

  // The pixel at (x, y) of a frame, by the drawing rules, on a surface that
  // held `outside` before.
  Rgb Pixel(int64_t x, int64_t y, Rgb outside) const {
    Rgb pixel = outside;
    if (x < width && y < height) pixel = {0, 0, 0};
    const int64_t w = (static_cast<int64_t>(width) - 34) / 16;
    const int64_t x0 = (static_cast<int64_t>(width) - 16 * w - 34) / 2 + 2;
    const int64_t d = static_cast<int64_t>(height) - 2 - y;  // 3k for the row of segment k
    if (w <= 0 || d < 0 || d % 3 != 0 || x < x0) return pixel;
    const int64_t bar = (x - x0) / (w + 2);
    if (bar >= 16 || x >= x0 + bar * (w + 2) + w) return pixel;
    const int64_t h = (static_cast<int64_t>(bars[bar]) + 100) * height / 100;
    if (h <= d + 1) return pixel;
    const int64_t k = d / 3;
    int64_t zone;
    if (zoneHeight != 0) {
      zone = 3 * k / zoneHeight;
    } else {
      zone = k == 0 ? 0 : 2;  // zones of no height: the documented choice
    }
    zone = std::max<int64_t>(0, std::min<int64_t>(2, zone));
    return zones[zone];
  }
};

void CheckFrame(const FrameSurface& surface, const Model& model) {
  std::vector<uint8_t> rgb(surface.RgbSize());
  surface.ReadRgb(rgb.data());
  for (int32_t y = 0; y < surface.Height(); ++y) {
    for (int32_t x = 0; x < surface.Width(); ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * surface.Width() + x) * 3];
      const Rgb want = model.Pixel(x, y, kCanary);
      ZT_FUZZ_CHECK(p[0] == want.r && p[1] == want.g && p[2] == want.b,
                    "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of a " +
                        std::to_string(model.width) + " x " + std::to_string(model.height) + " frame on a " +
                        std::to_string(surface.Width()) + " x " + std::to_string(surface.Height()) +
                        " surface is " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                        std::to_string(p[2]) + ", want " + std::to_string(want.r) + "," +
                        std::to_string(want.g) + "," + std::to_string(want.b));
    }
  }
}

// The object's arrays, read directly: the plug-in keeps GraphAnalyzer's type
// information to itself, so UBSan's dynamic-type check of these accesses has
// nothing to compare with here and stays off for them.
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
void ReadLevels(IVisualPlugin* plugin, int32_t* spectrum, int32_t* bars) {
  const GraphAnalyzer* object = static_cast<const GraphAnalyzer*>(plugin);
  std::memcpy(spectrum, object->spectrum, 32 * sizeof(int32_t));
  std::memcpy(bars, object->barLevels, 16 * sizeof(int32_t));
}

void CheckState(IVisualPlugin* plugin, const Model& model, const char* step) {
  int32_t spectrum[32], bars[16];
  ReadLevels(plugin, spectrum, bars);
  for (int k = 0; k < 32; ++k) {
    ZT_FUZZ_CHECK(spectrum[k] == model.spectrum[k] && spectrum[k] >= -100 && spectrum[k] <= 0,
                  std::string(step) + ": spectrum bin " + std::to_string(k) + " is " +
                      std::to_string(spectrum[k]) + ", want " + std::to_string(model.spectrum[k]));
  }
  for (int i = 0; i < 16; ++i) {
    ZT_FUZZ_CHECK(bars[i] == model.bars[i], std::string(step) + ": bar " + std::to_string(i) + " is " +
                                                std::to_string(bars[i]) + ", want " +
                                                std::to_string(model.bars[i]));
  }
  int32_t period = 0x55555555, bytes = 0x55555555;
  uint32_t option = 0x55555555;
  ZT_FUZZ_CHECK(
      CallSlot<HRESULT>(plugin, kSlotGetUpdatePeriod, &period) == S_OK && period == model.updatePeriodMs,
      std::string(step) + ": update period " + std::to_string(period) + ", want " +
          std::to_string(model.updatePeriodMs));
  ZT_FUZZ_CHECK(
      CallSlot<HRESULT>(plugin, kSlotGetBytesPerUpdate, &bytes) == S_OK && bytes == model.BytesPerUpdate(),
      std::string(step) + ": bytes per update " + std::to_string(bytes) + ", want " +
          std::to_string(model.BytesPerUpdate()));
  ZT_FUZZ_CHECK(
      CallSlot<HRESULT>(plugin, kSlotGetOptionValue, &option) == S_OK && option == model.optionValue,
      std::string(step) + ": option value differs");
}

// Sample data: the script's own bytes, or a tone loud enough to light bars.
std::vector<int16_t> Samples(FuzzInput& in, size_t count) {
  std::vector<int16_t> samples(count);
  if (in.Flag()) {
    for (auto& s : samples) s = static_cast<int16_t>(in.U16());
  } else {
    const int period = 2 + static_cast<int>(in.Below(62));
    const int amplitude = static_cast<int>(in.U16() & 0x7FFF);
    for (size_t i = 0; i < count; ++i)
      samples[i] = static_cast<int16_t>((static_cast<int>(i % period) * 2 * amplitude) / period - amplitude);
  }
  return samples;
}

// Text operations: the destination is a block of exactly `size` bytes, and
// what comes back is the start of the module's string, NUL-terminated.
void CheckText(FuzzInput& in, IVisualPlugin* plugin, int slot) {
  const char* full = slot == kSlotGetDisplayName ? "Graph Analyzer" : "&Graph Analyzer";
  int32_t size = static_cast<int32_t>(in.Below(24));
  if (in.Below(4) == 0)
    size = in.Flag() ? -static_cast<int32_t>(in.Below(3)) : INT32_MIN + static_cast<int32_t>(in.Below(3));
  if (size > 0) {
    std::unique_ptr<char[]> destination(new char[size]);
    std::memset(destination.get(), 0x55, size);
    ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, destination.get(), size) == S_OK,
                  "a text operation was not 0");
    // Without a resource manager nothing is written at all.
    if (std::memchr(destination.get(), '\0', size) == nullptr) {
      for (int32_t i = 0; i < size; ++i)
        ZT_FUZZ_CHECK(destination[i] == 0x55,
                      "the text is not NUL-terminated within its " + std::to_string(size) + " bytes");
      return;
    }
    const std::string text(destination.get());
    ZT_FUZZ_CHECK(std::string(full).compare(0, text.size(), text) == 0,
                  "the text " + text + " is not the module's");
  } else {
    // No capacity: the destination is not written (here, not even there).
    char guard = 0x55;
    ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, in.Flag() ? &guard : nullptr, size) == S_OK,
                  "a text operation was not 0");
    ZT_FUZZ_CHECK(guard == 0x55, "a text operation wrote through a size of " + std::to_string(size));
  }
}

}  // namespace

// Loaded before fuzzing starts, so that libFuzzer counts the plug-in's
// coverage from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LoadPlugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZTCreateInstanceFunction create = LoadPlugin();
  FuzzInput in(data, size);

  IVisualPlugin* plugin = reinterpret_cast<IVisualPlugin*>(0x1);
  ZT_FUZZ_CHECK(create(&plugin) == S_OK && plugin != nullptr, "ZTCreateInstance failed");
  Model model;
  FrameSurface surface;
  ZT_FUZZ_CHECK(surface.Create(1 + in.Below(80), 1 + in.Below(80)), "no surface");
  int draws = 0;

  while (!in.Empty()) {
    const char* step = "?";
    const int slot = in.Below(kVisualPluginSlotCount + 2);
    switch (slot) {
      case kSlotQueryInterface: {
        step = "QueryInterface";
        std::unique_ptr<InterfaceId> id(new InterfaceId);
        const int kind = in.Below(3);
        *id = kind == 0 ? IID_IVisualPlugin : kind == 1 ? IID_IUnknown_ZT : IID_IVisualPlugin;
        if (kind == 2)
          reinterpret_cast<uint8_t*>(id.get())[in.Below(16)] ^= static_cast<uint8_t>(1 + in.Below(255));
        void* result = reinterpret_cast<void*>(0x1);
        const HRESULT hr = CallSlot<HRESULT>(plugin, slot, static_cast<const void*>(id.get()), &result);
        if (kind == 2) {
          ZT_FUZZ_CHECK(hr == E_NOINTERFACE && result == nullptr, "an unknown interface was not refused");
        } else {
          ZT_FUZZ_CHECK(hr == S_OK && result == plugin, "QueryInterface of a known interface failed");
          ++model.references;
        }
        break;
      }
      case kSlotAddRef:
        step = "AddRef";
        ZT_FUZZ_CHECK(CallSlot<LONG>(plugin, slot) == ++model.references, "AddRef gave the wrong count");
        break;
      case kSlotRelease:
        step = "Release";
        if (model.references > 1)
          ZT_FUZZ_CHECK(CallSlot<LONG>(plugin, slot) == --model.references, "Release gave the wrong count");
        break;
      case kSlotSetExtent:
      case kSlotSetSize: {
        step = slot == kSlotSetSize ? "SetSize" : "SetExtent";
        const int32_t width = in.Extent(120);
        const int32_t height = in.Extent(120);
        const int32_t ignored = slot == kSlotSetExtent ? in.I32() : 0;
        const HRESULT hr = slot == kSlotSetSize ? CallSlot<HRESULT>(plugin, slot, width, height)
                                                : CallSlot<HRESULT>(plugin, slot, ignored, width, height);
        ZT_FUZZ_CHECK(hr == S_OK, std::string(step) + " was not 0");
        model.width = width;
        model.height = height;
        if (slot == kSlotSetSize) model.zoneHeight = height / 3;
        break;
      }
      case kSlotSetAudioFormat: {
        step = "SetAudioFormat";
        std::unique_ptr<uint8_t[]> record(new uint8_t[sizeof(AudioFormat)]);
        AudioFormat format;
        const int kind = in.Below(4);
        format.channels = kind == 0   ? static_cast<uint16_t>(1 + in.Below(2))
                          : kind == 1 ? in.U16()
                                      : static_cast<uint16_t>(in.Below(9));
        format.bitsPerSample = in.Flag() ? static_cast<uint16_t>(in.Below(256)) : in.U16();
        format.samplesPerSecond = in.Flag() ? 44100 : in.U32();
        format.extraWord = in.U16();
        std::memcpy(record.get(), &format, sizeof format);
        ZT_FUZZ_CHECK(
            CallSlot<HRESULT>(plugin, slot, reinterpret_cast<const AudioFormat*>(record.get())) == S_OK,
            "SetAudioFormat was not 0");
        model.format = format;
        break;
      }
      case kSlotDraw: {
        step = "Draw";
        if (++draws > 8) break;  // keeps one input's run short
        if (in.Below(8) == 0) ZT_FUZZ_CHECK(surface.Create(1 + in.Below(80), 1 + in.Below(80)), "no surface");
        const int kind = in.Below(5);
        int32_t byteCount;
        std::unique_ptr<uint8_t[]> samples;
        const int16_t* pointer = nullptr;
        if (kind == 0) {
          byteCount = in.Extent(1 << 20);  // no samples at all: any count
        } else {
          // Whole blocks for the channels set, give or take, so that some
          // calls analyse; odd counts and the ones that stay short too.
          const uint32_t frames = 64 * in.Below(6) + in.Below(3) * static_cast<uint32_t>(in.Below(65));
          uint64_t count =
              static_cast<uint64_t>(frames) * (model.format.channels > 0 ? model.format.channels : 1);
          if (kind == 1) count = in.Below(300);
          count = std::min<uint64_t>(count, 1 << 16);
          byteCount = static_cast<int32_t>(count * 2) + (in.Flag() ? 1 : 0);
          if (kind == 2) byteCount = -byteCount;  // a negative count, with samples there
          // Exactly the bytes the count names (the odd one too): a read past
          // them is reported.
          const size_t bytes =
              static_cast<size_t>(byteCount < 0 ? -static_cast<int64_t>(byteCount) : byteCount);
          samples.reset(new uint8_t[bytes]);  // not null even for 0 bytes
          const std::vector<int16_t> values = Samples(in, count);
          if (count > 0) std::memcpy(samples.get(), values.data(), count * 2);
          if (bytes > count * 2) samples[count * 2] = in.Byte();
          pointer = reinterpret_cast<const int16_t*>(samples.get());
        }
        const HDC dc = in.Below(16) == 0 ? nullptr : surface.Dc();
        PaintCanary(surface);
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, dc, pointer, byteCount) == S_OK, "Draw was not 0");
        model.Draw(pointer, byteCount);
        if (dc != nullptr) {
          CheckFrame(surface, model);
        }
        break;
      }
      case kSlotGetUpdatePeriod:
      case kSlotGetBytesPerUpdate:
      case kSlotGetOptionValue:
        step = "getters";
        break;  // every step reads them back
      case kSlotSetUpdateRate: {
        step = "SetUpdateRate";
        uint32_t position = in.Flag() ? in.Below(200) : in.U32();
        uint32_t minimum = in.Flag() ? in.Below(50) : in.U32();
        uint32_t maximum = in.Flag() ? minimum + in.Below(150) : in.U32();  // equal, reversed or wrapped too
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, position, minimum, maximum) == S_OK,
                      "SetUpdateRate was not 0");
        model.SetUpdateRate(position, minimum, maximum);
        break;
      }
      case kSlotSetColors: {
        step = "SetColors";
        std::unique_ptr<uint32_t[]> colors(new uint32_t[3]);
        for (int c = 0; c < 3; ++c) colors[c] = in.U32();
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, static_cast<const uint32_t*>(colors.get())) == S_OK,
                      "SetColors was not 0");
        model.zones[0] = FromValue(colors[2]);
        model.zones[1] = FromValue(colors[1]);
        model.zones[2] = FromValue(colors[0]);
        break;
      }
      case kSlotGetDisplayName:
      case kSlotGetMenuText:
        step = "text";
        CheckText(in, plugin, slot);
        break;
      case kSlotUnfreeze:
        step = "Unfreeze";
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot) == S_OK, "Unfreeze was not 0");
        model.frozen = false;
        break;
      case kSlotResetAndFreeze:
        step = "ResetAndFreeze";
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot) == S_OK, "ResetAndFreeze was not 0");
        model.Reset();
        model.frozen = true;
        break;
      case kSlotFreeze21:
      case kSlotFreeze22:
      case kSlotFreeze23:
        step = "freeze";
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot) == S_OK, "a freeze was not 0");
        model.frozen = true;
        break;
      case kSlotResetLevels:
        step = "ResetLevels";
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot) == S_OK, "ResetLevels was not 0");
        model.Reset();
        break;
      case kSlotSetOptionValue:
        step = "SetOptionValue";
        model.optionValue = in.U32();
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, model.optionValue) == S_OK, "SetOptionValue was not 0");
        break;
      case kSlotReserved4:
        step = "reserved";
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot) == S_OK, "a reserved slot was not 0");
        break;
      case kSlotReserved13:
        step = "reserved";
        {
          const int32_t first = in.I32();  // taken in order: argument evaluation order is unspecified
          const int32_t second = in.I32();
          ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, first, second) == S_OK, "a reserved slot was not 0");
        }
        break;
      case kSlotReserved6:
      case kSlotReserved8:
      case kSlotReserved14:
      case kSlotReserved15:
        step = "reserved";
        ZT_FUZZ_CHECK(CallSlot<HRESULT>(plugin, slot, in.I32()) == S_OK, "a reserved slot was not 0");
        break;
      default:
        step = "no operation";
        break;
    }
    CheckState(plugin, model, step);
  }

  // The host's last references: the one that leaves 0 destroys the object.
  while (model.references > 1)
    ZT_FUZZ_CHECK(CallSlot<LONG>(plugin, kSlotRelease) == --model.references, "Release");
  ZT_FUZZ_CHECK(CallSlot<LONG>(plugin, kSlotRelease) == 0, "the last Release did not give 0");
  return 0;
}
