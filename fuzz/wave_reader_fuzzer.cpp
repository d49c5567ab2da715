// zthost's RIFF/WAVE reader (zthost.exe's only file input) on any bytes.
//
// Input: the file itself, exactly as it would be on disk. It is read by the
// reader in a plan of frame counts (taken from the input's size, so that a
// file is always read the same way), and held against two models:
//
//   1. The reader's own rules, written out independently over the whole
//      buffer: which files it takes, the exact reason of every refusal
//      ("cannot read 'input.wav': <reason>", one line), the format and every
//      sample (8 bits shifted up, wider integers their top 16 bits, floats by
//      FloatToSample), up to the data chunk's stated size or the end of the
//      file, a partial last frame dropped.
//   2. Natively, libsndfile, which the native zthost reads files with,
//      decoding as the native build does (integers through sf_readf_short,
//      floats through sf_readf_double and FloatToSample). Where both take a
//      file, channels, rate, encoding and every sample must be equal: the
//      same file must give the same picture in both builds. The reader takes
//      a strict subset of what libsndfile takes (only integer PCM of 8, 16,
//      24, 32 and float of 32 and 64 bits, a consistent block size, at most
//      kMaxChannels channels and kMaxSampleRate Hz, chunk names of four
//      printable characters), so where only libsndfile takes a file
//      nothing is compared. Our reader never looks past the data chunk
//      (it reads pipes too), where libsndfile parses the whole file, takes
//      the last of several data chunks and refuses a file for damage after
//      the data; so libsndfile reads the file up to the end of our data
//      chunk, which holds the same audio. Where libsndfile refuses that for
//      its own reasons (a chunk named RIFF before the data, a damaged chunk
//      it parses and we skip), only the first model judges; so too where
//      libsndfile, recovering a damaged file, takes a data chunk it finds
//      inside a LIST chunk, which our reader skips whole as the metadata
//      container it is. Files with a LIST chunk whose entries run past it
//      are not given to libsndfile at all: its sf_open (1.2.0 here) can loop
//      for ever on them.
//
// Allocations are watched where the sanitizer allocator reports them: no
// block the reader asks for may exceed what the caller's frame count needs
// (plus a fixed allowance for messages), so no header can make it allocate
// much.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/allocation_watch.h"
#include "fuzz/fuzz_input.h"
#include "zthost/input/audio_source.h"
#include "hosting/sample_convert.h"
#include "zthost/input/wave_reader.h"
#include "zthost/services/host_error.h"

#if !defined(_WIN32)
#include <sndfile.h>
#endif

