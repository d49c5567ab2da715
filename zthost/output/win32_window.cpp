#include "zthost/output/win32_window.h"

#include <algorithm>
#include <utility>

#include "hosting/call_log.h"
#include "qvgu3260/frame_surface.h"
#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

constexpr const char* kClassName = "ztgraph.PluginWindow";

// The timer that runs the owner's rounds inside the system's modal loops,
// set when one begins (WM_ENTERSIZEMOVE, WM_ENTERMENULOOP) and killed when
// the last ends. Not one always running: outside those loops Wait paces the
// rounds by the next update's due time, to the millisecond, where WM_TIMER
// comes at the system timer's resolution (about 16 ms on Windows) and only
// once no other message waits; and with one driver at a time, a round never
// starts inside another. Inside the loops a draw is at most a tick late:
// the sound has 200 ms queued, and a round draws every update heard since
// the one before.
constexpr UINT_PTR kRoundTimer = 1;

// Menu item identifiers; 0 is no command.
enum : UINT { kMenuVisual = 100, kMenuFreeze, kMenuReset, kMenuUnfreeze, kMenuExit };

bool CommandForKey(WPARAM key, ViewCommand& command) {
  switch (key) {
    case 'f':
    case 'F':
      command = ViewCommand::kFreeze;
      return true;
    case 'r':
    case 'R':
      command = ViewCommand::kResetAndFreeze;
      return true;
    case 'u':
    case 'U':
      command = ViewCommand::kUnfreeze;
      return true;
    case ' ':
      command = ViewCommand::kTogglePause;
      return true;
    case 'q':
    case 'Q':
      command = ViewCommand::kQuit;
      return true;
    default:
      return false;
  }
}

bool CommandForMenu(UINT id, ViewCommand& command) {
  switch (id) {
    case kMenuFreeze:
      command = ViewCommand::kFreeze;
      return true;
    case kMenuReset:
      command = ViewCommand::kResetAndFreeze;
      return true;
    case kMenuUnfreeze:
      command = ViewCommand::kUnfreeze;
      return true;
    case kMenuExit:
      command = ViewCommand::kQuit;
      return true;
    default:
      return false;
  }
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  if (GetClassInfoExA(instance, kClassName, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // No background brush: WM_PAINT paints every pixel, and erasing first
  // would flash the area white or black on every resize.
  windowClass.hbrBackground = nullptr;
  windowClass.lpszClassName = kClassName;
  if (RegisterClassExA(&windowClass) == 0)
    throw HostError("cannot register the window class: " + Win32ErrorText(GetLastError()));
}

void FillBlack(HDC dc, const RECT& area) {
  if (area.left < area.right && area.top < area.bottom)
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

}  // namespace

PluginWindow::PluginWindow(const std::string& title, const std::string& menuText, int32_t clientWidth,
                           int32_t clientHeight) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterWindowClass(instance, &PluginWindow::Procedure);

  visualMenu = CreatePopupMenu();
  menuBar = CreateMenu();
  if (visualMenu == nullptr || menuBar == nullptr) {
    if (visualMenu != nullptr) DestroyMenu(visualMenu);
    if (menuBar != nullptr) DestroyMenu(menuBar);
    throw HostError("cannot make the window's menu: " + Win32ErrorText(GetLastError()));
  }
  // A visual without a menu text still gets an item, or it could not be
  // hidden and shown again.
  AppendMenuA(visualMenu, MF_STRING | MF_CHECKED, kMenuVisual,
              menuText.empty() ? "(unnamed visual)" : menuText.c_str());
  AppendMenuA(visualMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(visualMenu, MF_STRING, kMenuFreeze, "&Freeze\tF");
  AppendMenuA(visualMenu, MF_STRING, kMenuReset, "&Reset\tR");
  AppendMenuA(visualMenu, MF_STRING, kMenuUnfreeze, "&Unfreeze\tU");
  AppendMenuA(visualMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(visualMenu, MF_STRING, kMenuExit, "E&xit\tQ");
  AppendMenuA(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(visualMenu), "&Visual");

  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, TRUE, 0);
  window = CreateWindowExA(0, kClassName, title.empty() ? "zthost" : title.c_str(), style, CW_USEDEFAULT,
                           CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                           menuBar, instance, this);
  if (window == nullptr) {
    const DWORD error = GetLastError();
    DestroyMenu(menuBar);  // a window that was never made does not own it
    throw HostError("cannot open a window: " + Win32ErrorText(error));
  }
  ResizeClient(clientWidth, clientHeight);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
}

PluginWindow::~PluginWindow() {
  if (window != nullptr) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);  // no more events for a half-destroyed owner
    DestroyWindow(window);                        // destroys the menu with it
  }
}

