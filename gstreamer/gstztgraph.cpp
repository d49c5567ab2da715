// The ztgraph element: GStreamer's types on one side, the hosting core's
// VisualSession on the other.
//
// Timing. Update k covers stream bytes [kB, (k+1)B) of B bytes per update,
// and its frame shows the audio up to its end, so the frame is stamped with
// the time of its end byte (the time of the buffer holding that byte plus the
// byte's offset in it) and lasts one update period. A frame is made as soon
// as the buffer holding its end byte arrives, and that buffer's own time is
// never later than the frame's: the element holds input back but no frame
// back, so it adds no latency and reports upstream's unchanged. On screen
// the frame then appears when its update's last sample is heard and stays
// until the next one's is: it never shows audio not yet heard.
//
// Threads. The session is made at NULL->READY and destroyed at READY->NULL,
// when no data flows; otherwise only the streaming thread touches it
// (Draw, SetSize and the surface belong together). Properties set from any
// thread are stashed under the object lock and applied on the streaming
// thread.
#include "gstreamer/gstztgraph.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <numeric>
#include <optional>
#include <string>

#include "hosting/host_error.h"
#include "hosting/option_values.h"
#include "hosting/plugin_bounds.h"
#include "hosting/plugin_location.h"
#include "hosting/visual_session.h"

GST_DEBUG_CATEGORY_STATIC(ztgraph_debug);
#define GST_CAT_DEFAULT ztgraph_debug

namespace {

constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 120;

// The settings a user gives, as typed; guarded by the object lock.
struct UserSettings {
  std::string pluginPath;  // "" : ZTGRAPH_PLUGIN, else the default
  std::string colors, rate;
  bool colorsChanged = false, rateChanged = false;
};

// Everything the streaming thread owns.
struct Stream {
  std::unique_ptr<hosting::VisualSession> session;
  std::string pluginPath;              // the file the session loaded
  hosting::AnalyzerSettings settings;  // as last applied; width and height negotiated
  int channels = 0, sampleRate = 0;    // the audio format configured; 0 before one
  int64_t bytesPerSecond = 0;
  int64_t pushedBytes = 0;         // handed to the session since its cut last started
  bool fedSinceConfigure = false;  // any audio reached the analyzer since it was configured
  // The time line: the byte at anchorByte (counted as pushedBytes) is heard
  // at anchorTime. Set from every buffer that carries a time, so that the
  // frames follow upstream's timestamps through gaps and jitter.
  GstClockTime anchorTime = GST_CLOCK_TIME_NONE;
  int64_t anchorByte = 0;
  bool discont = true;    // the next frame starts a new run
  GstSegment segment;     // upstream's, in time
  GstSegment outSegment;  // what was pushed on the source pad
  GstVideoInfo video;
  hosting::PixelLayout layout = hosting::PixelLayout::kRgb;
  bool negotiated = false;
  GstBufferPool* pool = nullptr;
  GstFlowReturn flow = GST_FLOW_OK;  // of the pushes in the current call
  bool drawWarned = false;
  int64_t framesDropped = 0;  // late, by QoS
};

// Shared between the streaming thread and the threads that query caps or
// send QoS; guarded by the object lock.
struct Shared {
  UserSettings user;
  int fpsN = 0, fpsD = 1;  // the frame rate of the format configured; 0/1 before one
  double proportion = 1.0;
  GstClockTime earliest = GST_CLOCK_TIME_NONE;  // running time: frames before it are late
};

}  // namespace

struct _GstZtgraph {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;
  Stream* stream;
  Shared* shared;
};

G_DEFINE_TYPE(GstZtgraph, gst_ztgraph, GST_TYPE_ELEMENT)
GST_ELEMENT_REGISTER_DEFINE(ztgraph, "ztgraph", GST_RANK_NONE, GST_TYPE_ZTGRAPH)

