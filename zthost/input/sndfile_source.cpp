// Audio files natively: whatever the system's libsndfile reads (WAV, AIFF,
// FLAC, Ogg Vorbis and Opus, MP3 where it is built with it, ...), except WAV
// that our own reader takes.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "zthost/host_error.h"
#include "zthost/input/audio_source.h"
#include "zthost/input/sample_convert.h"
#include "zthost/input/wave_reader.h"

namespace zthost {
namespace {

// libsndfile's texts end in a full stop; ours stand inside a sentence.
std::string SndfileText(SNDFILE* file) {
  std::string text = sf_strerror(file);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// Formats whose data are not integers are read as floats and converted by
// FloatToSample: libsndfile's own float-to-short read either truncates
// without scaling or scales by the file's peak.
bool DecodesToFloat(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

class SndfileSource final : public AudioSource {
 public:
  SndfileSource(const std::string& path, SNDFILE* openFile, const SF_INFO& info)
      : AudioSource(path, info.channels, info.samplerate, info.frames > 0 ? info.frames : 0),
        file(openFile),
        asFloat(DecodesToFloat(info.format)) {}
  ~SndfileSource() override { sf_close(file); }
  SndfileSource(const SndfileSource&) = delete;
  SndfileSource& operator=(const SndfileSource&) = delete;

  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    const size_t channels = static_cast<size_t>(Channels());
    sf_count_t got;
    if (asFloat) {
      floats.resize(frameCount * channels);
      got = sf_readf_double(file, floats.data(), static_cast<sf_count_t>(frameCount));
      for (size_t i = 0; i < static_cast<size_t>(got > 0 ? got : 0) * channels; ++i)
        samples[i] = FloatToSample(floats[i]);
    } else {
      got = sf_readf_short(file, samples, static_cast<sf_count_t>(frameCount));
    }
    if (got < static_cast<sf_count_t>(frameCount) && sf_error(file) != SF_ERR_NO_ERROR)
      throw HostError("cannot read " + Quoted(Name()) + ": " + SndfileText(file));
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  SNDFILE* file;
  bool asFloat;
  std::vector<double> floats;
};

// A file descriptor read to its end; it closes the descriptor.
class DescriptorReader final : public ByteReader {
 public:
  DescriptorReader(int descriptor, std::string fileName) : fd(descriptor), name(std::move(fileName)) {}
  ~DescriptorReader() override { close(fd); }
  DescriptorReader(const DescriptorReader&) = delete;
  DescriptorReader& operator=(const DescriptorReader&) = delete;

  size_t Read(void* buffer, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = read(fd, static_cast<char*>(buffer) + done, size - done);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        throw HostError("cannot read " + Quoted(name) + ": " + ErrnoText(errno));
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd;
  std::string name;
};

bool StartsAsWave(int fd) {
  unsigned char head[12];
  return pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

}  // namespace

std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path) {
  // Opened here rather than by libsndfile, so that a missing or unreadable
  // file is reported with the system's reason.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot open " + Quoted(path) + ": " + ErrnoText(errno));
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(fd);
    throw HostError("cannot open " + Quoted(path) + ": " + ErrnoText(EISDIR));
  }
  // WAV in the encodings our own reader takes goes through it, as in the
  // Windows build: the same samples (the fuzz target holds the two readers
  // together), and no libsndfile for files whose damaged LIST chunks make
  // its sf_open loop for ever. Anything it refuses goes to libsndfile.
  if (StartsAsWave(fd)) {
    const int waveFd = dup(fd);  // shares the offset: rewound below for libsndfile
    if (waveFd >= 0) {
      try {
        std::unique_ptr<AudioSource> wave =
            MakeWaveSource(std::make_unique<DescriptorReader>(waveFd, path), path);
        close(fd);
        return wave;
      } catch (const HostError&) {
        if (lseek(fd, 0, SEEK_SET) != 0) {
          close(fd);
          throw;
        }
      }
    }
  }
  SF_INFO info = {};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) {
    // sf_open_fd closes the descriptor also when it fails.
    int error = sf_error(nullptr);
    if (error == SF_ERR_UNRECOGNISED_FORMAT)
      throw HostError("cannot read " + Quoted(path) + ": not an audio file (" + SndfileText(nullptr) + ")");
    throw HostError("cannot read " + Quoted(path) + ": " + SndfileText(nullptr));
  }
  if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 ||
      info.samplerate > kMaxSampleRate) {
    sf_close(file);
    throw HostError("cannot read " + Quoted(path) + ": unsupported format (" + std::to_string(info.channels) +
                    " channels, " + std::to_string(info.samplerate) + " Hz)");
  }
  return std::make_unique<SndfileSource>(path, file, info);
}

}  // namespace zthost
