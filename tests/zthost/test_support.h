// What the zthost tests share: running a program with its standard streams
// in files (so nothing can deadlock, and a hang is caught by a time limit),
// scratch files, the generated WAV fixtures and the frame hash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zthost_test {

struct ProgramResult {
  int exitCode = -1;  // 128 + the signal when a signal ended it; -1 when it had to be killed
  bool timedOut = false;
  std::string out, err;
};

// The directory of the running test program, with a trailing separator:
// zthost and the plug-in are built beside it.
std::string ProgramDirectory();
// zthost, or zthost.exe, beside the test program.
std::string ZthostPath();
// Runs program with args, stdinData on its standard input; kills it after
// timeoutSeconds.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinData = "", int timeoutSeconds = 120);
inline ProgramResult RunZthost(const std::vector<std::string>& args, const std::string& stdinData = "") {
  return RunProgram(ZthostPath(), args, stdinData);
}

// A fresh directory for one test program's files, under the working
// directory, with a trailing "/".
std::string ScratchDirectory(const std::string& name);
void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A 16-bit PCM WAV of the given interleaved samples.
std::string MakeWav(int channels, int sampleRate, const std::vector<int16_t>& samples);
// The fixture signal: a square wave on channel 0, a ramp on channel 1 (when
// there is one) and noise from a fixed-seed generator over the second half,
// all in integers so that every build makes the very same bytes.
std::vector<int16_t> FixtureSamples(int channels, int frames);

// 64-bit FNV-1a, as zthost's call log uses for frames.
uint64_t Fnv1a(const uint8_t* data, size_t size);
inline uint64_t Fnv1a(const std::string& data) {
  return Fnv1a(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

}  // namespace zthost_test