namespace {

enum { kPropPlugin = 1, kPropColors, kPropRate };

// --- where the plug-in is ---------------------------------------------------

bool FileExists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// Relative to this file's folder: <libdir>/ztgraph/ztgraph.so when
// installed (the element in <libdir>/gstreamer-1.0), ztgraph.so in the
// build tree's bin/ (the element in bin/gstreamer-1.0). The plug-in and its
// host libraries never share the element's folder: GStreamer's scanner
// would open them as its own plug-ins. ZTGRAPH_PLUGIN comes first.
std::string DefaultPluginPath() {
  return hosting::DefaultPluginPath(reinterpret_cast<const void*>(&gst_ztgraph_get_type),
                                    {"../ztgraph/ztgraph.so", "../ztgraph.so"});
}

// The file a start will load and where that choice came from.
std::string ChosenPluginPath(const UserSettings& user, const char** origin) {
  if (!user.pluginPath.empty()) {
    *origin = "the plugin property";
    return user.pluginPath;
  }
  const char* variable = std::getenv(hosting::kPluginEnvironmentVariable);
  *origin = variable != nullptr && variable[0] != '\0' ? hosting::kPluginEnvironmentVariable
                                                       : "the element's default";
  return DefaultPluginPath();
}

// --- small helpers ------------------------------------------------------------

std::optional<hosting::PixelLayout> LayoutOf(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_RGB:
      return hosting::PixelLayout::kRgb;
    case GST_VIDEO_FORMAT_BGR:
      return hosting::PixelLayout::kBgr;
    case GST_VIDEO_FORMAT_RGBx:
      return hosting::PixelLayout::kRgbx;
    case GST_VIDEO_FORMAT_BGRx:
      return hosting::PixelLayout::kBgrx;
    case GST_VIDEO_FORMAT_xRGB:
      return hosting::PixelLayout::kXrgb;
    case GST_VIDEO_FORMAT_xBGR:
      return hosting::PixelLayout::kXbgr;
    default:
      return std::nullopt;
  }
}

// "'file': reason", unless the reason names the file already.
std::string Named(const std::string& path, const std::string& text) {
  const std::string quoted = hosting::Quoted(path);
  return text.find(quoted) != std::string::npos ? text : quoted + ": " + text;
}

GstCaps* SinkTemplateCaps() {
  return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                             "interleaved", "rate", GST_TYPE_INT_RANGE, 1, hosting::kMaxSampleRate,
                             "channels", GST_TYPE_INT_RANGE, 1, hosting::kMaxChannels, nullptr);
}

GstCaps* SrcTemplateCaps() {
  gchar* text = g_strdup_printf(
      "video/x-raw, format = (string) { RGB, BGR, RGBx, BGRx, xRGB, xBGR }, width = (int) [ 1, %d ], "
      "height = (int) [ 1, %d ], framerate = (fraction) [ 0/1, 2147483647/1 ], pixel-aspect-ratio = "
      "(fraction) 1/1",
      static_cast<int>(hosting::VisualSession::kMaxSide), static_cast<int>(hosting::VisualSession::kMaxSide));
  GstCaps* caps = gst_caps_from_string(text);
  g_free(text);
  return caps;
}

GstClockTime BytesToTime(int64_t bytes, int64_t bytesPerSecond) {
  return gst_util_uint64_scale_int_round(static_cast<guint64>(bytes), GST_SECOND,
                                         static_cast<gint>(bytesPerSecond));
}

// The time the byte at position byte (counted as pushedBytes) is heard.
GstClockTime TimeAt(const Stream& s, int64_t byte) {
  if (!GST_CLOCK_TIME_IS_VALID(s.anchorTime) || s.bytesPerSecond == 0) return GST_CLOCK_TIME_NONE;
  const int64_t offset = byte - s.anchorByte;
  const GstClockTime delta = BytesToTime(offset < 0 ? -offset : offset, s.bytesPerSecond);
  if (offset >= 0) return s.anchorTime + delta;
  return s.anchorTime >= delta ? s.anchorTime - delta : 0;
}

// A fresh cut: what was kept of an update is gone, and the time line waits
// for the next buffer's time (the segment's start if it carries none).
void StartCut(Stream& s) {
  if (s.session != nullptr) s.session->Restart();
  s.pushedBytes = 0;
  s.anchorByte = 0;
  s.anchorTime = s.segment.format == GST_FORMAT_TIME ? s.segment.start : 0;
  s.discont = true;
}

// --- frames out -----------------------------------------------------------------

