// ztgraph, the visual plug-in as a GStreamer element: interleaved S16LE audio
// in, one video frame out for every update the plug-in draws, each stamped
// with the moment the last sample of its update is heard. A plain GstElement
// on the hosting core (hosting/visual_session.h), which loads the plug-in at
// NULL->READY and releases it at READY->NULL.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ZTGRAPH (gst_ztgraph_get_type())
G_DECLARE_FINAL_TYPE(GstZtgraph, gst_ztgraph, GST, ZTGRAPH, GstElement)

GST_ELEMENT_REGISTER_DECLARE(ztgraph);

G_END_DECLS
