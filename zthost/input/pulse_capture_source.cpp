// Live capture from the desktop's sound server (native): any source by name,
// a sink's monitor ("NAME.monitor") or a microphone, at the source's own
// rate and channel count. Reads wait for the sound to come; a stop signal
// ends the stream as the end of a file does.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "zthost/input/audio_source.h"
#include "zthost/pulse/pulse_client.h"
#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

namespace zthost {
namespace {

// The default output's monitor, as the server resolves it.
constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";
// The server hands over captured sound in pieces of about this length.
constexpr int kFragmentMs = 10;

struct SourceQuery {
  pa_threaded_mainloop* loop = nullptr;
  bool done = false;
  bool found = false;
  std::string name;
  pa_sample_spec sampleFormat = {};
  pa_channel_map map = {};
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* query = static_cast<SourceQuery*>(data);
  if (eol == 0 && info != nullptr) {
    query->found = true;
    query->name = info->name;
    query->sampleFormat = info->sample_spec;
    query->map = info->channel_map;
    return;
  }
  query->done = true;
  PulseClient::Signal(query->loop);
}

void OnStreamEvent(pa_stream*, void* loop) { PulseClient::Signal(static_cast<pa_threaded_mainloop*>(loop)); }
void OnStreamRead(pa_stream*, size_t, void* loop) {
  PulseClient::Signal(static_cast<pa_threaded_mainloop*>(loop));
}

class PulseCaptureSource final : public AudioSource {
 public:
  PulseCaptureSource(std::unique_ptr<PulseClient> connection, const SourceQuery& source)
      : AudioSource(source.name, source.sampleFormat.channels, static_cast<int>(source.sampleFormat.rate),
                    -1),
        client(std::move(connection)) {}

  // Apart from the constructor, so that the destructor gives back a stream
  // that failed to start.
  void Open(const SourceQuery& source) {
    PulseLock lock(client->Loop());
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = source.sampleFormat.rate;
    sampleFormat.channels = source.sampleFormat.channels;
    frameBytes = pa_frame_size(&sampleFormat);
    stream = pa_stream_new(client->Context(), "zthost capture", &sampleFormat, &source.map);
    if (stream == nullptr) Fail();
    pa_stream_set_state_callback(stream, OnStreamEvent, client->Loop());
    pa_stream_set_read_callback(stream, OnStreamRead, client->Loop());
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // every field: the server's choice
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMs * 1000, &sampleFormat));
    if (pa_stream_connect_record(stream, source.name.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
      Fail();
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) Fail();
      pa_threaded_mainloop_wait(client->Loop());
    }
  }

  ~PulseCaptureSource() override {
    if (stream == nullptr) return;
    PulseLock lock(client->Loop());
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    auto* out = reinterpret_cast<uint8_t*>(samples);
    const size_t wanted = frameCount * frameBytes;
    size_t got = 0;
    PulseLock lock(client->Loop());
    while (got < wanted) {
      if (PendingStopSignal() != 0) break;
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) Fail();
      if (fragment == nullptr && fragmentSize == 0) {
        const void* data = nullptr;
        size_t size = 0;
        if (pa_stream_peek(stream, &data, &size) < 0) Fail();
        if (size == 0) {
          // Nothing yet: the read callback wakes us with the next piece.
          pa_threaded_mainloop_wait(client->Loop());
          continue;
        }
        fragment = static_cast<const uint8_t*>(data);  // null for a hole: silence
        fragmentSize = size;
        fragmentUsed = 0;
      }
      const size_t n = std::min(wanted - got, fragmentSize - fragmentUsed);
      if (fragment != nullptr)
        std::memcpy(out + got, fragment + fragmentUsed, n);
      else
        std::memset(out + got, 0, n);
      got += n;
      fragmentUsed += n;
      if (fragmentUsed == fragmentSize) {
        pa_stream_drop(stream);
        fragment = nullptr;
        fragmentSize = 0;
      }
    }
    return got / frameBytes;  // a stop signal may leave a partial frame: dropped
  }

  bool Live() const override { return true; }

 private:
  [[noreturn]] void Fail() {
    throw HostError("capture from " + Quoted(Name()) + " failed: " + client->LastError());
  }

  std::unique_ptr<PulseClient> client;  // first: it outlives the stream
  pa_stream* stream = nullptr;
  pa_sample_spec sampleFormat = {};
  size_t frameBytes = 1;
  // The piece peeked and not yet dropped, and how much of it was handed out.
  const uint8_t* fragment = nullptr;
  size_t fragmentSize = 0;
  size_t fragmentUsed = 0;
};

}  // namespace

std::unique_ptr<AudioSource> OpenPulseCapture(const std::string& sourceName) {
  const std::string asked = sourceName.empty() ? kDefaultMonitor : sourceName;
  auto client = std::make_unique<PulseClient>();
  std::string why;
  if (!client->Connect("zthost", why))
    throw HostError("cannot capture: no sound server answers (" + why + ")");
  SourceQuery query;
  query.loop = client->Loop();
  {
    PulseLock lock(client->Loop());
    pa_operation* operation =
        pa_context_get_source_info_by_name(client->Context(), asked.c_str(), OnSourceInfo, &query);
    if (operation == nullptr || !client->WaitUntil([&] { return query.done; })) {
      if (operation != nullptr) pa_operation_unref(operation);
      throw HostError("cannot ask the sound server about " + Quoted(asked) + ": " + client->LastError());
    }
    pa_operation_unref(operation);
  }
  if (!query.found)
    throw HostError("no sound source " + Quoted(asked) + " (pactl list short sources lists them)");
  if (query.sampleFormat.channels < 1 || static_cast<int>(query.sampleFormat.channels) > kMaxChannels ||
      query.sampleFormat.rate < 1 || query.sampleFormat.rate > static_cast<uint32_t>(kMaxSampleRate))
    throw HostError("the source " + Quoted(query.name) + " has a format zthost cannot take");
  auto capture = std::make_unique<PulseCaptureSource>(std::move(client), query);
  capture->Open(query);
  return capture;
}

}  // namespace zthost
