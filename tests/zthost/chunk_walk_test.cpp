// The RIFF chunk walk that stands before libsndfile: what it refuses, what
// it cuts off after the audio, and what it lets through untouched.
#include "zthost/input/chunk_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using zthost::ChunkWalk;
using zthost::WalkRiffChunks;

// Writes the low byte first, as RIFF stores sizes: 0x7FFFFFF0 becomes F0 FF FF 7F. The cast to
// char keeps just the lowest eight bits of each shift.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string Chunk(const std::string& id, const std::string& body) {
  // The pad byte after an odd body is not counted in the size field: "sox" gives size 3 but takes
  // 12 bytes with its header.
  return id + Le32(static_cast<uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// Takes the size as claimed and adds no padding, so a case can state a size that disagrees with
// the body or leave an odd entry unpadded.
std::string Chunk(const std::string& id, uint32_t size, const std::string& body) {
  return id + Le32(size) + body;
}
std::string Riff(const std::string& chunks) {
  // The RIFF size covers the "WAVE" tag as well as the chunks, hence the 4.
  return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

ChunkWalk Walk(const std::string& file) {
  return WalkRiffChunks(
      [&](int64_t offset, void* buffer, size_t size) -> size_t {
        // Must come before the subtraction below, which is unsigned and would wrap for an offset
        // past the end.
        if (offset >= static_cast<int64_t>(file.size())) return 0;
        // Gives a short count at the end of the file: 8 bytes asked at 36 of a 39-byte file yield
        // 3.
        const size_t n = std::min(size, file.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, file.data() + offset, n);
        return n;
      },
      static_cast<int64_t>(file.size()));
}

TEST(ChunkWalk, RefusesDamageBeforeTheAudioAndCutsDamageAfterIt) {
  // 24 bytes with its header, so after the 12-byte RIFF header the next chunk starts at byte 36,
  // the offset the messages below name.
  const std::string fmt = Chunk("fmt ", std::string(16, '\1'));
  const std::string data = Chunk("data", std::string(10, '\2'));
  const std::string info = Chunk("LIST", "INFO" + Chunk("ISFT", "sox") + Chunk("ICMT", "a comment"));
  const std::string beforeData = Riff(fmt);
  // 36 + 18 = 54: where the file is cut when the damage follows the audio.
  const int64_t dataEnd = static_cast<int64_t>(beforeData.size() + data.size());
  static const struct {
    const char* name;
    std::string file;
    const char* problem;  // the start of it; "" when nothing is refused
    int64_t usable;       // -1: the whole file
  } cases[] = {
      {"plain", Riff(fmt + data), "", -1},
      {"a good list before the data", Riff(fmt + info + data), "", -1},
      {"a good list after the data", Riff(fmt + data + info), "", -1},
      {"an unpadded odd entry",
       Riff(fmt + Chunk("LIST", 4 + 9 + 8 + 3, "INFOISFT" + Le32(1) + "xICMT" + Le32(3) + "abc") + data), "",
       -1},
      {"a list past the end, before", Riff(fmt + Chunk("LIST", 0x7FFFFFF0, "INFO") + data),
       "chunk 'LIST' at byte 36 claims 2147483632 bytes", -1},
      {"a list past the end, after", Riff(fmt + data + Chunk("LIST", 0x7FFFFFF0, "INFO")), "", dataEnd},
      {"a nameless chunk, before", Riff(fmt + Chunk(std::string(4, '\0'), "abcd") + data),
       "a chunk without a name (00 00 00 00) at byte 36", -1},
      {"a nameless chunk, after", Riff(fmt + data + Chunk(std::string(4, '\0'), "abcd")), "", dataEnd},
      {"a list type without a name", Riff(fmt + Chunk("LIST", std::string(12, '\xFF')) + data),
       "chunk 'LIST' at byte 36 of a type without a name", -1},
      {"an entry past its list", Riff(fmt + Chunk("LIST", 16, "INFOISFT" + Le32(0xFFFFFFF0) + "abcd") + data),
       "entry 'ISFT' at byte 48 claims 4294967280 bytes", -1},
      {"an entry past its list, after",
       Riff(fmt + data + Chunk("LIST", 16, "INFOISFT" + Le32(0xFFFFFFF0) + "abcd")), "", dataEnd},
      {"a data size past the end (a streaming writer's)", Riff(fmt + Chunk("data", 0xFFFFFFFF, "abcd")), "",
       -1},
      {"a header cut short", Riff(fmt + "LIS"), "a chunk header cut short at byte 36", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChunkWalk walk = Walk(c.file);
    EXPECT_TRUE(walk.riff);
    // Compares the beginning alone; an empty expectation would match any message, so the check
    // below requires that there is none.
    EXPECT_EQ(walk.problem.substr(0, std::strlen(c.problem)), c.problem) << walk.problem;
    if (c.problem[0] == '\0') {
      EXPECT_EQ(walk.problem, "");
    }
    // A refused file keeps its full length here too; the cut applies just to damage after the
    // data.
    EXPECT_EQ(walk.usableBytes, c.usable < 0 ? static_cast<int64_t>(c.file.size()) : c.usable);
  }
}

TEST(ChunkWalk, LeavesOtherFilesAlone) {
  // The explicit length 12 keeps the zero bytes in the string; without it the text would end after
  // "RIFF".
  for (const std::string& file : {std::string("fLaC") + std::string(40, '\0'),
                                  std::string("RIFF\0\0\0\0AVI ", 12), std::string("RIF")}) {
    const ChunkWalk walk = Walk(file);
    EXPECT_FALSE(walk.riff);
    EXPECT_EQ(walk.problem, "");
    EXPECT_EQ(walk.usableBytes, static_cast<int64_t>(file.size()));
  }
}

}  // namespace
