"""Audacious with the Graph Analyzer panel, under an X server of its own.

Shared by the Audacious tests (audacious_test.py) and
scripts/audacious-screenshot. Nothing under /usr is touched and nothing
system-wide is used: the build is installed with `cmake --install` into a
prefix in the sandbox's directory, a copy of /usr/bin/audacious in that
prefix's bin/ makes Audacious look for plug-ins in the prefix (it finds
its folders relative to its program), and links there lead to the
system's other plug-ins. HOME and the XDG folders are the sandbox's; there
is no D-Bus session unless one is asked for (a bus of the sandbox's own,
for audtool; without one Audacious runs as a new instance) and no sound
server (SDL's dummy driver plays in real time). A first headless run
writes the plug-in registry, which is then edited to enable the panel,
the interface and the output; the panel is docked by the interface's
saved layout, as a user's docking by hand would leave it. Every process
started is stopped by its process id in stop().
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from plugin_screen import parse_ppm  # noqa: E402
from server_processes import read_fd_line, start_xvfb, stop_process  # noqa: E402

SYSTEM_PLUGINS = "/usr/lib/x86_64-linux-gnu/audacious"
PLUGIN_SUBDIR = "lib/x86_64-linux-gnu/audacious"  # relative to the prefix, as audacious.pc says
# A guard against a hang, not a budget: each wait here ends on its
# condition, in a second or two on an idle machine.
GUARD_SECONDS = 90

# The plug-in's own zone colour (all three zones) and background.
ZONE_GREEN = (0, 255, 0)
BLACK = (0, 0, 0)

INTERFACES = {
    # interface: (plug-in file, interface plug-in, command-line switch)
    "gtk": ("graph-analyzer.so", "gtkui.so", "-G"),
    "qt": ("graph-analyzer-qt.so", "qtui.so", "-Q"),
}


def tone_wav(path, rate, channels, seconds, frequency, amplitude=0.7):
    """A loud sine tone with a little noise, as 16-bit WAV."""
    return write_wav(path, rate, channels, seconds,
                     lambda t: amplitude * math.sin(2 * math.pi * frequency * t))


def write_wav(path, rate, channels, seconds, signal):
    """signal(t) at each sample time t, in -1..1, with a little noise, as
    16-bit WAV (every channel alike)."""
    frames = int(rate * seconds)
    noise = 12345
    samples = []
    for i in range(frames):
        noise = (noise * 1103515245 + 12345) & 0x7FFFFFFF
        value = signal(i / rate) + ((noise >> 15) / 65536.0 - 0.5) * 0.05
        samples.extend([int(max(-1.0, min(1.0, value)) * 32767)] * channels)
    data = struct.pack("<%dh" % len(samples), *samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, channels, rate,
                         rate * channels * 2, channels * 2, 16, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)
    return path


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_for(condition, what, guard=GUARD_SECONDS, step=0.2):
    deadline = time.monotonic() + guard
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for %s after %d s" % (what, guard))
        time.sleep(step)


class Image:
    """A screenshot: width, height and RGB rows."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def bars(self, colour=ZONE_GREEN):
        """The bars painted in colour: runs of adjacent columns holding it,
        each as (first x, last x, its lowest and highest row of colour)."""
        wanted = bytes(colour)
        columns = {}
        for y in range(self.height):
            row = self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
            at = row.find(wanted)
            while at >= 0:
                if at % 3 == 0:
                    x = at // 3
                    low, high = columns.get(x, (y, y))
                    columns[x] = (min(low, y), max(high, y))
                at = row.find(wanted, at + 1)
        runs = []
        for x in sorted(columns):
            if runs and runs[-1][1] == x - 1:
                first, _, top, bottom = runs[-1]
                runs[-1] = (first, x, min(top, columns[x][0]), max(bottom, columns[x][1]))
            else:
                runs.append((x, x) + columns[x])
        return runs


