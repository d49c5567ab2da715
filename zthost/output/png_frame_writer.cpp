// Numbered PNG files: libpng natively; on Windows, where no MinGW libpng is
// packaged, stb's single-header writer.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "zthost/output/frame_sink.h"
#include "zthost/services/host_error.h"

#if defined(_WIN32)
#include <stb/stb_image_write.h>
#else
#include <png.h>
#endif

namespace zthost {
namespace {

#if defined(_WIN32)
// stb's callback has no way to report failure, and nothing may be thrown
// through its C frames: the first error is kept and reported afterwards.
struct PngTarget {
  FILE* stream;
  int error;
};

void WriteToFile(void* context, void* data, int size) {
  auto* target = static_cast<PngTarget*>(context);
  // After the first error the remaining blocks are dropped. Should errno be 0 after a short write,
  // EIO keeps the failure from reading as success.
  if (target->error == 0 &&
      std::fwrite(data, 1, static_cast<size_t>(size), target->stream) != static_cast<size_t>(size))
    target->error = errno != 0 ? errno : EIO;
}

void EncodePng(OutputFile& file, const Frame& frame) {
  PngTarget target = {file.Stream(), 0};
  int written =
      stbi_write_png_to_func(WriteToFile, &target, frame.width, frame.height, 3, frame.rgb, frame.width * 3);
  // The stored write error is looked at first, for it names the cause better than stb's plain 0.
  if (target.error != 0) file.FailWrite(target.error);
  if (written == 0) throw HostError("cannot write " + Quoted(file.Name()) + ": PNG encoding failed");
}
#else
void EncodePng(OutputFile& file, const Frame& frame) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(frame.width);
  image.height = static_cast<png_uint_32>(frame.height);
  image.format = PNG_FORMAT_RGB;
  // The row stride is counted in samples, three per pixel: 1920 for a width of 640.
  if (!png_image_write_to_stdio(&image, file.Stream(), 0, frame.rgb, frame.width * 3, nullptr)) {
    std::string reason = image.message;
    png_image_free(&image);
    // Tells a failed write, reported through errno, from an encoding error, for which libpng's
    // message is used.
    if (std::ferror(file.Stream())) file.FailWrite(errno);
    throw HostError("cannot write " + Quoted(file.Name()) + ": " + reason);
  }
}
#endif

class PngFrameWriter final : public FrameSink {
 public:
  explicit PngFrameWriter(const std::string& dir) : directory(dir) {
    std::error_code error;
    // A directory that already exists sets no error.
    std::filesystem::create_directories(std::filesystem::path(directory), error);
    if (error) throw HostError("cannot make directory " + Quoted(directory) + ": " + error.message());
  }

  void Write(const Frame& frame) override {
    char name[32];
    // The index counts from 0, so index 0 makes frame-00001.png. Five digits are a minimum: index
    // 99999 makes frame-100000.png.
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame.index + 1));
    // One OutputFile per frame, closed at once: frames finished earlier keep their names when a
    // later one fails.
    OutputFile file(directory + "/" + name);
    EncodePng(file, frame);
    file.Close();
  }

  // Write has already closed and named each file.
  void Finish() override {}

 private:
  std::string directory;
};

}  // namespace

std::unique_ptr<FrameSink> MakePngFrameWriter(const std::string& directory) {
  return std::make_unique<PngFrameWriter>(directory);
}

}  // namespace zthost
