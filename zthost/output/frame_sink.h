// Where rendered frames go: an animated GIF, numbered PNG files, or raw RGB24
// frames back to back. Each sink reports a failed write as a HostError that
// names its file. A sink destroyed without Finish (a failure, a stop) keeps
// nothing it began: its files are written under temporary names and renamed
// only when whole (partial_file.h); on standard output it just stops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "zthost/output/frame.h"
#include "zthost/output/partial_file.h"

namespace zthost {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void Write(const Frame& frame) = 0;
  // Completes the output; errors that only closing reveals are reported here.
  virtual void Finish() = 0;
};

// Whether this build writes GIFs (the Windows build has no giflib).
bool GifOutputAvailable();
// An animated GIF that loops forever, one frame per update, each shown for
// the update period.
std::unique_ptr<FrameSink> MakeGifWriter(const std::string& path, int32_t periodMs);
// DIR/frame-00001.png, frame-00002.png, ...; the directory is made if needed.
std::unique_ptr<FrameSink> MakePngFrameWriter(const std::string& directory);
// width x height x 3 bytes per frame, top row first; "-" is standard output.
std::unique_ptr<FrameSink> MakeRawWriter(const std::string& path);

// An output file opened for binary writing, closed with its errors checked,
// and given its name only by Close: destroyed before, it leaves nothing.
class OutputFile {
 public:
  // "-" is standard output. A HostError when the file cannot be made.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  FILE* Stream() const { return stream; }
  const std::string& Name() const { return name; }
  void Write(const void* data, size_t size);
  // Flushes, closes and renames; a HostError when the data did not all
  // reach the file.
  void Close();
  [[noreturn]] void FailWrite(int error) const;

 private:
  std::string name;
  std::unique_ptr<PartialFile> partial;  // none for standard output
  FILE* stream = nullptr;
  bool isStandardOutput = false;
};

}  // namespace zthost
