// Sound through the desktop's sound server (native). The stream asks for a
// short target buffer, so that the server grants a low latency; its played
// position is what was written minus the latency the server reports, with
// the library interpolating between the server's timing updates.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>

#include "hosting/call_log.h"
#include "zthost/output/sound_output.h"
#include "zthost/pulse/pulse_client.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

void OnStreamEvent(pa_stream*, void* loop) { PulseClient::Signal(static_cast<pa_threaded_mainloop*>(loop)); }
void OnStreamRequest(pa_stream*, size_t, void* loop) {
  PulseClient::Signal(static_cast<pa_threaded_mainloop*>(loop));
}

class PulseSoundOutput final : public SoundOutput {
 public:
  ~PulseSoundOutput() override {
    if (stream == nullptr) return;
    PulseLock lock(client.Loop());
    if (draining != nullptr) pa_operation_unref(draining);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  bool Open(const SoundRequest& request, std::string& why) {
    if (request.channels < 1 || request.channels > static_cast<int>(PA_CHANNELS_MAX)) {
      why = "the sound server takes at most " + std::to_string(PA_CHANNELS_MAX) + " channels";
      return false;
    }
    if (!client.Connect("zthost", why)) return false;
    PulseLock lock(client.Loop());
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = static_cast<uint32_t>(request.sampleRate);
    sampleFormat.channels = static_cast<uint8_t>(request.channels);
    if (!pa_sample_spec_valid(&sampleFormat)) {
      why = "the sound server cannot play " + std::to_string(request.sampleRate) + " Hz";
      return false;
    }
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
    const std::string name = request.streamName.empty() ? "zthost" : request.streamName;
    stream = pa_stream_new(client.Context(), name.c_str(), &sampleFormat, &map);
    if (stream == nullptr) {
      why = client.LastError();
      return false;
    }
    pa_stream_set_state_callback(stream, OnStreamEvent, client.Loop());
    pa_stream_set_write_callback(stream, OnStreamRequest, client.Loop());
    pa_stream_set_underflow_callback(stream, OnUnderflow, this);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(request.latencyMs) * 1000, &sampleFormat));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
      why = client.LastError();
      return false;
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) {
        why = client.LastError();
        return false;
      }
      pa_threaded_mainloop_wait(client.Loop());
    }
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream))
      grantedMs = static_cast<int32_t>(pa_bytes_to_usec(granted->tlength, &sampleFormat) / 1000);
    frameBytes = pa_frame_size(&sampleFormat);
    return true;
  }

  size_t Write(const int16_t* samples, size_t frameCount) override {
    PulseLock lock(client.Loop());
    CheckStream();
    if (dryRunsLogged != dryRuns) {
      // A dropout: the server played silence and went on. The call log
      // says so, for it shifts all that follows against the picture.
      dryRunsLogged = dryRuns;
      hosting::LogCall("(sound ran dry after " + std::to_string(dryAtWritten) + " frames)");
    }
    if (paused) return 0;
    const size_t writable = pa_stream_writable_size(stream);
    if (writable == static_cast<size_t>(-1)) Fail();
    const size_t frames = std::min(frameCount, writable / frameBytes);
    if (frames == 0) return 0;
    if (pa_stream_write(stream, samples, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) Fail();
    written += static_cast<int64_t>(frames);
    return frames;
  }

  void EndOfStream() override {
    // A stream shorter than the start threshold would wait for more.
    PulseLock lock(client.Loop());
    CheckStream();
    if (draining != nullptr) return;
    drainedAt = written;
    draining = pa_stream_drain(stream, nullptr, nullptr);
  }

  int64_t PlayedFrames() override {
    PulseLock lock(client.Loop());
    // A stream that failed (the server gone) would stand still for ever.
    CheckStream();
    // Ran dry while paused: everything written was heard (the sink's own
    // part of the latency would otherwise never seem to pass).
    played = std::max(played, dryAt);
    // Drained: everything written has been heard. The latency reported
    // would never reach 0, for the sink's own part of it stays.
    if (draining != nullptr && pa_operation_get_state(draining) != PA_OPERATION_RUNNING) played = drainedAt;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0) return played;  // no timing yet
    // A negative latency: the stream ran dry and the server's read index
    // passed the end of what was written.
    const int64_t pending =
        negative ? 0 : static_cast<int64_t>(pa_usec_to_bytes(latency, &sampleFormat) / frameBytes);
    played = std::clamp(written - pending, played, written);
    // While it plays: a draining stream's latency falls to nothing.
    if (draining == nullptr && !negative) latencyUs = static_cast<int64_t>(latency);
    return played;
  }

  // Pausing stops the writes and lets what was written play out, rather
  // than corking the stream: the server's rewind on corking loses or
  // repeats a few frames, and a pause must lose nothing. It takes effect
  // within the latency; the position then stands.
  void Pause() override {
    PulseLock lock(client.Loop());
    paused = true;
  }
  void Resume() override {
    PulseLock lock(client.Loop());
    paused = false;
  }

  int32_t LatencyMs() override {
    PulseLock lock(client.Loop());
    // What the server reports once the stream runs; before that, the
    // buffer it granted.
    return latencyUs > 0 ? static_cast<int32_t>(latencyUs / 1000) : grantedMs;
  }

  std::string Description() override { return "PulseAudio, " + std::to_string(LatencyMs()) + " ms"; }

 private:
  static void OnUnderflow(pa_stream*, void* self) {
    auto* output = static_cast<PulseSoundOutput*>(self);
    // Only while paused: a notice that comes late, after new writes, must
    // not count those as heard.
    if (output->paused) output->dryAt = output->written;
    // While playing, and before the end was sent: the writes came too late.
    if (!output->paused && output->draining == nullptr) {
      ++output->dryRuns;
      output->dryAtWritten = output->written;
    }
  }

  void CheckStream() {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) Fail();
  }
  [[noreturn]] void Fail() { throw HostError("the sound server failed: " + client.LastError()); }

  PulseClient client;  // first: it outlives the stream
  pa_stream* stream = nullptr;
  pa_sample_spec sampleFormat = {};
  size_t frameBytes = 1;
  int64_t written = 0;  // frames
  int64_t played = 0;   // frames; the last position given out
  int64_t latencyUs = 0;
  int32_t grantedMs = 0;
  bool paused = false;                 // no writes taken
  int64_t dryAt = 0;                   // frames written when the stream last ran dry
  pa_operation* draining = nullptr;    // the drain asked for at the end
  int64_t drainedAt = 0;               // frames written when it was asked
  int dryRuns = 0, dryRunsLogged = 0;  // ran dry while playing, and told
  int64_t dryAtWritten = 0;            // frames written when it last did
};

}  // namespace

std::unique_ptr<SoundOutput> OpenPulseSound(const SoundRequest& request, std::string& why) {
  auto output = std::make_unique<PulseSoundOutput>();
  if (!output->Open(request, why)) return nullptr;
  return output;
}

}  // namespace zthost
