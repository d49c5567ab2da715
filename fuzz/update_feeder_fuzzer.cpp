// The update cutting of the hosting core under any sequence of short reads
// (UpdateFeeder, as zthost pulls) and of pushed pieces (UpdateCutter, as a
// player pushes), which must cut alike.
//
// Input: the bytes per update the plug-in asks for (up to 64 KiB, which
// every real format stays within; now and then one that is not a whole
// positive number of samples), the channel count, the stream's
// length in frames and whether the source knows it, then a script of read
// sizes: each read hands out at most that many frames (0 in the script: all
// that was asked), as a pipe does; once the script runs dry every read is
// whole. The stream's samples are a sequence that tells every position
// apart, so that a lost, repeated or reordered sample shows.
//
// The updates must give back every sample once, in order: each one exactly
// the bytes asked for, the last what remains (never empty), nothing after the
// end; their count ceil(bytes / bytes per update), as ExpectedUpdates says
// when the length is known. The source is never asked for more frames than
// the update being filled needs, nor for none, nor again after its end; and
// the feeder's storage stays within a few updates, however the updates fall
// across frames (a long stream must not make it grow).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/allocation_watch.h"
#include "fuzz/fuzz_input.h"
#include "zthost/input/audio_source.h"
#include "zthost/loop/host_loop.h"
#include "zthost/services/host_error.h"

namespace {

using zt_fuzz::FuzzInput;

constexpr size_t kMaxSamples = size_t{1} << 14;
constexpr size_t kAllowance = 4096;  // bytes: messages and small tables

int16_t StreamSample(size_t i) { return static_cast<int16_t>(static_cast<uint16_t>(i * 40503u + (i >> 16))); }

class ScriptedSource final : public zthost::AudioSource {
 public:
  ScriptedSource(int channels, size_t frames, bool knowsLength, std::vector<uint8_t> script, size_t mostAsked)
      : AudioSource("pipe", channels, 8000, knowsLength ? static_cast<int64_t>(frames) : -1),
        frames(frames),
        script(std::move(script)),
        mostAsked(mostAsked) {}

  size_t ReadFrames(int16_t* samples, size_t frameCount) override {
    ZT_FUZZ_CHECK(!ended, "a read after the source's end");
    ZT_FUZZ_CHECK(frameCount >= 1, "a read of no frames");
    ZT_FUZZ_CHECK(frameCount <= mostAsked, "a read of " + std::to_string(frameCount) +
                                               " frames, more than an update needs (" +
                                               std::to_string(mostAsked) + ")");
    size_t n = frameCount;
    if (step < script.size() && script[step] != 0 && script[step] < n) n = script[step];
    ++step;
    if (n > frames - position) n = frames - position;
    const size_t channels = static_cast<size_t>(Channels());
    for (size_t i = 0; i < n * channels; ++i) samples[i] = StreamSample(position * channels + i);
    position += n;
    if (n == 0) ended = true;
    return n;
  }

