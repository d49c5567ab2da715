// zthost's optional modules: the parts that need a large system library
// (libpulse for play's sound and capture, libsndfile's codecs for audio files
// other than the WAV our own reader takes) live in shared modules beside the
// program, zthost-pulse.so and zthost-sndfile.so, opened the first time a
// command needs one. A render of a WAV file loads neither, and their
// libraries' loading was most of its start-up.
//
// Each module has one extern "C" entry that checks the interface version and
// hands back a table of functions. Module and program come from the same
// build, so C++ types cross between them; the version refuses a module from
// another one.
#pragma once

#include <memory>
#include <string>

#include "zthost/input/audio_source.h"
#include "zthost/output/sound_output.h"

namespace zthost {

constexpr int kModuleInterface = 2;

struct PulseModule {
  // As OpenSystemSound and OpenCaptureInput.
  std::unique_ptr<SoundOutput> (*openSound)(const SoundRequest& request, std::string& why);
  std::unique_ptr<AudioSource> (*openCapture)(const std::string& source);
};

struct SndfileModule {
  // Reads the open descriptor fd (the file at path) with libsndfile and owns
  // it from then on, also when it throws.
  std::unique_ptr<AudioSource> (*openDescriptor)(int fd, const std::string& path);
};

// What the pulse module reaches of the program: its capture stops on the
// program's stop request, and its sound output writes dropouts to the
// program's call log.
struct ProgramServices {
  int (*pendingStop)();
  void (*logCall)(const std::string& line);
};

// The entries.
extern "C" {
typedef const PulseModule* (*PulseModuleEntry)(int interfaceVersion, const ProgramServices* program);
typedef const SndfileModule* (*SndfileModuleEntry)(int interfaceVersion);
}
constexpr const char* kPulseModuleFile = "zthost-pulse.so";
constexpr const char* kPulseModuleEntry = "zthost_pulse_module";
constexpr const char* kSndfileModuleFile = "zthost-sndfile.so";
constexpr const char* kSndfileModuleEntry = "zthost_sndfile_module";

// What the modules are made of, OpenPulseSound, OpenPulseCapture and
// OpenSndfileDescriptor, is declared beside the other inputs and outputs;
// the program calls them only through the tables.

// Opens the module fileName beside the running program (once; it stays
// loaded until the process ends) and returns its entry, or null with the
// reason in why.
void* OptionalModuleEntry(const char* fileName, const char* entryName, std::string& why);

}  // namespace zthost
