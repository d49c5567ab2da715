// The plug-in file GStreamer scans: registers the element and nothing more.
// The visual plug-in itself is opened only when an element starts, so a scan
// runs none of its code.
#include "gstreamer/gstztgraph.h"

static gboolean PluginInit(GstPlugin* plugin) { return GST_ELEMENT_REGISTER(ztgraph, plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ztgraph,
                  "The ztgraph spectrum analyzer as a visualization", PluginInit, ZTGRAPH_VERSION, "MIT/X11",
                  "ztgraph", "ztgraph")
