// The Graph Analyzer panel in one of Audacious's two interfaces: a widget
// of that toolkit (panel_qt.cpp, panel_gtk.cpp; each plug-in file is built
// with one) that shows the bridge's frame at the widget's own size, or the
// bridge's problem in one line. Audacious owns the widget and destroys it
// when the user closes the panel; all of this runs on Audacious's main
// thread, as every call to a visualizer does.
#pragma once

namespace zt_audacious {

class ChunkBridge;

// A new widget (QWidget* or GtkWidget*, as Audacious asks) showing bridge,
// which must outlive it or be detached first. Only one panel lives at a
// time: Audacious asks a plug-in for one widget.
void* MakePanel(ChunkBridge* bridge);
// Whether a panel is shown: without one, no chunk is worth drawing.
bool PanelShown();
// The bridge's frame or problem changed: repaint soon.
void RefreshPanel();
// The bridge goes away: the panel, if any, shows nothing from now on.
void DetachPanel();

}  // namespace zt_audacious
