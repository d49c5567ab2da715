#include "foundation/byte_string.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "foundation/memory.h"
#include "platform/win32.h"

// Never written, not even with its own NUL: strings on different threads all
// point here, and a store of the same value would still be a data race.
char emptyChars[1] = {'\0'};

// After the access path table (101), which is constructed first; natively
// also before the emulated DllMain, an ordinary constructor. A copy made
// before this runs is harmless all the same: a zero-initialised string has
// length 0, and copies of length 0 are empty-shared.
const ByteString emptyByteString ZT_INIT_PRIORITY(102);

namespace {

// -1: the system has not been asked yet. Threads racing on the first use all
// store the same answer; atomics only keep that race defined.
std::atomic<int> dbcsAnswer{-1};

// Frees a block by the owned flag it had, whatever the string holds now.
void ReleaseBlock(char* block, uint32_t wasOwned) {
  if (block != emptyChars && wasOwned != 0) zt::Free(block);
}

// The length of a text as a count; false when it is too long for one, which
// the callers treat like storage that cannot be allocated.
bool TextCount(const char* text, int32_t* count) {
  std::size_t n = text != nullptr ? std::strlen(text) : 0;
  if (n >= static_cast<std::size_t>(INT32_MAX)) return false;
  *count = static_cast<int32_t>(n);
  return true;
}

int32_t Clamp(int32_t count, int32_t limit) {
  if (count < 0) return 0;
  return count < limit ? count : limit;
}

}  // namespace

ByteString::ByteString() : reserved1(0), reserved2(0) { MakeEmpty(); }

ByteString::ByteString(const char* text) : reserved1(0), reserved2(0) {
  MakeEmpty();
  int32_t count = 0;
  if (TextCount(text, &count) && count > 0 && AllocateStorage(count)) std::memcpy(chars, text, count);
}

ByteString::ByteString(const ByteString& other) : reserved1(0), reserved2(0) {
  other.CopyRangeTo(*this, other.length, 0);
}

ByteString::~ByteString() { FreeStorage(chars); }

ByteString& ByteString::operator=(const ByteString& other) {
  // Assign would give a string whose capacity equals its length new storage.
  if (this != &other) Assign(other.length, other.chars);
  return *this;
}

ByteString& ByteString::operator=(const char* text) {
  int32_t count = 0;
  if (TextCount(text, &count)) {
    Assign(count, text != nullptr ? text : emptyChars);
  } else {
    Clear();
  }
  return *this;
}

ByteString& ByteString::operator+=(const char* text) {
  int32_t count = 0;
  if (TextCount(text, &count)) {
    Append(count, text != nullptr ? text : emptyChars);
  } else {
    Clear();
  }
  return *this;
}

void ByteString::Clear() {
  FreeStorage(chars);
  MakeEmpty();
}

void ByteString::Assign(int32_t count, const char* bytes) {
  if (count < 0 || bytes == nullptr) count = 0;
  if (capacity < static_cast<int64_t>(count) + 1) {
    // The new storage is filled before the old is freed: the bytes may lie
    // inside this string (s = s.Chars() + 1).
    char* oldChars = chars;
    uint32_t oldOwned = owned;
    if (AllocateStorage(static_cast<int64_t>(count) + 1)) {
      if (count > 0) std::memcpy(chars, bytes, count);
      length = count;
      chars[length] = '\0';
    }
    ReleaseBlock(oldChars, oldOwned);
    return;
  }
  if (count > 0) std::memmove(chars, bytes, count);
  length = count;
  chars[length] = '\0';  // capacity >= 1 here: never the shared byte
}

void ByteString::Append(int32_t count, const char* bytes) {
  if (count < 0 || bytes == nullptr) count = 0;
  if (static_cast<int64_t>(length) + count > capacity) {
    char* oldChars = chars;
    uint32_t oldOwned = owned;
    ConcatInto(length, oldChars, count, bytes);  // copies before the free below
    ReleaseBlock(oldChars, oldOwned);
    return;
  }
  if (count == 0) return;
  std::memmove(chars + length, bytes, count);
  length += count;
  chars[length] = '\0';
}

ByteString ByteString::Head(int32_t count) const {
  ByteString result;
  CopyRangeTo(result, Clamp(count, length), 0);
  return result;
}

ByteString ByteString::Tail(int32_t count) const {
  ByteString result;
  int32_t n = Clamp(count, length);
  CopyRangeTo(result, n, length - n);
  return result;
}

