#include "zthost/commands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "hosting/call_log.h"
#include "qvgu3260/frame_surface.h"
#include "zthost/check/shown_text.h"
#include "zthost/loop/host_loop.h"
#include "zthost/loop/render_stats.h"
#include "zthost/output/frame_sink.h"
#include "zthost/progress.h"
#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

// The paint alone: once the frames are written, the analyzer frozen (it
// then takes no samples in) and drawn as many times again, at most 200, on
// silence. Its bars stay where the last frame left them, so this is the
// paint of a frame like the last; Draw less this is the accumulation.
double FrozenDrawSeconds(Analyzer& analyzer, FrameSurface& surface, int32_t bytesPerUpdate, int64_t frames) {
  const int64_t draws = frames < 200 ? frames : 200;
  if (draws <= 0) return -1;
  const std::vector<int16_t> silence(static_cast<size_t>(bytesPerUpdate) / 2, 0);
  analyzer.Freeze22();
  const auto from = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < draws; ++i) analyzer.Draw(surface.Dc(), silence.data(), bytesPerUpdate);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  return seconds / static_cast<double>(draws);
}

// Thrown at the update after a stop request: every output is dropped
// unfinished on the way out, and RunRender then ends the process by the signal.
struct RenderStopped {};

int Render(const RenderOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const OutputKind outKind = options.outPath.empty() ? OutputKind::kGif : OutputKindOf(options.outPath);
  if (outKind == OutputKind::kUnknown)
    throw HostError("cannot tell what to write to " + Quoted(options.outPath) +
                    ": --out takes a .gif, .mp4, .mkv or .webm file");
  const bool gif = outKind == OutputKind::kGif &&
                   (!options.outPath.empty() || (options.framesDir.empty() && options.rawPath.empty()));
  const bool video = outKind == OutputKind::kVideo;
  if (gif && !GifOutputAvailable())
    throw HostError("this build writes no GIF; use --frames DIR or --raw FILE");
  if (video && !VideoOutputAvailable())
    throw HostError(
        "this build writes no video (.mp4, .mkv, .webm): it has no FFmpeg libraries; use --frames DIR or "
        "--raw FILE");
  std::unique_ptr<AudioSource> input = OpenAudioInput(options.input);
  if (options.seconds > 0)
    input = LimitFrames(std::move(input), std::llround(options.seconds * input->SampleRate()));
  // The video's sound is what the plug-in is given.
  AudioTap* tap = nullptr;
  if (video) {
    auto tapped = std::make_unique<AudioTap>(std::move(input));
    tap = tapped.get();
    input = std::move(tapped);
  }
  std::unique_ptr<PluginLibrary> library = LoadPlugin(options.plugin);
  Analyzer analyzer(*library);
  analyzer.Configure(input->Channels(), input->SampleRate(), 16, options.analyzer);
  const int32_t periodMs = analyzer.CheckedUpdatePeriodMs();
  const int32_t bytesPerUpdate = analyzer.CheckedBytesPerUpdate();
  UpdateFeeder feeder(*input, bytesPerUpdate);
  const int64_t expected = ExpectedUpdates(*input, bytesPerUpdate);
  if (expected == 0) throw HostError(Quoted(input->Name()) + " holds no audio: nothing to render");

  FrameSurface surface;
  if (!surface.Create(options.analyzer.width, options.analyzer.height))
    throw HostError("cannot make a drawing surface of " + std::to_string(options.analyzer.width) + "x" +
                    std::to_string(options.analyzer.height));

  // Made only now, so that a plug-in or input that fails leaves no file.
  std::vector<std::unique_ptr<FrameSink>> sinks;
  if (gif)
    sinks.push_back(MakeGifWriter(options.outPath.empty() ? kDefaultGifPath : options.outPath, periodMs));
  if (video) {
    VideoRequest request;
    request.path = options.outPath;
    request.settings = options.video;
    request.width = surface.Width();
    request.height = surface.Height();
    request.channels = input->Channels();
    request.sampleRate = input->SampleRate();
    request.bytesPerUpdate = bytesPerUpdate;
    if (!options.input.capture) request.tagSource = options.input.path;
    std::unique_ptr<VideoSink> writer = MakeVideoWriter(request);
    tap->SetSink(writer.get());
    sinks.push_back(std::move(writer));
  }
  if (!options.framesDir.empty()) sinks.push_back(MakePngFrameWriter(options.framesDir));
  if (!options.rawPath.empty()) sinks.push_back(MakeRawWriter(options.rawPath));

  ProgressBar progress(expected);
  RenderStats stats;
  RunUpdates(
      analyzer, surface, feeder,
      [&](const Frame& frame) {
        if (PendingStopSignal() != 0) throw RenderStopped();
        for (auto& sink : sinks) sink->Write(frame);
        progress.Update(frame.index + 1);
      },
      options.stats ? &stats.loop : nullptr);
  // A stop during a read ends the input early: what came so far is not all.
  if (PendingStopSignal() != 0) throw RenderStopped();
  if (feeder.UpdatesDone() == 0)
    throw HostError(Quoted(input->Name()) + " holds no audio: nothing to render");
  for (auto& sink : sinks) sink->Finish();
  const std::string failed = analyzer.FailedDrawsText(feeder.UpdatesDone());
  if (!failed.empty()) std::fprintf(stderr, "zthost: warning: %s\n", failed.c_str());
  if (options.stats) {
    stats.frames = feeder.UpdatesDone();
    stats.width = surface.Width();
    stats.height = surface.Height();
    stats.cpuSeconds = ProcessCpuSeconds();
    stats.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stats.frozenDrawSeconds = FrozenDrawSeconds(analyzer, surface, bytesPerUpdate, stats.frames);
    std::fputs(FormatRenderStats(stats).c_str(), stderr);
  }
  return 0;
}

}  // namespace

