// "zthost play": the host loop paced by what is heard. Updates are read
// ahead and their audio handed to the sound output; each update is drawn
// once the pacing clock says its last frame has been heard, so the picture
// trails the sound by less than an update period and never drifts. The view
// (terminal or window) provides the drawing target and the user's commands;
// the loop knows neither the device nor the platform. Each round of the loop
// runs between the view's waits, or, while the system holds the thread in a
// loop of its own (a window dragged, a menu open), from inside that loop.
#include "zthost/loop/play_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "hosting/call_log.h"
#include "zthost/loop/host_loop.h"
#include "zthost/loop/pacing_clock.h"
#include "zthost/output/sound_output.h"
#include "zthost/output/view.h"
#include "zthost/services/console_stop.h"
#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

// An update read but not drawn yet.
struct PendingUpdate {
  std::vector<int16_t> samples;
  int32_t byteCount = 0;
  int64_t endSample = 0;  // samples of the stream up to its end
  int64_t index = 0;
};

// Updates held ahead of the one drawn: enough to keep the sound output's
// buffer full (its latency) plus two updates of slack.
size_t UpdatesAhead(int32_t latencyMs, int32_t periodMs) {
  const int32_t period = std::max<int32_t>(periodMs, 1);
  return static_cast<size_t>(std::max<int32_t>(4, (latencyMs + period - 1) / period + 3));
}

// The longest the loop sleeps while sound is flowing: the output's buffer
// gets topped up at least this often.
constexpr int kFeedIntervalMs = 10;

class Player {
 public:
  explicit Player(const PlayOptions& playOptions) : options(playOptions) {}

  // Told once the view is gone, so that it stays on the screen the user
  // returns to; the status line says "no sound" meanwhile.
  std::string warning;
  // Set once the loop has ended: how many Draws failed, if any did.
  std::string drawWarning;

  void Run() {
    std::unique_ptr<AudioSource> input = OpenAudioInput(options.input);
    std::unique_ptr<PluginLibrary> library = LoadPlugin(options.plugin);
    Analyzer analyzer(*library);
    status.title = analyzer.DisplayName();
    status.input = input->Live() ? "capture of " + input->Name() : input->Name();
    channels = input->Channels();
    rate = input->SampleRate();

    ViewRequest viewRequest;
    viewRequest.title = status.title.empty() ? "zthost" : status.title;
    viewRequest.menuText = analyzer.MenuText();
    viewRequest.width = options.analyzer.width;
    viewRequest.height = options.analyzer.height;
    std::unique_ptr<View> view = OpenView(viewRequest);
    std::unique_ptr<SoundOutput> sound;
    std::unique_ptr<PacingClock> clock;
    if (input->Live()) {
      clock = MakeLiveClock();
      status.sound = "live";
    } else {
      SoundRequest request;
      request.channels = channels;
      request.sampleRate = rate;
      request.streamName = input->Name();
      sound = options.sound ? OpenSoundOutput(request, warning) : MakeSilentOutput(rate);
      clock = MakeSoundClock(*sound);
      status.sound = sound->Description();
    }
    hosting::LogCall("(sound: " + status.sound + ")");

    AnalyzerSettings settings = options.analyzer;
    view->FrameSize(settings.width, settings.height);
    analyzer.Configure(channels, rate, 16, settings);
    if (!view->Resize(settings.width, settings.height)) throw SurfaceError(settings.width, settings.height);
    width = settings.width;
    height = settings.height;
    periodMs = analyzer.CheckedUpdatePeriodMs();
    UpdateFeeder feeder(*input, analyzer.CheckedBytesPerUpdate());
    slots.resize(UpdatesAhead(sound ? sound->LatencyMs() : 0, periodMs));

    Parts parts{*input, analyzer, *view, sound.get(), *clock, feeder};
    // Inside the system's own loops (a window moved or sized, a menu held
    // open) the view runs the rounds, from its window procedure, where
    // nothing may unwind: a failure there ends play and is thrown here.
    std::exception_ptr failure;
    view->KeepPlaying(
        [this, &parts, &failure](ViewCommand command) {
          try {
            return Round(parts, command);
          } catch (...) {
            failure = std::current_exception();
            over = true;
            return false;
          }
        },
        kFeedIntervalMs);
    for (ViewCommand command = ViewCommand::kNone; Round(parts, command);) command = view->Wait(waitMs);
    view->KeepPlaying(nullptr, 0);
    if (failure) std::rethrow_exception(failure);
    drawWarning = analyzer.FailedDrawsText(draws);
  }

