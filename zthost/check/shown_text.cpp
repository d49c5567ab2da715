/*
 * Turns bytes of unknown encoding into UTF-8 fit to show. TableText starts from ShownText, which
 * returns its input untouched if IsUtf8 accepts all of it and otherwise hands the whole text to
 * FromCodePage, whose two versions are chosen at compile time. Escaping comes last, so it can look
 * for control characters in their UTF-8 form. No state is kept between calls.
 */
#include "zthost/check/shown_text.h"

#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace zthost {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

#if defined(_WIN32)
// Goes through UTF-16, calling each conversion twice: first without a buffer for the length, then
// to fill one. Lengths are passed explicitly, so no terminator is added and a NUL inside the text
// is kept. A failed conversion gives an empty string.
std::string FromCodePage(const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  if (wide <= 0) return std::string();
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, &text[0], wide);
  const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(narrow > 0 ? narrow : 0), '\0');
  if (narrow > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, &out[0], narrow, nullptr, nullptr);
  return out;
}
#else
std::string FromCodePage(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "WINDOWS-1252");
  std::string out;
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    // No converter installed: the code page's upper half unread.
    for (unsigned char c : bytes)
      if (c < 0x80)
        out += static_cast<char>(c);
      else
        out += kReplacement;
    return out;
  }
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[256];
  while (inLeft > 0) {
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    const size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
    // E2BIG only means that the 256-byte buffer is full: its content is already appended and the
    // loop carries on from in. On any other error in stands at the offending byte, which is
    // replaced and stepped over, so "a\x81b" becomes a, U+FFFD, b.
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      // One of the five bytes Windows-1252 leaves undefined.
      out += kReplacement;
      ++in;
      --inLeft;
    }
  }
  iconv_close(converter);
  return out;
}
#endif

}  // namespace

bool IsUtf8(const std::string& bytes) {
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    const uint8_t lead = b(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range: no overlong forms, surrogates or > U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead == 0xE0)
      length = 3, low = 0xA0;
    else if (lead == 0xED)
      length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
      length = 3;
    else if (lead == 0xF0)
      length = 4, low = 0x90;
    else if (lead == 0xF4)
      length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
      length = 4;
    else
      return false;
    // The length is tested first, so b(i + 1) never reads past the end. "caf\xE9" fails here: the
    // lead at index 3 wants 3 bytes, and 6 > 4.
    if (i + length > n || b(i + 1) < low || b(i + 1) > high) return false;
    for (size_t k = 2; k < length; ++k)
      if (b(i + k) < 0x80 || b(i + k) > 0xBF) return false;
    i += length;
  }
  return true;
}

std::string ShownText(const std::string& bytes) { return IsUtf8(bytes) ? bytes : FromCodePage(bytes); }

std::string TableText(const std::string& bytes) {
  const std::string text = ShownText(bytes);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    unsigned control = 0x100;  // none
    if (c < 0x20 || c == 0x7F)
      control = c;
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0)
      control = static_cast<uint8_t>(text[++i]);  // U+0080-U+009F: C1, which terminals also act on
    if (control == 0x100) {
      out += static_cast<char>(c);
      continue;
    }
    // The escape is always six characters and a NUL, as control is at most 0x9F here.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", control);
    out += escape;
  }
  return out;
}

}  // namespace zthost
