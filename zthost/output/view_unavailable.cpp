// The Windows build has no terminal player: its console would need a part of
// its own (virtual-terminal output, console input events), which zthost.exe
// does without. --help says so.
#include "zthost/commands.h"
#include "zthost/host_error.h"

namespace zthost {

int RunPlay(const PlayOptions&) { throw HostError("play is not part of this Windows build; use render"); }

}  // namespace zthost
