// A stand-in host for the real plug-in: loads it by file name through the
// platform layer, as the media player does, creates an analyzer, reads its
// display name and menu text through slots 17 and 18 of its table, releases
// it and unloads the plug-in, several times over. It writes one line per
// cycle to the report file; module_load_tests arranges the directories and
// judges the lines.
//
//   zt_load_host <plug-in path> <report path> <cycles>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/visual_plugin.h"
#include "platform/win32.h"

#if !defined(_WIN32)
#include <link.h>
#endif

namespace {

#if !defined(_WIN32)
int FindResourceLibrary(struct dl_phdr_info* info, size_t, void* found) {
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const char* base = std::strrchr(name, '/');
  base = base != nullptr ? base + 1 : name;
  if (std::strcmp(base, "qvrs3260.so") == 0) *static_cast<int*>(found) = 1;
  return 0;
}
#endif

// Whether any resource-manager library is loaded in this process, wherever
// it came from.
int ResourceLibraryLoaded() {
#if defined(_WIN32)
  return GetModuleHandleA("qvrs3260.dll") != nullptr ? 1 : 0;
#else
  int found = 0;
  dl_iterate_phdr(FindResourceLibrary, &found);
  return found;
#endif
}

typedef HRESULT(ZT_COMCALL* TextSlot)(IVisualPlugin* self, char* destination, int32_t size);

// Calls a text operation by its slot, as a host built by another compiler
// does.
HRESULT CallTextSlot(IVisualPlugin* plugin, int slot, char* destination, int32_t size) {
  void** table = *reinterpret_cast<void***>(plugin);
  return reinterpret_cast<TextSlot>(table[slot])(plugin, destination, size);
}

void Fill(char* buffer, std::size_t size) {
  std::memset(buffer, 0, size);
  std::strcpy(buffer, "unset");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zt_load_host <plug-in> <report> <cycles>\n");
    return 2;
  }
  FILE* report = std::fopen(argv[2], "w");
  if (report == nullptr) return 2;
  int cycles = std::atoi(argv[3]);
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    int before = ResourceLibraryLoaded();
    HMODULE plugin = LoadLibraryA(argv[1]);
    if (plugin == nullptr) {
      std::fprintf(report, "cycle=%d load-failed\n", cycle);
      break;
    }
    auto create = reinterpret_cast<ZTCreateInstanceFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(plugin, "ZTCreateInstance")));
    auto setPath = reinterpret_cast<SetDLLAccessPathFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(plugin, "SetDLLAccessPath")));
    IVisualPlugin* analyzer = nullptr;
    HRESULT created = create != nullptr ? create(&analyzer) : E_FAIL;
    int32_t pathResult = setPath != nullptr ? setPath("DT_Plugins=C:\\Plugins\0\0") : -1;
    char display[64];
    char menu[64];
    char cut[6];
    Fill(display, sizeof display);
    Fill(menu, sizeof menu);
    Fill(cut, sizeof cut);
    HRESULT displayResult = E_FAIL;
    HRESULT menuResult = E_FAIL;
    HRESULT cutResult = E_FAIL;
    if (analyzer != nullptr) {
      displayResult = CallTextSlot(analyzer, kSlotGetDisplayName, display, sizeof display);
      menuResult = CallTextSlot(analyzer, kSlotGetMenuText, menu, sizeof menu);
      cutResult = CallTextSlot(analyzer, kSlotGetDisplayName, cut, sizeof cut);
    }
    int during = ResourceLibraryLoaded();
    if (analyzer != nullptr) analyzer->Release();
    FreeLibrary(plugin);
    int after = ResourceLibraryLoaded();
    std::fprintf(
        report, "cycle=%d created=%d path=%d display=[%s]%d menu=[%s]%d cut=[%s]%d resources=%d%d%d\n", cycle,
        static_cast<int>(created), static_cast<int>(pathResult), display, static_cast<int>(displayResult),
        menu, static_cast<int>(menuResult), cut, static_cast<int>(cutResult), before, during, after);
  }
  std::fclose(report);
  return 0;
}
