// What the FFmpeg libraries' error codes say, as our messages quote them.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace zthost {

inline std::string AvText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(error, text, sizeof text) < 0) return "error " + std::to_string(error);
  return text;
}

}  // namespace zthost
