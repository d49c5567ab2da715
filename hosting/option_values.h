// The values a user writes for a host that are more than a number: WxH
// sizes, update-rate triples and #RRGGBB colours, as zthost's options and a
// player element's properties take them. Each parser names the option (or
// property) and the text it could not take in a UsageError.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "hosting/analyzer_settings.h"

namespace hosting {

// What a user wrote that the host cannot act on (a command line, a
// property's value): reported like a HostError, but the user's to correct.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

constexpr int32_t kMaxFrameSide = 4096;  // pixels; a larger frame is a typo

// "320x120"; each side 1 to kMaxFrameSide.
void ParseSize(const std::string& option, const std::string& text, int32_t& width, int32_t& height);
// "POS,MIN,MAX", unsigned 32-bit numbers, passed to SetUpdateRate as given.
UpdateRate ParseRate(const std::string& option, const std::string& text);
// A count as people write one, for --channels, --sample-rate and --bits:
// decimal digits only (no sign, blanks or base prefix, and a leading zero
// does not make it octal), from low to high. False when text is not one.
bool ParseCount(const std::string& text, uint32_t low, uint32_t high, uint32_t& value);
// "OPTION: expected a whole number from LOW to HIGH, not 'TEXT'" without
// the option's name, as the command line reports a count it cannot take.
std::string CountExpected(const std::string& text, uint32_t low, uint32_t high);
// "#RRGGBB,#RRGGBB,#RRGGBB" (the # may be left out) for the top, middle and
// bottom zones, as SetColors takes them: red in bits 0-7, green in 8-15,
// blue in 16-23.
std::array<uint32_t, 3> ParseColors(const std::string& option, const std::string& text);

}  // namespace hosting