void PushFrame(GstZtgraph* self, const hosting::DrawnUpdate& update) {
  Stream& s = *self->stream;
  if (update.drawFailed && !s.drawWarned) {
    s.drawWarned = true;
    const std::string text =
        Named(s.pluginPath, s.session->FailedDrawsText() +
                                "; the frames show what it drew, and further failures are counted");
    GST_ELEMENT_WARNING(self, LIBRARY, FAILED, ("%s", text.c_str()), (nullptr));
  }
  if (s.flow != GST_FLOW_OK) return;  // drawing goes on, so the analyzer keeps in step
  if (!s.negotiated || s.pool == nullptr) {
    s.flow = GST_FLOW_NOT_NEGOTIATED;
    return;
  }
  const GstClockTime pts = TimeAt(s, update.endByte);
  const GstClockTime next = TimeAt(s, update.endByte + s.session->BytesPerUpdate());
  const GstClockTime duration = GST_CLOCK_TIME_IS_VALID(pts) ? next - pts : GST_CLOCK_TIME_NONE;

  if (GST_CLOCK_TIME_IS_VALID(pts)) {
    const GstClockTime running = gst_segment_to_running_time(&s.outSegment, GST_FORMAT_TIME, pts);
    GST_OBJECT_LOCK(self);
    const GstClockTime earliest = self->shared->earliest;
    const double proportion = self->shared->proportion;
    GST_OBJECT_UNLOCK(self);
    if (GST_CLOCK_TIME_IS_VALID(running) && GST_CLOCK_TIME_IS_VALID(earliest) &&
        running + duration <= earliest) {
      ++s.framesDropped;
      GST_DEBUG_OBJECT(self, "frame %" G_GINT64_FORMAT " at %" GST_TIME_FORMAT " is late: dropped",
                       update.index, GST_TIME_ARGS(pts));
      GstMessage* qos =
          gst_message_new_qos(GST_OBJECT(self), FALSE, running, GST_CLOCK_TIME_NONE, pts, duration);
      gst_message_set_qos_values(qos, static_cast<gint64>(earliest - running), proportion, 1000000);
      gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, static_cast<guint64>(update.index),
                                static_cast<guint64>(s.framesDropped));
      gst_element_post_message(GST_ELEMENT(self), qos);
      s.discont = true;
      return;
    }
  }

  GstBuffer* out = nullptr;
  s.flow = gst_buffer_pool_acquire_buffer(s.pool, &out, nullptr);
  if (s.flow != GST_FLOW_OK) return;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &s.video, out, GST_MAP_WRITE)) {
    gst_buffer_unref(out);
    GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("cannot map a video frame for writing"), (nullptr));
    s.flow = GST_FLOW_ERROR;
    return;
  }
  s.session->ReadFrame(s.layout, static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                       static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)));
  gst_video_frame_unmap(&frame);
  GST_BUFFER_PTS(out) = pts;
  GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(out) = duration;
  GST_BUFFER_OFFSET(out) = static_cast<guint64>(update.index);
  GST_BUFFER_OFFSET_END(out) = static_cast<guint64>(update.index + 1);
  if (s.discont) {
    GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    s.discont = false;
  }
  GST_LOG_OBJECT(
      self, "frame %" G_GINT64_FORMAT " of %d bytes ending at byte %" G_GINT64_FORMAT ": %" GST_TIME_FORMAT,
      update.index, update.byteCount, update.endByte, GST_TIME_ARGS(pts));
  s.flow = gst_pad_push(self->srcpad, out);
  if (s.flow != GST_FLOW_OK) GST_DEBUG_OBJECT(self, "push: %s", gst_flow_get_name(s.flow));
}

hosting::VisualSession::FrameFunction FramePusher(GstZtgraph* self) {
  return [self](const hosting::DrawnUpdate& update) { PushFrame(self, update); };
}

// The bytes kept of an update drawn as one shorter one, as zthost does at
// the end of a stream: nothing heard goes unseen. A fresh cut (StartCut or
// Configure) follows, but at the end of the stream.
GstFlowReturn DrawRemainder(GstZtgraph* self) {
  Stream& s = *self->stream;
  if (s.session == nullptr || !s.session->Configured()) return GST_FLOW_OK;
  s.flow = GST_FLOW_OK;
  if (s.session->Finish(FramePusher(self))) GST_DEBUG_OBJECT(self, "drew what was kept of an update");
  return s.flow;
}

// --- negotiation ------------------------------------------------------------------

void ReleasePool(Stream& s) {
  if (s.pool == nullptr) return;
  gst_buffer_pool_set_active(s.pool, FALSE);
  gst_object_unref(s.pool);
  s.pool = nullptr;
}

// Downstream's pool when it offers one that takes our caps, else a video
// pool of our own; video meta where downstream reads it, so its stride is
// honoured.
bool DecideAllocation(GstZtgraph* self, GstCaps* caps, const GstVideoInfo& info) {
  Stream& s = *self->stream;
  GstQuery* query = gst_query_new_allocation(caps, TRUE);
  if (!gst_pad_peer_query(self->srcpad, query))
    GST_DEBUG_OBJECT(self, "downstream answered no allocation query");
  GstBufferPool* pool = nullptr;
  guint size = static_cast<guint>(info.size), min = 0, max = 0;
  if (gst_query_get_n_allocation_pools(query) > 0) {
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    size = MAX(size, static_cast<guint>(info.size));
  }
  const bool videoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  gst_query_unref(query);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (pool == nullptr) pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    if (videoMeta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    if (gst_buffer_pool_set_config(pool, config) && gst_buffer_pool_set_active(pool, TRUE)) {
      ReleasePool(s);
      s.pool = pool;
      return true;
    }
    GST_DEBUG_OBJECT(self, "pool %" GST_PTR_FORMAT " refused our caps", pool);
    gst_object_unref(pool);
    pool = nullptr;
    size = static_cast<guint>(info.size);
    min = max = 0;
  }
  return false;
}

