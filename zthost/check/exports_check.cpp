// The two exports by name, undecorated, and the creation export's contract;
// for a Windows DLL also what it imports: nothing beyond the system's
// libraries and the host's own.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "platform/win32.h"
#include "zthost/check/check.h"
#include "zthost/services/plugin_host.h"

namespace zthost {
namespace {

// Reads a little-endian value: the bytes 50 45 00 00 give 0x00004550. Past the end of the file it
// gives 0, which PeImports takes as a wrong signature or the end of a list, so a truncated file
// needs no checks of its own there. Widening to uint32_t before the shift keeps a high top byte
// from overflowing an int.
uint32_t Read32(const std::vector<uint8_t>& file, size_t at) {
  if (at + 4 > file.size()) return 0;
  return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
         uint32_t{file[at + 3]} << 24;
}
uint16_t Read16(const std::vector<uint8_t>& file, size_t at) {
  if (at + 2 > file.size()) return 0;
  return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

// The DLL names of a 32-bit PE file's import directory; false when the file
// is no PE file (a native plug-in).
bool PeImports(const std::string& path, std::vector<std::string>& names) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 0x40 bytes is the length of the DOS header, whose last field, at 0x3C, holds the offset of the
  // PE header.
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
  const size_t pe = Read32(file, 0x3C);
  if (Read32(file, pe) != 0x00004550) return false;  // "PE\0\0"
  // Offsets count from the 4-byte signature: the file header follows it, with the section count at
  // 6 and the optional header's size at 20, and the optional header starts at 24.
  const size_t sectionCount = Read16(file, pe + 6);
  const size_t optional = pe + 24;
  const size_t optionalSize = Read16(file, pe + 20);
  if (Read16(file, optional) != 0x10B) return false;  // PE32
  // In PE32 the data directories start at 96 and take 8 bytes each; imports are the second, hence
  // 104.
  const uint32_t importRva = Read32(file, optional + 104);
  const size_t sections = optional + optionalSize;
  // Turns an address in the loaded image into an offset in the file. With a section at 0x3000
  // whose data lies at 0x1800 in the file, 0x3010 becomes 0x1810. The answer 0 means "in no
  // section"; it cannot be mistaken for a real place, as the DOS header lies there.
  auto offsetOf = [&](uint32_t rva) -> size_t {
    for (size_t i = 0; i < sectionCount; ++i) {
      const size_t s = sections + i * 40;
      // Either size may be the larger: the file's is rounded up to its alignment, the memory's may
      // include a zero-filled tail.
      const uint32_t virtualAddress = Read32(file, s + 12),
                     size = std::max(Read32(file, s + 8), Read32(file, s + 16));
      if (rva >= virtualAddress && rva < virtualAddress + size)
        return rva - virtualAddress + Read32(file, s + 20);
    }
    return 0;
  };
  // A PE file without imports is still a PE file: true, with no names.
  if (importRva == 0) return true;
  // Each library has a 20-byte descriptor with its name's address at 12; one without a name ends
  // the list.
  for (size_t d = offsetOf(importRva); d != 0 && d + 20 <= file.size(); d += 20) {
    const uint32_t nameRva = Read32(file, d + 12);
    if (nameRva == 0) break;
    size_t at = offsetOf(nameRva);
    std::string name;
    // The 256-character limit ends a name that has no terminator in a damaged file.
    while (at != 0 && at < file.size() && file[at] != 0 && name.size() < 256)
      name += static_cast<char>(file[at++]);
    names.push_back(name);
  }
  return true;
}

// The system's own libraries, and the host's by its platform name rule
// (base name, "32", two version digits, ".dll").
bool AllowedImport(std::string name) {
  // Windows ignores case in DLL names, so "KERNEL32.dll" must match. The lambda takes an unsigned
  // char because tolower is undefined for negative values.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const system[] = {"kernel32.dll", "user32.dll",   "gdi32.dll",    "msvcrt.dll",
                                       "ntdll.dll",    "advapi32.dll", "winmm.dll",    "ole32.dll",
                                       "oleaut32.dll", "shell32.dll",  "comctl32.dll", "version.dll"};
  for (const char* s : system)
    if (name == s) return true;
  // The prefix of Windows' API set names, which stand for system libraries.
  if (name.compare(0, 7, "api-ms-") == 0) return true;
  const size_t n = name.size();
  // For "host3210.dll", 12 characters long, "32" is at 4, the digits at 6 and 7 and ".dll" at 8.
  // The length test comes first so that n - 8 cannot wrap, and it asks for a base name of three
  // characters or more.
  return n > 10 && name.compare(n - 4, 4, ".dll") == 0 && name.compare(n - 8, 2, "32") == 0 &&
         std::isdigit(static_cast<unsigned char>(name[n - 6])) &&
         std::isdigit(static_cast<unsigned char>(name[n - 5]));
}

// Loads the file itself and looks up both exports by hand, so that one missing export becomes a
// finding while the other is still tested.
void Run(CheckContext& c) {
  c.report.Step("load/unload", "loading the file");
  // A bare file name would be looked for along the system's library search path; "./" ties it to
  // the current directory. The temporary string lives until the call has returned.
  HMODULE module =
      LoadLibraryA(c.pluginPath.find_first_of("/\\") == std::string::npos ? ("./" + c.pluginPath).c_str()
                                                                          : c.pluginPath.c_str());
  if (module == nullptr) {
    c.report.NotAPlugin("it does not load as a library");
    return;
  }
  auto create = reinterpret_cast<ZTCreateInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "ZTCreateInstance")));
  auto setPath = reinterpret_cast<SetDLLAccessPathFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "SetDLLAccessPath")));
  if (create == nullptr && setPath == nullptr) {
    FreeLibrary(module);
    c.report.NotAPlugin("it exports neither ZTCreateInstance nor SetDLLAccessPath");
    return;
  }
  if (setPath == nullptr) {
    c.report.Finding("SetDLLAccessPath", "an export of that name, undecorated", "none");
  } else {
    const std::string list = MakePathList(HostDirectory());
    c.report.Step("SetDLLAccessPath", "handing over the host's directories");
    const int32_t result = setPath(list.c_str());
    if (result != 0) c.report.Finding("SetDLLAccessPath", "0 for a path list", std::to_string(result));
    // Tries null between two real lists. The list is handed over again afterwards, so that the
    // creation below does not run with the paths null may have left.
    c.report.Step("SetDLLAccessPath", "handing over no list (null)");
    setPath(nullptr);
    setPath(list.c_str());
  }
  if (create == nullptr) {
    c.report.Finding("ZTCreateInstance", "an export of that name, undecorated", "none");
  } else {
    // A marker that is never dereferenced. It tells an export that stored null from one that left
    // the pointer alone: S_OK with the marker still there is "nothing stored".
    IVisualPlugin* const sentinel = reinterpret_cast<IVisualPlugin*>(uintptr_t{0x55555555});
    IVisualPlugin* first = sentinel;
    IVisualPlugin* second = sentinel;
    c.report.Step("ZTCreateInstance", "creating two analyzers");
    const HRESULT r1 = create(&first);
    // Made while the first is still alive, so an equal pointer means a shared object and not
    // memory used again.
    const HRESULT r2 = create(&second);
    for (auto [result, plugin] : {std::make_pair(r1, first), std::make_pair(r2, second)}) {
      if (result == S_OK && (plugin == nullptr || plugin == sentinel))
        c.report.Finding("ZTCreateInstance", "an analyzer stored with S_OK",
                         plugin == nullptr ? "null stored" : "nothing stored");
      else if (result != S_OK)
        c.report.Finding("ZTCreateInstance", "S_OK and an analyzer",
                         HexText(static_cast<uint32_t>(result)) +
                             (plugin == nullptr ? ", null stored" : ", and no null stored"));
    }
    if (r1 == S_OK && r2 == S_OK && first == second && first != nullptr)
      c.report.Finding("ZTCreateInstance", "a new analyzer each time", "the same pointer twice");
    c.report.Step("Release", "releasing the two analyzers");
    // Only a pointer that was really stored is released, and the second only if it differs from
    // the first, so that one object is not released twice for the same pointer.
    if (r1 == S_OK && first != nullptr && first != sentinel) first->Release();
    if (r2 == S_OK && second != nullptr && second != sentinel && second != first) second->Release();
  }
  c.report.Step("load/unload", "unloading");
  FreeLibrary(module);

  std::vector<std::string> imports;
  // Reads the file from disk and not the loaded module, so it can follow the unload. For a native
  // plug-in it is false and the imports are passed over.
  if (PeImports(c.pluginPath, imports)) {
    std::vector<std::string> foreign;
    for (const std::string& name : imports)
      if (!AllowedImport(name)) foreign.push_back(name);
    std::string list;
    for (const std::string& name : imports) list += (list.empty() ? "" : ", ") + name;
    c.report.Figure("imports " + list);
    for (const std::string& name : foreign)
      c.report.Finding("load/unload", "imports of the system's and the host's libraries only",
                       "imports " + name + ", which a host does not have");
  }
}

}  // namespace

const Check kExportsCheck = {"exports", "ZTCreateInstance, SetDLLAccessPath",
                             "both exports by name; ZTCreateInstance stores a new analyzer with S_OK; a DLL "
                             "imports only the system's and the host's libraries",
                             Run};

}  // namespace zthost
