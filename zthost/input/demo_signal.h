// The built-in demo signal, so that "zthost render" shows the plug-in at work
// without any file: about ten seconds of stereo at 44.1 kHz with a
// logarithmic sweep, three chords, noise bursts and silence between them.
#pragma once

#include <cstdint>
#include <vector>

namespace zthost {

constexpr int kDemoSampleRate = 44100;  // Hz
constexpr int kDemoChannels = 2;
constexpr double kDemoSeconds = 10.0;

// The whole signal, interleaved, left first. Deterministic: the noise comes
// from a fixed-seed generator.
std::vector<int16_t> MakeDemoSignal();

}  // namespace zthost
