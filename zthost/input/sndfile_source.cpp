// Audio files natively: whatever the system's libsndfile reads (WAV, AIFF,
// FLAC, Ogg Vorbis and Opus, MP3 where it is built with it, ...), in
// zthost-sndfile.so.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "zthost/input/audio_source.h"
#include "zthost/input/chunk_walk.h"
#include "hosting/sample_convert.h"
#include "zthost/services/host_error.h"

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

// The file as libsndfile is given it: our descriptor behind its virtual
// I/O, held to what our checks of the container found sound. A RIFF file
// damaged before the end of its audio is refused here; one damaged after it
// is cut off there, so that libsndfile never sees the damage.
class CheckedAudioFile {
 public:
  // Owns fd from here on, also when it throws.
  CheckedAudioFile(int descriptor, const std::string& path) : fd(descriptor) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
      const int error = errno;
      close(fd);
      throw HostError("cannot read " + Quoted(path) + ": " + std::strerror(error));
    }
    length = status.st_size;
    const ChunkWalk walk = WalkRiffChunks(
        [this](int64_t offset, void* buffer, size_t size) { return ReadAt(offset, buffer, size); }, length);
    if (!walk.problem.empty()) {
      close(fd);
      throw HostError("cannot read " + Quoted(path) + ": a damaged WAV file: " + walk.problem);
    }
    length = walk.usableBytes;
  }
  ~CheckedAudioFile() { close(fd); }
  CheckedAudioFile(const CheckedAudioFile&) = delete;
  CheckedAudioFile& operator=(const CheckedAudioFile&) = delete;

  static SF_VIRTUAL_IO* Io() {
    static SF_VIRTUAL_IO io = {
        [](void* self) { return static_cast<CheckedAudioFile*>(self)->length; },
        [](sf_count_t offset, int whence, void* self) {
          return static_cast<CheckedAudioFile*>(self)->Seek(offset, whence);
        },
        [](void* buffer, sf_count_t size, void* self) {
          CheckedAudioFile* file = static_cast<CheckedAudioFile*>(self);
          const size_t got = file->ReadAt(file->position, buffer, size > 0 ? static_cast<size_t>(size) : 0);
          file->position += static_cast<sf_count_t>(got);
          return static_cast<sf_count_t>(got);
        },
        [](const void*, sf_count_t, void*) { return sf_count_t{0}; },
        [](void* self) { return static_cast<CheckedAudioFile*>(self)->position; },
    };
    return &io;
  }

 private:
  size_t ReadAt(int64_t offset, void* buffer, size_t size) {
    if (offset < 0 || offset >= length) return 0;
    if (static_cast<int64_t>(size) > length - offset) size = static_cast<size_t>(length - offset);
    size_t done = 0;
    while (done < size) {
      const ssize_t n =
          pread(fd, static_cast<char*>(buffer) + done, size - done, offset + static_cast<int64_t>(done));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        break;  // libsndfile reports the short read as its own error
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }
  sf_count_t Seek(sf_count_t offset, int whence) {
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : length;
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    position = target;
    return position;
  }

  int fd;
  sf_count_t length = 0;
  sf_count_t position = 0;
};

class SndfileSource final : public AudioSource {
 public:
  SndfileSource(const std::string& path, std::unique_ptr<CheckedAudioFile> checked, SNDFILE* openFile,
                const SF_INFO& info)
      : AudioSource(path, info.channels, info.samplerate, info.frames > 0 ? info.frames : 0),
        source(std::move(checked)),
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
        samples[i] = hosting::FloatToSample(floats[i]);
    } else {
      got = sf_readf_short(file, samples, static_cast<sf_count_t>(frameCount));
    }
    if (got < static_cast<sf_count_t>(frameCount) && sf_error(file) != SF_ERR_NO_ERROR)
      throw HostError("cannot read " + Quoted(Name()) + ": " + SndfileText(file));
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  std::unique_ptr<CheckedAudioFile> source;  // outlives file, which reads through it
  SNDFILE* file;
  bool asFloat;
  std::vector<double> floats;
};

}  // namespace

std::unique_ptr<AudioSource> OpenSndfileDescriptor(int fd, const std::string& path) {
  auto checked = std::make_unique<CheckedAudioFile>(fd, path);
  SF_INFO info = {};
  SNDFILE* file = sf_open_virtual(CheckedAudioFile::Io(), SFM_READ, &info, checked.get());
  if (file == nullptr) {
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
  return std::make_unique<SndfileSource>(path, std::move(checked), file, info);
}

}  // namespace zthost
