// Our own look at a RIFF container before a codec library sees it: every
// chunk from the header on must have a name (four printable characters) and
// end within the file. libsndfile trusts the sizes it finds, and a damaged
// chunk has sent it looping in sf_open; a file we refuse gets one line that
// says where it is damaged instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zthost {

struct ChunkWalk {
  bool riff = false;    // the file starts as RIFF/WAVE; if not, nothing below applies
  std::string problem;  // empty: nothing wrong before the end of the audio
  // Bytes of the file to hand on: up to the end of the data chunk when
  // damage lies only after it (what is read is whole), else the whole file.
  int64_t usableBytes = 0;
};

// readAt(offset, buffer, size) gives up to size bytes at offset (fewer at
// the end of the file).
ChunkWalk WalkRiffChunks(const std::function<size_t(int64_t, void*, size_t)>& readAt, int64_t fileBytes);

}  // namespace zthost