namespace {

using zt_fuzz::Escaped;
using zthost::WaveFormat;

const char kName[] = "input.wav";
constexpr size_t kMessageAllowance = 4096;  // bytes: names, messages, small tables

// ---- the input as the reader sees it ----

class MemoryReader final : public zthost::ByteReader {
 public:
  MemoryReader(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
  size_t Read(void* buffer, size_t wanted) override {
    const size_t n = std::min(wanted, size - position);
    if (n > 0) std::memcpy(buffer, data + position, n);
    position += n;
    return n;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

// ---- model 1: the reader's rules over the whole buffer ----

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

struct Expected {
  bool taken = false;
  std::string reason;  // when refused
  WaveFormat format;
  size_t frameBytes = 0;
  std::vector<int16_t> samples;
  size_t dataEnd = 0;        // where the data chunk ends in the file, as far as the file goes
  bool damagedList = false;  // a LIST chunk before the data whose entries overrun it
};

// Whether a LIST chunk's body (its type, then entries of id, size and data)
// holds entries that run past its end.
bool ListOverruns(const uint8_t* body, uint64_t size) {
  uint64_t at = 4;
  while (at + 8 <= size) {
    const uint64_t entry = Le(body + at + 4, 4);
    if (entry > size - at - 8) return true;
    at += 8 + entry + (entry & 1);
  }
  return false;
}

int16_t ModelSample(const uint8_t* p, const WaveFormat& format) {
  if (format.encoding == WaveFormat::Encoding::kFloat) {
    if (format.bitsPerSample == 32) {
      const uint32_t bits = Le(p, 4);
      float value;
      std::memcpy(&value, &bits, 4);
      return hosting::FloatToSample(value);
    }
    const uint64_t bits = Le(p, 4) | static_cast<uint64_t>(Le(p + 4, 4)) << 32;
    double value;
    std::memcpy(&value, &bits, 8);
    return hosting::FloatToSample(value);
  }
  const int bytes = format.bitsPerSample / 8;
  if (bytes == 1) return static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);
  // The two most significant bytes.
  return static_cast<int16_t>(static_cast<uint16_t>(Le(p + bytes - 2, 2)));
}

// Applies a format record; false with the reason when it is refused.
bool ModelFormat(const uint8_t* record, uint32_t size, Expected& out) {
  uint32_t tag = Le(record, 2);
  const uint32_t channels = Le(record + 2, 2), rate = Le(record + 4, 4);
  const uint32_t blockAlign = Le(record + 12, 2), bits = Le(record + 14, 2);
  if (tag == 0xFFFE) {
    if (size < 40) return out.reason = "extensible format chunk too short", false;
    static const uint8_t suffix[] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    if (std::equal(suffix, suffix + sizeof suffix, record + 26)) tag = Le(record + 24, 2);
  }
  const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool flt = tag == 3 && (bits == 32 || bits == 64);
  if (!pcm && !flt)
    return out.reason = "unsupported WAVE encoding (format " + std::to_string(tag) + ", " +
                        std::to_string(bits) + " bits)",
           false;
  if (channels == 0) return out.reason = "the file has no channels", false;
  if (channels > static_cast<uint32_t>(zthost::kMaxChannels))
    return out.reason = "too many channels (" + std::to_string(channels) + ")", false;
  if (rate == 0 || rate > static_cast<uint32_t>(zthost::kMaxSampleRate))
    return out.reason = "unsupported sample rate (" + std::to_string(rate) + " Hz)", false;
  if (blockAlign != channels * (bits / 8))
    return out.reason = "inconsistent block size (" + std::to_string(blockAlign) + " bytes)", false;
  out.format.encoding = pcm ? WaveFormat::Encoding::kPcm : WaveFormat::Encoding::kFloat;
  out.format.channels = static_cast<int>(channels);
  out.format.sampleRate = static_cast<int>(rate);
  out.format.bitsPerSample = static_cast<int>(bits);
  out.frameBytes = blockAlign;
  return true;
}

Expected Model(const uint8_t* data, size_t size) {
  Expected out;
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    out.reason = "not an audio file (no RIFF/WAVE header)";
    return out;
  }
  bool haveFormat = false;
  uint64_t at = 12;
  for (;;) {
    if (size - at < 8) {
      out.reason = haveFormat ? "no data chunk" : "no format chunk";
      return out;
    }
    const uint8_t* chunk = data + at;
    if (!std::all_of(chunk, chunk + 4, [](uint8_t c) { return c >= ' ' && c <= '~'; }))
      return out.reason = "damaged file (a chunk name that is not four characters)", out;
    const uint32_t chunkSize = Le(chunk + 4, 4);
    const uint64_t padded = static_cast<uint64_t>(chunkSize) + (chunkSize & 1);
    at += 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (chunkSize < 16) return out.reason = "format chunk too short", out;
      if (chunkSize > 1024) return out.reason = "format chunk too long", out;
      if (size - at < padded) return out.reason = "the file ends inside the format chunk", out;
      if (!ModelFormat(data + at, chunkSize, out)) return out;
      haveFormat = true;
      at += padded;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return out.reason = "the data chunk comes before the format chunk", out;
      const bool unknown = chunkSize == 0xFFFFFFFF;
      out.format.dataBytes = unknown ? -1 : static_cast<int64_t>(chunkSize);
      const uint64_t length = unknown ? size - at : std::min<uint64_t>(chunkSize, size - at);
      out.dataEnd = static_cast<size_t>(at + length);
      const size_t frames = static_cast<size_t>(length / out.frameBytes);
      const size_t sampleBytes = static_cast<size_t>(out.format.bitsPerSample / 8);
      for (size_t i = 0; i < frames * static_cast<size_t>(out.format.channels); ++i)
        out.samples.push_back(ModelSample(data + at + i * sampleBytes, out.format));
      out.taken = true;
      return out;
    } else {
      if (size - at < padded) return out.reason = "the file ends inside a chunk", out;
      if (std::memcmp(chunk, "LIST", 4) == 0 && ListOverruns(data + at, chunkSize)) out.damagedList = true;
      at += padded;
    }
  }
}

// ---- model 2: libsndfile, as the native build reads files ----

#if !defined(_WIN32)
struct Memory {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t position;
};

sf_count_t FileLength(void* user) { return static_cast<Memory*>(user)->size; }
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  Memory& m = *static_cast<Memory*>(user);
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : m.size;
  sf_count_t to = base + offset;
  if (to < 0) return -1;
  m.position = to;
  return to;
}
sf_count_t ReadBytes(void* buffer, sf_count_t count, void* user) {
  Memory& m = *static_cast<Memory*>(user);
  if (m.position >= m.size || count <= 0) return 0;
  const sf_count_t n = std::min(count, m.size - m.position);
  std::memcpy(buffer, m.data + m.position, static_cast<size_t>(n));
  m.position += n;
  return n;
}
sf_count_t WriteBytes(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<Memory*>(user)->position; }

