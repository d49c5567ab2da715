// Audio files on Windows: RIFF/WAVE through our own reader over the Win32
// file API.
#include <memory>

#include "platform/win32.h"
#include "zthost/input/audio_source.h"
#include "zthost/input/wave_reader.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

class Win32FileReader final : public ByteReader {
 public:
  Win32FileReader(HANDLE openFile, std::string fileName) : file(openFile), name(std::move(fileName)) {}
  ~Win32FileReader() override { CloseHandle(file); }
  Win32FileReader(const Win32FileReader&) = delete;
  Win32FileReader& operator=(const Win32FileReader&) = delete;

  size_t Read(void* buffer, size_t size) override {
    size_t done = 0;
    while (done < size) {
      DWORD chunk = size - done > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size - done);
      DWORD got = 0;
      if (!ReadFile(file, static_cast<char*>(buffer) + done, chunk, &got, nullptr))
        throw HostError("cannot read " + Quoted(name) + ": " + Win32ErrorText(GetLastError()));
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  HANDLE file;
  std::string name;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path) {
  // A directory cannot be opened for reading at all, and would be reported as
  // "access denied"; say what it is instead, as the native build does.
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw HostError("cannot open " + Quoted(path) + ": Is a directory");
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw HostError("cannot open " + Quoted(path) + ": " + Win32ErrorText(GetLastError()));
  return MakeWaveSource(std::make_unique<Win32FileReader>(handle, path), path);
}

}  // namespace zthost