int32_t ByteString::FindChar(char byte) const {
  const char* found = FindCharInText(chars, byte);
  return found != nullptr ? static_cast<int32_t>(found - chars) : -1;
}

int32_t ByteString::FindLastChar(char byte) const {
  const char* found = FindLastCharInText(chars, byte);
  return found != nullptr ? static_cast<int32_t>(found - chars) : -1;
}

char* ByteString::ReserveBuffer(int32_t minimum) {
  if (minimum <= capacity) return chars;
  char* oldChars = chars;
  uint32_t oldOwned = owned;
  int32_t oldLength = length;
  bool allocated = AllocateStorage(minimum);
  if (allocated) {
    std::memcpy(chars, oldChars, oldLength);
    length = oldLength;
    chars[length] = '\0';
  }
  ReleaseBlock(oldChars, oldOwned);
  return allocated ? chars : nullptr;
}

void ByteString::SetLength(int32_t newLength) {
  if (newLength == -1) {
    // Bounded by the storage: a caller that overwrote the final NUL gets
    // the whole capacity, not a read past the end.
    const void* nul = std::memchr(chars, '\0', capacity);
    newLength = nul != nullptr ? static_cast<int32_t>(static_cast<const char*>(nul) - chars) : capacity;
  }
  length = Clamp(newLength, capacity);
  if (capacity > 0) chars[length] = '\0';
}

ByteString operator+(const ByteString& a, const ByteString& b) {
  ByteString result;
  result.ConcatInto(a.length, a.chars, b.length, b.chars);
  return result;
}

ByteString operator+(const ByteString& a, const char* text) {
  ByteString result;
  int32_t count = 0;
  if (TextCount(text, &count))
    result.ConcatInto(a.length, a.chars, count, text != nullptr ? text : emptyChars);
  return result;
}

void ByteString::MakeEmpty() {
  chars = emptyChars;
  length = 0;
  capacity = 0;
  owned = 0;
}

void ByteString::FreeStorage(char* block) const { ReleaseBlock(block, owned); }

bool ByteString::AllocateStorage(int64_t count) {
  MakeEmpty();
  if (count == 0) return true;
  if (count < 0 || count > INT32_MAX - 1) return false;
  char* block = static_cast<char*>(zt::Allocate(static_cast<std::size_t>(count) + 1));
  if (block == nullptr) return false;
  block[count] = '\0';
  chars = block;
  length = capacity = static_cast<int32_t>(count);
  owned = 1;
  return true;
}

void ByteString::CopyRangeTo(ByteString& dest, int32_t count, int32_t start) const {
  if (dest.AllocateStorage(count) && count > 0) std::memcpy(dest.chars, chars + start, count);
}

void ByteString::ConcatInto(int32_t countA, const char* bytesA, int32_t countB, const char* bytesB) {
  if (!AllocateStorage(static_cast<int64_t>(countA) + countB)) return;
  if (countA > 0) std::memcpy(chars, bytesA, countA);
  if (countB > 0) std::memcpy(chars + countA, bytesB, countB);
}

int IsDbcsEnabled() {
  int answer = dbcsAnswer.load(std::memory_order_relaxed);
  if (answer < 0) {
    answer = GetSystemMetrics(SM_DBCSENABLED) != 0 ? 1 : 0;
    dbcsAnswer.store(answer, std::memory_order_relaxed);
  }
  return answer;
}

void ForgetDbcsAnswerForTesting() { dbcsAnswer.store(-1, std::memory_order_relaxed); }

const char* NextChar(const char* p) {
  if (p == nullptr) return nullptr;
  if (!IsDbcsEnabled()) return p + 1;
  const char* next = CharNextA(p);
  return next != p ? next : p + 1;
}

const char* FindCharInText(const char* text, char byte) {
  if (text == nullptr) return nullptr;
  if (!IsDbcsEnabled()) return std::strchr(text, byte);
  if (byte == '\0') return text + std::strlen(text);
  for (const char* p = text; *p != '\0';) {
    const char* next = NextChar(p);
    if (next == p + 1 && *p == byte) return p;
    p = next;
  }
  return nullptr;
}

const char* FindLastCharInText(const char* text, char byte) {
  if (text == nullptr) return nullptr;
  if (!IsDbcsEnabled()) return std::strrchr(text, byte);
  if (byte == '\0') return text + std::strlen(text);
  const char* last = nullptr;
  for (const char* p = text; *p != '\0';) {
    const char* next = NextChar(p);
    if (next == p + 1 && *p == byte) last = p;
    p = next;
  }
  return last;
}