// Caps for the source pad: downstream's choice within the layouts and sizes
// we make at the frame rate of the format configured, its size 320x120
// when downstream leaves it open. The session follows a new size: before
// anything reached it by configuring again (as zthost would have started),
// mid-stream by SetSize.
bool Negotiate(GstZtgraph* self) {
  Stream& s = *self->stream;
  GST_OBJECT_LOCK(self);
  const int fpsN = self->shared->fpsN, fpsD = self->shared->fpsD;
  GST_OBJECT_UNLOCK(self);
  GstCaps* ours = SrcTemplateCaps();
  gst_caps_set_simple(ours, "framerate", GST_TYPE_FRACTION, fpsN, fpsD, nullptr);
  GstCaps* caps = gst_pad_peer_query_caps(self->srcpad, ours);
  gst_caps_unref(ours);
  if (gst_caps_is_empty(caps)) {
    GST_DEBUG_OBJECT(self, "downstream takes none of our caps at %d/%d frames per second", fpsN, fpsD);
    gst_caps_unref(caps);
    return false;
  }
  caps = gst_caps_truncate(caps);
  caps = gst_caps_make_writable(caps);
  GstStructure* structure = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(structure, "width", kDefaultWidth);
  gst_structure_fixate_field_nearest_int(structure, "height", kDefaultHeight);
  gst_structure_fixate_field_nearest_fraction(structure, "framerate", fpsN, fpsD);
  if (gst_structure_has_field(structure, "pixel-aspect-ratio"))
    gst_structure_fixate_field_nearest_fraction(structure, "pixel-aspect-ratio", 1, 1);
  caps = gst_caps_fixate(caps);
  GstVideoInfo info;
  std::optional<hosting::PixelLayout> layout;
  if (gst_video_info_from_caps(&info, caps)) layout = LayoutOf(GST_VIDEO_INFO_FORMAT(&info));
  bool done = layout && gst_pad_set_caps(self->srcpad, caps) && DecideAllocation(self, caps, info);
  if (done) {
    GST_DEBUG_OBJECT(self, "negotiated %" GST_PTR_FORMAT, caps);
    s.video = info;
    s.layout = *layout;
    s.negotiated = true;
    const int32_t width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    if (width != s.session->Width() || height != s.session->Height()) {
      s.settings.width = width;
      s.settings.height = height;
      if (!s.fedSinceConfigure) {
        s.session->Configure(s.channels, s.sampleRate, s.settings);
      } else {
        GST_INFO_OBJECT(self, "frame size now %dx%d", width, height);
        s.session->SetSize(width, height);
      }
    }
  } else {
    GST_DEBUG_OBJECT(self, "cannot settle on %" GST_PTR_FORMAT, caps);
  }
  gst_caps_unref(caps);
  return done;
}

// Configures the analyzer for the stream's format with the settings as they
// are, then publishes the frame rate: bytes per second over bytes per
// update, reduced.
void Configure(GstZtgraph* self, int channels, int sampleRate) {
  Stream& s = *self->stream;
  const GstClockTime resume = TimeAt(s, s.pushedBytes);
  s.channels = s.sampleRate = 0;
  s.session->Configure(channels, sampleRate, s.settings);
  s.channels = channels;
  s.sampleRate = sampleRate;
  s.bytesPerSecond = static_cast<int64_t>(sampleRate) * channels * 2;
  const int64_t bytes = s.session->BytesPerUpdate();
  const int64_t divisor = std::gcd(s.bytesPerSecond, bytes);
  GST_OBJECT_LOCK(self);
  self->shared->fpsN = static_cast<int>(s.bytesPerSecond / divisor);
  self->shared->fpsD = static_cast<int>(bytes / divisor);
  GST_OBJECT_UNLOCK(self);
  StartCut(s);
  s.fedSinceConfigure = false;
  if (GST_CLOCK_TIME_IS_VALID(resume)) s.anchorTime = resume;
  GST_INFO_OBJECT(self,
                  "%d channels at %d Hz: %" G_GINT64_FORMAT " bytes per update, %" G_GINT64_FORMAT
                  "/%" G_GINT64_FORMAT " frames per second, every %d ms",
                  channels, sampleRate, bytes, s.bytesPerSecond / divisor, bytes / divisor,
                  s.session->UpdatePeriodMs());
}

