/*
 * Joins the plug-in, its analyzer, a frame surface and an update cutter into one session.
 * Configure must come before Push: it passes the format to the analyzer, whose answer sets the
 * size of the cutter. Pushed bytes then go through the cutter to DrawEach, which draws each update
 * on the surface and calls the caller back, and ReadFrame converts what the surface holds. The
 * cutter's presence is itself the mark of a configured session.
 */
#include "hosting/visual_session.h"

#include <optional>
#include <vector>

#include "hosting/graphics_library.h"
#include "hosting/host_error.h"
#include "hosting/plugin_bounds.h"
#include "hosting/plugin_host.h"
#include "hosting/update_cutter.h"
#include "qvgu3260/frame_surface.h"

namespace hosting {

static_assert(VisualSession::kMaxSide == FrameSurface::kMaxSide,
              "the session offers the sizes the surface makes");

namespace {

// The folder in the form the system's calls take (natively slashes), from
// the plug-in's own when none is given.
std::string SystemFolder(const std::string& hostLibraries, const std::string& pluginPath) {
  std::string folder = hostLibraries.empty() ? FolderOf(pluginPath) : hostLibraries;
#if !defined(_WIN32)
  for (char& c : folder)
    if (c == '\\') c = '/';
#endif
  return folder;
}

// The same folder as the plug-in's path list wants it: backslashes, one at
// the end.
std::string PathListFolder(std::string folder) {
  for (char& c : folder)
    if (c == '/') c = '\\';
  // The empty check comes first because back() may not be called on an empty string; an empty
  // folder becomes a single backslash.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

#if !defined(_WIN32)
// The graphics library from the plug-in's folder, a failure told as the
// plug-in's: the user named the plug-in, not its libraries.
GraphicsLibrary LoadGraphics(const std::string& folder, const std::string& pluginPath) {
  // Checked first, since a wrong plug-in path also gives a wrong folder, and the error would then
  // speak of a graphics library instead of the missing plug-in.
  RequirePluginFile(pluginPath);
  try {
    return GraphicsLibrary(folder);
  } catch (const HostError& error) {
    throw HostError("cannot load plug-in " + Quoted(pluginPath) + ": " + error.what());
  }
}
#endif

}  // namespace

// Declared in the order they must be made: the graphics library before the
// plug-in that links it, the surface after both; destroyed the other way.
struct VisualSession::State {
  // The comma expression in the analyzer's initializer hands over the path list and then yields
  // the library, so the plug-in knows its folders before it is asked for an analyzer.
  State(const std::string& pluginPath, const std::string& folder)
      :
#if !defined(_WIN32)
        graphics(LoadGraphics(folder, pluginPath)),
#endif
        library(pluginPath),
        analyzer((library.SetAccessPaths(MakePathList(PathListFolder(folder))), library))
#if !defined(_WIN32)
        ,
        surface(graphics.Calls())
#endif
  {
  }

#if !defined(_WIN32)
  GraphicsLibrary graphics;
#endif
  PluginLibrary library;
  Analyzer analyzer;
  FrameSurface surface;
  std::optional<UpdateCutter> cutter;  // while configured
  int32_t periodMs = 0;
  // Counts over the whole session, while endByte and index go back to 0 in Restart.
  int64_t draws = 0;
  int64_t endByte = 0;
  int64_t index = 0;
  mutable std::vector<uint8_t> rgb;  // the frame read back, where the surface does not hold it as RGB

  void MakeSurface(int32_t width, int32_t height) {
    if (!surface.Create(width, height))
      throw HostError("cannot make a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels (each side 1 to " + std::to_string(FrameSurface::kMaxSide) + ")");
  }

