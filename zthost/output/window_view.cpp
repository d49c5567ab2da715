// play's view on Windows: the plug-in's window (win32_window.h).
//
// Draw paints a memory device context (a FrameSurface: a DIB section) through
// qvgu3260 over GDI, and Present copies it into the window's device context
// with one BitBlt. Drawing into the window's DC directly would show every
// frame half done: the plug-in fills the whole area black and then paints
// the bars, so the bars would flicker on every update; and WM_PAINT would
// have nothing to repaint from but a new Draw, which feeds the analyzer. The
// copy costs one blit of the client area per update.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "hosting/call_log.h"
#include "qvgu3260/frame_surface.h"
#include "zthost/output/view.h"
#include "zthost/output/win32_window.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

class WindowView final : public View {
 public:
  WindowView(const std::string& title, const std::string& menuText, int32_t width, int32_t height)
      : window(title, menuText, width, height) {
    if (hosting::CallLogOn()) {
      hosting::LogCall("window \"" + title + "\" menu " + window.MenuDescription());
      LogPlace();
    }
  }

  // A window can be made so small that its client area is empty; the
  // plug-in then gets a side of 1, and nothing is drawn (Showing).
  void FrameSize(int32_t& width, int32_t& height) override {
    int32_t x = 0, y = 0;
    window.ClientPlace(x, y, width, height);
    width = std::max<int32_t>(width, 1);
    height = std::max<int32_t>(height, 1);
  }

  bool Resize(int32_t width, int32_t height) override {
    window.Present(nullptr);  // the old surface goes now
    if (!surface.Create(width, height)) return false;
    if (hosting::CallLogOn()) LogPlace();
    return true;
  }

  HDC DrawingTarget() override { return surface.Dc(); }

  const std::vector<uint8_t>* ReadBack() override {
    rgb.resize(surface.RgbSize());
    surface.ReadRgb(rgb.data());
    return &rgb;
  }

  void Present(const PlayStatus&) override { window.Present(&surface); }

  ViewCommand Wait(int timeoutMs) override { return window.Wait(timeoutMs); }

  void KeepPlaying(Round round, int intervalMs) override { window.KeepPlaying(std::move(round), intervalMs); }

  bool Showing() override {
    int32_t x = 0, y = 0, width = 0, height = 0;
    window.ClientPlace(x, y, width, height);
    return window.VisualShown() && !window.Minimized() && width > 0 && height > 0;
  }

 private:
  // Where the client area is on the screen: a test grabs it from there.
  void LogPlace() {
    int32_t x = 0, y = 0, width = 0, height = 0;
    window.ClientPlace(x, y, width, height);
    char line[96];
    std::snprintf(line, sizeof line, "client area %dx%d at %d,%d", static_cast<int>(width),
                  static_cast<int>(height), static_cast<int>(x), static_cast<int>(y));
    hosting::LogCall(line);
  }

  PluginWindow window;
  FrameSurface surface;
  std::vector<uint8_t> rgb;
};

}  // namespace

std::unique_ptr<View> OpenView(const ViewRequest& request) {
  return std::make_unique<WindowView>(request.title, request.menuText, request.width, request.height);
}

}  // namespace zthost
