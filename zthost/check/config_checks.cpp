// The configuration answers a host sizes its timer and its buffers by.
#include "hosting/plugin_bounds.h"
#include "zthost/check/check.h"
#include "zthost/services/plugin_host.h"

namespace zthost {
namespace {

// Positions within the range as a host's slider gives them, and the ranges
// a careless host may pass: empty, reversed, at the ends of 32 bits.
const struct {
  // RunBytesPerUpdate takes the first three rows by index, so they must stay a low, a middle and a
  // high position of one plain range; new rows belong after them.
  uint32_t position, minimum, maximum;
} kRates[] = {
    {0, 0, 100},
    {50, 0, 100},
    {100, 0, 100},
    {10, 5, 15},
    {15, 5, 15},
    {1, 0, 1},
    {1000, 0, 1000},
    {0, 0, 0},
    {5, 5, 5},
    {100, 100, 0},
    {0, 1, 0},
    {0xFFFFFFFFu, 0, 0xFFFFFFFFu},
    {0x7FFFFFFFu, 0, 0xFFFFFFFFu},
};

// The text names the phase and also ends each finding about that rate, so a reader sees the exact
// arguments, for example "SetUpdateRate(50, 0, 100)".
std::string RateText(uint32_t position, uint32_t minimum, uint32_t maximum) {
  return "SetUpdateRate(" + std::to_string(position) + ", " + std::to_string(minimum) + ", " +
         std::to_string(maximum) + ")";
}

// One plug-in goes through all of kRates in turn, so each rate is set on top of the state the
// previous one left. Period and bytes per update are read back after each.
void RunUpdatePeriod(CheckContext& c) {
  auto library = OpenCheckedPlugin(c);
  // The library is declared first and so destroyed last: the plug-in's code must stay loaded until
  // Release has returned.
  WatchedPlugin plugin = CreateChecked(c, *library);
  if (!plugin) return;
  const AudioFormat format = MakeFormat(2, 44100, 16);
  c.report.Phase("2 channels, 16 bits, 44100 Hz");
  plugin.SetAudioFormat(&format);
  c.report.Phase("before any SetUpdateRate");
  // A call that stores nothing leaves -1, which lies outside the 1 to 10000 ms that this check
  // promises.
  int32_t period = -1;
  plugin.GetUpdatePeriod(&period);
  std::string problem = hosting::UpdatePeriodProblem(period);
  if (!problem.empty())
    c.report.Finding("GetUpdatePeriod", "a period a host can keep, before any SetUpdateRate", problem);
  c.report.Figure("default " + std::to_string(period) + " ms");
  // The range starts from the default period, so the closing figure covers the time before any
  // rate was set as well.
  int32_t fastest = period, slowest = period;
  for (const auto& r : kRates) {
    const std::string rate = RateText(r.position, r.minimum, r.maximum);
    c.report.Phase(rate);
    const HRESULT set = plugin.SetUpdateRate(r.position, r.minimum, r.maximum);
    if (set != S_OK)
      c.report.Finding("SetUpdateRate", "S_OK", HexText(static_cast<uint32_t>(set)) + " for " + rate);
    c.report.Phase("after " + rate);
    // Two different start values: if neither call stores anything, -1 and -2 still differ and the
    // comparison below reports it.
    int32_t after = -1, again = -2;
    plugin.GetUpdatePeriod(&after);
    plugin.GetUpdatePeriod(&again);
    problem = hosting::UpdatePeriodProblem(after);
    if (!problem.empty())
      c.report.Finding("GetUpdatePeriod", "a period a host can keep", problem + " after " + rate);
    if (after != again)
      c.report.Finding("GetUpdatePeriod", "the same answer when asked twice",
                       std::to_string(after) + " then " + std::to_string(again) + " ms after " + rate);
    // The host cuts its updates by this one, so it must survive every rate too.
    int32_t bytes = -1;
    plugin.GetBytesPerUpdate(&bytes);
    // The 2, 44100 and 16 repeat the format set at the top of this function; change them together.
    problem = hosting::BytesPerUpdateProblem(bytes, 2, 44100, 16);
    if (!problem.empty())
      c.report.Finding("GetBytesPerUpdate", "an update a host can hold", problem + " after " + rate);
    // By now problem holds the verdict on the bytes, so the period is judged again here. A rate
    // widens the range only if both answers were accepted.
    if (problem.empty() && hosting::UpdatePeriodProblem(after).empty()) {
      fastest = std::min(fastest, after);
      slowest = std::max(slowest, after);
    }
  }
  c.report.Figure(std::to_string(fastest) + " to " + std::to_string(slowest) + " ms");
  c.report.Phase("the last reference");
  plugin.Release();
}

// Asks for the bytes per update in 252 combinations: 3 rates, 2 sample widths, 6 channel counts
// and 7 sample rates, all on one plug-in.
void RunBytesPerUpdate(CheckContext& c) {
  auto library = OpenCheckedPlugin(c);
  WatchedPlugin plugin = CreateChecked(c, *library);
  if (!plugin) return;
  static const int kChannels[] = {1, 2, 3, 4, 6, 8};
  static const int kSampleRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  static const int kBits[] = {8, 16};
  const auto& rates = kRates;
  int formats = 0, insideFrame = 0, refused = 0;
  std::string firstInside;
  for (size_t r = 0; r < 3; ++r) {  // the slowest, a middle and the fastest rate of a slider
    const std::string rate = RateText(rates[r].position, rates[r].minimum, rates[r].maximum);
    c.report.Phase(rate);
    // The result is not looked at here, because RunUpdatePeriod reports a failing SetUpdateRate
    // for these same rows.
    plugin.SetUpdateRate(rates[r].position, rates[r].minimum, rates[r].maximum);
    for (int bits : kBits)
      for (int channels : kChannels)
        for (int sampleRate : kSampleRates) {
          const AudioFormat format = MakeFormat(channels, sampleRate, bits);
          const std::string text = std::to_string(channels) + " ch " + std::to_string(bits) + " bit " +
                                   std::to_string(sampleRate) + " Hz";
          c.report.Phase(text + " at " + rate);
          plugin.SetAudioFormat(&format);
          // Set anew for each format, so an answer left from the previous format cannot pass for
          // this one.
          int32_t bytes = -1;
          plugin.GetBytesPerUpdate(&bytes);
          ++formats;
          const std::string problem = hosting::BytesPerUpdateProblem(bytes, channels, sampleRate, bits);
          if (!problem.empty()) {
            // The count goes on after the third finding: with 5 refusals there are three detailed
            // findings and one summary, "5 of 252 answers refused".
            if (refused++ < 3)  // the first few say enough
              c.report.Finding("GetBytesPerUpdate",
                               "a positive count of whole samples, at most " +
                                   std::to_string(hosting::kMaxSecondsPerUpdate) + " s of audio",
                               problem + " at " + rate);
          } else if (hosting::EndsInsideFrame(bytes, channels, bits) && insideFrame++ == 0) {
            // Such an answer is a figure, not a finding. With 2 channels of 16 bits a frame is 4
            // bytes, so 6 bytes are three whole samples but one and a half frames. Only the first
            // case is kept as the example.
            firstInside = std::to_string(bytes) + " B at " + text;
          }
        }
  }
  if (refused > 3)
    c.report.Finding("GetBytesPerUpdate", "the same for every format",
                     std::to_string(refused) + " of " + std::to_string(formats) + " answers refused");
  c.report.Figure(std::to_string(formats) + " formats");
  if (insideFrame > 0)
    c.report.Figure(std::to_string(insideFrame) + " end inside a frame (e.g. " + firstInside + ")");
  c.report.Phase("the last reference");
  plugin.Release();
}

}  // namespace

// The limits in this text are written by hand, so they must be changed along with those in
// hosting::UpdatePeriodProblem.
const Check kUpdatePeriodCheck = {
    "update-period", "SetUpdateRate, GetUpdatePeriod",
    "GetUpdatePeriod answers 1 to 10000 ms before and after any SetUpdateRate, "
    "the same when asked again; GetBytesPerUpdate stays within bounds at every rate",
    RunUpdatePeriod};
// The "10 s" here is also plain text, while the finding prints hosting::kMaxSecondsPerUpdate; keep
// the two equal.
const Check kBytesPerUpdateCheck = {
    "bytes-per-update", "SetAudioFormat, GetBytesPerUpdate",
    "GetBytesPerUpdate answers a positive count of whole samples, at most 10 s of "
    "audio, for 1-8 channels, 8-48 kHz, 8 and 16 bits, at slow and fast rates",
    RunBytesPerUpdate};

}  // namespace zthost
