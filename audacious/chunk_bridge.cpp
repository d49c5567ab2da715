#include "audacious/chunk_bridge.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "hosting/analyzer_settings.h"
#include "hosting/host_error.h"
#include "hosting/visual_session.h"

namespace zt_audacious {
namespace {

// The interface's rate is position * 15 / (maximum - minimum) + 5 updates
// per second: with this range, position + 5.
constexpr uint32_t kRateRange = 15;
constexpr int kSlowestRate = 5;
// A period of 1 ms, the shortest a host accepts (hosting/plugin_bounds.h).
constexpr int kFastestRate = 1000;

// The fewest updates per second whose update fits in a chunk, given that an
// update is the bytes of a second divided by the rate (then made even,
// which a chunk's even byte count absorbs).
int RateForChunk(int frames, int rate) {
  const int64_t fitting = (int64_t{rate} + frames - 1) / frames;
  return static_cast<int>(std::clamp<int64_t>(fitting, kSlowestRate, kFastestRate));
}

}  // namespace

int16_t FloatToS16(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = sample * 32768.0f;  // exact: a power of two
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lround(scaled));
}

ChunkBridge::ChunkBridge(const std::string& path, const std::string& hostLibraries, ReportFunction reportLine)
    : pluginPath(path), report(std::move(reportLine)) {
  try {
    session = std::make_unique<hosting::VisualSession>(pluginPath, hostLibraries);
    session->SetSize(width, height);
  } catch (const std::exception& error) {
    session.reset();
    Fail(error.what(), &loadProblem);
  }
}

ChunkBridge::~ChunkBridge() = default;

std::string ChunkBridge::Named(const std::string& message) const {
  const std::string quoted = hosting::Quoted(pluginPath);
  return message.find(quoted) == std::string::npos ? message + " (plug-in " + quoted + ")" : message;
}

void ChunkBridge::Fail(const std::string& message, std::string* kept) {
  const std::string line = Named(message);
  if (kept != nullptr) *kept = line;
  if (report) report(line);
}

void ChunkBridge::Configure(const Format& next) {
  format = next;
  configured = false;
  formatProblem.clear();
  drawn = false;
  hosting::AnalyzerSettings settings;
  settings.width = width;
  settings.height = height;
  updatesPerSecond = RateForChunk(next.frames, next.rate);
  settings.rate = hosting::UpdateRate{static_cast<uint32_t>(updatesPerSecond - kSlowestRate), 0, kRateRange};
  session->Configure(next.channels, next.rate, settings);
  const size_t sampleCount = static_cast<size_t>(next.frames) * static_cast<size_t>(next.channels);
  samples.assign(sampleCount, 0);
  alone = static_cast<size_t>(session->BytesPerUpdate()) <= sampleCount * sizeof(int16_t);
  configured = true;
  sizeProblem.clear();  // Configure made the frame at the panel's size
}

int ChunkBridge::Chunk(const float* chunk, int frames, int channels, int rate) {
  if (!session || chunk == nullptr || frames <= 0 || channels <= 0 || rate <= 0) return 0;
  int draws = 0;
  try {
    const Format next{frames, channels, rate};
    if (!(next == format)) Configure(next);
    if (!configured) return 0;  // this format was refused: reported once
    std::transform(chunk, chunk + samples.size(), samples.begin(), FloatToS16);
    if (alone) session->DropPendingUpdate();
    bool failed = false;
    session->Push(samples.data(), samples.size() * sizeof(int16_t), [&](const hosting::DrawnUpdate& update) {
      ++draws;
      failed = failed || update.drawFailed;
    });
    if (draws > 0) drawn = true;
    // Said once: a plug-in whose Draw fails tends to fail on every one.
    if (failed && !drawFailureReported) {
      drawFailureReported = true;
      Fail(session->FailedDrawsText(), nullptr);
    }
  } catch (const std::exception& error) {
    configured = false;
    drawn = false;
    Fail(error.what(), &formatProblem);
  }
  return draws;
}

void ChunkBridge::Clear() {
  drawn = false;
  if (session && configured) session->Restart();
}

void ChunkBridge::SetSize(int32_t newWidth, int32_t newHeight) {
  if (newWidth == width && newHeight == height && sizeProblem.empty()) return;
  width = newWidth;
  height = newHeight;
  drawn = false;
  if (!session) return;
  try {
    session->SetSize(width, height);
    sizeProblem.clear();
  } catch (const std::exception& error) {
    Fail(error.what(), &sizeProblem);
  }
}

bool ChunkBridge::HasFrame() const { return drawn && Problem().empty(); }

void ChunkBridge::ReadFrame(hosting::PixelLayout layout, uint8_t* out, size_t stride) const {
  if (HasFrame()) session->ReadFrame(layout, out, stride);
}

std::string ChunkBridge::Problem() const {
  for (const std::string* problem : {&loadProblem, &formatProblem, &sizeProblem})
    if (!problem->empty()) return *problem;
  return std::string();
}

int32_t ChunkBridge::BytesPerUpdate() const { return session ? session->BytesPerUpdate() : 0; }

}  // namespace zt_audacious
