// Our RIFF/WAVE reader (zthost.exe's only file input): the encodings it
// takes, the chunks it skips, the sizes it distrusts and the files it
// refuses. Natively it is also held against libsndfile, which the native
// build reads other files with (zthost-sndfile.so), on files that libsndfile
// itself wrote.
#include "zthost/input/wave_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "zthost/services/host_error.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include "zthost/input/audio_source.h"
#include "zthost/modules/module_interface.h"
#endif

namespace {

using zthost::HostError;
using zthost::WaveReader;

class MemoryReader : public zthost::ByteReader {
 public:
  explicit MemoryReader(std::string bytes) : data(std::move(bytes)) {}
  size_t Read(void* buffer, size_t size) override {
    // position never passes data.size(), so the subtraction cannot wrap. With 10 bytes held and 8
    // read, a request for 4 returns 2 and the next returns 0, which is how the reader meets the
    // end of a file.
    const size_t n = std::min(size, data.size() - position);
    std::memcpy(buffer, data.data() + position, n);
    position += n;
    return n;
  }

 private:
  std::string data;
  size_t position = 0;
};

// The low bytes of value, least significant first: Le(0x8000, 2) is 00 80. Anything above the
// asked width is dropped, and bytes must not pass 4, as a 32-bit value cannot be shifted further.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// The size field counts the body without its pad: "abc" is written with size 3 but takes 12 bytes,
// 4 + 4 + 3 + 1. The pad keeps the next chunk at an even offset.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string chunk = id + Le(static_cast<uint32_t>(body.size()), 4) + body;
  if (body.size() % 2 != 0) chunk += '\0';  // the pad byte
  return chunk;
}

// A blockAlign of 0 asks for the usual one: two 16-bit channels give 4 bytes, and at 44100 Hz a
// byte rate of 176400. Widths that are not whole bytes need their own value, since bits / 8 drops
// the remainder.
std::string FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                       uint16_t blockAlign = 0) {
  if (blockAlign == 0) blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  return Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * blockAlign, 4) + Le(blockAlign, 2) +
         Le(bits, 2);
}

// Makes 40 bytes: the 16 of FormatBody, 8 of extension fields, then the GUID from offset 24. The
// GUID's tail holds zero bytes, so its length is given; without it the string would stop at the
// first one.
std::string Extensible(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subFormat) {
  // cbSize 22, valid bits, channel mask, then the sub-format GUID whose
  // first two bytes are the plain tag.
  std::string guid =
      Le(subFormat, 2) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return FormatBody(0xFFFE, channels, rate, bits) + Le(22, 2) + Le(bits, 2) + Le(3, 4) + guid;
}

// The size covers "WAVE" and the chunks given here. Cases that append a chunk by hand leave it
// outside that size and still expect it to be read, so the reader must not stop where the RIFF
// size ends.
std::string Riff(const std::string& chunks) {
  return "RIFF" + Le(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

std::string Floats(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    out += Le(bits, 4);
  }
  return out;
}

// Le handles at most 32 bits, so the low half goes first and the high half after it, which
// together make one little-endian 64-bit value.
std::string Doubles(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    out += Le(static_cast<uint32_t>(bits), 4) + Le(static_cast<uint32_t>(bits >> 32), 4);
  }
  return out;
}

// Reads in small blocks, so that some of the short cases cross a read boundary: four frames come
// as 3 and 1. Only a short read ends the loop, so six frames take 3, 3 and a last read of 0. This
// relies on ReadFrames filling the block whenever enough frames remain.
std::vector<int16_t> ReadAll(WaveReader& reader, size_t framesPerRead = 3) {
  std::vector<int16_t> all;
  std::vector<int16_t> block(framesPerRead * static_cast<size_t>(reader.Format().channels));
  for (;;) {
    size_t got = reader.ReadFrames(block.data(), framesPerRead);
    all.insert(all.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(got * reader.Format().channels));
    if (got < framesPerRead) return all;
  }
}