 private:
  // What a round works on: Run's own, alive while it runs.
  struct Parts {
    AudioSource& input;
    Analyzer& analyzer;
    View& view;
    SoundOutput* sound;  // null for a live input
    PacingClock& clock;
    UpdateFeeder& feeder;
  };

  bool Over() {
    over = true;
    return false;
  }

  static HostError SurfaceError(int32_t w, int32_t h) {
    return HostError("cannot make a drawing surface of " + std::to_string(w) + "x" + std::to_string(h));
  }

  // Acts on the user's command, reads ahead, feeds the sound and draws what
  // has been heard; sets waitMs, how long the next wait may be. False once
  // play is over (and from then on).
  bool Round(Parts& p, ViewCommand command) {
    if (over) return false;
    Act(p, command);
    if (over || PendingStopSignal() != 0) return Over();

    // Read ahead. A live read waits for the sound itself, so one at a time.
    while (!ended && !stopped && held < slots.size()) {
      const int16_t* samples = nullptr;
      int32_t byteCount = 0;
      if (!p.feeder.Next(samples, byteCount)) {
        ended = true;
        break;
      }
      samplesRead += byteCount / 2;
      p.clock.Read(samplesRead / channels);
      if (p.input.Live() && paused) break;  // a capture runs on while paused; nothing of it is drawn
      PendingUpdate& slot = slots[(first + held++) % slots.size()];
      slot.samples.assign(samples, samples + byteCount / 2);
      slot.byteCount = byteCount;
      slot.endSample = samplesRead;
      slot.index = p.feeder.UpdatesDone() - 1;
      if (p.sound) audio.insert(audio.end(), samples, samples + byteCount / 2);
      if (p.input.Live()) break;
    }
    if (p.sound) {
      FeedSound(*p.sound);
      if (ended && audio.size() - audioStart < static_cast<size_t>(channels) && !endSent) {
        p.sound->EndOfStream();
        endSent = true;
      }
    }

    // Draw everything heard. Late updates are all drawn, for the analyzer
    // accumulates over them, but shown once.
    const int64_t heard = p.clock.HeardFrames();
    bool drew = false;
    int64_t lastDrawn = 0;  // counted from 1, as --stop-at-update counts
    while (!stopped && held > 0 && slots[first].endSample <= heard * channels) {
      // Nothing of a minimised or hidden visual is drawn; its updates pass.
      if (p.view.Showing()) DrawOne(p.analyzer, p.view, slots[first], heard);
      lastDrawn = slots[first].index + 1;
      if (p.sound && !latencyLogged && slots[first].endSample >= static_cast<int64_t>(rate) * channels) {
        // The latency as it settled.
        hosting::LogCall("(sound after a second: " + p.sound->Description() + ")");
        latencyLogged = true;
      }
      status.seconds = static_cast<double>(slots[first].endSample / channels) / rate;
      first = (first + 1) % slots.size();
      --held;
      drew = true;
      if (lastDrawn == options.stopAtUpdate || lastDrawn == options.exitAfterUpdate) break;
    }
    if (drew) {
      status.state = paused ? "paused" : look;
      if (p.sound) status.sound = p.sound->Description();  // the latency as the server reports it now
      p.view.Present(status);
    }
    if (drew && lastDrawn == options.exitAfterUpdate) {
      hosting::LogCall("(exit after update " + std::to_string(lastDrawn) + ")");
      return Over();
    }
    if (drew && lastDrawn == options.stopAtUpdate) {
      // Frozen on this frame for good: the sound stops with it.
      stopped = true;
      p.clock.Pause();
      hosting::LogCall("(stopped at update " + std::to_string(lastDrawn) + ")");
    }
    if (ended && held == 0 && !stopped) return Over();

    // Until the next update is due, answering the user meanwhile.
    waitMs = 0;
    if (!p.input.Live()) {
      waitMs = paused || stopped ? std::max<int32_t>(periodMs, 1) : kFeedIntervalMs;
      if (held > 0 && !paused && !stopped) {
        const int64_t framesLeft = (slots[first].endSample + channels - 1) / channels - heard;
        const int64_t dueMs = (framesLeft * 1000 + rate - 1) / rate;
        waitMs = static_cast<int>(std::clamp<int64_t>(dueMs, 1, kFeedIntervalMs));
      }
    }
    return true;
  }

