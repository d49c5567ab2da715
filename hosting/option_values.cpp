/*
 * Turns option text into sizes, counts, rates and colours. The list parsers split the text first,
 * check the number of parts, then read each part strictly and report a bad one through Reject,
 * which throws. ParseCount answers false instead, and CountExpected words that failure for its
 * caller.
 */
#include "hosting/option_values.h"

#include <vector>

namespace hosting {
namespace {

// Keeps empty parts: "50,,100" gives three and an empty text gives one, so a doubled or trailing
// separator shows up in the callers' checks.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Decimal digits only: no sign, no blanks, no "0x", nothing after them; any
// number of leading zeros (the limit check keeps the value from overflowing).
bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
  if (text.empty()) return false;
  // The value is built digit by digit, so after a false return it can hold a partial number: "12a"
  // leaves 12.
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void Reject(const std::string& option, const std::string& text, const std::string& expected) {
  throw UsageError(option + ": expected " + expected + ", not '" + text + "'");
}

}  // namespace

void ParseSize(const std::string& option, const std::string& text, int32_t& width, int32_t& height) {
  const std::string expected = "WxH with each side 1 to " + std::to_string(kMaxFrameSide) + ", like 320x120";
  std::vector<std::string> parts = Split(text, 'x');
  uint64_t w = 0, h = 0;
  // ParseUnsigned has no lower limit, so zero is refused here. width and height are set only once
  // both sides pass.
  if (parts.size() != 2 || !ParseUnsigned(parts[0], kMaxFrameSide, w) ||
      !ParseUnsigned(parts[1], kMaxFrameSide, h) || w == 0 || h == 0)
    Reject(option, text, expected);
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
}

bool ParseCount(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
  // Parsed into a local, so value keeps what it had when the text is refused.
  uint64_t parsed = 0;
  if (!ParseUnsigned(text, high, parsed) || parsed < low) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

std::string CountExpected(const std::string& text, uint32_t low, uint32_t high) {
  return "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
         text + "'";
}

UpdateRate ParseRate(const std::string& option, const std::string& text) {
  std::vector<std::string> parts = Split(text, ',');
  uint64_t values[3] = {};
  if (parts.size() != 3) Reject(option, text, "POS,MIN,MAX, like 50,0,100");
  for (size_t i = 0; i < 3; ++i)
    if (!ParseUnsigned(parts[i], UINT32_MAX, values[i])) Reject(option, text, "POS,MIN,MAX, like 50,0,100");
  return UpdateRate{static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]),
                    static_cast<uint32_t>(values[2])};
}

std::array<uint32_t, 3> ParseColors(const std::string& option, const std::string& text) {
  const std::string expected = "TOP,MID,BOTTOM as #RRGGBB, like #FF0000,#FFFF00,#00FF00";
  std::vector<std::string> parts = Split(text, ',');
  if (parts.size() != 3) Reject(option, text, expected);
  std::array<uint32_t, 3> colors = {};
  for (size_t i = 0; i < 3; ++i) {
    std::string hex = parts[i];
    // Drops one # at most; "##FF000" still has six characters after that, but HexDigit turns down
    // the second #.
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    if (hex.size() != 6) Reject(option, text, expected);
    // Each digit shifts in four bits, so six fill 24. #FF8000 gives 0xFF8000 here and 0x0080FF
    // once red and blue have changed places.
    uint32_t rgb = 0;
    for (char c : hex) {
      int digit = HexDigit(c);
      if (digit < 0) Reject(option, text, expected);
      rgb = rgb << 4 | static_cast<uint32_t>(digit);
    }
    // #RRGGBB reads red first; the plug-in wants red in the low byte.
    colors[i] = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  }
  return colors;
}

}  // namespace hosting
