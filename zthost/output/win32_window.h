// The plug-in's window on Windows, where a media player shows a visual: a
// top-level window titled with the visual's display name, a menu holding the
// visual's menu text (checked while it is shown) and the host's own commands,
// and a client area that is the drawing area.
//
// The window only reports what the user asked for and each new client
// size, as commands that Wait hands out one at a time; whoever owns the
// analyzer acts on them. It paints from the frame last presented, so that
// WM_PAINT never needs the plug-in. While the system runs a modal loop on
// its thread (the frame dragged or sized, a menu open), Wait cannot return,
// and the window runs the owner's rounds itself (KeepPlaying).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/win32.h"
#include "zthost/output/view.h"

class FrameSurface;

namespace zthost {

class PluginWindow {
 public:
  // Opens the window with a client area of clientWidth x clientHeight and
  // shows it. menuText is the visual's menu item, with its '&' accelerator.
  // A HostError when the system refuses.
  PluginWindow(const std::string& title, const std::string& menuText, int32_t clientWidth,
               int32_t clientHeight);
  ~PluginWindow();
  PluginWindow(const PluginWindow&) = delete;
  PluginWindow& operator=(const PluginWindow&) = delete;

  // Dispatches window messages for up to timeoutMs, returning early with
  // the first command the user gives: a key, a menu item, a close (kQuit),
  // a new client size (kResize, one for every WM_SIZE), the visual's menu
  // item (handled here: it hides or shows the visual).
  ViewCommand Wait(int timeoutMs);

  // Whether the visual is shown: its menu item checked. While it is not,
  // the client area is black and Present shows nothing.
  bool VisualShown() const { return visualShown; }
  void SetVisualShown(bool shown);
  bool Minimized() const;
  // The client area's size and its top-left corner in screen coordinates.
  void ClientPlace(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
  // Asks for a new client size, as a user dragging the frame would.
  void ResizeClient(int32_t width, int32_t height);
  // From now on, while the system holds this thread in a modal loop, runs
  // round about every intervalMs with each command given meanwhile (kNone
  // when there is none), and ends the system's loop once round returns
  // false; Wait then returns at once. Null: no more rounds.
  void KeepPlaying(View::Round round, int intervalMs);
  // Copies the frame into the client area's top-left corner, and keeps it
  // to repaint when the system asks. The surface must outlive the window or
  // the next Present.
  void Present(const FrameSurface* frame);

  HWND Handle() const { return window; }
  // The menu's items as the user sees them, each "text" plus " (checked)"
  // when checked, separated by "|": for the call log.
  std::string MenuDescription() const;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc, const RECT& area);
  void ModalLoopBegins(const char* what);
  void ModalLoopEnds(const char* what);
  void PlayRounds();
  void EndModalLoops();
  HWND window = nullptr;
  HMENU menuBar = nullptr;
  HMENU visualMenu = nullptr;
  const FrameSurface* shown = nullptr;
  bool visualShown = true;
  bool minimised = false;            // as the last WM_SIZE said
  std::deque<ViewCommand> commands;  // given, not yet handed out
  View::Round round;
  UINT roundMs = USER_TIMER_MINIMUM;
  int modalLoops = 0;    // entered and not left: a menu can open inside a move loop
  bool waiting = false;  // inside Wait: the owner stands between two rounds
  bool inRound = false;
  bool over = false;  // a round said play is over
};

}  // namespace zthost
