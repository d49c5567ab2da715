// The panel in Audacious's Qt interface: a widget that tells the bridge its
// size and paints the frame 1:1, or the bridge's problem in one line.
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>
#include <string>

#include "audacious/chunk_bridge.h"
#include "audacious/panel.h"

namespace zt_audacious {
namespace {

// QImage::Format_RGB32 holds 0xffRRGGBB words: B, G, R, x in memory here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the frame layout assumes a little-endian machine");
constexpr hosting::PixelLayout kImageLayout = hosting::PixelLayout::kBgrx;

class PanelWidget;
PanelWidget* shown = nullptr;

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(ChunkBridge* shownBridge) : bridge(shownBridge) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Narrower than two pixels per bar and its gap, the plug-in draws no
    // bars at all.
    setMinimumSize(34, 12);
    shown = this;
  }
  ~PanelWidget() override {
    if (shown == this) shown = nullptr;
  }
  PanelWidget(const PanelWidget&) = delete;
  PanelWidget& operator=(const PanelWidget&) = delete;

  QSize sizeHint() const override { return QSize(320, 120); }

  ChunkBridge* bridge;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    try {
      if (bridge) bridge->SetSize(event->size().width(), event->size().height());
    } catch (...) {
      // Nothing unwinds into Qt; the bridge reports its own faults.
    }
  }

  void paintEvent(QPaintEvent*) override {
    try {
      Paint();
    } catch (...) {
    }
  }

 private:
  void Paint() {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (bridge == nullptr) return;
    const std::string problem = bridge->Problem();
    if (!problem.empty()) {
      const QString text = QString::fromStdString("Graph Analyzer: " + problem);
      if (toolTip() != text) setToolTip(text);
      painter.setPen(QColor(220, 220, 220));
      painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       painter.fontMetrics().elidedText(text, Qt::ElideMiddle, width() - 8));
      return;
    }
    if (!toolTip().isEmpty()) setToolTip(QString());
    if (!bridge->HasFrame() || bridge->Width() != width() || bridge->Height() != height()) return;
    if (image.width() != width() || image.height() != height()) image = QImage(size(), QImage::Format_RGB32);
    if (image.isNull()) return;
    bridge->ReadFrame(kImageLayout, image.bits(), static_cast<size_t>(image.bytesPerLine()));
    painter.drawImage(0, 0, image);
  }

  QImage image;  // the frame as last read, kept so that a repaint allocates nothing
};

}  // namespace

void* MakePanel(ChunkBridge* bridge) {
  PanelWidget* widget = new PanelWidget(bridge);
  return static_cast<QWidget*>(widget);
}

bool PanelShown() { return shown != nullptr; }

void RefreshPanel() {
  if (shown != nullptr) shown->update();
}

void DetachPanel() {
  if (shown != nullptr) {
    shown->bridge = nullptr;
    shown->update();
  }
}

}  // namespace zt_audacious
