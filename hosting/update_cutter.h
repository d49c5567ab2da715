// The stream cut into updates as a plug-in of this interface takes them:
// every update exactly the bytes per update it asked for, of interleaved
// 16-bit samples, the last one what remains. An update may end inside a
// frame; the next one goes on from there. Two ways in, one cut: a source the
// host pulls from (zthost's inputs) and bytes pushed as they come (a player
// hands over buffers of any size, even of an odd byte count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace hosting {

// What the pull feeder reads: whole frames of interleaved 16-bit samples.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // At least 1 once the source is open.
  int Channels() const { return channels; }
  // Reads up to frameCount whole frames (Channels() samples each) into
  // samples and returns how many; 0 only at the end of the stream. Samples
  // past the frames returned (never past frameCount) may have been written.
  virtual size_t ReadFrames(int16_t* samples, size_t frameCount) = 0;

 protected:
  explicit SampleSource(int sourceChannels) : channels(sourceChannels) {}

 private:
  int channels;
};

// A HostError naming what the plug-in asked for unless bytesPerUpdate is
// positive and even (a whole number of samples).
void RequireWholeSamples(int32_t bytesPerUpdate);

class UpdateFeeder {
 public:
  UpdateFeeder(SampleSource& source, int32_t bytesPerUpdate);

  // The next update's samples and their size in bytes; false at the end.
  bool Next(const int16_t*& samples, int32_t& byteCount);
  int64_t UpdatesDone() const { return updates; }

 private:
  SampleSource& source;
  size_t samplesPerUpdate;
  // Samples read, [start, filled) not handed out yet: an update and the rest
  // of the frame it ends in. Sized once, so no update clears or copies it.
  std::vector<int16_t> buffer;
  size_t start = 0, filled = 0;
  bool ended = false;
  int64_t updates = 0;
};

class UpdateCutter {
 public:
  // Called once per update, in order; samples valid during the call only.
  using UpdateFunction = std::function<void(const int16_t* samples, int32_t byteCount)>;

  explicit UpdateCutter(int32_t bytesPerUpdate);

  // Takes size bytes of the stream and hands on every update they complete.
  // Bytes of an update not complete yet are kept (a half sample too).
  void Push(const void* bytes, size_t size, const UpdateFunction& onUpdate);
  // Hands on what remains, its whole samples, as one shorter update (a
  // trailing half sample is dropped); false when nothing remains. The cut
  // then goes on from an empty update.
  bool Finish(const UpdateFunction& onUpdate);
  // Forgets what is kept, as after a seek: the next byte starts an update.
  void Restart();

  int32_t BytesPerUpdate() const { return bytesPerUpdate; }
  int64_t UpdatesDone() const { return updates; }
  // Bytes kept towards the next update.
  size_t Pending() const { return filled; }

 private:
  int32_t bytesPerUpdate;
  // One update's bytes, held as samples so that Draw gets aligned 16-bit
  // data whatever the alignment of the buffers pushed. Sized once.
  std::vector<int16_t> update;
  size_t filled = 0;  // bytes
  int64_t updates = 0;
};

}  // namespace hosting
