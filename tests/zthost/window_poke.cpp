// window_poke: what a user does to a window, done from another process, for
// the window tests (window_test.py) under Wine. It finds the top-level
// window by its title and
//   menu-keys TITLE KEYS    opens the menu bar's menu of the first key's
//                           '&' accelerator, as Alt and that key do, then
//                           types the other keys into it (an item's '&' key
//                           chooses the item)
//   key TITLE CHAR          presses and releases the key of CHAR (a letter,
//                           "space" or "escape")
//   resize TITLE W H        asks for a client area of W x H, as dragging
//                           its frame would, and prints "client W H" of the
//                           size the system granted
//   minimize TITLE, restore TITLE
//   close TITLE             what the frame's close button does
//   press TITLE caption|right
//                           puts the pointer on the caption or on the right
//                           edge of the frame and presses the left button,
//                           as a user starts dragging or sizing the window;
//                           the system then holds the program in its move
//                           or size loop until
//   pointer-by DX DY        moves the pointer, the button held, and
//   release                 lets the button go
//   modal TITLE             prints which of the system's loops holds the
//                           program's thread now: "move", "menu" or "none"
//   console-event TITLE c|break|close
//                           sends the program's process Ctrl+C, Ctrl+Break
//                           or the console's closing, the way the system
//                           does: a thread started in the process at
//                           kernelbase's CtrlRoutine (under Wine there is
//                           no other way to a Ctrl+Break)
// Exit status 0 done, 1 no such window or item, 2 a bad command line.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32.h"

namespace {

// How long a wait for the other program gives up after: a guard against a
// hang, far more than it takes on any machine.
constexpr DWORD kGuardMs = 60000;

HWND FindTopLevel(const char* title) {
  // The program may still be opening its window: looked for again every
  // 25 ms, which orders nothing.
  const DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowA(nullptr, title);
    if (window != nullptr) return window;
    if (GetTickCount() - start > kGuardMs) break;
    Sleep(25);
  }
  std::fprintf(stderr, "window_poke: no window titled \"%s\"\n", title);
  std::exit(1);
}

BOOL CALLBACK CountPopup(HWND popup, LPARAM counter) {
  char name[16] = {};
  if (IsWindowVisible(popup) && GetClassNameA(popup, name, sizeof name) > 0 &&
      std::strcmp(name, "#32768") == 0)
    ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

// Visible popup menus (class "#32768") of the thread that owns window.
int OpenPopups(HWND window) {
  int count = 0;
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), CountPopup, reinterpret_cast<LPARAM>(&count));
  return count;
}

// Until the program has opened its count-th menu: a key typed earlier goes
// to the window rather than the menu.
bool WaitForPopups(HWND window, int count) {
  const DWORD start = GetTickCount();
  while (OpenPopups(window) < count) {
    if (GetTickCount() - start > kGuardMs) return false;
    Sleep(5);
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: window_poke menu-keys TITLE KEYS | key TITLE CHAR | resize TITLE W H |\n"
               "       minimize TITLE | restore TITLE | close TITLE | press TITLE caption|right |\n"
               "       pointer-by DX DY | release | modal TITLE |\n"
               "       console-event TITLE c|break|close\n");
  return 2;
}

// Mouse input as the pointing device gives it, to the pointer's place on
// the screen (x, y) or where it is.
bool SendMouse(DWORD flags, const POINT* at) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (at != nullptr) {
    input.mi.dx = at->x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = at->y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags |= MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  return SendInput(1, &input, sizeof input) == 1;
}

const char* ModalLoop(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return "none";
  if (info.flags & GUI_INMOVESIZE) return "move";
  if (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) return "menu";
  return "none";
}

