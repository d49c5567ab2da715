// The Windows build: no MinGW giflib is packaged, so zthost.exe renders to
// PNG frames and raw frames only.
#include "zthost/output/frame_sink.h"
#include "zthost/services/host_error.h"

namespace zthost {

bool GifOutputAvailable() { return false; }

std::unique_ptr<FrameSink> MakeGifWriter(const std::string&, int32_t) {
  throw HostError("this build writes no GIF; use --frames DIR or --raw FILE");
}

}  // namespace zthost
