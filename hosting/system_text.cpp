/*
 * Puts system error numbers into words for messages: errno through strerror, Win32 codes through a
 * few fixed phrases first and the system's own message table after them.
 */
#include <cstring>

#include "hosting/host_error.h"

#if defined(_WIN32)
#include "platform/win32.h"
#endif

namespace hosting {

std::string ErrnoText(int error) { return std::strerror(error); }

#if defined(_WIN32)
std::string Win32ErrorText(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_MOD_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "Permission denied";
    case ERROR_HANDLE_EOF:
      return "unexpected end of file";
    case ERROR_BAD_EXE_FORMAT:
      return "not a loadable library for this system";
    default:
      break;
  }
  char text[256] = {};
  // No arguments are passed, so inserts such as %1 must stay as plain text.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  // System messages end in a full stop and a line break. Should nothing but such characters
  // remain, n reaches 0 and the number is shown instead.
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
    text[--n] = '\0';
  if (n == 0) return "system error " + std::to_string(error);
  return text;
}
#endif

}  // namespace hosting
