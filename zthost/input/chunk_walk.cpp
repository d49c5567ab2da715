#include "zthost/input/chunk_walk.h"

#include <cstdio>
#include <cstring>

namespace zthost {
namespace {

uint32_t Little32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool Named(const unsigned char* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return id[0] != ' ';
}

std::string NameOf(const unsigned char* id) {
  if (Named(id)) return "'" + std::string(reinterpret_cast<const char*>(id), 4) + "'";
  char text[32];
  std::snprintf(text, sizeof text, "without a name (%02X %02X %02X %02X)", id[0], id[1], id[2], id[3]);
  return text;
}

}  // namespace

ChunkWalk WalkRiffChunks(const std::function<size_t(int64_t, void*, size_t)>& readAt, int64_t fileBytes) {
  ChunkWalk walk;
  walk.usableBytes = fileBytes;
  unsigned char head[12];
  if (fileBytes < 12 || readAt(0, head, sizeof head) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return walk;
  walk.riff = true;
  bool afterData = false;
  int64_t dataEnd = 0;
  for (int64_t at = 12; at < fileBytes;) {
    unsigned char header[8];
    const size_t got = readAt(at, header, sizeof header);
    auto damaged = [&](const std::string& what) {
      if (afterData) {
        // The audio is whole; what follows it is left out.
        walk.usableBytes = dataEnd;
      } else {
        walk.problem = what;
      }
      return walk;
    };
    // A byte or two of padding at the very end is common and harmless.
    if (got < sizeof header) {
      if (fileBytes - at <= 1) break;
      return damaged("a chunk header cut short at byte " + std::to_string(at));
    }
    const uint32_t size = Little32(header + 4);
    const int64_t end = at + 8 + int64_t{size};
    const bool isData = std::memcmp(header, "data", 4) == 0;
    if (!Named(header)) return damaged("a chunk " + NameOf(header) + " at byte " + std::to_string(at));
    if (end > fileBytes) {
      // A data chunk that claims more than there is: written by a streaming
      // writer that never came back to fix the size. Its audio runs to the end.
      if (isData && !afterData) break;
      return damaged("chunk " + NameOf(header) + " at byte " + std::to_string(at) + " claims " +
                     std::to_string(size) + " bytes, past the end of the file (" + std::to_string(fileBytes) +
                     " bytes)");
    }
    // A list's entries are chunks too, and libsndfile walks them as well.
    if (std::memcmp(header, "LIST", 4) == 0 && size >= 4) {
      unsigned char type[4];
      if (readAt(at + 8, type, 4) != 4 || !Named(type))
        return damaged("chunk 'LIST' at byte " + std::to_string(at) + " of a type " + NameOf(type));
      for (int64_t entry = at + 12; entry + 8 <= end;) {
        unsigned char entryHeader[8];
        if (readAt(entry, entryHeader, 8) != 8)
          return damaged("a list entry cut short at byte " + std::to_string(entry));
        const uint32_t entrySize = Little32(entryHeader + 4);
        if (!Named(entryHeader))
          return damaged("an entry " + NameOf(entryHeader) + " at byte " + std::to_string(entry) +
                         " of chunk 'LIST' at byte " + std::to_string(at));
        const int64_t entryEnd = entry + 8 + int64_t{entrySize};
        if (entryEnd > end)
          return damaged("entry " + NameOf(entryHeader) + " at byte " + std::to_string(entry) + " claims " +
                         std::to_string(entrySize) + " bytes, past the end of chunk 'LIST' at byte " +
                         std::to_string(at));
        entry = entryEnd + (entrySize & 1);
        // Some writers leave odd-sized texts unpadded: take the next entry
        // where its name is.
        unsigned char next[4];
        if ((entrySize & 1) != 0 && entry + 8 <= end && readAt(entry, next, 4) == 4 && !Named(next) &&
            readAt(entryEnd, next, 4) == 4 && Named(next))
          entry = entryEnd;
      }
    }
    if (isData && !afterData) {
      afterData = true;
      dataEnd = end + (size & 1);
      if (dataEnd > fileBytes) dataEnd = fileBytes;
    }
    at = end + (size & 1);
  }
  return walk;
}

}  // namespace zthost
