// zthost reports failure with the hosting core's error: one HostError whose
// text is the whole message line, without the program's name; main prints
// it and exits non-zero.
#pragma once

#include "hosting/host_error.h"

namespace zthost {

using hosting::ErrnoText;
using hosting::HostError;
using hosting::Quoted;
#if defined(_WIN32)
using hosting::Win32ErrorText;
#endif

}  // namespace zthost
