// zthost's optional modules: the parts that need a large system library
// (libpulse for play's sound and capture, libsndfile's codecs for audio files
// other than the WAV our own reader takes, libavformat and libavcodec for
// video output and the songs libsndfile cannot read) live in shared modules
// beside the program, zthost-pulse.so, zthost-sndfile.so and zthost-av.so,
// opened the first time a command needs one. A render of a WAV file loads
// none of them, and their libraries' loading was most of its start-up.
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
#include "zthost/output/video_writer.h"

namespace zthost {

constexpr int kModuleInterface = 3;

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

struct AvModule {
  // Decodes the file at path with libavformat and libavcodec.
  std::unique_ptr<AudioSource> (*openFile)(const std::string& path);
  // As MakeVideoWriter, once the module is found.
  std::unique_ptr<VideoSink> (*makeVideoWriter)(const VideoRequest& request);
};

// What the modules reach of the program: the pulse module's capture stops
// on the program's stop request, and its sound output writes dropouts to the
// program's call log; the av module's temporary video file is removed by
// the program's stop handler (interrupt.h).
struct ProgramServices {
  int (*pendingStop)();
  void (*logCall)(const std::string& line);
  int (*armRemovalOnStop)(const char* path);
  void (*disarmRemoval)(int slot);
};

// The entries.
extern "C" {
typedef const PulseModule* (*PulseModuleEntry)(int interfaceVersion, const ProgramServices* program);
typedef const SndfileModule* (*SndfileModuleEntry)(int interfaceVersion);
typedef const AvModule* (*AvModuleEntry)(int interfaceVersion, const ProgramServices* program);
}
constexpr const char* kPulseModuleFile = "zthost-pulse.so";
constexpr const char* kPulseModuleEntry = "zthost_pulse_module";
constexpr const char* kSndfileModuleFile = "zthost-sndfile.so";
constexpr const char* kSndfileModuleEntry = "zthost_sndfile_module";
constexpr const char* kAvModuleFile = "zthost-av.so";
constexpr const char* kAvModuleEntry = "zthost_av_module";

// What the modules are made of, OpenPulseSound, OpenPulseCapture and
// OpenSndfileDescriptor, is declared beside the other inputs and outputs;
// the program calls them only through the tables. The av module's two:
std::unique_ptr<AudioSource> OpenAvFile(const std::string& path);
std::unique_ptr<VideoSink> MakeAvVideoWriter(const VideoRequest& request);

// The file read by zthost-av.so, or null with the reason in why when the
// module is missing (its failures to read are HostErrors).
std::unique_ptr<AudioSource> OpenAvAudioFile(const std::string& path, std::string& why);

// Opens the module fileName beside the running program (once; it stays
// loaded until the process ends) and returns its entry, or null with the
// reason in why.
void* OptionalModuleEntry(const char* fileName, const char* entryName, std::string& why);
// What the program hands the modules that take it.
const ProgramServices& TheProgramServices();

}  // namespace zthost
