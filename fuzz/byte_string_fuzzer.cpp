// ByteString driven by an operation script, against a model of std::string
// plus the storage rules: capacity exactly as the rules give it (Assign
// leaves one spare character, Append and results are exact, empty strings
// share emptyChars), searches that step by characters under a double-byte
// code page, and sources that lie inside the string itself. Every operation
// is followed by a check of the string it touched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/byte_string.h"
#include "fuzz/fuzz_input.h"
#include "platform/win32.h"

namespace {

using zt_fuzz::Escaped;
using zt_fuzz::FuzzInput;

constexpr int kStrings = 4;
// Concatenations double a string each time; past this the script's step is
// skipped, which keeps an input's run time bounded.
constexpr size_t kMaxLength = 1 << 14;

struct Model {
  std::string text;  // may hold NULs (Assign and Append take counts)
  int32_t capacity = 0;
};

bool dbcs = false;

bool IsLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// The text as the C functions see it: up to its first NUL.
std::string CText(const std::string& text) { return text.substr(0, std::strlen(text.c_str())); }

// Index of the first (or last) single-byte character equal to byte, or -1.
// A NUL finds the terminator, as strchr does.
int32_t ModelFind(const std::string& text, char byte, bool last) {
  const std::string c = CText(text);
  if (byte == '\0') return static_cast<int32_t>(c.size());
  int32_t found = -1;
  for (size_t i = 0; i < c.size();) {
    if (dbcs && IsLead(static_cast<unsigned char>(c[i])) && i + 1 < c.size()) {
      i += 2;  // a double-byte character never matches
      continue;
    }
    if (c[i] == byte) {
      found = static_cast<int32_t>(i);
      if (!last) return found;
    }
    ++i;
  }
  return found;
}

void Check(const ByteString& s, const Model& m, int index, const char* step) {
  // Built only for a failure: the strings may be long.
  const auto detail = [&] {
    return std::string(step) + " on string " + std::to_string(index) + ": have " +
           Escaped(std::string(s.Chars(), s.Length() > 0 ? s.Length() : 0)) + " capacity " +
           std::to_string(s.Capacity()) + ", want " + Escaped(m.text) + " capacity " +
           std::to_string(m.capacity);
  };
  ZT_FUZZ_CHECK(s.Chars() != nullptr, detail());
  ZT_FUZZ_CHECK(static_cast<size_t>(s.Length()) == m.text.size(), detail());
  ZT_FUZZ_CHECK(std::memcmp(s.Chars(), m.text.data(), m.text.size()) == 0, detail());
  ZT_FUZZ_CHECK(s.Chars()[s.Length()] == '\0', detail());
  ZT_FUZZ_CHECK(s.Capacity() == m.capacity, detail());
  ZT_FUZZ_CHECK((s.Capacity() == 0) == (s.Chars() == emptyChars), detail());
  ZT_FUZZ_CHECK(emptyChars[0] == '\0', detail());
}

// Assign's storage rule: fresh storage of count + 1 when it does not fit.
void ModelAssign(Model& m, const std::string& bytes) {
  if (m.capacity < static_cast<int64_t>(bytes.size()) + 1)
    m.capacity = static_cast<int32_t>(bytes.size()) + 1;
  m.text = bytes;
}

// Append's rule: exactly the resulting length when it does not fit.
void ModelAppend(Model& m, const std::string& bytes) {
  m.text += bytes;
  if (static_cast<int64_t>(m.text.size()) > m.capacity) m.capacity = static_cast<int32_t>(m.text.size());
}

// A string made fresh from a text of that length: capacity equal to it.
Model Exact(const std::string& text) {
  Model m;
  m.text = text;
  m.capacity = static_cast<int32_t>(text.size());
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  dbcs = zt_fuzz::UseDoubleByteCodePage(false);

  std::unique_ptr<ByteString> s[kStrings];
  Model m[kStrings];
  for (auto& string : s) string.reset(new ByteString());

  while (!in.Empty()) {
    const int i = in.Below(kStrings);
    const int j = in.Below(kStrings);
    ByteString& a = *s[i];
    Model& ma = m[i];
    const char* step = "?";
    switch (in.Below(18)) {
      case 0:
        step = "default constructor";
        s[i].reset(new ByteString());
        ma = Model();
        break;
      case 1: {
        step = "constructor from text";
        const bool null = in.Byte() == 0;
        const std::string text = in.Text(40);
        s[i].reset(new ByteString(null ? nullptr : text.c_str()));
        ma = Exact(null ? std::string() : text);
        break;
      }
      case 2:
        step = "copy constructor";
        if (i != j) {
          s[i].reset(new ByteString(*s[j]));
          ma = Exact(m[j].text);
        }
        break;
      case 3:
        step = "assignment from a string";
        a = *s[j];
        if (i != j) ModelAssign(ma, m[j].text);  // to itself: unchanged
        break;
      case 4: {
        step = "assignment from text";
        const int kind = in.Below(3);
        if (kind == 0) {
          a = static_cast<const char*>(nullptr);
          ModelAssign(ma, std::string());
        } else if (kind == 1) {
          const std::string text = in.Text(40);
          a = text.c_str();
          ModelAssign(ma, text);
        } else {
          // A text inside the string itself.
          const size_t offset = in.Below(static_cast<uint32_t>(ma.text.size()) + 1);
          const std::string expected = CText(ma.text.substr(offset));
          a = a.Chars() + offset;
          ModelAssign(ma, expected);
        }
        break;
      }
      case 5: {
        step = "Assign";
        const int kind = in.Below(4);
        if (kind == 0) {
          a.Assign(-static_cast<int32_t>(in.Below(1000)) - 1, "x");  // a negative count assigns nothing
          ModelAssign(ma, std::string());
        } else if (kind == 1) {
          // crashes/byte_string/assign-null-bytes: this once handed the null
          // pointer on to memcpy.
          a.Assign(static_cast<int32_t>(in.Below(100)), nullptr);  // no bytes: nothing
          ModelAssign(ma, std::string());
        } else if (kind == 2) {
          const std::string bytes = in.Bytes(40);
          a.Assign(static_cast<int32_t>(bytes.size()), bytes.data());
          ModelAssign(ma, bytes);
        } else {
          const size_t offset = in.Below(static_cast<uint32_t>(ma.text.size()) + 1);
          const size_t count = in.Below(static_cast<uint32_t>(ma.text.size() - offset) + 1);
          const std::string expected = ma.text.substr(offset, count);
          a.Assign(static_cast<int32_t>(count), a.Chars() + offset);
          ModelAssign(ma, expected);
        }
        break;
      }
      case 6: {
        step = "Append";
        const int kind = in.Below(4);
        if (kind == 0) {
          a.Append(-static_cast<int32_t>(in.Below(1000)) - 1, "x");
          ModelAppend(ma, std::string());
        } else if (kind == 1) {
          a.Append(static_cast<int32_t>(in.Below(100)), nullptr);
          ModelAppend(ma, std::string());
        } else if (kind == 2) {
          const std::string bytes = in.Bytes(40);
          a.Append(static_cast<int32_t>(bytes.size()), bytes.data());
          ModelAppend(ma, bytes);
        } else if (ma.text.size() * 2 <= kMaxLength) {
          // Bytes of the string itself, which an append that grows must
          // copy before it frees them.
          const size_t offset = in.Below(static_cast<uint32_t>(ma.text.size()) + 1);
          const size_t count = in.Below(static_cast<uint32_t>(ma.text.size() - offset) + 1);
          const std::string bytes = ma.text.substr(offset, count);
          a.Append(static_cast<int32_t>(count), a.Chars() + offset);
          ModelAppend(ma, bytes);
        }
        break;
      }
      case 7: {
        step = "append text";
        const int kind = in.Below(3);
        if (kind == 0) {
          a += static_cast<const char*>(nullptr);
          ModelAppend(ma, std::string());
        } else if (kind == 1) {
          const std::string text = in.Text(40);
          a += text.c_str();
          ModelAppend(ma, text);
        } else if (ma.text.size() * 2 <= kMaxLength) {
          const std::string text = CText(ma.text);
          a += a.Chars();
          ModelAppend(ma, text);
        }
        break;
      }
      case 8: {
        step = "string + string";
        const int k = in.Below(kStrings);
        if (m[i].text.size() + m[j].text.size() <= kMaxLength) {
          const std::string expected = m[i].text + m[j].text;
          s[k].reset(new ByteString(*s[i] + *s[j]));
          m[k] = Exact(expected);
          Check(*s[k], m[k], k, step);
        }
        break;
      }
      case 9: {
        step = "string + text";
        const int k = in.Below(kStrings);
        const bool null = in.Byte() == 0;
        const std::string text = in.Text(40);
        if (m[i].text.size() + text.size() <= kMaxLength) {
          const std::string expected = m[i].text + (null ? std::string() : text);
          s[k].reset(new ByteString(*s[i] + (null ? nullptr : text.c_str())));
          m[k] = Exact(expected);
          Check(*s[k], m[k], k, step);
        }
        break;
      }
      case 10:
      case 11: {
        const bool head = in.Below(2) == 0;
        step = head ? "Head" : "Tail";
        const int k = in.Below(kStrings);
        const int32_t count = in.Flag() ? in.I32() : static_cast<int32_t>(in.Below(50));
        const size_t n = count < 0 ? 0 : std::min(static_cast<size_t>(count), m[i].text.size());
        const std::string expected = head ? m[i].text.substr(0, n) : m[i].text.substr(m[i].text.size() - n);
        s[k].reset(new ByteString(head ? s[i]->Head(count) : s[i]->Tail(count)));
        m[k] = Exact(expected);
        Check(*s[k], m[k], k, step);  // and below, the source: unchanged unless it was replaced
        break;
      }
      case 12:
      case 13: {
        const bool last = in.Below(2) == 0;
        step = last ? "FindLastChar" : "FindChar";
        const char byte = static_cast<char>(in.Byte());
        const int32_t want = ModelFind(ma.text, byte, last);
        const int32_t have = last ? a.FindLastChar(byte) : a.FindChar(byte);
        ZT_FUZZ_CHECK(have == want, std::string(step) + " of byte " +
                                        std::to_string(static_cast<unsigned char>(byte)) + " in " +
                                        Escaped(ma.text) + (dbcs ? " (double-byte)" : "") + ": " +
                                        std::to_string(have) + ", want " + std::to_string(want));
        break;
      }
      case 14: {
        // As a system call uses it: reserve, write a text and its NUL, set
        // the length. Bytes the script did not write are never looked at.
        step = "ReserveBuffer and SetLength";
        const int32_t minimum =
            in.Flag() ? -static_cast<int32_t>(in.Below(5)) : static_cast<int32_t>(in.Below(300));
        const char* const before = a.Chars();
        const int32_t oldCapacity = ma.capacity;
        char* buffer = a.ReserveBuffer(minimum);
        if (minimum > ma.capacity) ma.capacity = minimum;
        ZT_FUZZ_CHECK(buffer == a.Chars(), std::string(step) + ": the buffer is not the string's storage");
        ZT_FUZZ_CHECK(minimum > oldCapacity || buffer == before,
                      std::string(step) + ": storage replaced although it was large enough");
        Check(a, ma, i, "ReserveBuffer");
        const std::string written = in.Bytes(static_cast<size_t>(ma.capacity));
        const size_t k = written.size();
        std::string storage = ma.text;  // what the storage holds from index 0
        if (ma.capacity > 0) {
          std::memcpy(buffer, written.data(), k);
          buffer[k] = '\0';  // k <= capacity: the storage has capacity + 1 bytes
        }
        storage.resize(std::max(storage.size(), k));
        storage.replace(0, k, written);
        const int choice = in.Below(4);
        int32_t newLength;
        size_t want;
        if (choice == 0) {
          newLength = -1;  // up to the first NUL, searched within the storage only
          const size_t nul = written.find('\0');
          want = nul != std::string::npos ? nul : k;
        } else if (choice == 1 && k == static_cast<size_t>(ma.capacity)) {
          newLength = INT32_MAX - static_cast<int32_t>(in.Below(10));  // held at the capacity
          want = k;
        } else if (choice == 2) {
          newLength = -2 - static_cast<int32_t>(in.Below(100));  // other negatives: 0
          want = 0;
        } else {
          want = in.Below(static_cast<uint32_t>(k) + 1);
          newLength = static_cast<int32_t>(want);
        }
        a.SetLength(newLength);
        ma.text = storage.substr(0, want);
        break;
      }
      case 15:
        step = "Clear";
        a.Clear();
        ma = Model();
        break;
      case 16: {
        // Without a write: the storage past the text is unknown, so only the
        // lengths that stay within the text are asked for.
        step = "SetLength";
        if (in.Flag()) {
          a.SetLength(-1);
          ma.text = CText(ma.text);
        } else {
          const size_t n = in.Below(static_cast<uint32_t>(ma.text.size()) + 1);
          a.SetLength(static_cast<int32_t>(n));
          ma.text.resize(n);
        }
        break;
      }
      default:
        step = "double-byte code page";
        dbcs = zt_fuzz::UseDoubleByteCodePage(in.Flag());
        break;
    }
    Check(*s[i], m[i], i, step);
    if (j != i) Check(*s[j], m[j], j, step);
  }
  ZT_FUZZ_CHECK(emptyByteString.Chars() == emptyChars && emptyByteString.Length() == 0,
                "emptyByteString changed");
  zt_fuzz::UseDoubleByteCodePage(false);
  return 0;
}