class Sandbox:
    def __init__(self, directory, build_dir, cmake, dock_layout_tool, interface="gtk", screen=(800, 600)):
        self.directory = os.path.abspath(directory)
        self.build_dir = build_dir
        self.cmake = cmake
        self.dock_layout_tool = dock_layout_tool
        self.interface = interface
        self.screen = screen
        self.prefix = os.path.join(self.directory, "prefix")
        self.home = os.path.join(self.directory, "home")
        self.config = os.path.join(self.home, ".config", "audacious")
        self.xvfb = None
        self.display = None
        self.bus = None
        self.bus_address = None
        self.player = None
        self.player_log = None
        self.player_status = None

    # --- setting up

    def install(self):
        """The build installed as a user installs it, and Audacious relocated
        beside it."""
        subprocess.run([self.cmake, "--install", self.build_dir, "--prefix", self.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(self.prefix, "bin"), exist_ok=True)
        shutil.copy2("/usr/bin/audacious", os.path.join(self.prefix, "bin", "audacious"))
        plugins = os.path.join(self.prefix, PLUGIN_SUBDIR)
        for kind in sorted(os.listdir(SYSTEM_PLUGINS)):
            if kind != "Visualization":
                os.symlink(os.path.join(SYSTEM_PLUGINS, kind), os.path.join(plugins, kind))

    def start_display(self):
        # A white root, so that nothing around a window is taken for the
        # panel's black; no reset when the last client leaves (each xwininfo
        # and import is one), which would turn away a client that connects
        # meanwhile.
        with open(os.path.join(self.directory, "xvfb.log"), "wb") as log:
            self.xvfb, self.display = start_xvfb(self.screen, log, ["-wr", "-noreset"])

    def start_bus(self):
        """A D-Bus session of the sandbox's own, for audtool to reach
        Audacious through."""
        read_end, write_end = os.pipe()
        with open(os.path.join(self.directory, "bus.log"), "wb") as log:
            self.bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 "--address=unix:path=" + os.path.join(self.directory, "bus"), "--print-address=%d" % write_end],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        os.close(write_end)
        self.bus_address = read_fd_line(read_end)
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start; see %s/bus.log" % self.directory)

    def audtool(self, *args):
        return subprocess.run(["audtool"] + list(args), env=self.environment(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=GUARD_SECONDS)

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "PULSE_", "QT_", "GTK_", "SDL_")) and k != "ZTGRAPH_PLUGIN"}
        runtime = os.path.join(self.directory, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=runtime,
                   # No bus and no sound server, rather than someone else's.
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address or "unix:path=" + os.path.join(self.directory, "no-bus"),
                   PULSE_SERVER="unix:" + os.path.join(self.directory, "no-pulse"), NO_AT_BRIDGE="1",
                   SDL_AUDIODRIVER="dummy", LC_ALL="C.UTF-8")
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra or {})
        return env

    def prepare(self, enable=True):
        """Installs, starts the X server, and leaves a configuration in which
        Audacious opens with the panel docked, and enabled unless asked
        otherwise."""
        os.makedirs(self.home, exist_ok=True)
        self.install()
        self.start_display()
        self.first_run()
        plugin, iface, _ = INTERFACES[self.interface]
        other_plugin, other_iface, _ = INTERFACES["qt" if self.interface == "gtk" else "gtk"]
        self.set_enabled({plugin: int(enable), other_plugin: 0, iface: 1, other_iface: 0, "sdlout.so": 1,
                          "pulse_audio.so": 0, "alsa.so": 0, "pipewire.so": 0, "jack-ng.so": 0})
        self.dock_panel()

    def first_run(self):
        """Audacious scans its plug-ins and writes the registry as it quits."""
        log_path = os.path.join(self.directory, "first-run.log")
        with open(log_path, "wb") as log:
            env = self.environment()
            env.pop("DISPLAY", None)  # headless: no window, no client of the X server
            process = subprocess.Popen([os.path.join(self.prefix, "bin", "audacious"), "-H", "-V"],
                                       env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            wait_for(lambda: "Probing for output plugin" in read_text(log_path), "Audacious's first start")
        finally:
            stop_process(process, grace=20)
        registry = os.path.join(self.config, "plugin-registry")
        text = read_text(registry)
        for plugin, _, _ in INTERFACES.values():
            if "/" + plugin + "\n" not in text:
                raise AssertionError("Audacious did not find %s in %s" % (plugin, PLUGIN_SUBDIR))

    def set_enabled(self, wanted):
        """Sets each named plug-in file's "enabled" in the registry."""
        path = os.path.join(self.config, "plugin-registry")
        lines = read_text(path).splitlines(True)
        current = None
        kinds = ("transport", "playlist", "input", "effect", "output", "vis", "general", "iface")
        for i, line in enumerate(lines):
            words = line.split(" ", 1)
            if words[0] in kinds and len(words) == 2:
                current = os.path.basename(words[1].strip())
            elif line.startswith("enabled ") and current in wanted:
                lines[i] = "enabled %d\n" % wanted[current]
        with open(path, "w") as f:
            f.writelines(lines)

    def dock_panel(self, panel_height=130):
        width, height = self.screen
        if self.interface == "gtk":
            # At the bottom of the main window (3); the window widens to fit
            # it and its borders.
            with open(os.path.join(self.config, "config"), "w") as f:
                f.write("[gtkui]\nplayer_x=0\nplayer_y=0\nplayer_width=%d\nplayer_height=%d\n\n"
                        "[gtkui-layout]\nitem0_name=Graph Analyzer\nitem0_pos=3,0,0,%d,%d\nitem_count=1\n"
                        % (width - 40, height - 40, width - 60, panel_height))
        else:
            # The dock's object name is the plug-in file's base name.
            subprocess.run([self.dock_layout_tool, os.path.join(self.config, "QtUi.conf"), "graph-analyzer-qt",
                            str(width - 40), str(height - 40), str(panel_height)], env=self.environment(), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # --- running

    def play(self, songs, extra_env=None):
        """Audacious in the sandbox's interface, playing the songs in turn."""
        self.player_log = os.path.join(self.directory, "audacious.log")
        with open(self.player_log, "wb") as log:
            self.player = subprocess.Popen(
                [os.path.join(self.prefix, "bin", "audacious"), INTERFACES[self.interface][2]] + list(songs),
                env=self.environment(extra_env), stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def log(self):
        return read_text(self.player_log) if self.player_log else ""

    def running(self):
        return self.player is not None and self.player.poll() is None

    def screenshot(self):
        ppm = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        return Image(*parse_ppm(ppm))

    def save_screenshot(self, path, window="root"):
        subprocess.run(["import", "-display", self.display, "-window", window, path], check=True)

    def main_window(self):
        """The X id of Audacious's main window, whose title ends in
        " - Audacious" while a song plays; None before."""
        tree = subprocess.run(["xwininfo", "-display", self.display, "-root", "-children"], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        for line in tree.splitlines():
            if line.count('"') >= 2 and line.split('"')[1].endswith(" - Audacious"):
                return line.split()[0]
        return None

    def window_titles(self):
        """The titles of the screen's top-level windows: the main window's
        names the song playing, and a panel not docked has its own."""
        tree = subprocess.run(["xwininfo", "-display", self.display, "-root", "-children"], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        return [line.split('"')[1] for line in tree.splitlines() if line.count('"') >= 2]

    def stop(self):
        """Stops Audacious, then the bus and the X server; Audacious's exit
        status is kept in player_status."""
        try:
            if self.player is not None:
                # Audacious quits on SIGTERM as from its menu, saving its
                # settings; it may take a while.
                stop_process(self.player, grace=20)
                self.player_status = self.player.returncode
        finally:
            try:
                stop_process(self.bus)
            finally:
                stop_process(self.xvfb)
