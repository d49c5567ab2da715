// zthost reads its option values with the hosting core's parsers
// (hosting/option_values.h), which player adapters share for their settings.
#pragma once

#include "hosting/option_values.h"

namespace zthost {

using hosting::CountExpected;
using hosting::kMaxFrameSide;
using hosting::ParseColors;
using hosting::ParseCount;
using hosting::ParseRate;
using hosting::ParseSize;
using hosting::UsageError;

}  // namespace zthost
