"""Parole, Xfce's GStreamer player, on an X server and a D-Bus session of
its own, set by xfconf-query to show a visualization, playing a file; and
the plug-in's bars read back from the screen.

Shared by the Parole test and scripts/screenshot-parole. Everything runs
under one scratch directory: Xvfb (on the display number it picks itself),
a session dbus-daemon listening on a socket there, the services that bus
starts on demand (xfconfd, which keeps Parole's settings), and Parole, with
HOME, the XDG folders and the GStreamer registry there too. stop() ends
each of them by its process id; nothing system-wide is used or left.
"""
import ctypes
import os
import re
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from plugin_screen import BAR_COUNT, bar_columns, parse_ppm  # noqa: E402
from server_processes import read_fd_line, start_xvfb, stop_process  # noqa: E402

# How long a wait for something that takes a second or two gives up after:
# a guard against a hang, not a budget.
GUARD_SECONDS = 90
SCREEN = (1024, 768)

GREEN = bytes((0, 255, 0))  # the plug-in's own colour of all three zones


def write_wav(path, channels, rate, samples, repeat=1):
    """A 16-bit PCM WAV of samples (interleaved, as bytes) repeated."""
    data = samples * repeat
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, channels, rate,
                         rate * channels * 2, channels * 2, 16, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header)
        f.write(data)


def process_alive(pid):
    """True while pid runs; a zombie has ended (its parent may be an init
    that never reaps, as in a container)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read()
    except OSError:
        return None


def stop_pid(pid, cmdline=None, grace=5):
    """SIGTERM, then SIGKILL after grace seconds. cmdline, when given, must
    still be the process's own, so that a pid reused meanwhile is spared."""
    if not process_alive(pid) or (cmdline is not None and command_line(pid) != cmdline):
        return
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while process_alive(pid):
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            deadline = time.monotonic() + grace
        time.sleep(0.02)


