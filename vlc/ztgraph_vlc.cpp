// ztgraph as a VLC 3 visualization: `vlc --audio-visual=ztgraph song.flac`.
//
// VLC hands the module each block of decoded audio on its audio thread; the
// module passes the block on untouched and queues a reference for a thread
// of its own, which turns it into 16-bit samples in the stream's own rate
// and channel order, cuts it into updates of exactly the plug-in's bytes per
// update (hosting/visual_session.h) and hands each drawn frame to a video
// output, dated when the last sample of its update is heard. The session is
// made, configured and released on the audio thread and drawn on the
// module's thread, never both at once: the plug-in's lock does not cover
// the drawing surface.
//
// A seek flushes the queue and starts a fresh cut with the levels reset;
// frames of the audio before it that VLC does not yet hold are not shown. A new song of another format makes
// VLC close the module and open it again on the new format. Nothing is thrown across VLC's C callbacks: every
// entry catches and logs.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "hosting/host_error.h"
#include "hosting/option_values.h"
#include "hosting/sample_convert.h"
#include "hosting/plugin_location.h"
#include "hosting/visual_session.h"

#define MODULE_STRING "ztgraph"
// Texts VLC would translate; the module brings no catalogue of its own.
#define N_(text) text
#include <vlc_aout.h>
#include <vlc_block.h>
#include <vlc_common.h>
#include <vlc_filter.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>
#include <vlc_vout.h>

namespace {

int Open(vlc_object_t* object);
void Close(vlc_object_t* object);

// Where the plug-in is when the user names none, from the module's folder:
// as installed, <libdir>/vlc/plugins/visualization/ beside <libdir>/ztgraph/;
// in the build tree, vlc-plugins/ beside bin/.
const char* const kInstalledPlugin = "../../../ztgraph/ztgraph.so";
const char* const kBuildTreePlugin = "../bin/ztgraph.so";
const char kModuleAnchor = 0;  // an address inside this file, to find its folder

// How long before its date a picture goes to VLC's video output. VLC
// decodes audio well ahead of hearing it, and has no way to take back a
// picture it holds: so a seek still shows at most this much of the old
// position, and a late wake-up still has this much time to spare.
constexpr vlc_tick_t kPictureLead = 100000;  // µs

// More than a real player ever has waiting: beyond it the module is not
// keeping up, and skips audio rather than hold the player's memory.
constexpr int kMaxQueuedSeconds = 10;

// WAV's channel order (that of WAVEFORMATEXTENSIBLE), which files and zthost
// have and VLC's decoders change to VLC's own.
const uint32_t kWaveChannelOrder[] = {AOUT_CHAN_LEFT,        AOUT_CHAN_RIGHT,
                                      AOUT_CHAN_CENTER,      AOUT_CHAN_LFE,
                                      AOUT_CHAN_REARLEFT,    AOUT_CHAN_REARRIGHT,
                                      AOUT_CHAN_REARCENTER,  AOUT_CHAN_MIDDLELEFT,
                                      AOUT_CHAN_MIDDLERIGHT, 0};

// One entry of the module's queue: a block of audio, or the end of the
// stream (block null), drawn as the remainder of an update.
struct Work {
  block_t* block;
  uint64_t generation;  // the flush count when it was queued
};

struct Visualizer {
  filter_t* filter = nullptr;
  vout_thread_t* vout = nullptr;
  std::unique_ptr<hosting::VisualSession> session;
  int channels = 0;
  int rate = 0;
  bool floatSamples = false;
  bool reorder = false;
  uint8_t reorderTable[AOUT_CHAN_MAX] = {};
  int64_t bytesPerSecond = 0;  // of 16-bit samples

  std::mutex lock;
  std::condition_variable wake;
  std::deque<Work> queue;    // under lock
  int64_t queuedFrames = 0;  // under lock
  bool stopping = false;     // under lock
  bool skipped = false;      // under lock: a block was skipped since the last warning
  // Counts the flushes; the thread restarts its cut when it changes, and a
  // frame of audio from before the latest flush is never shown.
  std::atomic<uint64_t> generation{0};
  std::thread thread;

  // The thread's own.
  uint64_t cutGeneration = 0;
  int64_t pushedBytes = 0;     // since the cut started
  int64_t blockStartByte = 0;  // where the block being pushed starts in the cut
  vlc_tick_t blockDate = 0;    // when its first sample is heard
  vlc_tick_t nextDate = VLC_TICK_INVALID;
  std::vector<int16_t> samples;  // the block as 16-bit samples
  bool failed = false;