  void Act(Parts& p, ViewCommand command) {
    switch (command) {
      case ViewCommand::kFreeze:
        p.analyzer.Freeze22();
        look = "frozen";
        break;
      case ViewCommand::kResetAndFreeze:
        p.analyzer.ResetAndFreeze();
        look = "reset, frozen";
        break;
      case ViewCommand::kUnfreeze:
        p.analyzer.Unfreeze();
        look = "running";
        break;
      case ViewCommand::kTogglePause:
        if (stopped) break;  // the stop is for good
        paused = !paused;
        if (paused) {
          p.clock.Pause();
          hosting::LogCall("(paused after " + std::to_string(samplesWritten / channels) + " frames)");
        } else {
          p.clock.Resume();
          hosting::LogCall("(resumed)");
        }
        status.state = paused ? "paused" : look;
        p.view.Present(status);
        break;
      case ViewCommand::kQuit:
        over = true;
        break;
      case ViewCommand::kResize:
        Resize(p.analyzer, p.view);
        status.state = paused ? "paused" : look;
        p.view.Present(status);  // at once, for a paused picture too
        break;
      case ViewCommand::kNone:
        break;
    }
  }

  // Hands the sound output all whole frames it takes now.
  void FeedSound(SoundOutput& sound) {
    const size_t frames = (audio.size() - audioStart) / static_cast<size_t>(channels);
    if (frames > 0) {
      const size_t taken = sound.Write(audio.data() + audioStart, frames) * static_cast<size_t>(channels);
      audioStart += taken;
      samplesWritten += static_cast<int64_t>(taken);
    }
    if (audioStart == audio.size()) {
      audio.clear();
      audioStart = 0;
    } else if (audioStart > audio.size() / 2) {
      audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(audioStart));
      audioStart = 0;
    }
  }

  void DrawOne(Analyzer& analyzer, View& view, const PendingUpdate& update, int64_t heard) {
    const HRESULT result = analyzer.Draw(view.DrawingTarget(), update.samples.data(), update.byteCount);
    ++draws;
    if (!hosting::CallLogOn()) return;
    // When, and at what heard position, each update was drawn: the tests
    // hold these against what reached the sound server.
    const long long nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    char timing[96];
    std::snprintf(timing, sizeof timing, " end %lld heard %lld at %lld",
                  static_cast<long long>(update.endSample / channels), static_cast<long long>(heard), nowUs);
    hosting::LogCall(DrawLogLine(update.byteCount, result, update.index, view.ReadBack()) + timing);
  }

  void Resize(Analyzer& analyzer, View& view) {
    int32_t w = 0, h = 0;
    view.FrameSize(w, h);
    if (w == width && h == height) return;
    analyzer.SetSize(w, h);
    if (!view.Resize(w, h)) throw SurfaceError(w, h);
    width = w;
    height = h;
  }

  const PlayOptions& options;
  PlayStatus status;

  int channels = 1;
  int rate = 1;  // Hz
  int32_t width = 0, height = 0;
  int32_t periodMs = 1;
  std::vector<PendingUpdate> slots;  // a ring: held updates from first on
  size_t first = 0, held = 0;
  std::vector<int16_t> audio;  // samples not yet taken by the sound output, from audioStart on
  size_t audioStart = 0;
  int64_t samplesRead = 0;
  int64_t samplesWritten = 0;  // taken by the sound output in all
  int64_t draws = 0;
  bool latencyLogged = false;
  const char* look = "running";
  bool paused = false;
  bool ended = false;    // the input is read to its end
  bool endSent = false;  // and the sound output told
  bool stopped = false;  // --stop-at-update reached: its frame stays up
  bool over = false;     // quit, a stop request, or the end: no more rounds
  int waitMs = 0;        // the next wait's longest, set by each round
};

}  // namespace

int RunPlay(const PlayOptions& options) {
  Player player(options);
  {
    // A stop from the console (Windows) waits until here, for everything
    // below to be released in order and said.
    ConsoleStopScope consoleStops;
    try {
      player.Run();
    } catch (...) {
      if (!player.warning.empty()) std::fprintf(stderr, "zthost: %s\n", player.warning.c_str());
      throw;
    }
    if (!player.warning.empty()) std::fprintf(stderr, "zthost: %s\n", player.warning.c_str());
    if (!player.drawWarning.empty())
      std::fprintf(stderr, "zthost: warning: %s\n", player.drawWarning.c_str());
  }
  // The view, the sound, the analyzer and the plug-in are back in order;
  // now the signal ends the program as it would have, so that the caller
  // sees it.
  EndIfStopRequested();
  return 0;
}

}  // namespace zthost
