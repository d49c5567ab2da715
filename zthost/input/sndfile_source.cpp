// Audio files natively: whatever the system's libsndfile reads (WAV, AIFF,
// FLAC, Ogg Vorbis and Opus, MP3 where it is built with it, ...), in
// zthost-sndfile.so.
#include <sndfile.h>

#include <vector>

#include "zthost/input/audio_source.h"
#include "zthost/input/sample_convert.h"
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

}  // namespace

std::unique_ptr<AudioSource> OpenSndfileDescriptor(int fd, const std::string& path) {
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