  void Run();
  void Handle(const Work& work);
  void Convert(const block_t* block);
  void Show(const hosting::DrawnUpdate& update, uint64_t workGeneration);
  void Release();
};

void Visualizer::Run() {
  for (;;) {
    Work work;
    {
      std::unique_lock<std::mutex> held(lock);
      wake.wait(held, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      work = queue.front();
      queue.pop_front();
      if (work.block != nullptr) queuedFrames -= work.block->i_nb_samples;
    }
    if (!failed) {
      try {
        Handle(work);
      } catch (const std::exception& e) {
        msg_Err(filter, "stops drawing: %s", e.what());
        failed = true;
      }
    }
    if (work.block != nullptr) block_Release(work.block);
  }
}

void Visualizer::Handle(const Work& work) {
  if (work.generation != cutGeneration) {
    session->Restart();
    cutGeneration = work.generation;
    pushedBytes = 0;
    nextDate = VLC_TICK_INVALID;
  }
  const auto show = [this, &work](const hosting::DrawnUpdate& update) { Show(update, work.generation); };
  if (work.block == nullptr) {
    session->Finish(show);
    pushedBytes = 0;
    return;
  }
  Convert(work.block);
  blockStartByte = pushedBytes;
  blockDate = work.block->i_pts != VLC_TICK_INVALID ? work.block->i_pts : nextDate;
  const size_t bytes = samples.size() * sizeof(int16_t);
  nextDate = blockDate + static_cast<vlc_tick_t>(work.block->i_nb_samples) * CLOCK_FREQ / rate;
  session->Push(samples.data(), bytes, show);
  pushedBytes += static_cast<int64_t>(bytes);
}

void Visualizer::Convert(const block_t* block) {
  const size_t count = static_cast<size_t>(block->i_nb_samples) * static_cast<size_t>(channels);
  samples.resize(count);
  if (floatSamples) {
    const float* in = reinterpret_cast<const float*>(block->p_buffer);
    for (size_t i = 0; i < count; ++i) samples[i] = hosting::FloatToSample(in[i]);  // as zthost reads float files
  } else {
    const int16_t* in = reinterpret_cast<const int16_t*>(block->p_buffer);
    std::copy(in, in + count, samples.begin());
  }
  if (reorder)
    aout_ChannelReorder(samples.data(), count * sizeof(int16_t), static_cast<uint8_t>(channels), reorderTable,
                        VLC_CODEC_S16N);
}

void Visualizer::Show(const hosting::DrawnUpdate& update, uint64_t workGeneration) {
  // The update ends inside the block being pushed (or, for the remainder,
  // the last one pushed): its end is heard that many bytes after the
  // block's first sample.
  const int64_t intoBlock = update.endByte - blockStartByte;
  const vlc_tick_t date = blockDate + intoBlock * CLOCK_FREQ / bytesPerSecond;
  {
    std::unique_lock<std::mutex> held(lock);
    const vlc_tick_t wait = date - kPictureLead - mdate();
    if (wait > 0)
      wake.wait_for(held, std::chrono::microseconds(wait),
                    [&] { return stopping || generation.load() != workGeneration; });
    if (stopping) return;
  }
  // Waits while the video output holds every picture: the output shows
  // them at their dates, so this paces the thread, never the player.
  picture_t* picture = vout_GetPicture(vout);
  if (picture == nullptr) return;
  if (generation.load() != workGeneration) {
    picture_Release(picture);
    return;
  }
  session->ReadFrame(hosting::PixelLayout::kBgrx, picture->p[0].p_pixels,
                     static_cast<size_t>(picture->p[0].i_pitch));
  picture->date = date;
  // Otherwise VLC's automatic deinterlacer blurs every frame.
  picture->b_progressive = true;
  vout_PutPicture(vout, picture);
}

void Visualizer::Release() {
  for (const Work& work : queue)
    if (work.block != nullptr) block_Release(work.block);
  queue.clear();
  if (vout != nullptr) aout_filter_RequestVout(filter, vout, nullptr);
  vout = nullptr;
  if (session) {
    const std::string failedDraws = session->FailedDrawsText();
    if (!failedDraws.empty()) msg_Warn(filter, "%s", failedDraws.c_str());
  }
  session.reset();
}

block_t* Play(filter_t* filter, block_t* block) {
  auto* visualizer = reinterpret_cast<Visualizer*>(filter->p_sys);
  try {
    block_t* copy = block_Duplicate(block);
    if (copy == nullptr) return block;
    std::lock_guard<std::mutex> held(visualizer->lock);
    if (visualizer->queuedFrames > static_cast<int64_t>(kMaxQueuedSeconds) * visualizer->rate) {
      // Skipped audio leaves a gap: the cut starts afresh after it.
      block_Release(copy);
      visualizer->generation.fetch_add(1);
      if (!visualizer->skipped) msg_Warn(filter, "cannot keep up with the audio: skipping some");
      visualizer->skipped = true;
      return block;
    }
    visualizer->queue.push_back(Work{copy, visualizer->generation.load()});
    visualizer->queuedFrames += copy->i_nb_samples;
    visualizer->wake.notify_one();
  } catch (const std::exception& e) {
    msg_Err(filter, "%s", e.what());
  }
  return block;
}

void Flush(filter_t* filter) {
  auto* visualizer = reinterpret_cast<Visualizer*>(filter->p_sys);
  std::lock_guard<std::mutex> held(visualizer->lock);
  for (const Work& work : visualizer->queue)
    if (work.block != nullptr) block_Release(work.block);
  visualizer->queue.clear();
  visualizer->queuedFrames = 0;
  visualizer->generation.fetch_add(1);
  visualizer->wake.notify_one();
  msg_Dbg(filter, "flushed: a fresh cut from the next block on");
}

// The end of the stream: the last, shorter update is drawn too.
block_t* Drain(filter_t* filter) {
  auto* visualizer = reinterpret_cast<Visualizer*>(filter->p_sys);
  try {
    std::lock_guard<std::mutex> held(visualizer->lock);
    visualizer->queue.push_back(Work{nullptr, visualizer->generation.load()});
    visualizer->wake.notify_one();
    msg_Dbg(filter, "drained: the rest is drawn as one shorter update");
  } catch (const std::exception& e) {
    msg_Err(filter, "%s", e.what());
  }
  return nullptr;
}

// The module's option named name, or empty.
std::string StringOption(filter_t* filter, const char* name) {
  char* value = var_InheritString(filter, name);
  std::string text = value != nullptr ? value : "";
  free(value);
  return text;
}

// The settings from the module's options; a HostError or UsageError naming
// the option that is not of its form.
hosting::AnalyzerSettings Settings(filter_t* filter) {
  hosting::AnalyzerSettings settings;
  for (const char* name : {"ztgraph-width", "ztgraph-height"}) {
    const int64_t side = var_InheritInteger(filter, name);
    if (side < 1 || side > hosting::kMaxFrameSide)
      throw hosting::HostError(std::string(name) + ": expected 1 to " +
                               std::to_string(hosting::kMaxFrameSide) + " pixels, not " +
                               std::to_string(side));
    (name[8] == 'w' ? settings.width : settings.height) = static_cast<int32_t>(side);
  }
  const std::string colors = StringOption(filter, "ztgraph-colors");
  if (!colors.empty()) settings.colors = hosting::ParseColors("ztgraph-colors", colors);
  const std::string rate = StringOption(filter, "ztgraph-rate");
  if (!rate.empty()) settings.rate = hosting::ParseRate("ztgraph-rate", rate);
  return settings;
}

std::string PluginPath(filter_t* filter) {
  const std::string named = StringOption(filter, "ztgraph-plugin");
  if (!named.empty()) return named;
  return hosting::DefaultPluginPath(&kModuleAnchor, {kInstalledPlugin, kBuildTreePlugin});
}

// Takes the stream as it comes when it is 16-bit or float, and asks VLC
// for float otherwise (exact for every integer format it decodes); the
// sound goes on in the same format.
void ChooseSampleFormat(filter_t* filter, Visualizer& visualizer) {
  audio_format_t& in = filter->fmt_in.audio;
  if (in.i_format != VLC_CODEC_S16N && in.i_format != VLC_CODEC_FL32) {
    in.i_format = VLC_CODEC_FL32;
    aout_FormatPrepare(&in);
  }
  filter->fmt_out.audio = in;
  visualizer.floatSamples = in.i_format == VLC_CODEC_FL32;
  visualizer.channels = static_cast<int>(aout_FormatNbChannels(&in));
  visualizer.rate = static_cast<int>(in.i_rate);
  if (in.i_physical_channels != 0 && visualizer.channels > 2)
    visualizer.reorder = aout_CheckChannelReorder(nullptr, kWaveChannelOrder, in.i_physical_channels,
                                                  visualizer.reorderTable) != 0;
}

void Start(filter_t* filter, Visualizer& visualizer) {
  ChooseSampleFormat(filter, visualizer);
  const hosting::AnalyzerSettings settings = Settings(filter);
  const std::string pluginPath = PluginPath(filter);
  visualizer.session = std::make_unique<hosting::VisualSession>(pluginPath);
  visualizer.session->Configure(visualizer.channels, visualizer.rate, settings);
  visualizer.bytesPerSecond = static_cast<int64_t>(visualizer.rate) * visualizer.channels * 2;
  const int64_t bytesPerUpdate = visualizer.session->BytesPerUpdate();
  msg_Dbg(filter, "plug-in %s: %d Hz, %d channels, %lld bytes per update, %dx%d", pluginPath.c_str(),
          visualizer.rate, visualizer.channels, static_cast<long long>(bytesPerUpdate), settings.width,
          settings.height);

  video_format_t format;
  video_format_Init(&format, VLC_CODEC_RGB32);
  format.i_width = format.i_visible_width = static_cast<unsigned>(settings.width);
  format.i_height = format.i_visible_height = static_cast<unsigned>(settings.height);
  format.i_sar_num = format.i_sar_den = 1;
  // Bytes 0-3 of each pixel in memory are blue, green, red, unused.
  format.i_rmask = 0x00FF0000;
  format.i_gmask = 0x0000FF00;
  format.i_bmask = 0x000000FF;
  const int64_t divisor = std::gcd(visualizer.bytesPerSecond, bytesPerUpdate);
  format.i_frame_rate = static_cast<unsigned>(visualizer.bytesPerSecond / divisor);
  format.i_frame_rate_base = static_cast<unsigned>(bytesPerUpdate / divisor);
  visualizer.vout = aout_filter_RequestVout(filter, nullptr, &format);
  if (visualizer.vout == nullptr) throw hosting::HostError("no video output to show the plug-in in");
  visualizer.thread = std::thread([&visualizer] { visualizer.Run(); });
}

int Open(vlc_object_t* object) {
  filter_t* filter = reinterpret_cast<filter_t*>(object);
  Visualizer* visualizer = nullptr;
  try {
    visualizer = new Visualizer;
    visualizer->filter = filter;
    Start(filter, *visualizer);
  } catch (const std::exception& e) {
    msg_Err(filter, "%s", e.what());
    if (visualizer != nullptr) visualizer->Release();
    delete visualizer;
    return VLC_EGENERIC;
  }
  filter->p_sys = reinterpret_cast<filter_sys_t*>(visualizer);
  filter->pf_audio_filter = Play;
  filter->pf_audio_drain = Drain;
  filter->pf_flush = Flush;
  return VLC_SUCCESS;
}

void Close(vlc_object_t* object) {
  filter_t* filter = reinterpret_cast<filter_t*>(object);
  auto* visualizer = reinterpret_cast<Visualizer*>(filter->p_sys);
  {
    std::lock_guard<std::mutex> held(visualizer->lock);
    visualizer->stopping = true;
    visualizer->wake.notify_one();
  }
  visualizer->thread.join();
  visualizer->Release();
  delete visualizer;
}

}  // namespace

#define PLUGIN_TEXT N_("Plug-in file")
#define PLUGIN_LONGTEXT                                                                       \
  N_("The ztgraph plug-in to show (ztgraph.so, beside its host libraries libqvgu3260.so and " \
     "qvrs3260.so). Default: the file ZTGRAPH_PLUGIN names, else the one installed with this module.")
#define WIDTH_TEXT N_("Picture width")
#define WIDTH_LONGTEXT N_("The width of the picture the plug-in draws, in pixels (1 to 4096).")
#define HEIGHT_TEXT N_("Picture height")
#define HEIGHT_LONGTEXT N_("The height of the picture the plug-in draws, in pixels (1 to 4096).")
#define COLORS_TEXT N_("Zone colours")
#define COLORS_LONGTEXT                                                                         \
  N_("The colours of the top, middle and bottom zones of the bars, as #RRGGBB,#RRGGBB,#RRGGBB " \
     "(like #FF0000,#FFFF00,#00FF00). Default: the plug-in's own.")
#define RATE_TEXT N_("Update rate")
#define RATE_LONGTEXT                                                                             \
  N_("How often the bars update, as a slider sets it: POS,MIN,MAX (like 50,0,100), the slider's " \
     "position within its range, passed to the plug-in as given. Default: the plug-in's own, 20 a second.")

vlc_module_begin() set_shortname(N_("Graph Analyzer")) set_description(N_("Graph Analyzer (ztgraph plug-in)"))
    set_category(CAT_AUDIO) set_subcategory(SUBCAT_AUDIO_VISUAL) set_capability("visualization", 0)
        add_loadfile("ztgraph-plugin", NULL, PLUGIN_TEXT, PLUGIN_LONGTEXT, false)
            add_integer_with_range("ztgraph-width", 320, 1, hosting::kMaxFrameSide, WIDTH_TEXT,
                                   WIDTH_LONGTEXT, false)
                add_integer_with_range("ztgraph-height", 120, 1, hosting::kMaxFrameSide, HEIGHT_TEXT,
                                       HEIGHT_LONGTEXT, false)
                    add_string("ztgraph-colors", NULL, COLORS_TEXT, COLORS_LONGTEXT, false)
                        add_string("ztgraph-rate", NULL, RATE_TEXT, RATE_LONGTEXT, false)
                            set_callbacks(Open, Close) add_shortcut("ztgraph") vlc_module_end()