// --- settings ---------------------------------------------------------------------

struct SettingsTaken {
  bool colors = false, rate = false;
};

// Takes what was set since the last call into the stream's settings. A
// value that does not parse keeps the one before; fatal says whether that
// ends the start (at READY) or is a warning (while streaming).
SettingsTaken TakeSettings(GstZtgraph* self, bool fatal, bool* failed) {
  Stream& s = *self->stream;
  GST_OBJECT_LOCK(self);
  UserSettings user = self->shared->user;
  self->shared->user.colorsChanged = self->shared->user.rateChanged = false;
  GST_OBJECT_UNLOCK(self);
  SettingsTaken taken;
  try {
    if (user.colorsChanged) {
      taken.colors = true;
      if (user.colors.empty())
        s.settings.colors.reset();
      else
        s.settings.colors = hosting::ParseColors("colors", user.colors);
    }
    if (user.rateChanged) {
      taken.rate = true;
      if (user.rate.empty())
        s.settings.rate.reset();
      else
        s.settings.rate = hosting::ParseRate("rate", user.rate);
    }
  } catch (const hosting::UsageError& e) {
    if (fatal) {
      GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", e.what()), (nullptr));
      *failed = true;
    } else {
      GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s (kept the value before)", e.what()), (nullptr));
    }
  }
  return taken;
}

// Applies on the streaming thread what was set while streaming: colours at
// once, a new rate by drawing what is kept and configuring again (its frame
// rate changes, so the caps do too).
GstFlowReturn ApplySettings(GstZtgraph* self) {
  Stream& s = *self->stream;
  bool failed = false;
  const SettingsTaken taken = TakeSettings(self, false, &failed);
  if (s.channels == 0) return GST_FLOW_OK;
  if (taken.colors && s.settings.colors) s.session->SetColors(s.settings.colors->data());
  if (!taken.rate) return GST_FLOW_OK;
  const GstFlowReturn flow = DrawRemainder(self);
  if (flow != GST_FLOW_OK) return flow;
  Configure(self, s.channels, s.sampleRate);
  if (!Negotiate(self)) return GST_FLOW_NOT_NEGOTIATED;
  return GST_FLOW_OK;
}

// --- the plug-in's life -----------------------------------------------------------

// NULL->READY: loads the plug-in, takes the settings and tries them on a
// common format, so that a plug-in that cannot work fails the start with a
// line that says why, rather than the first song.
bool Open(GstZtgraph* self) {
  Stream& s = *self->stream;
  const char* origin = nullptr;
  GST_OBJECT_LOCK(self);
  s.pluginPath = ChosenPluginPath(self->shared->user, &origin);
  self->shared->user.colorsChanged = self->shared->user.rateChanged = true;
  GST_OBJECT_UNLOCK(self);
  GST_INFO_OBJECT(self, "loading %s (from %s)", s.pluginPath.c_str(), origin);
  if (!FileExists(s.pluginPath)) {
    GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                      ("cannot load plug-in %s (from %s): %s", hosting::Quoted(s.pluginPath).c_str(), origin,
                       hosting::ErrnoText(ENOENT).c_str()),
                      (nullptr));
    return false;
  }
  bool failed = false;
  s.settings = hosting::AnalyzerSettings();
  TakeSettings(self, true, &failed);
  if (failed) return false;
  try {
    s.session = std::make_unique<hosting::VisualSession>(s.pluginPath);
    s.session->Configure(2, 44100, s.settings);
    return true;
  } catch (const hosting::PluginRefusal& e) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", Named(s.pluginPath, e.what()).c_str()), (nullptr));
  } catch (const hosting::HostError& e) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", Named(s.pluginPath, e.what()).c_str()), (nullptr));
  } catch (const std::exception& e) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", Named(s.pluginPath, e.what()).c_str()), (nullptr));
  }
  s.session.reset();
  return false;
}

// Back to what READY holds: the plug-in loaded, no stream.
void ResetStream(GstZtgraph* self) {
  Stream& s = *self->stream;
  ReleasePool(s);
  s.negotiated = false;
  s.channels = s.sampleRate = 0;
  s.bytesPerSecond = 0;
  s.drawWarned = false;
  s.framesDropped = 0;
  gst_segment_init(&s.segment, GST_FORMAT_TIME);
  gst_segment_init(&s.outSegment, GST_FORMAT_TIME);
  StartCut(s);
  GST_OBJECT_LOCK(self);
  self->shared->fpsN = 0;
  self->shared->fpsD = 1;
  self->shared->proportion = 1.0;
  self->shared->earliest = GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK(self);
}

