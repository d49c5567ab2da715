// play's sound on Windows: the waveOut device, paced by its own position.
//
// The samples go out in blocks of kBlockMs, at most kBlocks of them queued;
// Write takes what fits in the free blocks and returns at once, so the loop
// never waits on the device. The heard position is waveOutGetPosition
// (frames the device has played) less a latency correction: under Wine the
// reported position runs ahead of what reaches the sound server's sink by
// the driver's own buffer. Measured with a private PulseAudio server (see
// docs/windows-window.md): kWineLatencyMs. On Windows itself the position
// is that of the sample being played, and the correction is 0. The
// environment variable ZTHOST_WAVEOUT_LATENCY_MS replaces either value.
#include "platform/win32.h"
// after windows.h, which it needs
#include <mmsystem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zthost/output/sound_output.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

constexpr int32_t kBlockMs = 20;          // one queued block
constexpr size_t kBlocks = 10;            // 200 ms queued at most
constexpr int32_t kWineLatencyMs = 100;   // what Wine's position runs ahead (measured)
constexpr DWORD kStallMs = 300;           // a position that stands this long at the end is the end
constexpr DWORD kPlayOutLimitMs = 10000;  // the most a close waits for the sound to end
constexpr DWORD kPlayOutMarginMs = 50;    // and past the latency, for its spread
constexpr int32_t kPauseFillMs = 100;     // silence queued ahead while paused

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int32_t LatencyCorrectionMs() {
  if (const char* text = std::getenv("ZTHOST_WAVEOUT_LATENCY_MS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 0 && value <= 10000) return static_cast<int32_t>(value);
  }
  return RunningUnderWine() ? kWineLatencyMs : 0;
}

std::string WaveOutErrorText(MMRESULT result) {
  char text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR || text[0] == '\0')
    return "waveOut error " + std::to_string(result);
  return std::string(text) + " (waveOut error " + std::to_string(result) + ")";
}

class WaveOutOutput final : public SoundOutput {
 public:
  WaveOutOutput(HWAVEOUT device, int channels, int sampleRate)
      : device(device),
        channels(static_cast<size_t>(channels)),
        sampleRate(sampleRate),
        blockFrames(static_cast<size_t>(std::max(1, sampleRate * kBlockMs / 1000))),
        latencyMs(LatencyCorrectionMs()),
        blocks(kBlocks) {
    for (Block& block : blocks) block.samples.resize(blockFrames * this->channels);
  }

  ~WaveOutOutput() override {
    if (ended && !paused) PlayOut();
    waveOutReset(device);  // hands every queued block back at once
    for (Block& block : blocks)
      if (block.prepared) waveOutUnprepareHeader(device, &block.header, sizeof block.header);
    waveOutClose(device);
  }

  size_t Write(const int16_t* samples, size_t frameCount) override {
    size_t taken = 0;
    while (!paused && taken < frameCount) {
      Block* block = FreeBlock();
      if (block == nullptr) break;
      const size_t frames = std::min(blockFrames, frameCount - taken);
      std::memcpy(block->samples.data(), samples + taken * channels, frames * channels * sizeof(int16_t));
      if (!Queue(*block, frames)) throw HostError("the sound device failed: " + WaveOutErrorText(lastError));
      taken += frames;
      written += static_cast<int64_t>(frames);
      queued += static_cast<int64_t>(frames);
    }
    return taken;
  }

  // Every block is queued the moment it is written; nothing is held back.
  // What the end changes is the close: the sound then plays out first.
  void EndOfStream() override { ended = true; }

  int64_t PlayedFrames() override {
    if (paused) KeepRunning();
    const int64_t played = StreamFrames(RawPosition() - static_cast<int64_t>(latencyMs) * sampleRate / 1000);
    heard = std::max(heard, std::min(played, written));
    // A device that stops counting short of the end once it has handed
    // every block back would keep the last updates waiting for ever.
    if (AllBlocksDone() && GetTickCount() - lastAdvanceTick > kStallMs) heard = written;
    return heard;
  }

  // Pausing stops the writes and lets what was queued play out, then plays
  // silence until Resume. Neither waveOutPause (under Wine it stops the
  // sound server's stream, which then rewinds its sink and loses or repeats
  // frames) nor letting the device run dry (under Wine the last few
  // milliseconds of the stream then never reach the sink) keeps every
  // sample.
  void Pause() override { paused = true; }
  void Resume() override { paused = false; }
  int32_t LatencyMs() override { return latencyMs; }
  std::string Description() override { return "waveOut, " + std::to_string(latencyMs) + " ms"; }

 private:
  struct Block {
    WAVEHDR header{};
    bool prepared = false;
    std::vector<int16_t> samples;
  };