ViewCommand PluginWindow::Wait(int timeoutMs) {
  struct Waiting {
    bool& flag;
    explicit Waiting(bool& f) : flag(f) { flag = true; }
    ~Waiting() { flag = false; }
  } waitingNow(waiting);
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (commands.empty() && !over && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        commands.push_back(ViewCommand::kQuit);
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (!commands.empty()) {
      const ViewCommand command = commands.front();
      commands.pop_front();
      return command;
    }
    // A stop from the console wakes the wait with a message of its own.
    if (over || PendingStopSignal() != 0) return ViewCommand::kNone;
    const DWORD waited = GetTickCount() - start;
    if (timeoutMs <= 0 || waited >= static_cast<DWORD>(timeoutMs)) return ViewCommand::kNone;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(timeoutMs) - waited, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

void PluginWindow::KeepPlaying(View::Round playRound, int intervalMs) {
  round = std::move(playRound);
  roundMs = static_cast<UINT>(std::max<int>(intervalMs, USER_TIMER_MINIMUM));
}

void PluginWindow::ModalLoopBegins(const char* what) {
  if (hosting::CallLogOn()) hosting::LogCall(std::string("(") + what + " loop entered)");
  if (modalLoops++ == 0 && !over) SetTimer(window, kRoundTimer, roundMs, nullptr);
}

void PluginWindow::ModalLoopEnds(const char* what) {
  if (hosting::CallLogOn()) hosting::LogCall(std::string("(") + what + " loop left)");
  if (modalLoops > 0 && --modalLoops == 0) KillTimer(window, kRoundTimer);
}

void PluginWindow::PlayRounds() {
  // Only while Wait is dispatching: the owner then stands between two
  // rounds, and not inside one (a plug-in that runs messages in Draw).
  if (!round || !waiting || inRound || over) return;
  inRound = true;
  bool goOn = true;
  do {
    ViewCommand command = ViewCommand::kNone;
    if (!commands.empty()) {
      command = commands.front();
      commands.pop_front();
    }
    goOn = round(command);
  } while (goOn && !commands.empty());
  inRound = false;
  if (!goOn) EndModalLoops();
}

void PluginWindow::EndModalLoops() {
  over = true;
  KillTimer(window, kRoundTimer);
  // Play is over, so the system's loop must end for Wait to return. A menu
  // ends on WM_CANCELMODE, and on Windows a move or size loop too, as it
  // loses the capture; Wine's move and size loop ends only on WM_QUIT,
  // which every modal loop takes as its end (and posts again for the loop
  // outside it). Both, then: each is harmless where the other works.
  SendMessageA(window, WM_CANCELMODE, 0, 0);
  PostQuitMessage(0);
}

void PluginWindow::SetVisualShown(bool show) {
  visualShown = show;
  CheckMenuItem(visualMenu, kMenuVisual, MF_BYCOMMAND | (show ? MF_CHECKED : MF_UNCHECKED));
  if (hosting::CallLogOn())
    hosting::LogCall(std::string(show ? "(visual shown)" : "(visual hidden)") + " menu " + MenuDescription());
  InvalidateRect(window, nullptr, FALSE);
}

bool PluginWindow::Minimized() const { return IsIconic(window) != 0; }

void PluginWindow::ClientPlace(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
  RECT client = {};
  GetClientRect(window, &client);
  POINT corner = {0, 0};
  ClientToScreen(window, &corner);
  x = corner.x;
  y = corner.y;
  width = client.right - client.left;
  height = client.bottom - client.top;
}

void PluginWindow::ResizeClient(int32_t width, int32_t height) {
  // AdjustWindowRectEx counts one line of menu bar; when the menu wraps in a
  // narrow window, the second pass adds what the first missed.
  for (int pass = 0; pass < 3; ++pass) {
    RECT client = {}, outer = {};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    const int32_t dw = width - (client.right - client.left), dh = height - (client.bottom - client.top);
    if (dw == 0 && dh == 0) return;
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void PluginWindow::Present(const FrameSurface* frame) {
  shown = frame;
  if (window == nullptr || !visualShown) return;
  HDC dc = GetDC(window);
  if (dc == nullptr) return;
  RECT client = {};
  GetClientRect(window, &client);
  Paint(dc, client);
  ReleaseDC(window, dc);
}

void PluginWindow::Paint(HDC dc, const RECT& client) {
  int32_t frameWidth = 0, frameHeight = 0;
  if (visualShown && shown != nullptr && shown->Dc() != nullptr) {
    frameWidth = shown->Width();
    frameHeight = shown->Height();
    BitBlt(dc, 0, 0, frameWidth, frameHeight, shown->Dc(), 0, 0, SRCCOPY);
  }
  // What the frame does not cover (none of it once the frame fits the
  // client area again after a resize) is black, as the visual's own
  // background.
  FillBlack(dc, RECT{frameWidth, 0, client.right, client.bottom});
  FillBlack(dc, RECT{0, frameHeight, frameWidth < client.right ? frameWidth : client.right, client.bottom});
}

std::string PluginWindow::MenuDescription() const {
  std::string text;
  const int count = GetMenuItemCount(visualMenu);
  for (int i = 0; i < count; ++i) {
    const UINT state = GetMenuState(visualMenu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) continue;
    char item[256] = {};
    GetMenuStringA(visualMenu, static_cast<UINT>(i), item, sizeof item, MF_BYPOSITION);
    if (!text.empty()) text += "|";
    text += item;
    if (state & MF_CHECKED) text += " (checked)";
  }
  return text;
}

LRESULT CALLBACK PluginWindow::Procedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* self = static_cast<PluginWindow*>(create->lpCreateParams);
    self->window = handle;
    SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<PluginWindow*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(handle, message, wParam, lParam);
  // Nothing may unwind into the system's frames: a message whose handling
  // runs out of memory (queueing a command, a log line) is dropped.
  try {
    return self->OnMessage(message, wParam, lParam);
  } catch (...) {
    return DefWindowProcA(handle, message, wParam, lParam);
  }
}

LRESULT PluginWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  ViewCommand command;
  switch (message) {
    case WM_SIZE:
      // A minimised window has no drawing area; its restore brings a
      // WM_SIZE of the size it had.
      if (wParam != SIZE_MINIMIZED) commands.push_back(ViewCommand::kResize);
      // Said in the call log, so that a test can tell the updates that
      // were not drawn from those that were.
      if ((wParam == SIZE_MINIMIZED) != minimised && hosting::CallLogOn())
        hosting::LogCall(wParam == SIZE_MINIMIZED ? "(window minimised)" : "(window restored)");
      minimised = wParam == SIZE_MINIMIZED;
      return 0;
    case WM_CHAR:
      if (CommandForKey(wParam, command)) commands.push_back(command);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return 0;
      if (LOWORD(wParam) == kMenuVisual)
        SetVisualShown(!visualShown);
      else if (CommandForMenu(LOWORD(wParam), command))
        commands.push_back(command);
      return 0;
    case WM_CLOSE:
      // The owner decides; the window goes when it is destroyed.
      commands.push_back(ViewCommand::kQuit);
      return 0;
    case WM_ENTERSIZEMOVE:
      ModalLoopBegins("move or size");
      return 0;
    case WM_EXITSIZEMOVE:
      ModalLoopEnds("move or size");
      return 0;
    case WM_ENTERMENULOOP:
      ModalLoopBegins("menu");
      return 0;
    case WM_EXITMENULOOP:
      ModalLoopEnds("menu");
      return 0;
    case WM_TIMER:
      if (wParam != kRoundTimer) return DefWindowProcA(window, message, wParam, lParam);
      PlayRounds();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) {
        RECT client = {};
        GetClientRect(window, &client);
        Paint(dc, client);
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace zthost
