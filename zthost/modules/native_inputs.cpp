// The native build's sound, capture and audio files, each reached through
// the optional module that holds it; WAV that our own reader takes needs no
// module at all. Files are tried by our WAV reader, then libsndfile, then
// libavformat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosting/call_log.h"
#include "zthost/input/wave_reader.h"
#include "zthost/modules/module_interface.h"
#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

const PulseModule* Pulse(std::string& why) {
  auto entry =
      reinterpret_cast<PulseModuleEntry>(OptionalModuleEntry(kPulseModuleFile, kPulseModuleEntry, why));
  if (entry == nullptr) return nullptr;
  const PulseModule* table = entry(kModuleInterface, &TheProgramServices());
  if (table == nullptr) why = std::string(kPulseModuleFile) + " comes from another build of zthost";
  return table;
}

const SndfileModule* Sndfile(std::string& why) {
  auto entry =
      reinterpret_cast<SndfileModuleEntry>(OptionalModuleEntry(kSndfileModuleFile, kSndfileModuleEntry, why));
  if (entry == nullptr) return nullptr;
  const SndfileModule* table = entry(kModuleInterface);
  if (table == nullptr) why = std::string(kSndfileModuleFile) + " comes from another build of zthost";
  return table;
}

// A file descriptor read forwards; it closes the descriptor.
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

std::unique_ptr<SoundOutput> OpenSystemSound(const SoundRequest& request, std::string& why) {
  // A missing module is, to the user, as a missing sound server: no sound.
  const PulseModule* pulse = Pulse(why);
  return pulse != nullptr ? pulse->openSound(request, why) : nullptr;
}

std::unique_ptr<AudioSource> OpenCaptureInput(const std::string& source) {
  std::string why;
  const PulseModule* pulse = Pulse(why);
  if (pulse == nullptr) throw HostError("cannot capture: " + why);
  return pulse->openCapture(source);
}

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
  // WAV that our own reader takes (the samples libsndfile gives, as the
  // tests hold) goes through it, so that such a file needs no codec library;
  // what it refuses goes to libsndfile from the start of the file.
  const bool wave = StartsAsWave(fd);
  if (wave) {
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
  // What libsndfile refuses goes to libavformat, but never a WAV: our
  // reader and libsndfile have the last word on a damaged one.
  std::string why;
  const SndfileModule* sndfile = Sndfile(why);
  if (sndfile == nullptr) {
    close(fd);
    const std::string missing =
        "cannot read " + Quoted(path) + ": only WAV is read without " + kSndfileModuleFile + " (" + why + ")";
    if (wave) throw HostError(missing);
    std::unique_ptr<AudioSource> decoded = OpenAvAudioFile(path, why);
    if (decoded == nullptr) throw HostError(missing);
    return decoded;
  }
  try {
    return sndfile->openDescriptor(fd, path);
  } catch (const HostError&) {
    if (wave) throw;
    std::unique_ptr<AudioSource> decoded = OpenAvAudioFile(path, why);
    if (decoded == nullptr) throw;
    return decoded;
  }
}

}  // namespace zthost