// --- pads -------------------------------------------------------------------------

GstFlowReturn ChainBuffer(GstZtgraph* self, GstBuffer* buffer) {
  Stream& s = *self->stream;
  if (s.channels == 0) {
    GST_DEBUG_OBJECT(self, "audio came before a format was taken");
    return GST_FLOW_NOT_NEGOTIATED;
  }
  GstFlowReturn flow = ApplySettings(self);
  if (flow != GST_FLOW_OK) return flow;
  if (gst_pad_check_reconfigure(self->srcpad) && !Negotiate(self)) {
    gst_pad_mark_reconfigure(self->srcpad);
    return GST_PAD_IS_FLUSHING(self->srcpad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
  }
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    s.anchorTime = GST_BUFFER_PTS(buffer);
    s.anchorByte = s.pushedBytes;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("cannot read an audio buffer"), (nullptr));
    return GST_FLOW_ERROR;
  }
  s.flow = GST_FLOW_OK;
  s.fedSinceConfigure = true;
  s.session->Push(map.data, map.size, FramePusher(self));
  s.pushedBytes += static_cast<int64_t>(map.size);
  gst_buffer_unmap(buffer, &map);
  return s.flow;
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  GstZtgraph* self = GST_ZTGRAPH(parent);
  GstFlowReturn flow = GST_FLOW_ERROR;
  try {
    flow = ChainBuffer(self, buffer);
  } catch (const std::exception& e) {
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("%s", Named(self->stream->pluginPath, e.what()).c_str()),
                      (nullptr));
  } catch (...) {
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED,
                      ("%s", Named(self->stream->pluginPath, "unknown failure").c_str()), (nullptr));
  }
  gst_buffer_unref(buffer);
  return flow;
}

// A new format. What is kept of an update in the old one is drawn first
// (the end of one song in a playlist shows as zthost shows a file's end),
// then the analyzer is configured again.
bool SetSinkCaps(GstZtgraph* self, GstCaps* caps) {
  Stream& s = *self->stream;
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) {
    GST_DEBUG_OBJECT(self, "cannot read %" GST_PTR_FORMAT, caps);
    return false;
  }
  const int channels = GST_AUDIO_INFO_CHANNELS(&info), rate = GST_AUDIO_INFO_RATE(&info);
  bool failed = false;
  const SettingsTaken taken = TakeSettings(self, false, &failed);
  if (channels == s.channels && rate == s.sampleRate && !taken.rate) {
    if (taken.colors && s.settings.colors) s.session->SetColors(s.settings.colors->data());
    return true;
  }
  if (s.channels != 0) DrawRemainder(self);
  try {
    Configure(self, channels, rate);
  } catch (const hosting::PluginRefusal& e) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", Named(s.pluginPath, e.what()).c_str()), (nullptr));
    return false;
  } catch (const hosting::HostError& e) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", Named(s.pluginPath, e.what()).c_str()), (nullptr));
    return false;
  }
  return Negotiate(self);
}

// Upstream's segment, for our frames: the same times, but open-ended
// forward, since the last frame is stamped at the end of the audio, where
// a sink would clip a frame to a segment that stops there.
void PushSegment(GstZtgraph* self, guint32 seqnum) {
  Stream& s = *self->stream;
  s.outSegment = s.segment;
  if (s.outSegment.rate > 0) s.outSegment.stop = GST_CLOCK_TIME_NONE;
  GstEvent* event = gst_event_new_segment(&s.outSegment);
  gst_event_set_seqnum(event, seqnum);
  gst_pad_push_event(self->srcpad, event);
}

