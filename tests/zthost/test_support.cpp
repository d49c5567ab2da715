/*
 * Runs a program as a child process and builds the data that tests feed it. RunProgram has a
 * Windows and a POSIX form, and both follow one path: standard input goes to a scratch file, the
 * child runs with its three streams on files, and the output files are read back once it has ended
 * or been killed. MakeWav and FixtureSamples build songs from integers alone, and Fnv1a reduces
 * bytes to a number that can be compared.
 */
#include "test_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/win32.h"
#include "zthost/services/child_process.h"

#if defined(_WIN32)
#include <direct.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace zthost_test {

// Cuts the executable's path after its last separator of either kind, so "/b/t" gives "/b/" and a
// file name can be appended directly. A path with no separator gives an empty string.
std::string ProgramDirectory() {
  char path[4096] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text(path, n);
  // Natively the layer reports backslashes, as Windows does.
  std::string::size_type slash = text.find_last_of("\\/");
  std::string directory = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
#if !defined(_WIN32)
  for (char& c : directory)
    if (c == '\\') c = '/';
#endif
  return directory;
}

std::string ZthostPath() {
#if defined(_WIN32)
  return ProgramDirectory() + "zthost.exe";
#else
  return ProgramDirectory() + "zthost";
#endif
}

// Binary mode matters on Windows, where text mode would turn each "\n" into "\r\n" and corrupt WAV
// data.
void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file; FileExists tells
// the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// The result of creating the directory is ignored, so one that already exists is reused with its
// contents. RunProgram relies on this, as it asks for "run" on every call.
std::string ScratchDirectory(const std::string& name) {
  const std::string directory = "zthost-test-" + name;
#if defined(_WIN32)
  _mkdir(directory.c_str());
#else
  mkdir(directory.c_str(), 0777);
#endif
  return directory + "/";
}

#if defined(_WIN32)

namespace {

HANDLE OpenInherited(const std::string& path, bool write) {
  // TRUE makes the handle inheritable; without it the child could not use the handle as a standard
  // stream.
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &security, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinData, int timeoutSeconds) {
  static int runs = 0;
  // The process id and the counter keep the files of concurrent test programs and of successive
  // runs apart.
  const std::string base =
      ScratchDirectory("run") + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs);
  WriteFile(base + ".in", stdinData);
  HANDLE in = OpenInherited(base + ".in", false);
  HANDLE out = OpenInherited(base + ".out", true);
  HANDLE err = OpenInherited(base + ".err", true);
  // Windows passes a single command line, so each argument is quoted to survive being split again
  // in the child.
  std::string commandLine = zthost::QuoteWindowsArgument(program);
  for (const std::string& argument : args) commandLine += " " + zthost::QuoteWindowsArgument(argument);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  ProgramResult result;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, 255);
      // TerminateProcess only starts the termination; waiting ensures the child has stopped
      // writing before its files are read.
      WaitForSingleObject(process.hProcess, INFINITE);
      result.timedOut = true;
    } else {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      result.exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadFile(base + ".out");
  result.err = ReadFile(base + ".err");
  return result;
}

#else

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinData, int timeoutSeconds) {
  static int runs = 0;
  const std::string base = ScratchDirectory("run") + std::to_string(getpid()) + "-" + std::to_string(++runs);
  WriteFile(base + ".in", stdinData);
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  // These pointers refer into argvText, which must therefore be complete before the loop and stay
  // unchanged until execv.
  std::vector<char*> argv;
  for (std::string& argument : argvText) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string inPath = base + ".in", outPath = base + ".out", errPath = base + ".err";
  ProgramResult result;
  pid_t child = fork();
  if (child == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setsid();  // no controlling terminal: what CI gives it too
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit ends the forked copy without running the test program's
    // exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  int status = 0;
  const time_t deadline = time(nullptr) + timeoutSeconds;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    // time counts whole seconds, so with a limit of 120 the kill comes between 120 and 121 seconds
    // after the start.
    if (time(nullptr) > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.timedOut = true;
      break;
    }
    usleep(2000);
  }
  if (!result.timedOut) result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

#endif

namespace {

// Lowest byte first, as RIFF requires: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

std::string MakeWav(int channels, int sampleRate, const std::vector<int16_t>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
  std::string wav = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36.
  PutLe(wav, 36 + dataBytes, 4);
  wav += "WAVEfmt ";
  PutLe(wav, 16, 4);
  PutLe(wav, 1, 2);  // PCM
  PutLe(wav, static_cast<uint32_t>(channels), 2);
  PutLe(wav, static_cast<uint32_t>(sampleRate), 4);
  PutLe(wav, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
  PutLe(wav, blockAlign, 2);
  PutLe(wav, 16, 2);
  wav += "data";
  PutLe(wav, dataBytes, 4);
  for (int16_t sample : samples) PutLe(wav, static_cast<uint16_t>(sample), 2);
  return wav;
}

std::vector<int16_t> FixtureSamples(int channels, int frames) {
  std::vector<int16_t> samples;
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    int32_t extra = 0;
    if (i >= frames / 2) {
      noise = noise * 1664525u + 1013904223u;
      // The top 12 bits give 0 to 4095, shifted to -2048 to 2047. The ramp spans -15000 to 14400,
      // so the sums stay within -17048 to 16447 and fit 16 bits.
      extra = static_cast<int32_t>(noise >> 20) - 2048;  // about -24 dB of white noise
    }
    samples.push_back(static_cast<int16_t>(((i / 4) % 2 == 0 ? 12000 : -12000) + extra));  // 8-sample period
    for (int c = 1; c < channels; ++c)
      samples.push_back(static_cast<int16_t>((i % 50) * 600 - 15000 + extra));  // a ramp of 50 samples
  }
  return samples;
}

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

}  // namespace zthost_test
