#include "zthost/input/wave_reader.h"

#include <cstring>

#include "zthost/input/audio_source.h"
#include "hosting/sample_convert.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatFloat = 0x0003;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Bytes 2-15 of an extensible record's sub-format GUID for the formats that
// have a plain tag.
constexpr uint8_t kSubFormatSuffix[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A data size of all ones is what streaming writers leave when they cannot
// seek back to fill it in.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int16_t ConvertSample(const uint8_t* p, const WaveFormat& format) {
  if (format.encoding == WaveFormat::Encoding::kFloat) {
    if (format.bitsPerSample == 32) {
      uint32_t bits = Le32(p);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return hosting::FloatToSample(value);
    }
    uint64_t bits = static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return hosting::FloatToSample(value);
  }
  switch (format.bitsPerSample) {
    case 8:  // unsigned, 128 is silence
      return static_cast<int16_t>((p[0] - 128) * 256);
    case 16:
      return static_cast<int16_t>(Le16(p));
    case 24:
      return static_cast<int16_t>(Le16(p + 1));
    default:  // 32
      return static_cast<int16_t>(Le16(p + 2));
  }
}

}  // namespace

WaveReader::WaveReader(ByteReader& source, std::string sourceName)
    : input(source), name(std::move(sourceName)) {
  ReadHeader();
}

void WaveReader::Fail(const std::string& reason) const {
  throw HostError("cannot read " + Quoted(name) + ": " + reason);
}

bool WaveReader::ReadExactly(void* buffer, size_t size) { return input.Read(buffer, size) == size; }

void WaveReader::Skip(uint64_t size) {
  uint8_t scratch[4096];
  while (size > 0) {
    size_t n = size < sizeof scratch ? static_cast<size_t>(size) : sizeof scratch;
    if (input.Read(scratch, n) != n) Fail("the file ends inside a chunk");
    size -= n;
  }
}

void WaveReader::ReadHeader() {
  uint8_t riff[12];
  size_t got = input.Read(riff, sizeof riff);
  if (got != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    Fail("not an audio file (no RIFF/WAVE header)");
  bool haveFormat = false;
  for (;;) {
    uint8_t chunk[8];
    if (!ReadExactly(chunk, sizeof chunk)) Fail(haveFormat ? "no data chunk" : "no format chunk");
    // Chunk names are four printable characters; anything else is a damaged
    // or misaligned file, where the size read next means nothing.
    for (int i = 0; i < 4; ++i)
      if (chunk[i] < 0x20 || chunk[i] > 0x7E) Fail("damaged file (a chunk name that is not four characters)");
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      ReadFormatChunk(size);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) Fail("the data chunk comes before the format chunk");
      format.dataBytes = size == kUnknownSize ? int64_t{-1} : static_cast<int64_t>(size);
      dataLeft = size == kUnknownSize ? UINT64_MAX : size;
      return;
    } else {
      Skip(static_cast<uint64_t>(size) + (size & 1));  // chunks are padded to even sizes
    }
  }
}

void WaveReader::ReadFormatChunk(uint32_t size) {
  if (size < 16) Fail("format chunk too short");
  if (size > 1024) Fail("format chunk too long");
  uint8_t record[1024];
  const uint32_t padded = size + (size & 1);
  if (!ReadExactly(record, padded)) Fail("the file ends inside the format chunk");
  uint16_t tag = Le16(record);
  const int channels = Le16(record + 2);
  const uint32_t rate = Le32(record + 4);
  const int blockAlign = Le16(record + 12);
  const int bits = Le16(record + 14);
  if (tag == kFormatExtensible) {
    // The sub-format GUID's first two bytes are the plain format tag when the
    // rest is the one suffix shared by all such GUIDs; any other sub-format
    // is not PCM or float, and stays unsupported.
    if (size < 40) Fail("extensible format chunk too short");
    if (std::memcmp(record + 26, kSubFormatSuffix, sizeof kSubFormatSuffix) == 0) tag = Le16(record + 24);
  }
  if (tag == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
    format.encoding = WaveFormat::Encoding::kPcm;
  } else if (tag == kFormatFloat && (bits == 32 || bits == 64)) {
    format.encoding = WaveFormat::Encoding::kFloat;
  } else {
    Fail("unsupported WAVE encoding (format " + std::to_string(tag) + ", " + std::to_string(bits) + " bits)");
  }
  if (channels == 0) Fail("the file has no channels");
  if (channels > kMaxChannels) Fail("too many channels (" + std::to_string(channels) + ")");
  if (rate == 0 || rate > static_cast<uint32_t>(kMaxSampleRate))
    Fail("unsupported sample rate (" + std::to_string(rate) + " Hz)");
  if (blockAlign != channels * (bits / 8))
    Fail("inconsistent block size (" + std::to_string(blockAlign) + " bytes)");
  format.channels = channels;
  format.sampleRate = static_cast<int>(rate);
  format.bitsPerSample = bits;
  frameBytes = static_cast<size_t>(blockAlign);
}

int64_t WaveReader::TotalFrames() const {
  return format.dataBytes < 0 ? -1 : format.dataBytes / static_cast<int64_t>(frameBytes);
}

size_t WaveReader::ReadFrames(int16_t* samples, size_t frameCount) {
  uint64_t wanted = static_cast<uint64_t>(frameCount) * frameBytes;
  if (wanted > dataLeft) wanted = dataLeft - dataLeft % frameBytes;
  // 16-bit PCM on a little-endian machine is the samples already: read
  // where they go, without the block and the conversion of each.
  const bool direct = format.encoding == WaveFormat::Encoding::kPcm && format.bitsPerSample == 16 &&
                      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  if (!direct) block.resize(static_cast<size_t>(wanted));
  const size_t got =
      input.Read(direct ? static_cast<void*>(samples) : block.data(), static_cast<size_t>(wanted));
  dataLeft -= got;
  const size_t frames = got / frameBytes;  // a partial last frame is dropped
  if (frames < frameCount) dataLeft = 0;   // the end, whatever the header said
  if (direct) return frames;
  const size_t bytesPerSample = static_cast<size_t>(format.bitsPerSample / 8);
  const size_t count = frames * static_cast<size_t>(format.channels);
  for (size_t i = 0; i < count; ++i) samples[i] = ConvertSample(block.data() + i * bytesPerSample, format);
  return frames;
}

namespace {

class WaveSource final : public AudioSource {
 public:
  WaveSource(const std::string& name, std::unique_ptr<ByteReader> byteReader,
             std::unique_ptr<WaveReader> waveReader)
      : AudioSource(name, waveReader->Format().channels, waveReader->Format().sampleRate,
                    waveReader->TotalFrames()),
        input(std::move(byteReader)),
        wave(std::move(waveReader)) {}

  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    return wave->ReadFrames(samples, frameCount);
  }

 private:
  std::unique_ptr<ByteReader> input;  // declared first: the wave reader reads from it
  std::unique_ptr<WaveReader> wave;
};

}  // namespace

std::unique_ptr<AudioSource> MakeWaveSource(std::unique_ptr<ByteReader> input, const std::string& name) {
  auto wave = std::make_unique<WaveReader>(*input, name);
  return std::make_unique<WaveSource>(name, std::move(input), std::move(wave));
}

}  // namespace zthost