struct Sndfile {
  bool taken = false;
  int error = 0;
  std::string text;
  SF_INFO info = {};
  std::vector<int16_t> samples;
  bool dataInsideList = false;
};

bool AsFloat(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// Reads at most a block beyond maxSamples: more than that already differs.
Sndfile ReadWithSndfile(const uint8_t* data, size_t size, size_t maxSamples) {
  Sndfile out;
  SF_VIRTUAL_IO io = {FileLength, Seek, ReadBytes, WriteBytes, Tell};
  Memory memory = {data, static_cast<sf_count_t>(size), 0};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &out.info, &memory);
  if (file == nullptr) {
    out.error = sf_error(nullptr);
    out.text = sf_strerror(nullptr);
    return out;
  }
  out.taken = true;
  // libsndfile's recovery for damaged files: a data chunk it finds inside a
  // LIST chunk ("Backing out") is taken for the audio, where a LIST is a
  // container of metadata that our reader skips whole. Not compared.
  std::vector<char> logText(16384, '\0');
  sf_command(file, SFC_GET_LOG_INFO, logText.data(), static_cast<int>(logText.size() - 1));
  out.dataInsideList = std::strstr(logText.data(), "data inside a LIST block") != nullptr;
  const size_t channels = static_cast<size_t>(out.info.channels);
  constexpr sf_count_t kFrames = 512;
  if (channels > 0 && channels <= static_cast<size_t>(zthost::kMaxChannels)) {
    std::vector<double> floats(kFrames * channels);
    std::vector<int16_t> shorts(kFrames * channels);
    for (;;) {
      sf_count_t got;
      if (AsFloat(out.info.format)) {
        got = sf_readf_double(file, floats.data(), kFrames);
        for (sf_count_t i = 0; i < got * static_cast<sf_count_t>(channels); ++i)
          shorts[static_cast<size_t>(i)] = hosting::FloatToSample(floats[static_cast<size_t>(i)]);
      } else {
        got = sf_readf_short(file, shorts.data(), kFrames);
      }
      if (got <= 0) break;
      out.samples.insert(out.samples.end(), shorts.begin(),
                         shorts.begin() + got * static_cast<sf_count_t>(channels));
      if (out.samples.size() > maxSamples) break;
    }
  }
  sf_close(file);
  return out;
}

int SndfileSubtype(const WaveFormat& format) {
  if (format.encoding == WaveFormat::Encoding::kFloat)
    return format.bitsPerSample == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
  switch (format.bitsPerSample) {
    case 8:
      return SF_FORMAT_PCM_U8;
    case 16:
      return SF_FORMAT_PCM_16;
    case 24:
      return SF_FORMAT_PCM_24;
    default:
      return SF_FORMAT_PCM_32;
  }
}

#endif

std::string Samples(const std::vector<int16_t>& samples, size_t from) {
  std::string out;
  for (size_t i = from; i < samples.size() && i < from + 8; ++i) out += std::to_string(samples[i]) + " ";
  return out;
}

