/*
 * Loads a plug-in library, creates an analyzer from it and forwards the host's calls, writing most
 * of them to the call log. PluginLibrary finds the two exports; Analyzer takes its interface from
 * CreateInstance and releases it when destroyed, which runs code in the library, so the library
 * has to outlive it. Configure must come before CheckedBytesPerUpdate, which judges the answer by
 * the format stored there. Failures to load and refused answers are thrown, while failed draws are
 * only counted.
 */
#include "hosting/plugin_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosting/call_log.h"
#include "hosting/host_error.h"
#include "hosting/plugin_bounds.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace hosting {
namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

#if defined(_WIN32)
bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
#else
bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}
#endif

// A bare name would send LoadLibraryA on a search of the system's library
// directories; the command line means a file, relative to the current one.
std::string AsFilePath(const std::string& path) {
  if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos) return "./" + path;
  return path;
}

// Call it straight after the failed load: GetLastError and dlerror report the latest error, which
// another system call could replace.
std::string LoadFailureText(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return Win32ErrorText(GetLastError());
#else
  const char* error = dlerror();
  if (error == nullptr) return "the system gave no reason";
  // dlerror leads with the file's name, which the message already carries.
  std::string text = error;
  // Only a prefix equal to the path is cut: "./a.so: cannot open" becomes "cannot open", while a
  // message about another file keeps its name.
  std::string::size_type colon = text.find(": ");
  if (colon != std::string::npos && text.compare(0, colon, path) == 0) text.erase(0, colon + 2);
  return text;
#endif
}

// The text operations write into a caller's buffer whose size the interface
// leaves to the resource manager: in bytes or in wide characters. The buffer
// is zeroed, twice the size reported, and read as 16-bit text when it looks
// like it.
std::string TextFromBuffer(const std::vector<char>& buffer) {
  // A first byte followed by a zero reads as wide. A one-character byte string matches too, but
  // comes out the same, since the pair after it is zero.
  const bool wide = buffer[0] != '\0' && buffer[1] == '\0';
  std::string text;
  // Wide text advances by two and keeps the first byte of each pair; the callers' buffers have an
  // even size, which keeps i + 1 in range.
  for (size_t i = 0; i < buffer.size(); i += wide ? 2 : 1) {
    if (buffer[i] == '\0' && (!wide || buffer[i + 1] == '\0')) break;
    text += buffer[i];
  }
  return text;
}

constexpr int32_t kTextCapacity = 256;  // characters: what the plug-in is told

}  // namespace

std::string FolderOf(const std::string& file) {
  std::string folder = file;
  for (char& c : folder)
    if (c == '/') c = '\\';
  // The last backslash stays in the result: "host/a.dll" gives "host\", and a bare name gives
  // ".\".
  const std::string::size_type slash = folder.find_last_of('\\');
  return slash == std::string::npos ? std::string(".\\") : folder.substr(0, slash + 1);
}

// Each entry ends in a zero byte and one more closes the list: DT_Plugins=DIR, zero,
// DT_Common=DIR, zero, zero. The zeros are part of the string's length, so copying it through a C
// string would keep the first entry only.
std::string MakePathList(const std::string& directory) {
  std::string list;
  for (const char* category : {"DT_Plugins", "DT_Common"}) {
    list += category;
    list += '=';
    list += directory;
    list += '\0';
  }
  list += '\0';
  return list;
}

// Looks before loading, so that a missing file gets the plain "no such file" text rather than the
// loader's own message.
void RequirePluginFile(const std::string& path) {
  const std::string file = AsFilePath(path);
  bool exists = FileExists(file);
#if !defined(_WIN32)
  // Natively LoadLibraryA loads "x.dll" as "x.so".
  if (!exists && file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0)
    exists = FileExists(file.substr(0, file.size() - 4) + ".so");
#endif
  if (!exists) throw HostError("cannot load plug-in " + Quoted(path) + ": " + ErrnoText(ENOENT));
}

PluginLibrary::PluginLibrary(const std::string& pluginPath) : path(pluginPath) {
  RequirePluginFile(path);
  const std::string file = AsFilePath(path);
  module = LoadLibraryA(file.c_str());
  if (module == nullptr)
    throw HostError("cannot load plug-in " + Quoted(path) + ": " + LoadFailureText(file));
  LogCall("LoadLibraryA " + file);
  createInstance = reinterpret_cast<ZTCreateInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "ZTCreateInstance")));
  setAccessPath = reinterpret_cast<SetDLLAccessPathFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "SetDLLAccessPath")));
  const char* missing = createInstance == nullptr  ? "ZTCreateInstance"
                        : setAccessPath == nullptr ? "SetDLLAccessPath"
                                                   : nullptr;
  if (missing != nullptr) {
    // The destructor will not run after the throw, so the module is freed here.
    FreeLibrary(module);
    throw HostError(Quoted(path) + " is not a ztgraph plug-in: it has no export " + missing);
  }
}

PluginLibrary::~PluginLibrary() {
  FreeLibrary(module);
  LogCall("FreeLibrary");
}

void PluginLibrary::SetAccessPaths(const std::string& pathList) {
  int32_t result = setAccessPath(pathList.c_str());
  std::string shown = pathList;
  // LogCall writes up to the first zero byte, so the separators become semicolons to get the whole
  // list on the line.
  for (char& c : shown)
    if (c == '\0') c = ';';
  LogCall("SetDLLAccessPath " + shown + " -> " + std::to_string(result));
}

