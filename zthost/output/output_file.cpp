/*
 * Writes bytes to a named file or to standard output and turns failed writes into HostErrors; the
 * raw frame writer is a thin layer over this. The constructor opens the temporary file a
 * PartialFile supplies, writes go to that stream, and Close checks the result before committing
 * the name. Standard output has no PartialFile and is flushed but not closed.
 */
#include <cerrno>
#include <cstdio>

#include "zthost/output/frame_sink.h"
#include "zthost/services/host_error.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace zthost {

OutputFile::OutputFile(const std::string& path) : name(path == "-" ? "standard output" : path) {
  if (path == "-") {
#if defined(_WIN32)
    // Text mode would put a carriage return before each byte of value 10 and spoil the pixels.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    stream = stdout;
    isStandardOutput = true;
    return;
  }
  partial = std::make_unique<PartialFile>(path);
  stream = std::fopen(partial->WritePath().c_str(), "wb");
  if (stream == nullptr) throw HostError("cannot write " + Quoted(path) + ": " + ErrnoText(errno));
}

OutputFile::~OutputFile() {
  if (stream != nullptr && !isStandardOutput) std::fclose(stream);  // then partial removes the file
}

void OutputFile::FailWrite(int error) const {
  throw HostError("cannot write " + (isStandardOutput ? name : Quoted(name)) + ": " + ErrnoText(error));
}

void OutputFile::Write(const void* data, size_t size) {
  if (std::fwrite(data, 1, size, stream) != size) FailWrite(errno);
}

void OutputFile::Close() {
  if (stream == nullptr) return;
  FILE* closing = stream;
  // Cleared before anything can throw, so neither the destructor nor a second Close touches the
  // stream again.
  stream = nullptr;
  int error = std::fflush(closing) != 0 || std::ferror(closing) ? errno : 0;
  // Closing can fail too, but an earlier error is the one kept; the rename comes only after both
  // steps succeed.
  if (!isStandardOutput && std::fclose(closing) != 0 && error == 0) error = errno;
  if (error != 0) FailWrite(error);
  if (partial) partial->Commit();
}

namespace {

class RawWriter final : public FrameSink {
 public:
  explicit RawWriter(const std::string& path) : file(path), live(path == "-") {}
  void Write(const Frame& frame) override {
    file.Write(frame.rgb, frame.Size());
    // Whole frames as they come for the program reading them, and only
    // whole ones when a stop ends the render.
    if (live && std::fflush(file.Stream()) != 0) file.FailWrite(errno);
  }
  void Finish() override { file.Close(); }

 private:
  OutputFile file;
  const bool live;  // standard output
};

}  // namespace

std::unique_ptr<FrameSink> MakeRawWriter(const std::string& path) {
  return std::make_unique<RawWriter>(path);
}

}  // namespace zthost
