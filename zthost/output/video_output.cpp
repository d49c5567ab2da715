/*
 * Sorts an output path by its extension, and passes audio through while copying it to a video
 * sink. Samples read before a sink is set are held and handed over first, so their order is kept.
 */
#include <algorithm>
#include <cctype>

#include "zthost/output/video_writer.h"

namespace zthost {

OutputKind OutputKindOf(const std::string& path) {
  if (path == "-") return OutputKind::kGif;  // standard output, as --out has always taken it
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in "out.d/clip" the dot is at 3, the slash
  // at 5, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return OutputKind::kUnknown;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "gif") return OutputKind::kGif;
  if (extension == "mp4" || extension == "mkv" || extension == "webm") return OutputKind::kVideo;
  return OutputKind::kUnknown;
}

// The base is initialised before inner, so source is still set when its properties are read.
AudioTap::AudioTap(std::unique_ptr<AudioSource> source)
    : AudioSource(source->Name(), source->Channels(), source->SampleRate(), source->TotalFrames()),
      inner(std::move(source)) {}

void AudioTap::SetSink(VideoSink* sink) {
  target = sink;
  if (target != nullptr && !held.empty()) {
    target->Audio(held.data(), held.size());
    held.clear();
  }
}

size_t AudioTap::ReadFrames(int16_t* samples, size_t frameCount) {
  const size_t got = inner->ReadFrames(samples, frameCount);
  // Frames to samples: 100 stereo frames give 200.
  const size_t count = got * static_cast<size_t>(Channels());
  if (target != nullptr)
    target->Audio(samples, count);
  else
    held.insert(held.end(), samples, samples + count);
  return got;
}

}  // namespace zthost
