// Raw signed 16-bit little-endian PCM on standard input, as
// "ffmpeg -f s16le -" writes it; the format comes from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zthost/input/audio_source.h"
#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace zthost {
namespace {

class RawPcmSource final : public AudioSource {
 public:
  RawPcmSource(int channels, int sampleRate) : AudioSource("standard input", channels, sampleRate, -1) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  }

  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    const size_t frameBytes = 2 * static_cast<size_t>(Channels());
    bytes.resize(frameCount * frameBytes);
    size_t got = 0;
    while (got < bytes.size() && !ended) {
      long n = ReadSome(bytes.data() + got, bytes.size() - got);
      if (n == 0) ended = true;
      got += static_cast<size_t>(n);
    }
    const size_t frames = got / frameBytes;  // a partial last frame is dropped
    for (size_t i = 0; i < frames * static_cast<size_t>(Channels()); ++i)
      samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return frames;
  }

 private:
  long ReadSome(uint8_t* buffer, size_t size) {
#if defined(_WIN32)
    size_t n = std::fread(buffer, 1, size, stdin);
    if (n == 0 && std::ferror(stdin)) throw HostError("cannot read standard input: " + ErrnoText(errno));
    return static_cast<long>(n);
#else
    // A stop ends the stream, however near to the read it comes: the loop
    // then winds down as at its end.
    const int wake = StopWakeDescriptor();
    for (;;) {
      if (PendingStopSignal() != 0) return 0;
      struct pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(watch, wake >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        throw HostError("cannot read standard input: " + ErrnoText(errno));
      }
      if (watch[0].revents == 0) continue;  // woken for the stop
      ssize_t n = read(STDIN_FILENO, buffer, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) throw HostError("cannot read standard input: " + ErrnoText(errno));
    }
#endif
  }

  std::vector<uint8_t> bytes;
  bool ended = false;
};

}  // namespace

std::unique_ptr<AudioSource> OpenRawStandardInput(int channels, int sampleRate) {
  if (channels < 1 || channels > kMaxChannels)
    throw HostError("--channels must be between 1 and " + std::to_string(kMaxChannels));
  if (sampleRate < 1 || sampleRate > kMaxSampleRate)
    throw HostError("--sample-rate must be between 1 and " + std::to_string(kMaxSampleRate));
  return std::make_unique<RawPcmSource>(channels, sampleRate);
}

}  // namespace zthost