int SendConsoleEvent(HWND window, const std::string& name) {
  const DWORD event = name == "c"       ? CTRL_C_EVENT
                      : name == "break" ? CTRL_BREAK_EVENT
                      : name == "close" ? CTRL_CLOSE_EVENT
                                        : 0xFFFFFFFFu;
  if (event == 0xFFFFFFFFu) return Usage();
  // The system's DLLs sit at the same address in every process of a
  // session, so the routine's address here is its address there too.
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                   PROCESS_VM_WRITE | PROCESS_VM_READ,
                               FALSE, processId);
  HANDLE thread = routine != nullptr && process != nullptr
                      ? CreateRemoteThread(process, nullptr, 0, routine,
                                           reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0, nullptr)
                      : nullptr;
  const DWORD error = GetLastError();
  if (process != nullptr) CloseHandle(process);
  if (thread == nullptr) {
    std::fprintf(stderr, "window_poke: cannot send the console event (error %lu)\n",
                 static_cast<unsigned long>(error));
    return 1;
  }
  CloseHandle(thread);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // The pointer's commands need no window: the button goes up even after
  // the program has ended, so that no test leaves it held for the next.
  if (command == "pointer-by" && argc == 4) {
    POINT at = {};
    GetCursorPos(&at);
    at.x += std::atoi(argv[2]);
    at.y += std::atoi(argv[3]);
    return SendMouse(0, &at) ? 0 : 1;
  }
  if (command == "release" && argc == 2) return SendMouse(MOUSEEVENTF_LEFTUP, nullptr) ? 0 : 1;
  if (argc < 3) return Usage();
  HWND window = FindTopLevel(argv[2]);
  if (command == "menu-keys" && argc == 4 && argv[3][0] != '\0') {
    // Menus are the program's own under Wine: another process cannot read
    // them, but it can drive them from the keyboard, as a user does.
    // Each key but the last opens one more menu, in the program's own time.
    const char* keys = argv[3];
    PostMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, std::tolower(static_cast<unsigned char>(keys[0])));
    int menus = 0;
    for (const char* key = keys + 1; *key != '\0'; ++key) {
      if (!WaitForPopups(window, ++menus)) {
        std::fprintf(stderr, "window_poke: no menu opened for '%c'\n", key[-1]);
        return 1;
      }
      PostMessageA(window, WM_CHAR, static_cast<WPARAM>(std::tolower(static_cast<unsigned char>(*key))), 1);
    }
    return 0;
  }
  if (command == "key" && argc == 4) {
    const std::string key = argv[3];
    // The virtual key of a letter is its capital; TranslateMessage in the
    // program's loop turns the press into the lower-case WM_CHAR.
    WPARAM virtualKey = key == "space"    ? VK_SPACE
                        : key == "escape" ? VK_ESCAPE
                        : key.size() == 1 ? static_cast<WPARAM>(std::toupper(key[0]))
                                          : 0;
    if (virtualKey == 0) return Usage();
    PostMessageA(window, WM_KEYDOWN, virtualKey, 1);
    PostMessageA(window, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
    return 0;
  }
  if (command == "resize" && argc == 5) {
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    RECT client = {}, outer = {};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + width - client.right,
                 outer.bottom - outer.top + height - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The system keeps a window between its smallest and largest sizes, so
    // what the program got can differ from what was asked.
    GetClientRect(window, &client);
    std::printf("client %ld %ld\n", static_cast<long>(client.right - client.left),
                static_cast<long>(client.bottom - client.top));
    return 0;
  }
  if (command == "minimize" && argc == 3) {
    ShowWindow(window, SW_MINIMIZE);
    return 0;
  }
  if (command == "restore" && argc == 3) {
    ShowWindow(window, SW_RESTORE);
    return 0;
  }
  if (command == "close" && argc == 3) {
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (command == "press" && argc == 4) {
    const std::string part = argv[3];
    if (part != "caption" && part != "right") return Usage();
    RECT outer = {};
    GetWindowRect(window, &outer);
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    // The caption is the top of the frame, above the menu bar; the right
    // edge, the frame's last column or so.
    const POINT at = part == "caption"
                         ? POINT{(outer.left + outer.right) / 2, outer.top + (client.y - outer.top) / 4}
                         : POINT{outer.right - 2, (outer.top + outer.bottom) / 2};
    if (!SendMouse(0, &at) || !SendMouse(MOUSEEVENTF_LEFTDOWN, nullptr)) {
      std::fprintf(stderr, "window_poke: the system took no mouse input\n");
      return 1;
    }
    return 0;
  }
  if (command == "modal" && argc == 3) {
    std::printf("%s\n", ModalLoop(window));
    return 0;
  }
  if (command == "console-event" && argc == 4) return SendConsoleEvent(window, argv[3]);
  return Usage();
}