// Each case is a whole file in memory with the samples it must give. In the 8-bit case 0x81 is
// 129, so (129 - 128) * 256 = 256; in the 24-bit case the bytes 12 34 56 are 0x563412, whose upper
// 16 bits are 0x5634. totalFrames is what the header promises, not what is there: 100 stated bytes
// of mono 16-bit make 50 frames though only one follows, and a size of 0xFFFFFFFF makes -1.
TEST(WaveReader, ConvertsEveryEncodingTo16Bits) {
  static const struct {
    const char* name;
    std::string file;
    int channels;
    int64_t totalFrames;
    std::vector<int16_t> expected;
  } cases[] = {
      {"16-bit stereo",
       Riff(Chunk("fmt ", FormatBody(1, 2, 44100, 16)) +
            Chunk("data", Le(1, 2) + Le(0xFFFF, 2) + Le(0x8000, 2) + Le(0x7FFF, 2))),
       2,
       2,
       {1, -1, -32768, 32767}},
      // Unsigned, 128 is silence; shifted up by 8 bits.
      {"8-bit",
       Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 8)) + Chunk("data", std::string("\x00\x80\xFF\x81", 4))),
       1,
       4,
       {-32768, 0, 32512, 256}},
      // The top 16 bits of each sample.
      {"24-bit",
       Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 24)) +
            Chunk("data", std::string("\x12\x34\x56\xFF\xFF\xFF", 6))),
       1,
       2,
       {0x5634, -1}},
      {"32-bit",
       Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 32)) + Chunk("data", Le(0x12345678, 4) + Le(0x80000000, 4))),
       1,
       2,
       {0x1234, -32768}},
      // x * 32768, rounded, clipped; NaN is silence.
      {"float",
       Riff(
           Chunk("fmt ", FormatBody(3, 1, 48000, 32)) +
           Chunk("data", Floats({0.5f, -1.0f, 1.0f, 2.0f, -0.25f, std::numeric_limits<float>::quiet_NaN()}))),
       1,
       6,
       {16384, -32768, 32767, 32767, -8192, 0}},
      {"double",
       Riff(Chunk("fmt ", FormatBody(3, 1, 48000, 64)) + Chunk("data", Doubles({-0.5, 1.0 / 32768}))),
       1,
       2,
       {-16384, 1}},
      {"extensible PCM 24-bit",
       Riff(Chunk("fmt ", Extensible(1, 8000, 24, 1)) + Chunk("data", std::string("\x00\x00\x40", 3))),
       1,
       1,
       {0x4000}},
      {"extensible float",
       Riff(Chunk("fmt ", Extensible(2, 8000, 32, 3)) + Chunk("data", Floats({0.25f, -0.25f}))),
       2,
       1,
       {8192, -8192}},
      // Unknown chunks, odd ones with their pad byte, are passed over.
      {"chunks around",
       Riff(Chunk("JUNK", "abc") + Chunk("fmt ", FormatBody(1, 1, 8000, 16)) + Chunk("LIST", "x") +
            Chunk("data", Le(7, 2) + Le(8, 2))),
       1,
       2,
       {7, 8}},
      // A streaming writer's size: read to the end of the file.
      {"data size unknown",
       Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16))) + "data" + Le(0xFFFFFFFF, 4) + Le(5, 2) + Le(6, 2),
       1,
       -1,
       {5, 6}},
      // A header that promises more than the file holds.
      {"data cut short",
       Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16))) + "data" + Le(100, 4) + Le(9, 2),
       1,
       50,
       {9}},
      // A frame that the file ends inside is dropped.
      {"partial last frame",
       Riff(Chunk("fmt ", FormatBody(1, 2, 8000, 16))) + "data" + Le(6, 4) + Le(1, 2) + Le(2, 2) + Le(3, 2),
       2,
       1,
       {1, 2}},
      // Data after the data chunk's stated size is not audio.
      {"trailing chunk",
       Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16)) + Chunk("data", Le(4, 2)) + Chunk("LIST", "info")),
       1,
       1,
       {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader input(c.file);
    WaveReader reader(input, "test.wav");
    EXPECT_EQ(reader.Format().channels, c.channels);
    EXPECT_EQ(reader.TotalFrames(), c.totalFrames);
    EXPECT_EQ(ReadAll(reader), c.expected);
  }
}

// Each file must be refused by the constructor alone, since no frames are read here. In the
// foreign sub-format case, 38 bytes keep everything but the GUID's last two, and 9B 72 replaces 9B
// 71; the message then shows the outer tag, 0xFFFE, as 65534.
TEST(WaveReader, RefusesWhatItCannotRead) {
  const std::string pcm = FormatBody(1, 1, 8000, 16);
  static const struct {
    const char* name;
    std::string file;
    const char* reason;
  } cases[] = {
      {"empty file", "", "not an audio file (no RIFF/WAVE header)"},
      {"text", "hello, this is not a sound at all", "not an audio file (no RIFF/WAVE header)"},
      {"RIFF but not WAVE", "RIFF" + Le(4, 4) + "AVI ", "not an audio file (no RIFF/WAVE header)"},
      {"no format chunk", Riff(Chunk("data", "ab")), "the data chunk comes before the format chunk"},
      {"no data chunk", Riff(Chunk("fmt ", pcm)), "no data chunk"},
      {"nothing after the header", Riff(""), "no format chunk"},
      {"zero channels", Riff(Chunk("fmt ", FormatBody(1, 0, 8000, 16, 2)) + Chunk("data", "ab")),
       "the file has no channels"},
      {"zero sample rate", Riff(Chunk("fmt ", FormatBody(1, 1, 0, 16)) + Chunk("data", "ab")),
       "unsupported sample rate (0 Hz)"},
      {"ADPCM", Riff(Chunk("fmt ", FormatBody(2, 1, 8000, 4, 1)) + Chunk("data", "ab")),
       "unsupported WAVE encoding (format 2, 4 bits)"},
      {"12-bit PCM", Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 12, 2)) + Chunk("data", "ab")),
       "unsupported WAVE encoding (format 1, 12 bits)"},
      {"block size wrong", Riff(Chunk("fmt ", FormatBody(1, 2, 8000, 16, 3)) + Chunk("data", "ab")),
       "inconsistent block size (3 bytes)"},
      {"format chunk too short", Riff(Chunk("fmt ", "abcd")), "format chunk too short"},
      {"cut inside the format chunk", Riff("") + "fmt " + Le(16, 4) + "abc",
       "the file ends inside the format chunk"},
      {"cut inside a chunk", Riff("") + "JUNK" + Le(1000, 4) + "abc", "the file ends inside a chunk"},
      // Not a chunk name: a damaged file, whose next size means nothing.
      {"chunk name of control bytes", Riff(std::string("\x0E\0\0\0", 4) + Le(0, 4) + Chunk("fmt ", pcm)),
       "damaged file (a chunk name that is not four characters)"},
      // A sub-format GUID of another family, though its first bytes read 1.
      {"foreign extensible sub-format",
       Riff(Chunk("fmt ", Extensible(1, 8000, 16, 1).substr(0, 38) + "\x9B\x72") + Chunk("data", "ab")),
       "unsupported WAVE encoding (format 65534, 16 bits)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader input(c.file);
    try {
      WaveReader reader(input, "bad.wav");
      ADD_FAILURE() << "accepted";
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("cannot read 'bad.wav': ") + c.reason);
    }
  }
}