class ParoleSession:
    """Xvfb, a D-Bus session with xfconfd, and Parole, under directory."""

    def __init__(self, directory, plugin_path=None, extra_env=None):
        self.directory = os.path.abspath(directory)
        self.plugin_path = plugin_path
        self.extra_env = extra_env or {}
        self.xvfb = None
        self.bus = None
        self.parole = None
        self.display = None
        self.bus_address = None
        self.activated = {}  # pid -> command line of services the bus started
        self.home = os.path.join(directory, "home")

    # --- starting

    def start_servers(self):
        for sub in ("home", "home/.config", "home/.cache", "home/.local/share", "run"):
            os.makedirs(os.path.join(self.directory, sub), mode=0o700, exist_ok=True)
        with self.log("xvfb.log") as log:
            self.xvfb, self.display = start_xvfb(SCREEN, log)
        # The bus starts xfconfd and any other service with its own
        # environment, so that one must already be the session's.
        read_end, write_end = os.pipe()
        socket = os.path.join(self.directory, "bus")
        with self.log("dbus.log") as log:
            self.bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket,
                 "--print-address=%d" % write_end],
                pass_fds=(write_end,), env=self.environment(with_bus=False), stdin=subprocess.DEVNULL,
                stdout=log, stderr=subprocess.STDOUT)
        os.close(write_end)
        self.bus_address = read_fd_line(read_end)
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start; see %s" % os.path.join(self.directory, "dbus.log"))

    def set_visualization(self, name, enabled=True):
        """Parole's two settings, made as a user makes them."""
        self.xfconf(["-p", "/audio/visualization-enabled", "-n", "-t", "bool", "-s", "true" if enabled else "false"])
        self.xfconf(["-p", "/audio/visualization-name", "-n", "-t", "string", "-s", name])
        self.note_activated()

    def xfconf(self, args):
        result = subprocess.run(["xfconf-query", "-c", "parole"] + args, env=self.environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=GUARD_SECONDS)
        if result.returncode != 0:
            raise RuntimeError("xfconf-query %s failed: %s" % (" ".join(args), result.stderr.decode().strip()))
        return result.stdout.decode()

    def play(self, path):
        with self.log("parole.log") as log:
            self.parole = subprocess.Popen(["parole", path], env=self.environment(), stdin=subprocess.DEVNULL,
                                           stdout=log, stderr=subprocess.STDOUT)

    def environment(self, with_bus=True):
        env = dict(os.environ)
        # The element finds the plug-in beside itself, as installed: not one
        # that the caller's ZTGRAPH_PLUGIN names.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "SESSION_MANAGER", "XDG_SESSION_TYPE",
                     "ZTGRAPH_PLUGIN"):
            env.pop(name, None)
        env.update(
            DISPLAY=self.display, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
            XDG_RUNTIME_DIR=os.path.join(self.directory, "run"),
            GST_REGISTRY=os.path.join(self.directory, "gst-registry.bin"),
            # No sound server to reach: GStreamer's sinks find no device and
            # Parole plays through a fake sink that keeps real time.
            PULSE_SERVER="unix:" + os.path.join(self.directory, "no-sound-server"),
            # GTK's accessibility bridge would start a bus of its own.
            NO_AT_BRIDGE="1")
        if self.plugin_path:
            env["GST_PLUGIN_PATH"] = self.plugin_path
        if with_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(self.extra_env)
        return env

    def log(self, name):
        """A log file for a server's output; the server keeps its own copy of
        the descriptor, so the caller closes this one once it has started."""
        return open(os.path.join(self.directory, name), "ab")

    # --- the bus's own services, to stop them by pid

    def bus_call(self, method, *args):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus." + method] + list(args),
            env=self.environment(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            timeout=GUARD_SECONDS)
        return result.stdout.decode() if result.returncode == 0 else ""

    def note_activated(self):
        """Every process on the bus that the test did not start itself."""
        own = {p.pid for p in (self.parole,) if p is not None}
        for name in re.findall(r'string "(:[0-9.]+)"', self.bus_call("ListNames")):
            found = re.search(r"uint32 (\d+)", self.bus_call("GetConnectionUnixProcessID", "string:" + name))
            if found and int(found.group(1)) not in own and int(found.group(1)) != os.getpid():
                pid = int(found.group(1))
                cmdline = command_line(pid)
                # dbus-send itself is on the bus while it asks; it is gone by now.
                if cmdline and not cmdline.startswith(b"dbus-send"):
                    self.activated[pid] = cmdline

    # --- what is on the screen

    def parole_windows(self):
        """(window id, top-level, largest child) of Parole's main window, the
        two as (x, y, width, height) on the screen; None before it is mapped."""
        result = subprocess.run(["xwininfo", "-root", "-tree"], env=self.environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=GUARD_SECONDS)
        line = re.compile(r"^(\s*)(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$")
        top, child, top_depth, top_id = None, None, None, None
        for text in result.stdout.decode(errors="replace").splitlines():
            m = line.match(text)
            if not m:
                continue
            depth = len(m.group(1))
            geometry = (int(m.group(5)), int(m.group(6)), int(m.group(3)), int(m.group(4)))
            if top is not None and depth > top_depth:
                if child is None or geometry[2] * geometry[3] > child[2] * child[3]:
                    child = geometry
                continue
            if top is not None:
                break
            # The main window, not GTK's 10x10 leader of the same class.
            if '("parole" "Parole")' in text and geometry[2] > 100 and geometry[3] > 100:
                top, top_depth, top_id = geometry, depth, int(m.group(2), 16)
        if top is None or child is None:
            return None
        return top_id, top, child

    def resize(self, window, width, height):
        """Resizes an X window as a window manager would for a user's drag
        (there is none here, so the request is granted as made)."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open the display %s" % self.display)
        xlib.XResizeWindow(display, window, width, height)
        xlib.XCloseDisplay(display)  # flushes the request

    def grab(self):
        """The screen as (width, height, RGB bytes)."""
        result = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=GUARD_SECONDS)
        if result.returncode != 0:
            raise RuntimeError("import failed: %s" % result.stderr.decode().strip())
        return parse_ppm(result.stdout)

    def save_png(self, path, crop=None):
        """The screen, or the part crop (x, y, width, height) of it."""
        args = ["import", "-window", "root"]
        if crop:
            args += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
        subprocess.run(args + [path], env=self.environment(), stdin=subprocess.DEVNULL, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=GUARD_SECONDS)

    # --- stopping

    def stop(self):
        """Parole, then what the bus started, the bus and the X server, each
        by its pid; safe to call after any failure, and more than once."""
        if self.bus is not None and self.bus.poll() is None:
            self.note_activated()
        stop_process(self.parole)
        for pid, cmdline in self.activated.items():
            stop_pid(pid, cmdline)
        stop_process(self.bus)
        stop_process(self.xvfb)


# --- the plug-in's picture on the screen


def read_bars(area_width, area_height, row_at):
    """The segments each bar shows, when the area holds a frame of the
    plug-in drawn at the area's size, as (counts, None); else (None, what
    is wrong). row_at(y) gives the area's row y as RGB bytes.

    A frame of the plug-in is green segments one row high and three rows
    apart, each exactly as wide as its bar, in the 16 bar columns the layout
    gives for this width, the lowest segment of every bar in one row, and
    nothing green anywhere else. Rows the player covers with its own
    controls (at the bottom) hold no green, so the lowest segment seen need
    not be the area's last but one; it is on the same grid of rows."""
    columns = bar_columns(area_width)
    if columns[0][1] < 1:
        return None, "the area is %d pixels wide: too narrow for bars" % area_width
    in_bar = [None] * area_width
    for i, (left, w) in enumerate(columns):
        for x in range(left, left + w):
            in_bar[x] = i
    rows = [[] for _ in columns]  # the rows each bar has a segment in
    for y in range(area_height):
        row = row_at(y)
        if GREEN not in row:
            continue
        counts = [0] * BAR_COUNT
        for x in range(area_width):
            if row[3 * x:3 * x + 3] == GREEN:
                if in_bar[x] is None:
                    return None, "green at (%d, %d), between or beside the bars" % (x, y)
                counts[in_bar[x]] += 1
        for i, count in enumerate(counts):
            if count == columns[i][1]:
                rows[i].append(y)
            elif count:
                return None, "bar %d's row %d is green in %d of its %d columns" % (i, y, count, columns[i][1])
    lowest = None
    for i, bar_rows in enumerate(rows):
        if not bar_rows:
            continue
        if any(b - a != 3 for a, b in zip(bar_rows, bar_rows[1:])):
            return None, "bar %d's segments are not one row each, 3 apart: rows %s" % (i, bar_rows[:12])
        if lowest is None:
            lowest = bar_rows[-1]
        elif bar_rows[-1] != lowest:
            return None, "bar %d's lowest segment is at row %d, another bar's at %d" % (i, bar_rows[-1], lowest)
    # Segment k lies in row height - 2 - 3k: one drawn for another height
    # (as when the player scales a frame of another size) is off that grid.
    if lowest is not None and (area_height - 2 - lowest) % 3:
        return None, "the lowest segment seen, in row %d, is off the rows of a %d-high frame" % (lowest, area_height)
    return [len(bar_rows) for bar_rows in rows], None


