// Reading a fuzz input as a script: numbers and byte runs taken from the
// front, zeros once it runs dry, so every input is a complete script and a
// shorter input is a shorter script. Failed checks print what differed and
// abort, which libFuzzer reports as a crash and keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/byte_string.h"
#include "platform/win32.h"

namespace zt_fuzz {

// Asks for a double-byte code page (code page 932's lead bytes) or none, and
// gives what is in effect. Natively the platform layer switches as asked; on
// Windows the code page is the system's, so the replayed input takes that.
inline bool UseDoubleByteCodePage(bool wanted) {
#if defined(_WIN32)
  (void)wanted;
#else
  PlatformSetDoubleByteCodePage(wanted ? 1 : 0);
#endif
  ForgetDbcsAnswerForTesting();
  return IsDbcsEnabled() != 0;
}

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

  bool Empty() const { return offset >= size; }
  size_t Remaining() const { return size - offset; }

  uint8_t Byte() { return offset < size ? data[offset++] : 0; }
  // Little-endian; the reads are sequenced, since operands of | are not.
  uint16_t U16() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t U32() {
    uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // 0 .. limit - 1 (limit >= 1), from as few bytes as the limit needs.
  uint32_t Below(uint32_t limit) {
    if (limit <= 0x100) return Byte() % limit;
    if (limit <= 0x10000) return U16() % limit;
    return U32() % limit;
  }
  bool Flag() { return (Byte() & 1) != 0; }

  // A size in the host's signed 32-bit type, biased towards the values that
  // break arithmetic: the extremes, small negatives, zero and the ordinary.
  int32_t Extent(int32_t ordinaryLimit) {
    switch (Byte() % 8) {
      case 0:
        return INT32_MIN + static_cast<int32_t>(Below(4));
      case 1:
        return INT32_MAX - static_cast<int32_t>(Below(4));
      case 2:
        return -static_cast<int32_t>(Below(100));
      case 3:
        return static_cast<int32_t>(Below(40));
      case 4:
        return I32();
      default:
        return static_cast<int32_t>(Below(static_cast<uint32_t>(ordinaryLimit) + 1));
    }
  }

  // Up to maxLength bytes, exactly as they come (NULs included).
  std::string Bytes(size_t maxLength) {
    size_t length = Below(static_cast<uint32_t>(maxLength) + 1);
    if (length > Remaining()) length = Remaining();
    std::string bytes(reinterpret_cast<const char*>(data + offset), length);
    offset += length;
    return bytes;
  }
  // A NUL-free text of up to maxLength bytes: the run stops at a NUL.
  std::string Text(size_t maxLength) {
    std::string bytes = Bytes(maxLength);
    return bytes.substr(0, std::strlen(bytes.c_str()));
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t offset = 0;
};

[[noreturn]] inline void Fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// Printable form of a byte string, for failure messages.
inline std::string Escaped(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace zt_fuzz

#define ZT_FUZZ_CHECK(condition, detail)                                       \
  do {                                                                         \
    if (!(condition)) ::zt_fuzz::Fail(__FILE__, __LINE__, #condition, detail); \
  } while (0)
