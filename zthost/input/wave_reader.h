// A RIFF/WAVE reader of our own: the Windows build's only file input, and
// natively the first choice for WAV (libsndfile takes what it refuses): integer PCM of 8, 16, 24 and 32 bits
// and IEEE float of 32 and 64 bits, plain or in the extensible format record, converted to 16 bits as
// libsndfile converts them natively (8 bits shifted up, wider integers keep their top 16 bits, floats by
// FloatToSample).
//
// It reads strictly forwards, so it works on pipes too. Chunks other than
// "fmt " and "data" are skipped; a data size beyond the end of the file (as
// streaming writers leave it) means "up to the end".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zthost {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to size bytes; fewer only at the end. A read error is a HostError.
  virtual size_t Read(void* buffer, size_t size) = 0;
};

struct WaveFormat {
  enum class Encoding { kPcm, kFloat };
  Encoding encoding = Encoding::kPcm;
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;   // of the container: 8, 16, 24, 32 or 64
  int64_t dataBytes = -1;  // as the header states it; -1 when unknown
};

class WaveReader {
 public:
  // Reads the header up to the start of the samples; a file that is not
  // RIFF/WAVE, or a format this reader does not take, is a HostError that
  // names the file.
  WaveReader(ByteReader& input, std::string name);

  const WaveFormat& Format() const { return format; }
  // Frames the header promises, or -1 when it does not say.
  int64_t TotalFrames() const;
  // As AudioSource::ReadFrames.
  size_t ReadFrames(int16_t* samples, size_t frameCount);

 private:
  void ReadHeader();
  void ReadFormatChunk(uint32_t size);
  [[noreturn]] void Fail(const std::string& reason) const;
  bool ReadExactly(void* buffer, size_t size);
  void Skip(uint64_t size);

  ByteReader& input;
  std::string name;
  WaveFormat format;
  size_t frameBytes = 0;
  uint64_t dataLeft = 0;  // bytes of the data chunk not read yet
  std::vector<uint8_t> block;
};

class AudioSource;

// An audio source over a RIFF/WAVE stream, owning its input: the reader's
// format, its frames, and its refusals as HostErrors.
std::unique_ptr<AudioSource> MakeWaveSource(std::unique_ptr<ByteReader> input, const std::string& name);

}  // namespace zthost