def wait_for_bars(session, judge, keep_dir):
    """Grabs the screen until Parole's video area holds the plug-in's bars
    and judge(segments per bar, area height) finds nothing wrong (None).
    Returns the video area (x, y, width, height). Gives up only at the
    guard, leaving the last grab in keep_dir/last-grab.png."""
    deadline = time.monotonic() + GUARD_SECONDS
    verdict = "Parole's window never appeared"
    grabs = 0
    while True:
        if session.parole.poll() is not None:
            raise AssertionError("Parole ended (status %d); see %s" % (
                session.parole.returncode, os.path.join(session.directory, "parole.log")))
        windows = session.parole_windows()
        if windows is not None:
            area = ax, ay, aw, ah = windows[2]
            width, height, pixels = session.grab()
            grabs += 1
            if ax < 0 or ay < 0 or ax + aw > width or ay + ah > height:
                verdict = "the video area %dx%d+%d+%d is not wholly on the screen" % (aw, ah, ax, ay)
            else:
                segments, verdict = read_bars(
                    aw, ah, lambda y: pixels[((ay + y) * width + ax) * 3:((ay + y) * width + ax + aw) * 3])
                if segments is not None:
                    verdict = judge(segments, ah)
            if verdict is None:
                return area
        if time.monotonic() > deadline:
            session.save_png(os.path.join(keep_dir, "last-grab.png"))
            raise AssertionError("after %d grabs of the screen, no bars: %s (the last grab is in %s)"
                                 % (grabs, verdict, keep_dir))
        time.sleep(0.2)
