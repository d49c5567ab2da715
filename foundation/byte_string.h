// ByteString: the module's string of 8-bit characters in the ANSI code page.
//
// A plain value class: every string owns its storage, copies are deep, and
// all empty strings share the one static NUL byte `emptyChars` instead of
// allocating. Growth is exact: only Assign leaves one spare character, every
// Append that does not fit allocates exactly the resulting length, and copies
// and results allocate exactly their length. There is no growth factor
// because the module's strings are short and written a few times at most.
//
// Invariants: `chars` is never null and chars[length] is NUL;
// 0 <= length <= capacity; storage of capacity n is n + 1 bytes; capacity 0
// means the shared empty buffer, which is never allocated, never freed and
// never written with anything but NUL.
//
// Out of memory: no operation throws or reports. A string whose storage
// cannot be allocated ends up empty-shared (its old storage, if any, is
// released); ReserveBuffer then returns null, since any other pointer would
// invite the caller to write past the end. Counts are never negative in the
// module; a negative count is taken as 0, and SetLength beyond the capacity
// is clamped to the capacity.
//
// The two searches, and the string map's hash, step by characters when the
// system runs with a double-byte character set, so that a trail byte equal
// to the search byte (0x5C, the backslash, in code page 932) never matches.
#pragma once

#include <cstdint>

// The NUL byte that every empty string points at.
extern char emptyChars[1];

class ByteString {
 public:
  ByteString();
  // Explicit: building a string allocates, which should show at the call.
  explicit ByteString(const char* text);
  ByteString(const ByteString& other);
  ~ByteString();

  ByteString& operator=(const ByteString& other);
  ByteString& operator=(const char* text);
  ByteString& operator+=(const char* text);

  const char* Chars() const { return chars; }
  int32_t Length() const { return length; }
  // Characters the storage holds, its NUL not counted; 0 when empty-shared.
  int32_t Capacity() const { return capacity; }

  void Clear();
  void Assign(int32_t count, const char* bytes);
  void Append(int32_t count, const char* bytes);

  ByteString Head(int32_t count) const;
  ByteString Tail(int32_t count) const;
  // Index of the first or last single-byte character equal to `byte`, or -1.
  int32_t FindChar(char byte) const;
  int32_t FindLastChar(char byte) const;

  // Writable storage of at least `minimum` characters for a system call to
  // fill; the text so far is kept. Null when storage cannot be allocated.
  char* ReserveBuffer(int32_t minimum);
  // Sets the length after such a call; -1 takes the length of the text up
  // to its first NUL (searched within the storage only).
  void SetLength(int32_t newLength);

  friend ByteString operator+(const ByteString& a, const ByteString& b);
  friend ByteString operator+(const ByteString& a, const char* text);

 private:
  void MakeEmpty();
  void FreeStorage(char* block) const;
  // On failure the string is left empty-shared and the result is false.
  bool AllocateStorage(int64_t count);
  void CopyRangeTo(ByteString& dest, int32_t count, int32_t start) const;
  void ConcatInto(int32_t countA, const char* bytesA, int32_t countB, const char* bytesB);

  char* chars;
  int32_t length;
  int32_t capacity;
  uint32_t owned;  // 1 when chars is this string's own storage
  // Reserved: zeroed by every constructor, never copied, never read.
  [[maybe_unused]] uint32_t reserved1;
  [[maybe_unused]] uint32_t reserved2;
};

// The process-wide empty string; the string map starts each key as a copy.
extern const ByteString emptyByteString;

// Non-zero when the system runs with a double-byte character set. The system
// is asked once per process and the answer cached.
int IsDbcsEnabled();
// Tests only: forget the cached answer, so that the next call asks again.
void ForgetDbcsAnswerForTesting();

// The next character after p (null for null); never stays on the NUL.
const char* NextChar(const char* p);
// First or last single-byte character equal to `byte` in text, or null (also
// for a null text). A NUL byte finds the terminator, as strchr does.
const char* FindCharInText(const char* text, char byte);
const char* FindLastCharInText(const char* text, char byte);
