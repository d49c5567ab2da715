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

#include "zthost/host_error.h"
#include "zthost/output/sound_output.h"

namespace zthost {
namespace {

constexpr int32_t kBlockMs = 20;         // one queued block
constexpr size_t kBlocks = 10;           // 200 ms queued at most
constexpr int32_t kWineLatencyMs = 100;  // what Wine's position runs ahead (measured)
constexpr DWORD kStallMs = 300;          // a position that stands this long at the end is the end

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
      block->header = WAVEHDR{};
      block->header.lpData = reinterpret_cast<LPSTR>(block->samples.data());
      block->header.dwBufferLength = static_cast<DWORD>(frames * channels * sizeof(int16_t));
      MMRESULT result = waveOutPrepareHeader(device, &block->header, sizeof block->header);
      if (result == MMSYSERR_NOERROR) {
        block->prepared = true;
        result = waveOutWrite(device, &block->header, sizeof block->header);
      }
      if (result != MMSYSERR_NOERROR) throw HostError("the sound device failed: " + WaveOutErrorText(result));
      taken += frames;
      written += static_cast<int64_t>(frames);
    }
    return taken;
  }

  // Every block is queued the moment it is written; nothing is held back.
  void EndOfStream() override {}

  int64_t PlayedFrames() override {
    MMTIME time = {};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(device, &time, sizeof time) != MMSYSERR_NOERROR) return heard;
    uint32_t position = 0;
    if (time.wType == TIME_SAMPLES)
      position = time.u.sample;
    else if (time.wType == TIME_BYTES)
      position = time.u.cb / static_cast<uint32_t>(channels * sizeof(int16_t));
    else
      return heard;
    // The device counts in 32 bits: 27 hours at 44100 Hz, but a long
    // stream must not jump back.
    if (position < lastPosition) wraps += int64_t{1} << 32;
    lastPosition = position;
    const int64_t played = wraps + position - static_cast<int64_t>(latencyMs) * sampleRate / 1000;
    if (position != lastAdvancePosition) {
      lastAdvancePosition = position;
      lastAdvanceTick = GetTickCount();
    }
    heard = std::max(heard, std::min(played, written));
    // A device that stops counting short of the end once it has handed
    // every block back would keep the last updates waiting for ever.
    if (AllBlocksDone() && GetTickCount() - lastAdvanceTick > kStallMs) heard = written;
    return heard;
  }

  // Pausing stops the writes and lets what was queued play out, rather than
  // waveOutPause: under Wine that stops the sound server's stream, which
  // then rewinds its sink and loses or repeats a few frames.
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

  Block* FreeBlock() {
    for (Block& block : blocks) {
      if (block.prepared && (block.header.dwFlags & WHDR_DONE) == 0) continue;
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
      if (block.prepared && (block.header.dwFlags & WHDR_DONE) == 0) return false;
    return true;
  }

  HWAVEOUT device;
  size_t channels;
  int sampleRate;
  size_t blockFrames;
  int32_t latencyMs;
  std::vector<Block> blocks;
  bool paused = false;
  int64_t written = 0;
  int64_t heard = 0;
  uint32_t lastPosition = 0;
  int64_t wraps = 0;
  uint32_t lastAdvancePosition = 0;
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