 private:
  size_t frames;
  std::vector<uint8_t> script;
  size_t mostAsked;
  size_t position = 0;
  size_t step = 0;
  bool ended = false;
};

int32_t BytesPerUpdate(FuzzInput& in) {
  switch (in.Byte() % 6) {
    case 0:
      return in.I32() | 1;  // odd: any size, refused
    case 1:
      return static_cast<int32_t>(in.Below(6)) - 3;  // -3..2
    case 2:
      return 2 * static_cast<int32_t>(1 + in.Below(64));
    case 3:
      return 1 + 2 * static_cast<int32_t>(in.Below(1000));  // odd
    default:
      return 2 * static_cast<int32_t>(1 + in.Below(32768));
  }
}

// The same stream pushed as a player hands it over, in pieces of the
// script's sizes in bytes (any, odd ones too; 0 is a piece of 1 byte), must
// be cut as the pull feeder cut it.
void CheckPushedCut(size_t total, int32_t bytesPerUpdate, const std::vector<uint8_t>& script,
                    int64_t expectedUpdates) {
  std::vector<int16_t> stream(total);
  for (size_t i = 0; i < total; ++i) stream[i] = StreamSample(i);
  hosting::UpdateCutter cutter(bytesPerUpdate);
  size_t delivered = 0;
  int64_t updates = 0;
  const size_t perUpdate = static_cast<size_t>(bytesPerUpdate) / 2;
  auto check = [&](const int16_t* samples, int32_t byteCount) {
    ++updates;
    const size_t want = std::min(total - delivered, perUpdate);
    ZT_FUZZ_CHECK(static_cast<size_t>(byteCount) == 2 * want,
                  "pushed update " + std::to_string(updates) + " of " + std::to_string(byteCount) +
                      " bytes, expected " + std::to_string(2 * want));
    for (size_t i = 0; i < want; ++i)
      ZT_FUZZ_CHECK(
          samples[i] == StreamSample(delivered + i),
          "pushed update " + std::to_string(updates) + ", sample " + std::to_string(i) + " out of place");
    delivered += want;
  };
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  for (size_t at = 0, k = 0; at < 2 * total; ++k) {
    size_t piece = script.empty() ? 2 * total : std::max<size_t>(1, script[k % script.size()]);
    if (!script.empty() && script[k % script.size()] >= 0xF0) piece *= static_cast<size_t>(bytesPerUpdate);
    piece = std::min(piece, 2 * total - at);
    cutter.Push(bytes + at, piece, check);
    at += piece;
  }
  cutter.Finish(check);
  ZT_FUZZ_CHECK(delivered == total && updates == expectedUpdates,
                "pushed: " + std::to_string(delivered) + " of " + std::to_string(total) + " samples in " +
                    std::to_string(updates) + " updates, expected " + std::to_string(expectedUpdates));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t bytesPerUpdate = BytesPerUpdate(in);
  const int channels =
      in.Flag() ? 1 + static_cast<int>(in.Below(zthost::kMaxChannels)) : 1 + static_cast<int>(in.Below(8));
  const size_t frames =
      (in.Flag() ? in.U32() : in.Byte()) % (kMaxSamples / static_cast<size_t>(channels) + 1);
  const bool knowsLength = in.Flag();
  std::vector<uint8_t> script;
  while (!in.Empty()) script.push_back(in.Byte());

  const bool valid = bytesPerUpdate > 0 && bytesPerUpdate % 2 == 0;
  const size_t samplesPerUpdate = valid ? static_cast<size_t>(bytesPerUpdate) / 2 : 0;
  const size_t c = static_cast<size_t>(channels);
  ScriptedSource source(channels, frames, knowsLength, script, (samplesPerUpdate + c - 1) / c);

  try {
    zthost::UpdateFeeder feeder(source, bytesPerUpdate);
    ZT_FUZZ_CHECK(valid, "took " + std::to_string(bytesPerUpdate) + " bytes per update");
    const size_t total = frames * c;
    size_t delivered = 0;
    int64_t updates = 0;
    const int16_t* samples = nullptr;
    int32_t byteCount = 0;
    for (;;) {
      bool more;
      {
        zt_fuzz::AllocationWatch watch;
        more = feeder.Next(samples, byteCount);
        ZT_FUZZ_CHECK(!watch.Available() || watch.Largest() <= 4 * (samplesPerUpdate + c) * 2 + kAllowance,
                      "update " + std::to_string(updates) + " of " + std::to_string(samplesPerUpdate) +
                          " samples, " + std::to_string(channels) + " channels, asked for a block of " +
                          std::to_string(watch.Largest()) + " bytes");
      }
      if (!more) break;
      ++updates;
      const size_t left = total - delivered;
      const size_t want = left < samplesPerUpdate ? left : samplesPerUpdate;
      ZT_FUZZ_CHECK(byteCount > 0 && static_cast<size_t>(byteCount) == 2 * want,
                    "update " + std::to_string(updates) + " of " + std::to_string(byteCount) +
                        " bytes, expected " + std::to_string(2 * want));
      for (size_t i = 0; i < want; ++i)
        ZT_FUZZ_CHECK(samples[i] == StreamSample(delivered + i),
                      "update " + std::to_string(updates) + ", sample " + std::to_string(i) + " is " +
                          std::to_string(samples[i]) + ", expected that of stream position " +
                          std::to_string(delivered + i));
      delivered += want;
      ZT_FUZZ_CHECK(feeder.UpdatesDone() == updates, "UpdatesDone " + std::to_string(feeder.UpdatesDone()));
    }
    ZT_FUZZ_CHECK(delivered == total,
                  std::to_string(delivered) + " samples delivered of " + std::to_string(total));
    ZT_FUZZ_CHECK(!feeder.Next(samples, byteCount), "an update after the end");
    const int64_t expectedUpdates = static_cast<int64_t>(
        (2 * total + static_cast<size_t>(bytesPerUpdate) - 1) / static_cast<size_t>(bytesPerUpdate));
    ZT_FUZZ_CHECK(updates == expectedUpdates,
                  std::to_string(updates) + " updates, expected " + std::to_string(expectedUpdates));
    ZT_FUZZ_CHECK(zthost::ExpectedUpdates(source, bytesPerUpdate) == (knowsLength ? expectedUpdates : -1),
                  "ExpectedUpdates " + std::to_string(zthost::ExpectedUpdates(source, bytesPerUpdate)));
    CheckPushedCut(total, bytesPerUpdate, script, expectedUpdates);
  } catch (const zthost::HostError& error) {
    ZT_FUZZ_CHECK(!valid, std::string("refused a valid update size: ") + error.what());
    const std::string want = "the plug-in asks for " + std::to_string(bytesPerUpdate) +
                             " bytes per update, which is not a whole number of 16-bit samples";
    ZT_FUZZ_CHECK(error.what() == want, std::string("the message ") + error.what());
  }
  return 0;
}