int RunRender(const RenderOptions& options) {
  InstallStopHandlers();
  try {
    return Render(options);
  } catch (const RenderStopped&) {
  } catch (const HostError&) {
    // A read or a write cut short by the stop is the stop, not a failure.
    if (PendingStopSignal() == 0) throw;
  }
  EndIfStopRequested();
  return 1;  // not reached
}

int RunInfo(const InfoOptions& given) {
  InfoOptions options = given;
  std::string inputLine;
  if (!options.input.path.empty() || options.input.capture) {
    // The format the plug-in would be given for this input.
    std::unique_ptr<AudioSource> input = OpenAudioInput(options.input);
    options.channels = input->Channels();
    options.sampleRate = input->SampleRate();
    options.bitsPerSample = 16;
    inputLine = input->Name();
    if (input->TotalFrames() >= 0) {
      char length[48];
      std::snprintf(length, sizeof length, ", %.3f s",
                    static_cast<double>(input->TotalFrames()) / input->SampleRate());
      inputLine += length;
    }
  }
  std::unique_ptr<PluginLibrary> library = LoadPlugin(options.plugin);
  Analyzer analyzer(*library);
  analyzer.Configure(options.channels, options.sampleRate, options.bitsPerSample, options.analyzer);
  // As check shows them: UTF-8 for the terminal whatever the plug-in's
  // bytes, and no control character that would act on it.
  const std::string name = TableText(analyzer.DisplayName());
  const std::string menu = TableText(analyzer.MenuText());
  const int32_t periodMs = analyzer.UpdatePeriodMs();
  const int32_t bytesPerUpdate = analyzer.BytesPerUpdate();
  std::printf("plug-in           %s\n", library->Path().c_str());
  if (!inputLine.empty()) std::printf("input             %s\n", inputLine.c_str());
  std::printf("display name      %s\n", name.empty() ? "(none: the plug-in gave no text)" : name.c_str());
  std::printf("menu text         %s\n", menu.empty() ? "(none: the plug-in gave no text)" : menu.c_str());
  std::printf("update period     %d ms\n", static_cast<int>(periodMs));
  std::printf("bytes per update  %d (%d channels, %d Hz, %d bits)\n", static_cast<int>(bytesPerUpdate),
              options.channels, options.sampleRate, options.bitsPerSample);
  if (std::fflush(stdout) != 0) throw HostError("cannot write standard output");
  return 0;
}

}  // namespace zthost
