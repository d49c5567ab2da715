// The hosting core's option values (zthost's options, the GStreamer
// element's properties) against their documented grammar.
//
// Input: one byte choosing the parser (and, for counts, the range), the rest
// the option's text up to its first NUL, as a command-line word is. Each parser's answer is held against a
// small model written from the grammar the help and the README give, by other means than the parser's
// (character classes and string comparison, no arithmetic on the way):
//
//   --size     W "x" H, each a decimal numeral of value 1..4096
//   --rate     POS "," MIN "," MAX, each a decimal numeral of value 0..2^32-1
//   --colors   C "," C "," C, each an optional "#" and six hex digits RRGGBB,
//              handed on with red in bits 0-7, green 8-15, blue 16-23
//   counts     (--channels, --sample-rate, --bits) a decimal numeral of value
//              low..high; leading zeros allowed, and never octal
//
// A numeral is one or more ASCII digits, nothing else: no sign, blank, base
// prefix, separator or exponent. A text the model takes must parse to the
// model's values; one it refuses must be refused with the documented message
// naming the option and quoting the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "hosting/option_values.h"

namespace {

using zt_fuzz::Escaped;

// ---- the model ----

std::vector<std::string> Fields(const std::string& text, char separator) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == separator)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The numeral without its leading zeros ("0" for zero).
std::string Canonical(const std::string& numeral) {
  const size_t first = numeral.find_first_not_of('0');
  return first == std::string::npos ? "0" : numeral.substr(first);
}

// a <= b for canonical numerals: the shorter is smaller, else by characters.
bool NotAbove(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

// A numeral of value low..high, and that value.
bool ModelNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
  if (!AllDigits(text)) return false;
  const std::string n = Canonical(text);
  if (!NotAbove(std::to_string(low), n) || !NotAbove(n, std::to_string(high))) return false;
  value = static_cast<uint32_t>(std::stoul(n));  // at most ten digits, at most 2^32-1
  return true;
}

int ModelHex(char c) {
  const std::string digits = "0123456789abcdef";
  const size_t lower = digits.find(c);
  if (lower != std::string::npos) return static_cast<int>(lower);
  const size_t upper = std::string("0123456789ABCDEF").find(c);
  return upper == std::string::npos ? -1 : static_cast<int>(upper);
}

bool ModelColor(std::string text, uint32_t& value) {
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return false;
  uint32_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = ModelHex(text[2 * i]), low = ModelHex(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    channels[i] = static_cast<uint32_t>(high * 16 + low);
  }
  value = channels[0] | channels[1] << 8 | channels[2] << 16;
  return true;
}

std::string Refusal(const std::string& option, const std::string& text, const std::string& expected) {
  return option + ": expected " + expected + ", not '" + text + "'";
}

template <typename Parse>
void CheckRefused(const std::string& text, const std::string& message, Parse parse) {
  try {
    parse();
  } catch (const hosting::UsageError& error) {
    ZT_FUZZ_CHECK(error.what() == message,
                  "the message " + Escaped(error.what()) + ", expected " + Escaped(message));
    return;
  }
  ZT_FUZZ_CHECK(false, Escaped(text) + " was taken, the grammar refuses it");
}

template <typename Parse>
void CheckTaken(const std::string& text, Parse parse) {
  try {
    parse();
  } catch (const hosting::UsageError& error) {
    ZT_FUZZ_CHECK(false,
                  Escaped(text) + " was refused (" + Escaped(error.what()) + "), the grammar takes it");
  }
}

void FuzzSize(const std::string& text) {
  const std::vector<std::string> fields = Fields(text, 'x');
  uint32_t w = 0, h = 0;
  const bool valid =
      fields.size() == 2 && ModelNumber(fields[0], 1, 4096, w) && ModelNumber(fields[1], 1, 4096, h);
  int32_t width = -7, height = -7;
  auto parse = [&] { hosting::ParseSize("--size", text, width, height); };
  if (!valid) {
    CheckRefused(text, Refusal("--size", text, "WxH with each side 1 to 4096, like 320x120"), parse);
    ZT_FUZZ_CHECK(width == -7 && height == -7, "a refused size was stored");
    return;
  }
  CheckTaken(text, parse);
  ZT_FUZZ_CHECK(width == static_cast<int32_t>(w) && height == static_cast<int32_t>(h),
                Escaped(text) + " gave " + std::to_string(width) + "x" + std::to_string(height));
}