gboolean SinkEventHandled(GstZtgraph* self, GstPad* pad, GstEvent* event) {
  Stream& s = *self->stream;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      const bool done = SetSinkCaps(self, caps);
      gst_event_unref(event);
      return done;
    }
    case GST_EVENT_SEGMENT: {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      GstSegment timeSegment;
      if (segment->format == GST_FORMAT_TIME) {
        timeSegment = *segment;
      } else {
        GST_DEBUG_OBJECT(self, "a segment in %s: frames timed from 0", gst_format_get_name(segment->format));
        gst_segment_init(&timeSegment, GST_FORMAT_TIME);
      }
      // Elsewhere in the stream: what is kept of an update was heard, so it
      // is drawn; the new position starts a fresh cut.
      if (!gst_segment_is_equal(&timeSegment, &s.segment)) {
        DrawRemainder(self);
        s.segment = timeSegment;
        StartCut(s);
      }
      PushSegment(self, gst_event_get_seqnum(event));
      gst_event_unref(event);
      return TRUE;
    }
    case GST_EVENT_FLUSH_STOP:
      // What is kept of an update was flushed with the audio, never heard.
      gst_segment_init(&s.segment, GST_FORMAT_TIME);
      StartCut(s);
      GST_OBJECT_LOCK(self);
      self->shared->earliest = GST_CLOCK_TIME_NONE;
      self->shared->proportion = 1.0;
      GST_OBJECT_UNLOCK(self);
      return gst_pad_push_event(self->srcpad, event);
    case GST_EVENT_EOS:
      DrawRemainder(self);
      if (s.session != nullptr && !s.session->FailedDrawsText().empty())
        GST_INFO_OBJECT(self, "%s", s.session->FailedDrawsText().c_str());
      return gst_pad_push_event(self->srcpad, event);
    default:
      return gst_pad_event_default(pad, GST_OBJECT(self), event);
  }
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstZtgraph* self = GST_ZTGRAPH(parent);
  try {
    return SinkEventHandled(self, pad, event);
  } catch (const std::exception& e) {
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("%s", Named(self->stream->pluginPath, e.what()).c_str()),
                      (nullptr));
  } catch (...) {
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED,
                      ("%s", Named(self->stream->pluginPath, "unknown failure").c_str()), (nullptr));
  }
  return FALSE;
}

// Answers a caps query with caps (taken) within the query's filter.
gboolean AnswerCaps(GstQuery* query, GstCaps* caps) {
  GstCaps* filter = nullptr;
  gst_query_parse_caps(query, &filter);
  if (filter != nullptr) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  gst_query_set_caps_result(query, caps);
  gst_caps_unref(caps);
  return TRUE;
}

gboolean SinkQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return gst_pad_query_default(pad, parent, query);
  return AnswerCaps(query, gst_pad_get_pad_template_caps(pad));
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstZtgraph* self = GST_ZTGRAPH(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_QOS: {
      // Kept for the frames: late ones are drawn (the analyzer must see
      // every update) but not read out nor pushed. Not passed upstream,
      // where it would make the audio drop.
      GstQOSType type;
      gdouble proportion;
      GstClockTimeDiff diff;
      GstClockTime timestamp;
      gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
      GST_OBJECT_LOCK(self);
      self->shared->proportion = proportion;
      if (diff > 0)
        self->shared->earliest = timestamp + static_cast<GstClockTime>(diff);
      else
        self->shared->earliest = timestamp;
      GST_OBJECT_UNLOCK(self);
      gst_event_unref(event);
      return TRUE;
    }
    case GST_EVENT_RECONFIGURE:
      // The pad is marked; the streaming thread negotiates again.
      gst_event_unref(event);
      return TRUE;
    default:
      return gst_pad_event_default(pad, parent, event);
  }
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstZtgraph* self = GST_ZTGRAPH(parent);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
      // Our rate filtered in, so that downstream (videorate, a caps
      // filter) sees the one frame rate we make.
      GstCaps* caps = gst_pad_get_pad_template_caps(pad);
      GST_OBJECT_LOCK(self);
      const int fpsN = self->shared->fpsN, fpsD = self->shared->fpsD;
      GST_OBJECT_UNLOCK(self);
      if (fpsN > 0) {
        caps = gst_caps_make_writable(caps);
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, fpsN, fpsD, nullptr);
      }
      return AnswerCaps(query, caps);
    }
    case GST_QUERY_LATENCY: {
      // Upstream's latency unchanged: a frame is stamped at its update's
      // end, which is never before the buffer that completes it (see the
      // file comment).
      if (!gst_pad_peer_query(self->sinkpad, query)) return FALSE;
      gboolean live = FALSE;
      GstClockTime min = 0, max = 0;
      gst_query_parse_latency(query, &live, &min, &max);
      GST_DEBUG_OBJECT(self,
                       "latency: live %d, min %" GST_TIME_FORMAT ", max %" GST_TIME_FORMAT ", nothing added",
                       live, GST_TIME_ARGS(min), GST_TIME_ARGS(max));
      return TRUE;
    }
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