  // The function returned keeps a reference to onFrame and the session's state, so it may be used
  // only while the caller's onFrame lives, as within one Push or Finish.
  UpdateCutter::UpdateFunction DrawEach(const FrameFunction& onFrame) {
    return [this, &onFrame](const int16_t* samples, int32_t byteCount) {
      const HRESULT result = analyzer.Draw(surface.Dc(), samples, byteCount);
      ++draws;
      endByte += byteCount;
      // The index passed is the one before the increment, while endByte already includes this
      // update: the second update of 400 bytes reports index 1 and endByte 800. A failed draw is
      // counted and reported like the others, and the stream goes on.
      onFrame(DrawnUpdate{index++, endByte, byteCount, result != S_OK});
    };
  }
};

VisualSession::VisualSession(const std::string& pluginPath, const std::string& hostLibraries)
    : state(std::make_unique<State>(pluginPath, SystemFolder(hostLibraries, pluginPath))) {}

VisualSession::~VisualSession() = default;

void VisualSession::Configure(int channels, int sampleRate, const AnalyzerSettings& settings) {
  // Dropped before anything can throw, so a format refused here, or an answer out of bounds,
  // leaves the session unconfigured and Push refuses audio instead of cutting it by the old
  // format.
  state->cutter.reset();
  if (channels < 1 || channels > kMaxChannels || sampleRate < 1 || sampleRate > kMaxSampleRate)
    throw HostError("cannot show audio of " + std::to_string(channels) + " channels at " +
                    std::to_string(sampleRate) + " Hz (1 to " + std::to_string(kMaxChannels) +
                    " channels, 1 to " + std::to_string(kMaxSampleRate) + " Hz)");
  state->analyzer.Configure(channels, sampleRate, 16, settings);
  // Both answers depend on the format, so they are asked for only after the analyzer has been
  // given it.
  state->periodMs = state->analyzer.CheckedUpdatePeriodMs();
  state->cutter.emplace(state->analyzer.CheckedBytesPerUpdate());
  state->MakeSurface(settings.width, settings.height);
  Restart();
}

bool VisualSession::Configured() const { return state->cutter.has_value(); }

void VisualSession::SetSize(int32_t width, int32_t height) {
  // The surface goes first because it throws on a size it cannot make, and the analyzer is then
  // not told of that size.
  state->MakeSurface(width, height);
  state->analyzer.SetSize(width, height);
}

void VisualSession::SetColors(const uint32_t colors[3]) {
  state->analyzer.SetColors({colors[0], colors[1], colors[2]});
}

int32_t VisualSession::BytesPerUpdate() const { return state->cutter ? state->cutter->BytesPerUpdate() : 0; }
int32_t VisualSession::UpdatePeriodMs() const { return state->periodMs; }
int32_t VisualSession::Width() const { return state->surface.Width(); }
int32_t VisualSession::Height() const { return state->surface.Height(); }

void VisualSession::Push(const void* bytes, size_t size, const FrameFunction& onFrame) {
  if (!state->cutter) throw HostError("audio came before its format");
  state->cutter->Push(bytes, size, state->DrawEach(onFrame));
}

bool VisualSession::Finish(const FrameFunction& onFrame) {
  // Without a format there is nothing to draw, so this answers false where Push would throw.
  return state->cutter && state->cutter->Finish(state->DrawEach(onFrame));
}

// Configure ends here too, so a new format and a seek start from the same state. The draw counts
// are kept, and FailedDrawsText still covers the updates before the restart.
void VisualSession::Restart() {
  if (state->cutter) state->cutter->Restart();
  state->analyzer.ResetLevels();
  state->endByte = 0;
  state->index = 0;
}

void VisualSession::DropPendingUpdate() {
  // endByte and index run on from the last update drawn; the bytes dropped here are not added to
  // endByte.
  if (state->cutter) state->cutter->Restart();
}

void VisualSession::ReadFrame(PixelLayout layout, uint8_t* out, size_t stride) const {
  const FrameSurface& surface = state->surface;
  const uint8_t* rgb = surface.RgbInPlace();
  // A null pointer means the surface has no RGB bytes to lend, so they are read into the session's
  // own buffer, which is kept from frame to frame and resized to fit.
  if (rgb == nullptr) {
    state->rgb.resize(surface.RgbSize());
    surface.ReadRgb(state->rgb.data());
    rgb = state->rgb.data();
  }
  ConvertRgbFrame(rgb, surface.Width(), surface.Height(), layout, out, stride);
}

int64_t VisualSession::Draws() const { return state->draws; }

std::string VisualSession::FailedDrawsText() const { return state->analyzer.FailedDrawsText(state->draws); }

}  // namespace hosting
