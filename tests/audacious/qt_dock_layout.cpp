// Writes the Qt interface's saved window layout with one panel docked, as
// Audacious's Qt interface would save it after a user docked the panel
// there by hand: its main window's geometry and state, by Qt's own
// serializer, in the settings file Audacious reads (QtUi.conf).
//
//   zt_qt_dock_layout <QtUi.conf> <panel's object name> <window width> <window height> <panel height>
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s QTUI_CONF PANEL_NAME WIDTH HEIGHT PANEL_HEIGHT\n", argv[0]);
    return 2;
  }
  // No display needed: the layout is computed, never shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QMainWindow window;
  window.setObjectName("MainWindow");
  window.setCentralWidget(new QWidget);
  QDockWidget* dock = new QDockWidget("Graph Analyzer");
  dock->setObjectName(argv[2]);
  QWidget* panel = new QWidget;
  panel->setMinimumHeight(std::atoi(argv[5]));
  dock->setWidget(panel);
  window.addDockWidget(Qt::BottomDockWidgetArea, dock);
  window.resize(std::atoi(argv[3]), std::atoi(argv[4]));
  window.show();
  application.processEvents();
  QSettings settings(argv[1], QSettings::IniFormat);
  settings.setValue("geometry", window.saveGeometry());
  settings.setValue("windowState", window.saveState());
  settings.sync();
  return settings.status() == QSettings::NoError ? 0 : 1;
}