// --- the GObject side -----------------------------------------------------------

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstZtgraph* self = GST_ZTGRAPH(element);
  switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY:
      if (!Open(self)) return GST_STATE_CHANGE_FAILURE;
      break;
    case GST_STATE_CHANGE_READY_TO_PAUSED:
      ResetStream(self);
      break;
    default:
      break;
  }
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(gst_ztgraph_parent_class)->change_state(element, transition);
  if (result == GST_STATE_CHANGE_FAILURE) return result;
  switch (transition) {
    case GST_STATE_CHANGE_PAUSED_TO_READY:
      ResetStream(self);
      break;
    case GST_STATE_CHANGE_READY_TO_NULL:
      // Streaming has stopped: no thread but this one knows the session.
      GST_INFO_OBJECT(self, "releasing %s", self->stream->pluginPath.c_str());
      self->stream->session.reset();
      break;
    default:
      break;
  }
  return result;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  GstZtgraph* self = GST_ZTGRAPH(object);
  const gchar* text = g_value_get_string(value);
  const std::string given = text != nullptr ? text : "";
  GST_OBJECT_LOCK(self);
  UserSettings& user = self->shared->user;
  switch (id) {
    case kPropPlugin:
      user.pluginPath = given;
      break;
    case kPropColors:
      user.colors = given;
      user.colorsChanged = true;
      break;
    case kPropRate:
      user.rate = given;
      user.rateChanged = true;
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  GstZtgraph* self = GST_ZTGRAPH(object);
  GST_OBJECT_LOCK(self);
  const UserSettings& user = self->shared->user;
  switch (id) {
    case kPropPlugin: {
      const char* origin = nullptr;
      g_value_set_string(value, ChosenPluginPath(user, &origin).c_str());
      break;
    }
    case kPropColors:
      g_value_set_string(value, user.colors.c_str());
      break;
    case kPropRate:
      g_value_set_string(value, user.rate.c_str());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
  GstZtgraph* self = GST_ZTGRAPH(object);
  ReleasePool(*self->stream);
  delete self->stream;
  delete self->shared;
  G_OBJECT_CLASS(gst_ztgraph_parent_class)->finalize(object);
}

}  // namespace

static void gst_ztgraph_class_init(GstZtgraphClass* klass) {
  GST_DEBUG_CATEGORY_INIT(ztgraph_debug, "ztgraph", 0, "ztgraph spectrum analyzer visualization");
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  element->change_state = ChangeState;

  const std::string defaultPlugin = DefaultPluginPath();
  g_object_class_install_property(
      object, kPropPlugin,
      g_param_spec_string(
          "plugin", "Plug-in file",
          "The visual plug-in to load, with its host libraries in its folder; read when the element "
          "starts (NULL to READY). Unset: $ZTGRAPH_PLUGIN, else the one installed with the element",
          defaultPlugin.c_str(), static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object, kPropColors,
      g_param_spec_string(
          "colors", "Zone colours",
          "The colours of the top, middle and bottom zones as #RRGGBB,#RRGGBB,#RRGGBB (as zthost's "
          "--colors takes them); empty: the plug-in's own (from the next start)",
          "",
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING)));
  g_object_class_install_property(
      object, kPropRate,
      g_param_spec_string(
          "rate", "Update rate",
          "POS,MIN,MAX passed to the plug-in's SetUpdateRate (as zthost's --rate takes it); the frame "
          "rate follows. Empty: the plug-in's own (20 updates a second)",
          "",
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING)));

  gst_element_class_set_static_metadata(element, "Graph Analyzer", "Visualization",
                                        "Draws the ztgraph spectrum analyzer's bars of the audio", "ztgraph");
  GstCaps* sinkCaps = SinkTemplateCaps();
  GstCaps* srcCaps = SrcTemplateCaps();
  gst_element_class_add_pad_template(element,
                                     gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sinkCaps));
  gst_element_class_add_pad_template(element,
                                     gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, srcCaps));
  gst_caps_unref(sinkCaps);
  gst_caps_unref(srcCaps);
}

static void gst_ztgraph_init(GstZtgraph* self) {
  self->stream = new Stream();
  self->shared = new Shared();
  gst_segment_init(&self->stream->segment, GST_FORMAT_TIME);
  gst_segment_init(&self->stream->outSegment, GST_FORMAT_TIME);
  gst_video_info_init(&self->stream->video);
  GstElementClass* klass = GST_ELEMENT_GET_CLASS(self);
  self->sinkpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "sink"), "sink");
  gst_pad_set_chain_function(self->sinkpad, Chain);
  gst_pad_set_event_function(self->sinkpad, SinkEvent);
  gst_pad_set_query_function(self->sinkpad, SinkQuery);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "src"), "src");
  gst_pad_set_event_function(self->srcpad, SrcEvent);
  gst_pad_set_query_function(self->srcpad, SrcQuery);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}