  // Frames the device says it has played, uncorrected; the last value when
  // it cannot say.
  int64_t RawPosition() {
    MMTIME time = {};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(device, &time, sizeof time) != MMSYSERR_NOERROR) return wraps + lastPosition;
    uint32_t position = lastPosition;
    if (time.wType == TIME_SAMPLES)
      position = time.u.sample;
    else if (time.wType == TIME_BYTES)
      position = time.u.cb / static_cast<uint32_t>(channels * sizeof(int16_t));
    // The device counts in 32 bits: 27 hours at 44100 Hz, but a long
    // stream must not jump back.
    if (position < lastPosition) wraps += int64_t{1} << 32;
    if (position != lastPosition) lastAdvanceTick = GetTickCount();
    lastPosition = position;
    return wraps + position;
  }

  // The stream's frames among the first deviceFrames the device played:
  // those less the silence played while paused.
  int64_t StreamFrames(int64_t deviceFrames) const {
    int64_t frames = deviceFrames;
    for (const Silence& silence : silences) {
      if (deviceFrames <= silence.start) break;
      frames -= std::min(deviceFrames, silence.end) - silence.start;
    }
    return frames;
  }

  // Paused: tops the device's queue up with silence, kPauseFillMs ahead.
  void KeepRunning() {
    const int64_t ahead = static_cast<int64_t>(sampleRate) * kPauseFillMs / 1000;
    while (queued - RawPosition() < ahead) {
      Block* block = FreeBlock();
      if (block == nullptr) return;
      const int64_t from = queued;
      if (!QueueSilence(*block)) return;  // Write reports a device that fails
      if (!silences.empty() && silences.back().end == from)
        silences.back().end = queued;
      else
        silences.push_back(Silence{from, queued});
    }
  }

  // A whole block of silence after what is queued; false when the device
  // failed.
  bool QueueSilence(Block& block) {
    std::fill(block.samples.begin(), block.samples.end(), int16_t{0});
    if (!Queue(block, blockFrames)) return false;
    queued += static_cast<int64_t>(blockFrames);
    return true;
  }

  // Waits, at most several seconds, until the device has played everything
  // queued and its latency past it, in which the last of it is still on its
  // way to the speakers: closing before would cut that off. Silence follows
  // the end meanwhile, for a device that runs dry (under Wine) loses the last
  // milliseconds it was given; and the wait is on the position, not a fixed
  // time, which a busy machine that keeps the device's thread from running
  // outlasts.
  void PlayOut() {
    const int64_t end = queued + static_cast<int64_t>(latencyMs + kPlayOutMarginMs) * sampleRate / 1000;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kPlayOutLimitMs && RawPosition() < end) {
      while (Block* block = FreeBlock())
        if (!QueueSilence(*block)) return;
      Sleep(5);
    }
  }

  // Hands the block's first frames to the device; false, with lastError,
  // when it refuses.
  bool Queue(Block& block, size_t frames) {
    block.header = WAVEHDR{};
    block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
    block.header.dwBufferLength = static_cast<DWORD>(frames * channels * sizeof(int16_t));
    lastError = waveOutPrepareHeader(device, &block.header, sizeof block.header);
    if (lastError != MMSYSERR_NOERROR) return false;
    block.prepared = true;
    lastError = waveOutWrite(device, &block.header, sizeof block.header);
    return lastError == MMSYSERR_NOERROR;
  }

  // The device's own thread sets WHDR_DONE once it has taken a block's
  // samples; read with acquire so that nothing of ours touches the block
  // before the device is done with it, and never from a value kept in a
  // register.
  static bool Done(const Block& block) {
    return (__atomic_load_n(&block.header.dwFlags, __ATOMIC_ACQUIRE) & WHDR_DONE) != 0;
  }

  Block* FreeBlock() {
    for (Block& block : blocks) {
      if (block.prepared && !Done(block)) continue;
      if (block.prepared) {
        waveOutUnprepareHeader(device, &block.header, sizeof block.header);
        block.prepared = false;
      }
      return &block;
    }
    return nullptr;
  }

  bool AllBlocksDone() const {
    for (const Block& block : blocks)
      if (block.prepared && !Done(block)) return false;
    return true;
  }

  HWAVEOUT device;
  size_t channels;
  int sampleRate;
  size_t blockFrames;
  int32_t latencyMs;
  std::vector<Block> blocks;
  bool paused = false;
  bool ended = false;  // EndOfStream: nothing more will come
  MMRESULT lastError = MMSYSERR_NOERROR;
  // Silence played while paused, in device frames [start, end), oldest
  // first: one run a pause.
  struct Silence {
    int64_t start, end;
  };
  std::vector<Silence> silences;
  int64_t written = 0;  // the stream's frames queued
  int64_t queued = 0;   // and with the silence
  int64_t heard = 0;
  uint32_t lastPosition = 0;
  int64_t wraps = 0;
  DWORD lastAdvanceTick = GetTickCount();
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSystemSound(const SoundRequest& request, std::string& why) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(request.channels);
  format.nSamplesPerSec = static_cast<DWORD>(request.sampleRate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HWAVEOUT device = nullptr;
  // No callback: the blocks' WHDR_DONE flags and the position say all the
  // loop needs, and a callback thread would be one more thing to stop.
  const MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    why = "waveOutOpen: " + WaveOutErrorText(result);
    return nullptr;
  }
  return std::make_unique<WaveOutOutput>(device, request.channels, request.sampleRate);
}

}  // namespace zthost
