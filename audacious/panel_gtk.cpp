// The panel in Audacious's GTK interface (GTK 2): a drawing area that tells
// the bridge its size and paints the frame 1:1 through cairo, or the
// bridge's problem in one line.
#include <cairo.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "audacious/chunk_bridge.h"
#include "audacious/panel.h"

namespace zt_audacious {
namespace {

// CAIRO_FORMAT_RGB24 holds 0x00RRGGBB words: B, G, R, x in memory here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the frame layout assumes a little-endian machine");
constexpr hosting::PixelLayout kSurfaceLayout = hosting::PixelLayout::kBgrx;

GtkWidget* shown = nullptr;
ChunkBridge* bridge = nullptr;
std::vector<uint8_t> pixels;  // the frame as last read, kept so that a repaint allocates nothing

void OnSizeAllocate(GtkWidget*, GtkAllocation* allocation, gpointer) {
  try {
    if (bridge) bridge->SetSize(allocation->width, allocation->height);
  } catch (...) {
    // Nothing unwinds into GTK's C code; the bridge reports its own faults.
  }
}

void ShowProblem(GtkWidget* widget, cairo_t* cr, const std::string& problem) {
  const std::string text = "Graph Analyzer: " + problem;
  gchar* tip = gtk_widget_get_tooltip_text(widget);
  if (tip == nullptr || text != tip) gtk_widget_set_tooltip_text(widget, text.c_str());
  g_free(tip);
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
  pango_layout_set_width(layout, (area.width > 8 ? area.width - 8 : 1) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
  int textWidth = 0, textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  cairo_set_source_rgb(cr, 220 / 255.0, 220 / 255.0, 220 / 255.0);
  cairo_move_to(cr, 4, (area.height - textHeight) / 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void ShowFrame(cairo_t* cr) {
  const int32_t width = bridge->Width(), height = bridge->Height();
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride <= 0) return;
  pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
  bridge->ReadFrame(kSurfaceLayout, pixels.data(), static_cast<size_t>(stride));
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, width, height, stride);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
}

gboolean OnExpose(GtkWidget* widget, GdkEventExpose*, gpointer) {
  try {
    cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(widget));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (bridge != nullptr) {
      GtkAllocation area;
      gtk_widget_get_allocation(widget, &area);
      const std::string problem = bridge->Problem();
      if (!problem.empty())
        ShowProblem(widget, cr, problem);
      else if (bridge->HasFrame() && bridge->Width() == area.width && bridge->Height() == area.height)
        ShowFrame(cr);
    }
    cairo_destroy(cr);
  } catch (...) {
  }
  return TRUE;
}

void OnDestroy(GtkWidget* widget, gpointer) {
  if (shown == widget) shown = nullptr;
}

}  // namespace

void* MakePanel(ChunkBridge* shownBridge) {
  GtkWidget* widget = gtk_drawing_area_new();
  // Narrower than two pixels per bar and its gap, the plug-in draws no
  // bars at all.
  gtk_widget_set_size_request(widget, 34, 12);
  g_signal_connect(widget, "size-allocate", G_CALLBACK(OnSizeAllocate), nullptr);
  g_signal_connect(widget, "expose-event", G_CALLBACK(OnExpose), nullptr);
  g_signal_connect(widget, "destroy", G_CALLBACK(OnDestroy), nullptr);
  bridge = shownBridge;
  shown = widget;
  return widget;
}

bool PanelShown() { return shown != nullptr; }

void RefreshPanel() {
  if (shown != nullptr) gtk_widget_queue_draw(shown);
}

void DetachPanel() {
  bridge = nullptr;
  RefreshPanel();
}

}  // namespace zt_audacious