void FuzzRate(const std::string& text) {
  const std::vector<std::string> fields = Fields(text, ',');
  uint32_t values[3] = {};
  bool valid = fields.size() == 3;
  for (size_t i = 0; valid && i < 3; ++i) valid = ModelNumber(fields[i], 0, UINT32_MAX, values[i]);
  hosting::UpdateRate rate{};
  auto parse = [&] { rate = hosting::ParseRate("--rate", text); };
  if (!valid) {
    CheckRefused(text, Refusal("--rate", text, "POS,MIN,MAX, like 50,0,100"), parse);
    return;
  }
  CheckTaken(text, parse);
  ZT_FUZZ_CHECK(rate.position == values[0] && rate.minimum == values[1] && rate.maximum == values[2],
                Escaped(text) + " gave " + std::to_string(rate.position) + "," +
                    std::to_string(rate.minimum) + "," + std::to_string(rate.maximum));
}

void FuzzColors(const std::string& text) {
  const std::vector<std::string> fields = Fields(text, ',');
  uint32_t values[3] = {};
  bool valid = fields.size() == 3;
  for (size_t i = 0; valid && i < 3; ++i) valid = ModelColor(fields[i], values[i]);
  std::array<uint32_t, 3> colors = {};
  auto parse = [&] { colors = hosting::ParseColors("--colors", text); };
  if (!valid) {
    CheckRefused(text, Refusal("--colors", text, "TOP,MID,BOTTOM as #RRGGBB, like #FF0000,#FFFF00,#00FF00"),
                 parse);
    return;
  }
  CheckTaken(text, parse);
  for (size_t i = 0; i < 3; ++i)
    ZT_FUZZ_CHECK(colors[i] == values[i], Escaped(text) + ": colour " + std::to_string(i) + " is " +
                                              std::to_string(colors[i]) + ", expected " +
                                              std::to_string(values[i]));
}

// The ranges the command line gives counts, and edges besides.
constexpr struct {
  uint32_t low, high;
} kCountRanges[] = {{1, 256}, {1, 1000000}, {1, 65535}, {0, UINT32_MAX}, {7, 7}, {10, 9}};

void FuzzCount(const std::string& text, uint32_t low, uint32_t high) {
  uint32_t expected = 0;
  const bool valid = ModelNumber(text, low, high, expected);
  uint32_t value = 12345;
  const bool taken = hosting::ParseCount(text, low, high, value);
  ZT_FUZZ_CHECK(taken == valid, Escaped(text) + (taken ? " taken" : " refused") + " in " +
                                    std::to_string(low) + ".." + std::to_string(high));
  if (valid) {
    ZT_FUZZ_CHECK(value == expected, Escaped(text) + " gave " + std::to_string(value));
  } else {
    ZT_FUZZ_CHECK(value == 12345, "a refused count was stored");
    const std::string message = hosting::CountExpected(text, low, high);
    const std::string want = "expected a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + text + "'";
    ZT_FUZZ_CHECK(message == want, "the message " + Escaped(message));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  // A command-line word: up to its first NUL.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text.resize(std::strlen(text.c_str()));
  constexpr size_t kRanges = sizeof kCountRanges / sizeof kCountRanges[0];
  switch (choice % (3 + kRanges)) {
    case 0:
      FuzzSize(text);
      break;
    case 1:
      FuzzRate(text);
      break;
    case 2:
      FuzzColors(text);
      break;
    default: {
      const auto& range = kCountRanges[choice % (3 + kRanges) - 3];
      FuzzCount(text, range.low, range.high);
    }
  }
  return 0;
}
