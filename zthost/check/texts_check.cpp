// The two text operations write into the host's buffer: at most the size
// given, terminated, for every small size and a large one.
#include <cstring>
#include <vector>

#include "zthost/check/check.h"
#include "zthost/check/shown_text.h"
#include "zthost/services/plugin_host.h"

namespace zthost {
namespace {

// Not zero, so a NUL found in the buffer was written by the plug-in and not left from the fill.
constexpr uint8_t kSentinel = 0x55;
constexpr size_t kGuardBytes = 64;
constexpr int32_t kLargeSize = 256;

// The text from the large buffer is the reference that every shorter call is compared with, so
// nothing further is tried if that first call overruns or leaves its text unterminated.
void CheckText(CheckContext& c, WatchedPlugin& plugin, bool menu) {
  const char* name = menu ? "GetMenuText" : "GetDisplayName";
  // Refills the buffer each time, so nothing from an earlier call can pass for this one's output.
  // A result other than S_OK is reported but does not end the check; false means only that a guard
  // byte changed.
  auto call = [&](int32_t size, std::vector<uint8_t>& buffer) -> bool {
    buffer.assign(static_cast<size_t>(size) + kGuardBytes, kSentinel);
    c.report.Phase("into a buffer of " + std::to_string(size) + " bytes");
    char* text = reinterpret_cast<char*>(buffer.data());
    const HRESULT result = menu ? plugin.GetMenuText(text, size) : plugin.GetDisplayName(text, size);
    if (result != S_OK)
      c.report.Finding(name, "S_OK",
                       HexText(static_cast<uint32_t>(result)) + " for " + std::to_string(size) + " bytes");
    for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
      if (buffer[i] != kSentinel) {
        c.report.Finding(name, "no byte written past the size given",
                         "byte " + std::to_string(i) + " written into a buffer of " + std::to_string(size));
        return false;
      }
    return true;
  };
  std::vector<uint8_t> buffer;
  if (!call(kLargeSize, buffer)) return;
  const void* end = std::memchr(buffer.data(), 0, kLargeSize);
  if (end == nullptr) {
    c.report.Finding(name, "a terminated text", "no NUL in " + std::to_string(kLargeSize) + " bytes");
    return;
  }
  const std::string full(reinterpret_cast<const char*>(buffer.data()));
  if (full.empty()) c.report.Finding(name, "a text to show the user", "an empty text");
  c.report.Figure(std::string(name) + " \"" + ShownText(full) + "\"");
  // For a text of 4 characters the sizes are 0 to 6: 5 is the first with room for the text and its
  // NUL, 6 leaves one byte over.
  for (int32_t size = 0; size <= static_cast<int32_t>(full.size()) + 2; ++size) {
    if (!call(size, buffer)) return;
    // A buffer of no bytes has no room even for a NUL; the guard bytes, already checked, are all
    // that matters.
    if (size == 0) continue;
    const void* nul = std::memchr(buffer.data(), 0, static_cast<size_t>(size));
    if (nul == nullptr) {
      c.report.Finding(name, "a terminated text within the size given",
                       "no NUL in a buffer of " + std::to_string(size));
      return;
    }
    const std::string part(reinterpret_cast<const char*>(buffer.data()));
    // Any start of the text will do, even an empty one: "Ba" for "Bars" passes at every size that
    // holds it, "Bax" does not.
    if (full.compare(0, part.size(), part) != 0) {
      c.report.Finding(name, "the text, or the start of it, in a short buffer",
                       "\"" + ShownText(part) + "\" in a buffer of " + std::to_string(size));
      return;
    }
  }
}

void Run(CheckContext& c) {
  auto library = OpenCheckedPlugin(c);
  WatchedPlugin plugin = CreateChecked(c, *library);
  if (!plugin) return;
  // Each text is checked on its own, on the same instance: an early return for the display name
  // still leaves the menu text to be checked.
  CheckText(c, plugin, false);
  CheckText(c, plugin, true);
  c.report.Phase("the last reference");
  plugin.Release();
}

}  // namespace

const Check kTextsCheck = {"texts", "GetDisplayName, GetMenuText",
                           "into a buffer of any size from 0 up, and of 256: never a byte past the size, a "
                           "terminated start of the same non-empty text",
                           Run};

}  // namespace zthost
