// The Windows build: Debian packages no FFmpeg libraries for MinGW.
#include "zthost/services/host_error.h"
#include "zthost/output/video_writer.h"

namespace zthost {

bool VideoOutputAvailable() { return false; }

std::unique_ptr<VideoSink> MakeVideoWriter(const VideoRequest&) {
  throw HostError(
      "this build writes no video (.mp4, .mkv, .webm): it has no FFmpeg libraries; use --frames DIR or --raw "
      "FILE");
}

}  // namespace zthost