#if !defined(_WIN32)
// Native only: libsndfile is the native build's reader and is not in the
// Windows build. Each file is written by libsndfile, read by both readers.
TEST(WaveReader, ReadsAsLibsndfileDoes) {
  static const struct {
    const char* name;
    int format;
  } cases[] = {
      {"PCM_U8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},         {"PCM_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"PCM_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},         {"PCM_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
      {"FLOAT", SF_FORMAT_WAV | SF_FORMAT_FLOAT},           {"DOUBLE", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      {"WAVEX PCM_24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
  };
  // Full scale both ways, silence, and values between the steps of each width.
  std::vector<double> signal;
  // 4001 is prime and 7919 is no multiple of it, so the 2000 values all differ and jump about
  // between -0.999 and 0.999: i = 0 gives -0.999, i = 1 gives (3918 - 2000) / 2000 * 0.999, about
  // 0.958.
  for (int i = 0; i < 2000; ++i) signal.push_back(((i * 7919) % 4001 - 2000) / 2000.0 * 0.999);
  // 1.0 / 65536 is half a 16-bit step, where the two readers' rounding could part; 0.99997 * 32768
  // is about 32767.02, which rounds to the largest sample without clipping.
  signal.insert(signal.end(), {-1.0, 0.0, 1.0 / 65536, -1.0 / 65536, 0.99997});
  std::string why;
  auto entry = reinterpret_cast<zthost::SndfileModuleEntry>(
      zthost::OptionalModuleEntry(zthost::kSndfileModuleFile, zthost::kSndfileModuleEntry, why));
  ASSERT_NE(entry, nullptr) << why;
  const zthost::SndfileModule* sndfile = entry(zthost::kModuleInterface);
  ASSERT_NE(sndfile, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char path[] = "/tmp/zthost-wave-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    SF_INFO info = {};
    info.channels = 1;
    info.samplerate = 22050;
    info.format = c.format;
    SNDFILE* out = sf_open(path, SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // Values that would pass an integer format's range are held at its limit instead of wrapping
    // round. It has to be set before the write.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_write_double(out, signal.data(), static_cast<sf_count_t>(signal.size()));
    // Closing completes the header and flushes the data, so it comes before either reader opens
    // the file.
    sf_close(out);

    // libsndfile's own reading, as zthost-sndfile.so does it.
    int sndfileFd = open(path, O_RDONLY);
    ASSERT_GE(sndfileFd, 0);
    auto source = sndfile->openDescriptor(sndfileFd, path);
    // One more than was written, so that a source that gives a frame too many shows up as a
    // mismatch. Mono makes frames and samples the same count.
    std::vector<int16_t> expected(signal.size() + 1);
    expected.resize(source->ReadFrames(expected.data(), expected.size()));

    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    struct FileReader : zthost::ByteReader {
      FILE* f;
      size_t Read(void* buffer, size_t size) override { return std::fread(buffer, 1, size, f); }
    } input;
    input.f = file;
    WaveReader reader(input, path);
    std::vector<int16_t> ours = ReadAll(reader, 1000);
    std::fclose(file);
    unlink(path);
    // Checked against the written count as well, since two readers that lost the same frames would
    // still agree with each other.
    EXPECT_EQ(ours.size(), signal.size());
    EXPECT_EQ(ours, expected);
  }
}
#endif

}  // namespace
