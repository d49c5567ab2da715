// Animated GIF through giflib, written frame by frame so that a long input
// never has to be held in memory. Each frame carries its own colour table:
// the plug-in paints few colours, so the exact colours nearly always fit; a
// frame with more than 256 falls back to a fixed 3-3-2 palette.
#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "zthost/output/frame_sink.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

// The three channels in one integer, red highest, as the key for looking up a colour: 18, 52, 86
// becomes 0x123456.
uint32_t Pack(const uint8_t* rgb) {
  return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

// giflib's output callback: it gets the OutputFile back from UserData and returns the count
// written, or 0 so that giflib reports a failed write. It goes round OutputFile::Write because
// that throws, and no exception may pass through giflib's C frames.
int GifWriteToFile(GifFileType* gif, const GifByteType* data, int size) {
  auto* file = static_cast<OutputFile*>(gif->UserData);
  return std::fwrite(data, 1, static_cast<size_t>(size), file->Stream()) == static_cast<size_t>(size) ? size
                                                                                                      : 0;
}

// Holds one giflib stream over one OutputFile. The first Write also sends the screen header and
// the loop extension; each Write then picks a palette, fills the indices and sends delay, image
// header and rows in the order the format needs. Only Finish gives the file its name.
class GifWriter final : public FrameSink {
 public:
  GifWriter(const std::string& path, int32_t periodMs) : file(path), period(periodMs > 0 ? periodMs : 1) {
    int error = 0;
    gif = EGifOpen(&file, GifWriteToFile, &error);
    if (gif == nullptr) Fail(error);
    // The delay and loop extensions need GIF89a, so that version is chosen before anything is
    // written.
    EGifSetGifVersion(gif, true);
  }
  ~GifWriter() override {
    if (gif != nullptr) EGifCloseFile(gif, nullptr);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  void Write(const Frame& frame) override {
    if (frameCount == 0) Start(frame.width, frame.height);
    if (frame.width != width || frame.height != height) throw HostError("frames of a GIF change size");
    BuildPalette(frame.rgb, frame.Size() / 3);
    // Delays are whole hundredths of a second; rounding the running time
    // rather than each delay keeps a 83 ms period from drifting.
    const int64_t shownUntil = (static_cast<int64_t>(frameCount + 1) * period + 5) / 10;
    // With a period of 83, the first three frames end at 8, 17 and 25 hundredths, so their delays
    // are 8, 9 and 8.
    const int64_t shownFrom = (static_cast<int64_t>(frameCount) * period + 5) / 10;
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = static_cast<int>(shownUntil - shownFrom);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));
    ColorMapObject* map = GifMakeMapObject(paletteSize, palette.data());
    if (map == nullptr) throw HostError("cannot write " + Quoted(file.Name()) + ": out of memory");
    int status = EGifPutImageDesc(gif, 0, 0, width, height, false, map);
    // Freed before the status is checked, since Check throws and the map would leak.
    GifFreeMapObject(map);
    Check(status);
    for (int y = 0; y < height; ++y)
      Check(EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * width, width));
    ++frameCount;
  }

  void Finish() override {
    int error = 0;
    GifFileType* closing = gif;
    // EGifCloseFile frees the handle even when it fails, so the member is cleared first to keep
    // the destructor from closing it again. The file is closed afterwards, for giflib writes the
    // trailer while closing.
    gif = nullptr;
    if (EGifCloseFile(closing, &error) != GIF_OK) Fail(error);
    file.Close();
  }

 private:
  void Start(int32_t frameWidth, int32_t frameHeight) {
    width = frameWidth;
    height = frameHeight;
    Check(EGifPutScreenDesc(gif, width, height, 8, 0, nullptr));
    // The application extension that makes viewers loop for ever.
    static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif, sizeof kLoopName, kLoopName));
    Check(EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever));
    Check(EGifPutExtensionTrailer(gif));
  }

  // Numbers the colours in order of first appearance and stores each pixel's number in indices.
  // The 257th distinct colour gives this up for the fixed palette.
  void BuildPalette(const uint8_t* rgb, size_t pixels) {
    indices.resize(pixels);
    colourIndex.clear();
    palette.clear();
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t colour = Pack(&rgb[3 * i]);
      auto found = colourIndex.find(colour);
      if (found == colourIndex.end()) {
        if (palette.size() == 256) return BuildFixedPalette(rgb);
        found = colourIndex.emplace(colour, static_cast<GifPixelType>(palette.size())).first;
        palette.push_back(GifColorType{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
      }
      indices[i] = found->second;
    }
    paletteSize = 2;  // giflib wants a power of two, at least 2
    while (paletteSize < static_cast<int>(palette.size())) paletteSize *= 2;
    // Five colours make a table of 8; the three spare entries are black and no pixel uses them.
    palette.resize(static_cast<size_t>(paletteSize), GifColorType{0, 0, 0});
  }

  // Overwrites what BuildPalette left half done, relying on indices already having one entry per
  // pixel. An entry's number is its colour: three bits of red, three of green, two of blue.
  void BuildFixedPalette(const uint8_t* rgb) {
    palette.resize(256);
    for (int i = 0; i < 256; ++i)
      palette[static_cast<size_t>(i)] = GifColorType{static_cast<GifByteType>((i >> 5) * 255 / 7),
                                                     static_cast<GifByteType>((i >> 2 & 7) * 255 / 7),
                                                     static_cast<GifByteType>((i & 3) * 255 / 3)};
    paletteSize = 256;
    // Adding 127 before dividing rounds to the nearest level: 200, 100, 128 gives levels 5, 3 and
    // 2, so index 174, shown as 182, 109, 170.
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* p = &rgb[3 * i];
      indices[i] = static_cast<GifPixelType>(((p[0] * 7 + 127) / 255) << 5 | ((p[1] * 7 + 127) / 255) << 2 |
                                             ((p[2] * 3 + 127) / 255));
    }
  }

  void Check(int status) {
    if (status != GIF_OK) Fail(gif != nullptr ? gif->Error : 0);
  }
  // A failed write is reported through errno, which tells more than giflib's own text; a code
  // giflib has no text for becomes "GIF error".
  [[noreturn]] void Fail(int error) {
    if (error == E_GIF_ERR_WRITE_FAILED) file.FailWrite(errno);
    const char* text = GifErrorString(error);
    throw HostError("cannot write " + Quoted(file.Name()) + ": " + (text != nullptr ? text : "GIF error"));
  }

  OutputFile file;  // declared first: the GIF writes into it until it is closed
  GifFileType* gif = nullptr;
  int32_t period;
  int width = 0, height = 0;
  int64_t frameCount = 0;
  std::unordered_map<uint32_t, GifPixelType> colourIndex;
  std::vector<GifColorType> palette;
  int paletteSize = 0;
  std::vector<GifPixelType> indices;
};

}  // namespace

bool GifOutputAvailable() { return true; }

std::unique_ptr<FrameSink> MakeGifWriter(const std::string& path, int32_t periodMs) {
  return std::make_unique<GifWriter>(path, periodMs);
}

}  // namespace zthost
