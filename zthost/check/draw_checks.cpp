// Draw under what hosts send it: odd byte counts, more than asked, every
// size, and the frozen, reset and resumed states.
#include <vector>

#include "qvgu3260/frame_surface.h"
#include "zthost/check/check.h"
#include "zthost/services/plugin_host.h"

namespace zthost {
namespace {

// RunDrawStates takes a remainder below 8000 off this, so its loud level never falls under 16001
// and still fits an int16_t.
constexpr int16_t kLoud = 24000;

// Holds one loaded library and one plug-in for the length of a run. Members are destroyed in
// reverse order, so the library must stay declared before the plug-in: it then unloads after the
// destructor body has released the last reference. Copying is ruled out because two copies would
// release the same plug-in twice.
struct Session {
  explicit Session(CheckReport& checkReport) : report(checkReport), plugin(checkReport, nullptr) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Runs on early returns too, so it copes with a session whose plug-in was never created. The
  // release goes straight to the raw pointer, which is why MayCall is asked first.
  ~Session() {
    report.Phase("the last reference");
    if (plugin && report.MayCall("Release")) plugin.Raw()->Release();
  }
  CheckReport& report;
  // Starts out empty but already carries the unload step, which takes the address of report;
  // report therefore has to be declared above it.
  CheckedLibrary library{nullptr, UnloadStep{&report}};
  WatchedPlugin plugin;
};

// Call it once per Session: a second call would replace the library while the old plug-in still
// exists. On false there is no plug-in to use, and the session's destructor cleans up whatever was
// loaded.
bool Open(CheckContext& c, Session& s, int channels, int32_t width, int32_t height) {
  s.library = OpenCheckedPlugin(c);
  s.plugin = CreateChecked(c, *s.library);
  if (!s.plugin) return false;
  const AudioFormat format = MakeFormat(channels, 44100, 16);
  c.report.Phase(std::to_string(channels) + " channels");
  s.plugin.SetAudioFormat(&format);
  c.report.Phase(std::to_string(width) + "x" + std::to_string(height));
  s.plugin.SetSize(width, height);
  return true;
}

// One Draw, reported as a finding unless it answers S_OK.
void DrawChecked(CheckContext& c, WatchedPlugin& plugin, HDC dc, const int16_t* samples, int32_t bytes,
                 const std::string& what) {
  c.report.Phase(what);
  const HRESULT result = plugin.Draw(dc, samples, bytes);
  // Only S_OK passes; S_FALSE, though a success code, is a finding as well.
  if (result != S_OK)
    c.report.Finding("Draw", "S_OK", HexText(static_cast<uint32_t>(result)) + " for " + what);
}

// The cases are grouped by channel count, because a change of channels opens a new session. In the
// present order that makes three sessions, for 2, 1 and 8 channels.
void RunDrawInput(CheckContext& c) {
  static const struct {
    int channels;
    int32_t bytes;  // < 0: that many times the plug-in's own bytes per update
    bool nullSamples;
    const char* name;
  } cases[] = {
      {2, 0, true, "0 bytes, no samples"},
      {2, 0, false, "0 bytes"},
      {2, 1, false, "1 byte"},
      {2, 2, false, "a partial frame (2 bytes)"},
      {2, 6, false, "1.5 frames"},
      {2, 255, false, "255 bytes"},
      {2, 4097, false, "4097 bytes"},
      {2, -1, false, "the bytes asked for"},
      {2, -4, false, "4 times the bytes asked for"},
      {2, 176400, false, "1 s of audio"},
      {1, 3, false, "3 bytes, mono"},
      {1, -1, false, "the bytes asked for, mono"},
      {8, 14, false, "14 bytes, 8 channels"},
      {8, -3, false, "3 times the bytes asked for, 8 channels"},
  };
  SeededRandom random(c.seed);
  FrameSurface surface;
  surface.Create(160, 60);
  int channels = 0;
  std::unique_ptr<Session> s;
  int32_t asked = 0;
  int drawn = 0;
  for (const auto& k : cases) {
    if (k.channels != channels) {
      // Ends the old session, with its release and unload, before Open loads the library again.
      s.reset();
      s = std::make_unique<Session>(c.report);
      if (!Open(c, *s, k.channels, 160, 60)) return;
      channels = k.channels;
      s->plugin.GetBytesPerUpdate(&asked);
    }
    // A negative entry is a multiplier: if the plug-in asks for 3528 bytes, -4 gives 14112. A
    // positive entry is taken as it stands.
    const int32_t bytes = k.bytes >= 0 ? k.bytes : -k.bytes * asked;
    if (bytes < 0 || bytes > 4 * 1024 * 1024) continue;  // the bytes-per-update check reports such answers
    // The extra byte keeps the buffer from having size zero in the 0-byte cases.
    GuardedSamples samples(static_cast<size_t>(bytes) + 1);
    // Null goes only with a count of 0, so the plug-in is never told to read samples from a null
    // pointer.
    const int16_t* data = k.nullSamples ? nullptr : samples.Fill(bytes, random);
    DrawChecked(c, s->plugin, surface.Dc(), data, bytes, k.name);
    ++drawn;
  }
  c.report.Figure(std::to_string(drawn) + " byte counts");
}

// Judges the states by comparing hashes of the picture. All draws, including those of the second
// analyzer, go to one surface, so each hash must be taken right after the draw it stands for.
void RunDrawStates(CheckContext& c) {
  SeededRandom random(c.seed);
  FrameSurface surface;
  surface.Create(96, 48);
  GuardedSamples samples(65536);
  Session s(c.report);
  if (!Open(c, s, 2, 96, 48)) return;
  // The limit passed here is the size of the sample buffer above; the two must stay equal so that
  // Fill never needs more than the buffer has.
  const int32_t bytes = BytesToDraw(s.plugin, 65536);
  HDC dc = surface.Dc();
  WatchedPlugin& p = s.plugin;
  auto loud = [&]() {
    return samples.Fill(bytes, random, static_cast<int16_t>(kLoud - (random.Next() % 8000)));
  };
  auto quiet = [&]() { return samples.Fill(bytes, random, 1); };

  // Does the picture follow the samples at all? Only then can it show
  // whether a state took in samples.
  DrawChecked(c, p, dc, quiet(), bytes, "quiet samples");
  const uint64_t quietFrame = SurfaceHash(surface);
  for (int i = 0; i < 6; ++i) DrawChecked(c, p, dc, loud(), bytes, "loud samples");
  const uint64_t loudFrame = SurfaceHash(surface);
  // Guards every comparison of pictures below. A plug-in whose picture never moves would pass as
  // frozen and fail as unfrozen for the wrong reason; its return codes are still checked.
  const bool follows = loudFrame != quietFrame;
  if (!follows) c.report.Figure("the picture does not follow the samples: states not judged by it");

  // The lambdas capture nothing, so they convert to plain function pointers and one loop can test
  // all three operations.
  static const struct {
    const char* operation;
    HRESULT (*freeze)(WatchedPlugin&);
  } freezes[] = {
      {"Freeze21", [](WatchedPlugin& q) { return q.Freeze21(); }},
      {"Freeze22", [](WatchedPlugin& q) { return q.Freeze22(); }},
      {"Freeze23", [](WatchedPlugin& q) { return q.Freeze23(); }},
  };
  for (const auto& f : freezes) {
    c.report.Phase("after loud samples");
    const HRESULT frozen = f.freeze(p);
    if (frozen != S_OK) c.report.Finding(f.operation, "S_OK", HexText(static_cast<uint32_t>(frozen)));
    // This first frozen draw gives the reference picture. It gets quiet samples after a run of
    // loud ones, and the loop below then feeds loud, quiet, loud and ends on loud, so a plug-in
    // that still took samples in would be likely to show a different picture.
    DrawChecked(c, p, dc, quiet(), bytes, std::string("quiet samples, frozen by ") + f.operation);
    const uint64_t held = SurfaceHash(surface);
    for (int i = 0; i < 3; ++i) DrawChecked(c, p, dc, i % 2 ? quiet() : loud(), bytes, "frozen");
    if (follows && SurfaceHash(surface) != held)
      c.report.Finding(f.operation, "a frozen picture that new samples do not change", "the picture changed");
    c.report.Phase(std::string("after ") + f.operation);
    p.Unfreeze();
    // Also brings the plug-in back to a loud picture, so the next way of freezing starts from the
    // same situation.
    for (int i = 0; i < 4; ++i) DrawChecked(c, p, dc, loud(), bytes, "loud samples after Unfreeze");
  }

  // Reset and frozen: what a fresh analyzer shows once reset.
  Session fresh(c.report);
  // A second analyzer lives beside the first, which is still needed afterwards. Channels and size
  // must match the first session's, or the two hashes could not be compared.
  if (!Open(c, fresh, 2, 96, 48)) return;
  c.report.Phase("a fresh analyzer");
  fresh.plugin.ResetAndFreeze();
  // Null samples and 0 bytes: nothing but the reset state can shape this picture, which becomes
  // the reference for an empty one.
  DrawChecked(c, fresh.plugin, dc, nullptr, 0, "0 bytes after ResetAndFreeze");
  const uint64_t emptyFrame = SurfaceHash(surface);
  c.report.Phase("after loud samples");
  const HRESULT reset = p.ResetAndFreeze();
  if (reset != S_OK) c.report.Finding("ResetAndFreeze", "S_OK", HexText(static_cast<uint32_t>(reset)));
  // Loud samples while still frozen test two things at once: the reset must have cleared the
  // earlier loud history, and the new samples must leave no trace.
  for (int i = 0; i < 3; ++i) DrawChecked(c, p, dc, loud(), bytes, "loud samples after ResetAndFreeze");
  if (follows && SurfaceHash(surface) != emptyFrame)
    c.report.Finding("ResetAndFreeze", "the empty picture of a reset analyzer until Unfreeze",
                     "the picture differs from a fresh analyzer's after ResetAndFreeze");

  c.report.Phase("after ResetAndFreeze");
  p.Unfreeze();
  for (int i = 0; i < 6; ++i) DrawChecked(c, p, dc, loud(), bytes, "loud samples after Unfreeze");
  // Here the test is turned round: after Unfreeze and six loud draws, being equal to the empty
  // picture is the failure.
  if (follows && SurfaceHash(surface) == emptyFrame)
    c.report.Finding("Unfreeze", "a picture that follows the samples again", "the empty picture stayed");

  c.report.Phase("then ResetLevels while frozen");
  // Freezes a loud picture first, so ResetLevels has something to clear and must do so without
  // ending the freeze. The loop above has already judged the result of Freeze22.
  p.Freeze22();
  const HRESULT levels = p.ResetLevels();
  if (levels != S_OK) c.report.Finding("ResetLevels", "S_OK", HexText(static_cast<uint32_t>(levels)));
  DrawChecked(c, p, dc, loud(), bytes, "loud samples after ResetLevels, frozen");
  if (follows && SurfaceHash(surface) != emptyFrame)
    c.report.Finding("ResetLevels", "the empty picture, still frozen",
                     "the picture differs from a reset analyzer's");
  c.report.Phase("after ResetLevels");
  p.Unfreeze();
}

// Takes one plug-in through all sizes in turn, so every size is also a change from the one before.
// The session opens at 1x1 and the loop sets the real sizes.
void RunDrawArea(CheckContext& c) {
  struct Size {
    int32_t width, height;
  };
  // The closing figure prints the last entry as the upper end of the range, so the order matters:
  // 640x480 in a quick run, 64x2160 otherwise.
  std::vector<Size> sizes = {{1, 1}, {2, 2},  {3, 3},     {16, 2},   {2, 16},
                             {7, 5}, {17, 3}, {320, 120}, {33, 200}, {640, 480}};
  if (!c.quick) {
    sizes.push_back({1920, 1080});
    sizes.push_back({4096, 64});
    sizes.push_back({64, 2160});
  }
  SeededRandom random(c.seed);
  GuardedSamples samples(65536);
  Session s(c.report);
  if (!Open(c, s, 2, 1, 1)) return;
  const int32_t bytes = BytesToDraw(s.plugin, 65536);
  for (const Size& size : sizes) {
    const std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
    FrameSurface surface;
    if (!surface.Create(size.width, size.height)) continue;
    c.report.Phase(text);
    const HRESULT set = s.plugin.SetSize(size.width, size.height);
    if (set != S_OK)
      c.report.Finding("SetSize", "S_OK", HexText(static_cast<uint32_t>(set)) + " for " + text);
    // The first draw meets the new size, the second runs with the size unchanged.
    for (int i = 0; i < 2; ++i)
      DrawChecked(c, s.plugin, surface.Dc(), samples.Fill(bytes, random), bytes, "a draw at " + text);
    c.report.Phase(text);
    // The same size is given again through the other call, so a draw follows each of the two ways
    // to set it.
    const HRESULT extent = s.plugin.SetExtent(0, size.width, size.height);
    if (extent != S_OK)
      c.report.Finding("SetExtent", "S_OK", HexText(static_cast<uint32_t>(extent)) + " for " + text);
    DrawChecked(c, s.plugin, surface.Dc(), samples.Fill(bytes, random), bytes,
                "a draw at " + text + " after SetExtent");
  }
  // A size change between two updates, as a host's window resize makes it,
  // and a minimised window's empty area.
  FrameSurface large;
  // As large as the largest random size below, so each picture of the loop fits on this surface.
  large.Create(640, 480);
  for (int i = 0; i < 20; ++i) {
    // The remainder plus 1 gives widths of 1 to 640 and heights of 1 to 480, never zero; the empty
    // area has its own step after the loop.
    const int32_t w = static_cast<int32_t>(1 + random.Next() % 640),
                  h = static_cast<int32_t>(1 + random.Next() % 480);
    c.report.Phase("to " + std::to_string(w) + "x" + std::to_string(h) + " between updates");
    s.plugin.SetSize(w, h);
    DrawChecked(c, s.plugin, large.Dc(), samples.Fill(bytes, random), bytes,
                "a draw after a change to " + std::to_string(w) + "x" + std::to_string(h));
  }
  c.report.Phase("0x0");
  s.plugin.SetSize(0, 0);
  DrawChecked(c, s.plugin, large.Dc(), samples.Fill(bytes, random), bytes, "a draw at 0x0");
  c.report.Figure(std::to_string(sizes.size()) + " sizes, 1x1 to " + std::to_string(sizes.back().width) +
                  "x" + std::to_string(sizes.back().height));
}

}  // namespace

const Check kDrawInputCheck = {
    "draw-input", "Draw",
    "S_OK for any byte count a host sends: 0, a partial frame, odd counts, more than "
    "asked; nothing read past the count",
    RunDrawInput};
const Check kDrawStatesCheck = {"draw-states", "Freeze21-23, ResetAndFreeze, ResetLevels, Unfreeze",
                                "frozen, the picture ignores new samples; reset, it is a fresh analyzer's; "
                                "unfrozen, it follows the samples again",
                                RunDrawStates};
const Check kDrawAreaCheck = {"draw-area", "SetSize, SetExtent, Draw",
                              "S_OK from SetSize, SetExtent and Draw at any size from 0x0 and 1x1 to large, "
                              "and when the size changes between updates",
                              RunDrawArea};

}  // namespace zthost