IVisualPlugin* PluginLibrary::CreateInstance() {
  IVisualPlugin* plugin = nullptr;
  HRESULT result = createInstance(&plugin);
  LogCall("ZTCreateInstance -> " + Hex(static_cast<uint32_t>(result)));
  // S_OK with a null pointer counts as a failure too, so callers can use the result without a
  // test.
  if (result != S_OK || plugin == nullptr)
    throw PluginRefusal("the plug-in " + Quoted(path) + " could not create an analyzer (" +
                        Hex(static_cast<uint32_t>(result)) + ")");
  return plugin;
}

Analyzer::Analyzer(PluginLibrary& library) : plugin(library.CreateInstance()) {}

Analyzer::~Analyzer() {
  LONG left = plugin->Release();
  LogCall("Release -> " + std::to_string(left));
}

void Analyzer::Configure(int channels, int sampleRate, int bitsPerSample, const AnalyzerSettings& settings) {
  // Clearing the record first sets extraWord to zero. The record stays in the member for
  // CheckedBytesPerUpdate, and channels and depth must fit 16 bits to survive the casts.
  format = {};
  format.channels = static_cast<uint16_t>(channels);
  format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
  format.samplesPerSecond = static_cast<uint32_t>(sampleRate);
  plugin->SetAudioFormat(&format);
  LogCall("SetAudioFormat " + std::to_string(channels) + " ch " + std::to_string(bitsPerSample) + " bit " +
          std::to_string(sampleRate) + " Hz");
  SetSize(settings.width, settings.height);
  if (settings.colors) SetColors(*settings.colors);
  if (settings.rate) SetUpdateRate(*settings.rate);
}

void Analyzer::SetColors(const std::array<uint32_t, 3>& colors) {
  plugin->SetColors(colors.data());
  LogCall("SetColors " + Hex(colors[0]) + " " + Hex(colors[1]) + " " + Hex(colors[2]));
}

void Analyzer::SetUpdateRate(const UpdateRate& rate) {
  plugin->SetUpdateRate(rate.position, rate.minimum, rate.maximum);
  LogCall("SetUpdateRate " + std::to_string(rate.position) + " " + std::to_string(rate.minimum) + " " +
          std::to_string(rate.maximum));
}

void Analyzer::SetSize(int32_t width, int32_t height) {
  plugin->SetSize(width, height);
  LogCall("SetSize " + std::to_string(width) + " " + std::to_string(height));
}

int32_t Analyzer::UpdatePeriodMs() {
  // Starts at 0, so if the call writes nothing the answer is 0, which UpdatePeriodProblem refuses.
  int32_t period = 0;
  plugin->GetUpdatePeriod(&period);
  LogCall("GetUpdatePeriod -> " + std::to_string(period));
  return period;
}

int32_t Analyzer::BytesPerUpdate() {
  int32_t bytes = 0;
  plugin->GetBytesPerUpdate(&bytes);
  LogCall("GetBytesPerUpdate -> " + std::to_string(bytes));
  return bytes;
}

int32_t Analyzer::CheckedUpdatePeriodMs() {
  const int32_t period = UpdatePeriodMs();
  const std::string problem = UpdatePeriodProblem(period);
  if (!problem.empty()) throw PluginRefusal("plug-in refused: " + problem);
  return period;
}

int32_t Analyzer::CheckedBytesPerUpdate() {
  const int32_t bytes = BytesPerUpdate();
  const std::string problem = BytesPerUpdateProblem(
      bytes, format.channels, static_cast<int>(format.samplesPerSecond), format.bitsPerSample);
  if (!problem.empty()) throw PluginRefusal("plug-in refused: " + problem);
  return bytes;
}

HRESULT Analyzer::Draw(HDC deviceContext, const int16_t* samples, int32_t byteCount) {
  // Not logged here: the loops log each Draw with its frame.
  const HRESULT result = plugin->Draw(deviceContext, samples, byteCount);
  // The test for S_OK comes first, so only failures raise the count, and the old count is 0 just
  // once, which keeps the first result.
  if (result != S_OK && failedDraws++ == 0) firstFailedDraw = result;
  return result;
}

std::string Analyzer::FailedDrawsText(int64_t draws) const {
  if (failedDraws == 0) return std::string();
  return "Draw failed " + std::to_string(failedDraws) + " of " + std::to_string(draws) +
         " times (first result " + Hex(static_cast<uint32_t>(firstFailedDraw)) + ")";
}

void Analyzer::Freeze22() {
  plugin->Freeze22();
  LogCall("Freeze22");
}

void Analyzer::ResetLevels() {
  plugin->ResetLevels();
  LogCall("ResetLevels");
}

void Analyzer::ResetAndFreeze() {
  plugin->ResetAndFreeze();
  LogCall("ResetAndFreeze");
}

void Analyzer::Unfreeze() {
  plugin->Unfreeze();
  LogCall("Unfreeze");
}

std::string Analyzer::DisplayName() {
  // 514 bytes: room for 256 two-byte characters and a two-byte zero, in case the size is taken as
  // characters.
  std::vector<char> buffer(2 * kTextCapacity + 2, '\0');
  plugin->GetDisplayName(buffer.data(), kTextCapacity);
  return TextFromBuffer(buffer);
}

std::string Analyzer::MenuText() {
  std::vector<char> buffer(2 * kTextCapacity + 2, '\0');
  plugin->GetMenuText(buffer.data(), kTextCapacity);
  return TextFromBuffer(buffer);
}

}  // namespace hosting