void CheckSameSamples(const std::vector<int16_t>& got, const std::vector<int16_t>& want, const char* what) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  ZT_FUZZ_CHECK(i == got.size() && i == want.size(),
                std::string(what) + ": " + std::to_string(got.size()) + " samples, expected " +
                    std::to_string(want.size()) + "; first difference at " + std::to_string(i) + ": [" +
                    Samples(got, i) + "] against [" + Samples(want, i) + "]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Expected expected = Model(data, size);

  MemoryReader input(data, size);
  std::vector<int16_t> got;
  bool taken = false;
  WaveFormat format;
  try {
    std::unique_ptr<zthost::WaveReader> reader;
    {
      zt_fuzz::AllocationWatch watch;
      reader = std::make_unique<zthost::WaveReader>(input, kName);
      ZT_FUZZ_CHECK(watch.Largest() <= kMessageAllowance,
                    "reading the header asked for a block of " + std::to_string(watch.Largest()) + " bytes");
    }
    taken = true;
    format = reader->Format();
    // A read plan of varied counts, always the same for the same file.
    static const size_t plan[] = {1, 3, 64, 1000, 7, 4096, 2};
    constexpr size_t kPlanLength = sizeof plan / sizeof plan[0];
    const size_t frameBytes =
        static_cast<size_t>(format.channels) * static_cast<size_t>(format.bitsPerSample / 8);
    std::vector<int16_t> block;
    for (size_t step = size % kPlanLength;; ++step) {
      const size_t frames = plan[step % kPlanLength];
      // A sentinel past the samples this read may write.
      block.assign(frames * static_cast<size_t>(format.channels) + 1, 0x5555);
      size_t n;
      {
        zt_fuzz::AllocationWatch watch;
        n = reader->ReadFrames(block.data(), frames);
        ZT_FUZZ_CHECK(watch.Largest() <= frames * frameBytes + kMessageAllowance,
                      "a read of " + std::to_string(frames) + " frames of " + std::to_string(frameBytes) +
                          " bytes asked for a block of " + std::to_string(watch.Largest()) + " bytes");
      }
      ZT_FUZZ_CHECK(n <= frames, std::to_string(n) + " frames read of " + std::to_string(frames) + " asked");
      // Past the frames read, within those asked for, a partial last frame
      // may have been read straight into place; past those asked for,
      // nothing may be written.
      ZT_FUZZ_CHECK(block.back() == 0x5555, "a sample written past the frames asked for");
      got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * format.channels));
      ZT_FUZZ_CHECK(got.size() <= size, "more samples than the file has bytes");
      if (n == 0) break;
    }
    // The end stays the end.
    block.assign(static_cast<size_t>(format.channels), 0x5555);
    ZT_FUZZ_CHECK(reader->ReadFrames(block.data(), 1) == 0, "frames after the end");
  } catch (const zthost::HostError& error) {
    const std::string message = error.what();
    ZT_FUZZ_CHECK(!expected.taken, "refused a file the rules take: " + Escaped(message));
    const std::string want = std::string("cannot read '") + kName + "': " + expected.reason;
    ZT_FUZZ_CHECK(message == want, "the message " + Escaped(message) + ", expected " + Escaped(want));
  } catch (const std::exception& error) {
    ZT_FUZZ_CHECK(false, std::string("an exception that is no HostError: ") + error.what());
  }

  if (taken) {
    ZT_FUZZ_CHECK(expected.taken, "took a file the rules refuse (" + expected.reason + ")");
    ZT_FUZZ_CHECK(
        format.encoding == expected.format.encoding && format.channels == expected.format.channels &&
            format.sampleRate == expected.format.sampleRate &&
            format.bitsPerSample == expected.format.bitsPerSample &&
            format.dataBytes == expected.format.dataBytes,
        "format " + std::to_string(format.channels) + " ch " + std::to_string(format.sampleRate) + " Hz " +
            std::to_string(format.bitsPerSample) + " bits data " + std::to_string(format.dataBytes) +
            ", expected " + std::to_string(expected.format.channels) + " ch " +
            std::to_string(expected.format.sampleRate) + " Hz " +
            std::to_string(expected.format.bitsPerSample) + " bits data " +
            std::to_string(expected.format.dataBytes));
    CheckSameSamples(got, expected.samples, "against the rules");
  }

#if !defined(_WIN32)
  // Our reader stops at the data chunk (it reads pipes too); libsndfile
  // parses the whole file, takes the last of several data chunks and
  // refuses a file for damage after the data. So libsndfile reads the file
  // up to the end of the data chunk we read: the same audio.
  // libsndfile 1.2's sf_open can loop for ever on a LIST whose entries run
  // past it (as zthost does natively on such a file); those are left out.
  const Sndfile sndfile =
      taken && !expected.damagedList ? ReadWithSndfile(data, expected.dataEnd, got.size()) : Sndfile();
  if (taken && sndfile.taken && !sndfile.dataInsideList) {
    const SF_INFO& info = sndfile.info;
    const int type = info.format & SF_FORMAT_TYPEMASK;  // the extensible record reads as WAVEX
    ZT_FUZZ_CHECK((type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) &&
                      (info.format & SF_FORMAT_SUBMASK) == SndfileSubtype(format) &&
                      info.channels == format.channels && info.samplerate == format.sampleRate,
                  "libsndfile reads format " + std::to_string(info.format) + ", " +
                      std::to_string(info.channels) + " channels, " + std::to_string(info.samplerate) +
                      " Hz; we read " + std::to_string(format.channels) + " channels, " +
                      std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.bitsPerSample) +
                      " bits");
    CheckSameSamples(got, sndfile.samples, "against libsndfile");
  }
#endif
  return 0;
}
