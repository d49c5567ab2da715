#!/usr/bin/env python3
"""zthost.exe play under Wine, as a user sees and hears it.

Every server these tests need is their own: an X server (Xvfb, on the
display number it picks itself), a Wine prefix with its wineserver, and for
the sound test a PulseAudio server with a null sink, all under one scratch
directory and all stopped by process id (the wineserver by its prefix) when
the tests end. Other processes' windows and sound are never touched.

What is checked: the window's title and menu, from outside (xwininfo and
another process reading its menu) and from the call log; its client area,
grabbed from the X server, against zthost.exe's own render of the same audio
at the same update (which the program tests pin bit for bit to the native
frames); resizes, minimising and hiding reaching the plug-in; the keys; the
samples arriving bit-exact at the sound server's sink, the bars in step
with them; and with no sound server, one warning and silent play.

Run: window_test.py --bin DIR (DIR holds zthost.exe, window_poke.exe and
the plug-in). ZT_WINDOW_TEST_KEEP=1 keeps the scratch directory.
"""
import argparse
import array
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from server_processes import start_xvfb, stop_process  # noqa: E402

BIN = None
SCRATCH = None
DESKTOP = None

PERIOD_MS = 50  # the plug-in's own update period, which zthost does not change
# How long a wait for something that takes well under a second or two gives
# up after: a guard against a hang, not a budget.
GUARD_SECONDS = 60


# --- fixtures: the same integer signal as test_support.cpp's FixtureSamples


def fixture_samples(channels, frames, noise_from=None):
    """A square wave and a ramp, with noise added from noise_from on (by
    default the second half)."""
    noise_from = frames // 2 if noise_from is None else noise_from
    samples = []
    noise = 12345
    for i in range(frames):
        extra = 0
        if i >= noise_from:
            noise = (noise * 1664525 + 1013904223) & 0xFFFFFFFF
            extra = (noise >> 20) - 2048
        samples.append((12000 if (i // 4) % 2 == 0 else -12000) + extra)
        for _ in range(1, channels):
            samples.append((i % 50) * 600 - 15000 + extra)
    return samples


TONE_PERIOD = 200  # frames: the square's 8 and the ramp's 50 both divide it


def tone_samples(channels, frames):
    """The fixture without its noise: it repeats every TONE_PERIOD frames,
    so a stream of it can go on for as long as a test needs."""
    return fixture_samples(channels, frames, noise_from=frames)


def noise_samples(channels, frames):
    """Noise from a fixed-seed generator, about -12 dB: no stretch of it
    repeats, so any block of it finds its one place in a recording."""
    samples = []
    state = 2463534242
    for _ in range(frames * channels):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        samples.append((state >> 16) - 32768 >> 2)
    return samples


def make_wav(channels, rate, samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, channels,
                         rate, rate * channels * 2, channels * 2, 16, b"data", len(data))
    return header + data


def write_fixture(name, channels, rate, frames, signal=fixture_samples):
    path = os.path.join(SCRATCH, name)
    data = make_wav(channels, rate, signal(channels, frames))
    with open(path, "wb") as f:
        f.write(data)
    return path, data[44:]


def windows_path(path):
    """How a Windows program names a file here: Wine's drive Z: is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


# --- the servers


class Desktop:
    """An X server and a Wine prefix of the tests' own."""

    def __init__(self, directory):
        self.directory = directory
        self.xvfb = None
        self.display = None
        self.screen = (1024, 768)
        self.prefix = os.path.join(directory, "prefix")

    def start(self):
        self.xvfb, self.display = start_xvfb(self.screen)
        # A prefix of its own: without a window manager, unmanaged windows
        # close at once (a managed one waits 2 s in DestroyWindow); Mono and
        # Gecko are not wanted; waveOut goes to PulseAudio only, so that no
        # server means no device rather than ALSA's noise.
        os.makedirs(self.prefix)
        self.wine(["wineboot", "-i"], check=True)
        self.wine(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"], check=True)
        self.wine(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "pulse", "/f"], check=True)
        # One wineserver for every run that follows: a start costs 0.1 s
        # rather than 1 s while it lives.
        self.wine(["wineserver", "-w"])
        self.wine(["wineserver", "-p"], check=True)

    def stop(self):
        if os.path.isdir(self.prefix):
            self.wine(["wineserver", "-k"])
            self.wine(["wineserver", "-w"])
        stop_process(self.xvfb)

    def environment(self, extra=None):
        env = dict(os.environ)
        env.update(WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=self.display,
                   # No sound server unless a test gives one.
                   PULSE_SERVER="unix:" + os.path.join(self.directory, "no-server"),
                   PULSE_CLIENTCONFIG=os.path.join(self.directory, "client.conf"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.update(extra or {})
        return env

    def wine(self, command, check=False, env=None):
        # Files, not pipes: a wineserver that the command starts inherits
        # them and would keep a pipe open for as long as it lives.
        with tempfile.TemporaryFile(dir=self.directory) as out, tempfile.TemporaryFile(dir=self.directory) as err:
            code = subprocess.run(command, env=env or self.environment(), stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=120).returncode
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(command, code, out.read(), err.read())
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (command, result.stderr.decode(errors="replace")))
        return result


class PulseServer:
    """A private PulseAudio server with one null sink, in its own directory."""

    def __init__(self, directory, rate, channels=2, sink="zt_sink"):
        self.directory = directory
        self.sink = sink
        self.rate = rate
        self.channels = channels
        self.server = None
        self.keeper = None

    def environment(self):
        return {"PULSE_SERVER": "unix:" + os.path.join(self.directory, "native"),
                "PULSE_CLIENTCONFIG": os.path.join(self.directory, "client.conf"),
                "HOME": os.path.join(self.directory, "home")}

    def start(self):
        for sub in ("home", "run", "state"):
            os.makedirs(os.path.join(self.directory, sub), mode=0o700)
        with open(os.path.join(self.directory, "server.pa"), "w") as f:
            f.write("load-module module-null-sink sink_name=%s rate=%d format=s16le channels=%d\n"
                    "set-default-sink %s\nset-default-source %s.monitor\n"
                    "load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                    % (self.sink, self.rate, self.channels, self.sink, self.sink,
                       os.path.join(self.directory, "native")))
        with open(os.path.join(self.directory, "client.conf"), "w") as f:
            f.write("autospawn = no\nenable-shm = no\n")
        env = dict(os.environ, HOME=os.path.join(self.directory, "home"),
                   XDG_RUNTIME_DIR=os.path.join(self.directory, "run"),
                   PULSE_RUNTIME_PATH=os.path.join(self.directory, "run"),
                   PULSE_STATE_PATH=os.path.join(self.directory, "state"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--realtime=no", "--high-priority=no", "--enable-memfd=no",
             "--log-target=file:" + os.path.join(self.directory, "server.log"),
             "-F", os.path.join(self.directory, "server.pa")],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + GUARD_SECONDS
        while self.pactl(["info"]).returncode != 0:
            if self.server.poll() is not None:
                raise RuntimeError("the PulseAudio server did not start; see server.log")
            if time.monotonic() > deadline:
                raise RuntimeError("the PulseAudio server did not answer")
            time.sleep(0.02)
        # A new stream on an idle null sink stalls for up to 2 s unless a
        # client asks for low latency: one that does stays connected.
        self.pactl(["suspend-sink", self.sink, "1"])
        self.keeper = self.record(subprocess.DEVNULL)
        self.wait_for_recorders(1)
        self.pactl(["suspend-sink", self.sink, "0"])

    def wait_for_recorders(self, count):
        """Until count recorders are connected to the monitor."""
        deadline = time.monotonic() + GUARD_SECONDS
        while len(self.pactl(["list", "short", "source-outputs"]).stdout.splitlines()) < count:
            if time.monotonic() > deadline:
                raise RuntimeError("parec did not connect to the sound server")
            time.sleep(0.02)

    def record(self, stdout):
        return subprocess.Popen(
            ["parec", "-d", self.sink + ".monitor", "--format=s16le", "--rate=%d" % self.rate,
             "--channels=%d" % self.channels, "--latency-msec=10", "--raw"],
            env=dict(os.environ, **self.environment()), stdin=subprocess.DEVNULL, stdout=stdout,
            stderr=subprocess.DEVNULL)

    def pactl(self, args):
        return subprocess.run(["pactl"] + args, env=dict(os.environ, **self.environment()),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=GUARD_SECONDS)

    def stop(self):
        stop_process(self.keeper)
        stop_process(self.server)


class Recorder:
    """The sink's monitor recorded to a file, and how far the file had grown
    when, on the clock that Wine's QueryPerformanceCounter reads
    (CLOCK_MONOTONIC_RAW), so that arrivals compare with the call log.

    parec writes straight into the file: read through a pipe by this
    process instead, the recording lost a few frames now and then."""

    def __init__(self, pulse, path):
        self.path = path
        self.file = open(path, "wb")
        self.process = pulse.record(self.file)
        self.arrivals = []  # (microseconds, bytes in the file by then)
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        last = 0
        while self.running:
            size = os.stat(self.path).st_size
            if size != last:
                self.arrivals.append((time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) // 1000, size))
                last = size
            time.sleep(0.001)

    def stop(self):
        stop_process(self.process)
        self.running = False
        self.thread.join(GUARD_SECONDS)
        self.file.close()
        with open(self.path, "rb") as f:
            return f.read()

    def wait_for_more(self, count):
        """Until the recording has grown by count bytes more: the sink plays
        on (silence, once nothing else comes) at its own pace, so a second
        of it is time enough for anything still on its way."""
        deadline = time.monotonic() + GUARD_SECONDS
        goal = os.stat(self.path).st_size + count
        while os.stat(self.path).st_size < goal:
            if time.monotonic() > deadline:
                raise AssertionError("the sink stopped playing")
            time.sleep(0.02)

    def arrival_of(self, offset):
        """When the byte at offset had arrived."""
        for when, count in self.arrivals:
            if count > offset:
                return when
        return None

    def received_by(self, when):
        count = 0
        for at, total in self.arrivals:
            if at > when:
                break
            count = total
        return count


def pieces_of_sound(recording):
    """The recording's runs of frames that are not all zero: (first frame,
    bytes) of each."""
    frames = array.array("I", recording[:len(recording) // 4 * 4])
    pieces, first = [], None
    for i, frame in enumerate(frames):
        if frame and first is None:
            first = i
        elif not frame and first is not None:
            pieces.append((first, frames[first:i].tobytes()))
            first = None
    if first is not None:
        pieces.append((first, frames[first:].tobytes()))
    return pieces


# A busy machine also loses a few frames with no silence in their place, once
# or twice a run (the recorder kept from running, as far as could be seen),
# and at the very end, where the silence after a dropout cannot show; and the
# server, rewinding its sink after a dropout, may hand the monitor a few
# frames again (28 seen): at most this many such losses or repeats of at most
# this many frames, far below one of the program's 20 ms blocks, or a frame
# lost or repeated in each of them.
QUIET_LOSSES, QUIET_LOSS_FRAMES = 4, 256


def place_in_file(pieces, pcm, lead):
    """Where in the file each piece of the recording is: (file frame,
    recording frame, frames) of each, or the first that is not there, as a
    string. A dropout (the sound thread or the server kept from running for
    longer than their buffers last) plays silence, and the server then drops
    what it was given late, at most as much as the silence played. So each
    piece must be the file's samples that come next, but for at most the
    silence before it, or QUIET_LOSS_FRAMES lost or repeated a few times;
    the first may start up to lead frames in (the first milliseconds of a
    stream may not reach the monitor)."""
    placed, quiet = [], 0
    pieces = list(pieces)
    while pieces:
        at, data = pieces.pop(0)
        if placed:
            file_at, recorded_at, frames = placed[-1]
            silence = at - (recorded_at + frames)
            if silence == 0:
                quiet += 1
            following = file_at + frames
            low = max(0, following - QUIET_LOSS_FRAMES)
            high = following + max(silence, QUIET_LOSS_FRAMES if silence == 0 else 0)
        else:
            low, high = 0, lead
        found = pcm.find(data[:64], low * 4, high * 4 + 64)
        while found >= 0 and found % 4:
            found = pcm.find(data[:64], found + 1, high * 4 + 64)
        if placed and 0 <= found < following * 4 and silence > 0:
            quiet += 1  # a repeat
        if found < 0 or quiet > QUIET_LOSSES:
            anywhere = pcm.find(data[:64])
            return ("the %d frames recorded from frame %d on are not the file's from frame %d to %d on, but %s"
                    % (len(data) // 4, at, low, high,
                       "from frame %g on" % (anywhere / 4) if anywhere >= 0 else "none of the file's"))
        # As far as it is the file's; the rest is a piece of its own.
        same = len(os.path.commonprefix([pcm[found:found + len(data)], data])) // 4 * 4
        if same < len(data):
            pieces.insert(0, (at + same // 4, data[same:]))
        placed.append((found // 4, at, same // 4))
    return placed


# --- the program


class Run:
    """zthost.exe running, its call log read as it grows. With feed (bytes of
    raw PCM), its standard input is that, again and again, for as long as it
    runs: a song that lasts however slowly the test gets on, which the test
    ends itself."""

    def __init__(self, name, args, extra_env=None, feed=None):
        self.log = os.path.join(SCRATCH, name + ".log")
        self.err = os.path.join(SCRATCH, name + ".err")
        command = ["wine", os.path.join(BIN, "zthost.exe")] + args + ["--debug", windows_path(self.log)]
        with open(self.err, "w") as err:
            self.process = subprocess.Popen(command, env=DESKTOP.environment(extra_env),
                                            stdin=subprocess.DEVNULL if feed is None else subprocess.PIPE,
                                            stdout=subprocess.DEVNULL, stderr=err)
        if feed is not None:
            # A pipe of several seconds of sound, so that a feeder kept from
            # running a while does not run the program dry.
            try:
                fcntl.fcntl(self.process.stdin.fileno(), 1031, 1 << 20)  # F_SETPIPE_SZ
            except OSError:
                pass
            self.feeder = threading.Thread(target=self.feed, args=(memoryview(feed),), daemon=True)
            self.feeder.start()

    def feed(self, block):
        fd = self.process.stdin.fileno()
        try:
            while True:
                done = 0
                while done < len(block):
                    done += os.write(fd, block[done:])
        except OSError:
            pass  # the program has ended

    def lines(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, pattern, timeout=GUARD_SECONDS, after=0, count=1):
        """The count-th log line from index after on that matches, and its
        index."""
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        while True:
            lines = self.lines()
            found = 0
            for i in range(after, len(lines)):
                m = regex.search(lines[i])
                if m:
                    found += 1
                    if found == count:
                        return i, m
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("no log line matching %r; the log ends:\n%s\nstandard error:\n%s"
                                     % (pattern, "\n".join(lines[-8:]), self.stderr()))
            time.sleep(0.01)

    def finish(self, timeout=GUARD_SECONDS):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("zthost.exe did not end")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stdin is not None:
            self.feeder.join(GUARD_SECONDS)  # its write fails once the program is gone
            self.process.stdin.close()

    def stderr(self):
        with open(self.err, errors="replace") as f:
            return f.read()

    def draws(self):
        """(frame index, hash, line index) of every Draw in the log."""
        found = []
        for i, line in enumerate(self.lines()):
            m = re.match(r"Draw \d+ -> 0, frame (\d+) ([0-9a-f]{16})", line)
            if m:
                found.append((int(m.group(1)), int(m.group(2), 16), i))
        return found

    def client_area(self):
        """The last client area the log gives: x, y, width, height."""
        area = None
        for line in self.lines():
            m = re.match(r"client area (\d+)x(\d+) at (-?\d+),(-?\d+)", line)
            if m:
                area = (int(m.group(3)), int(m.group(4)), int(m.group(1)), int(m.group(2)))
        return area


def zthost(args):
    result = DESKTOP.wine(["wine", os.path.join(BIN, "zthost.exe")] + args)
    if result.returncode != 0:
        raise AssertionError("zthost.exe %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="replace").replace("\r", "")


def poke(*args):
    result = DESKTOP.wine(["wine", os.path.join(BIN, "window_poke.exe")] + list(args))
    if result.returncode != 0:
        raise AssertionError("window_poke %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="replace").replace("\r", "")


def tone_head(name, channels, rate, updates):
    """A WAV of the tone stream's first updates (and one more, so that the
    last is whole): what a render holds a played stream's frames against."""
    frames = (updates + 1) * rate * PERIOD_MS // 1000
    path = os.path.join(SCRATCH, name)
    with open(path, "wb") as f:
        f.write(make_wav(channels, rate, tone_samples(channels, frames)))
    return path


def tone_stream(channels, rate, sound=False):
    """Arguments and feed for play of the endless tone on standard input
    (silently unless sound)."""
    block = struct.pack("<%dh" % (TONE_PERIOD * channels), *tone_samples(channels, TONE_PERIOD))
    return (["play", "-", "--channels", str(channels), "--sample-rate", str(rate)] + ([] if sound else ["--no-sound"]),
            block * 64)


def plugin_texts():
    info = zthost(["info"])
    name = re.search(r"^display name +(.*)$", info, re.M).group(1)
    menu = re.search(r"^menu text +(.*)$", info, re.M).group(1)
    return name, menu


def rendered_frames(wav, width, height):
    path = os.path.join(SCRATCH, "render-%dx%d-%s.rgb" % (width, height, os.path.basename(wav)))
    zthost(["render", windows_path(wav), "--size", "%dx%d" % (width, height), "--raw", windows_path(path)])
    with open(path, "rb") as f:
        data = f.read()
    size = width * height * 3
    return [data[i:i + size] for i in range(0, len(data), size)]


def convert():
    # The real ImageMagick, not a stand-in that some machines put first.
    return "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def grab(x, y, width, height, png=None):
    """RGB24 of a rectangle of the screen, rows top first."""
    shot = subprocess.run(["xwd", "-root", "-silent", "-display", DESKTOP.display], stdout=subprocess.PIPE,
                          check=True, timeout=20).stdout
    if png:
        subprocess.run([convert(), "xwd:-", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                        "png:" + png], input=shot, check=True, timeout=20)
    return subprocess.run([convert(), "xwd:-", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                           "-depth", "8", "rgb:-"], input=shot, stdout=subprocess.PIPE, check=True,
                          timeout=20).stdout


def x_window(title):
    """The geometry xwininfo gives the X window of that title: x, y, w, h."""
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", DESKTOP.display], stdout=subprocess.PIPE,
                          check=True, timeout=20).stdout.decode(errors="replace")
    for line in tree.splitlines():
        m = re.search(r'"%s": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)' % re.escape(title), line)
        if m:
            return int(m.group(3)), int(m.group(4)), int(m.group(1)), int(m.group(2))
    return None


def first_difference(got, want, width):
    for i in range(min(len(got), len(want)) // 3):
        if got[3 * i:3 * i + 3] != want[3 * i:3 * i + 3]:
            return "pixel (%d, %d) is %s, the native frame has %s" % (
                i % width, i // width, got[3 * i:3 * i + 3].hex(), want[3 * i:3 * i + 3].hex())
    return "sizes %d and %d" % (len(got), len(want))


# --- the tests

# Updates drawn after one passed undrawn before the picture is again the
# render's, which drew them all: the analysis' peaks and averages forget the
# gap by then (on the tone, at once; the margin is for a plug-in that
# remembers longer).
SETTLE_UPDATES = 10

# Draws that a modal loop held open must see before the test lets it go:
# half a second of updates, more than the sound queued ahead (200 ms), so
# that a loop that stood still would have let the sound run dry.
HELD_DRAWS = 10

# How Wine gives the exit status STATUS_CONTROL_C_EXIT (0xC000013A), the
# system's for a process that a console event ended: its low byte.
CONTROL_C_EXIT = 0x3A


def timed_draws(lines):
    """(frame index, end, heard, microseconds) of the Draw lines among lines:
    the update's last frame, the frames heard when it was drawn, and when."""
    return [tuple(int(g) for g in m.groups()) for m in
            (re.search(r"^Draw .* frame (\d+) [0-9a-f]{16} end (\d+) heard (\d+) at (\d+)$", line) for line in lines)
            if m]


class WindowTest(unittest.TestCase):
    def assertShowsFrame(self, area, want, what):
        x, y, width, height = area
        got = grab(x, y, width, height)
        self.assertEqual(len(got), len(want), what)
        if got != want:
            self.fail("%s: the client area differs from the native frame: %s" % (what, first_difference(got, want, width)))

    def test_window_shows_the_plugin_by_name_and_its_frame_pixel_for_pixel(self):
        name, menu = plugin_texts()
        cases = [
            # name, fixture (channels, rate, frames), client size, update
            ("stereo 320x120, update 5", (2, 11025, 3000), (320, 120), 5),
            ("mono 8000 Hz 240x96, update 3", (1, 8000, 1000), (240, 96), 3),
        ]
        for label, (channels, rate, frames), (width, height), update in cases:
            with self.subTest(label):
                wav, _ = write_fixture("picture-%d-%d.wav" % (channels, rate), channels, rate, frames)
                run = Run("picture-%d" % update, ["play", windows_path(wav), "--no-sound", "--size", "%dx%d" % (width, height),
                                                  "--stop-at-update", str(update)])
                try:
                    run.wait_for(r"^\(stopped at update %d\)$" % update)
                    # From outside: the X server has a window of that title.
                    outer = x_window(name)
                    self.assertIsNotNone(outer, "no X window titled %r" % name)
                    # From the call log: the same title, and the menu with the
                    # visual's item, checked, and the host's commands. (Under
                    # Wine another process cannot read a program's menu; the
                    # other tests drive it by its accelerators.)
                    _, m = run.wait_for(r'^window "(.*)" menu (.*)$')
                    self.assertEqual(m.group(1), name)
                    self.assertEqual(m.group(2).split("|"), [menu + " (checked)", "&Freeze\tF", "&Reset\tR",
                                                             "&Unfreeze\tU", "E&xit\tQ"])
                    # The client area is where the program says, inside the
                    # X window, of the size asked, and shows the frame of
                    # that update as zthost.exe renders it.
                    area = run.client_area()
                    self.assertEqual(area[2:], (width, height))
                    self.assertTrue(outer[0] <= area[0] and area[0] + width <= outer[0] + outer[2] and
                                    outer[1] <= area[1] and area[1] + height <= outer[1] + outer[3],
                                    "client area %s outside the X window %s" % (area, outer))
                    want = rendered_frames(wav, width, height)[update - 1]
                    self.assertEqual(run.draws()[-1][:2], (update - 1, fnv1a(want)))
                    self.assertShowsFrame(area, want, label)
                    if update == 5:  # the picture for the README, from this very grab
                        grab(outer[0], outer[1], outer[2], outer[3], os.path.join(SCRATCH, "window.png"))
                    poke("key", name, "q")
                    self.assertEqual(run.finish(), 0, run.stderr())
                finally:
                    run.kill()

    def test_resize_reaches_set_size_and_the_next_frame_fits(self):
        name, _ = plugin_texts()
        rate = 11025
        screen = DESKTOP.screen
        # One after another they change the plug-in's size each time (an
        # empty side and a side of 1 are the same size to it, and the same
        # size twice makes no SetSize). Those granted otherwise than asked
        # come before the first empty area, whose updates pass undrawn and
        # so leave the analysis of the next few unlike the render's.
        cases = [
            # asked client size, granted exactly as asked
            ((400, 200), True),
            # The system keeps a window at least its smallest size and at
            # most about the screen's: these get what it grants, which
            # SetSize then follows.
            ((screen[0] + 600, screen[1] + 400), False),
            ((1, 1), False),
            # An empty client area reaches the plug-in as a side of 1 and
            # nothing is drawn on it.
            ((160, 0), True),
            ((160, 64), True),
            ((0, 0), False),
            ((333, 97), True),
        ]
        # The tone on standard input, not a file: it lasts for however long
        # the pokes take, and the test pauses it when done.
        args, feed = tone_stream(2, rate)
        run = Run("resize", args, feed=feed)
        drawn = []  # (label, client size, frame index, hash) of the first Draw after a granted resize
        last = (320, 120)  # the plug-in's size
        try:
            at, _ = run.wait_for(r"^Draw .* frame 2 ")
            for (width, height), exact in cases:
                label = "%dx%d" % (width, height)
                with self.subTest(label):
                    m = re.match(r"^client (\d+) (\d+)$", poke("resize", name, str(width), str(height)))
                    self.assertIsNotNone(m, "window_poke said no client size")
                    got = (int(m.group(1)), int(m.group(2)))
                    if exact:
                        self.assertEqual(got, (width, height))
                    else:
                        # As near to what was asked as the system allows:
                        # the smallest window is a hundred or so pixels
                        # wide and needs no height; the largest is about
                        # the screen and the frame around it.
                        for asked, smallest, limit, side in zip((width, height), (200, 0), screen, got):
                            self.assertGreaterEqual(side, min(asked, limit - 100))
                            self.assertLessEqual(side, min(max(asked, smallest), limit + 100))
                    self.assertNotEqual((max(got[0], 1), max(got[1], 1)), last, "the table repeats a size")
                    last = (max(got[0], 1), max(got[1], 1))
                    at, _ = run.wait_for(r"^SetSize %d %d$" % (max(got[0], 1), max(got[1], 1)), after=at)
                    # The next frame is drawn at the new size: its client
                    # area line comes before it, and it is the size granted.
                    place, m = run.wait_for(r"^client area (\d+)x(\d+) at", after=at)
                    self.assertEqual((int(m.group(1)), int(m.group(2))), got)
                    if 0 in got:
                        continue  # nothing to draw on
                    at, m = run.wait_for(r"^Draw \d+ -> 0, frame (\d+) ([0-9a-f]{16})", after=place)
                    # Those asked as they are meet the grab at the end; the
                    # others are held against the render below, which
                    # needs every update before theirs drawn.
                    if not exact:
                        index = int(m.group(1))
                        self.assertEqual([i for i, _, _ in run.draws()[:index + 1]], list(range(index + 1)),
                                         "an update passed undrawn before this size")
                        drawn.append((label, got, index, int(m.group(2), 16)))
            done = [i for i, _, _ in run.draws()]
            gap = max(set(range(done[-1])) - set(done), default=-1)  # the last update passed undrawn
            while True:
                at, m = run.wait_for(r"^Draw \d+ -> 0, frame (\d+) ", after=at + 1)
                if int(m.group(1)) >= gap + SETTLE_UPDATES:
                    break
            # Paused, the last frame drawn stays up. What was heard before
            # the pause is still drawn in the loop's next round: a key
            # answered after the pause shows that round is over.
            poke("key", name, "space")
            at, _ = run.wait_for(r"^\(paused after \d+ frames\)$", after=at)
            poke("key", name, "u")
            run.wait_for(r"^Unfreeze$", after=at)
            index, hash, _ = run.draws()[-1]
            width, height = cases[-1][0]
            outer = x_window(name)
            self.assertGreaterEqual(outer[2], width)
            self.assertGreaterEqual(outer[3], height)
            # The analysis does not depend on the size: the frame shown is
            # the one zthost.exe renders at the last size for that update.
            want = rendered_frames(tone_head("resize-last.wav", 2, rate, index + 1), width, height)[index]
            self.assertEqual(fnv1a(want), hash, "update %d drawn unlike the render" % index)
            self.assertShowsFrame(run.client_area(), want, "after the resizes")
            poke("key", name, "q")
            self.assertEqual(run.finish(), 0, run.stderr())
            self.assertEqual(run.lines()[-1], "FreeLibrary")
        finally:
            run.kill()
        # Each first frame at a new size is, pixel for pixel, the render of
        # that update at that size. The render reads only as far into the
        # stream as that update (the frames before it are the same), so that
        # one larger than the screen stays small.
        for label, (width, height), index, hash in drawn:
            with self.subTest("frame after " + label):
                head = tone_head("resize-%s.wav" % label, 2, rate, index + 1)
                self.assertEqual(fnv1a(rendered_frames(head, width, height)[index]), hash)

    def test_minimised_or_hidden_draws_nothing_and_the_keys_reach_the_plugin(self):
        name, menu = plugin_texts()
        visual_keys = "v" + menu[menu.index("&") + 1]  # Visual, then the visual's own item
        # The tone on standard input: it lasts however long the pokes take.
        args, feed = tone_stream(2, 11025)
        run = Run("keys", args, feed=feed)
        try:
            at, _ = run.wait_for(r"^Draw .* frame 2 ")
            # Away and back: no Draw in between, and drawing goes on after.
            for away, back, going, coming in [
                    (("minimize", name), ("restore", name), r"^\(window minimised\)$", r"^\(window restored\)$"),
                    (("menu-keys", name, visual_keys), ("menu-keys", name, visual_keys),
                     r"^\(visual hidden\) menu (.*)$", r"^\(visual shown\) menu (.*)$")]:
                with self.subTest(going):
                    poke(*away)
                    start, m = run.wait_for(going, after=at)
                    if away[0] == "menu-keys":
                        self.assertEqual(m.group(1).split("|")[0], menu)  # unchecked while hidden
                    # Updates pass meanwhile: the program's clock is the
                    # wall clock, so at least this long of them.
                    time.sleep(0.3)
                    poke(*back)
                    end, m = run.wait_for(coming, after=start)
                    if away[0] == "menu-keys":
                        self.assertEqual(m.group(1).split("|")[0], menu + " (checked)")
                    at, _ = run.wait_for(r"^Draw ", after=end)
                    lines = run.lines()
                    self.assertFalse([l for l in lines[start:end] if l.startswith("Draw ")],
                                     "drawn while %s" % going)
                    skipped = int(re.search(r"frame (\d+)", lines[at]).group(1)) - max(
                        int(re.search(r"frame (\d+)", l).group(1)) for l in lines[:start] if l.startswith("Draw "))
                    self.assertGreater(skipped, 1, "the updates while away were not passed over")
            keys = [("f", r"^Freeze22$"), ("r", r"^ResetAndFreeze$"), ("u", r"^Unfreeze$"),
                    ("space", r"^\(paused after \d+ frames\)$"), ("space", r"^\(resumed\)$")]
            for key, answer in keys:
                with self.subTest("key " + key):
                    poke("key", name, key)
                    at, _ = run.wait_for(answer, after=at)
            for keys, answer in [("vf", r"^Freeze22$"), ("vr", r"^ResetAndFreeze$"), ("vu", r"^Unfreeze$")]:
                with self.subTest("menu keys " + keys):
                    poke("menu-keys", name, keys)
                    at, _ = run.wait_for(answer, after=at)
            poke("menu-keys", name, "vx")  # Visual, Exit
            self.assertEqual(run.finish(), 0, run.stderr())
            self.assertEqual(run.lines()[-1], "FreeLibrary")
        finally:
            run.kill()

    def test_the_picture_and_the_sound_go_on_inside_the_systems_modal_loops(self):
        name, _ = plugin_texts()
        rate = 44100
        cases = [
            # label, what begins the loop, its name in the call log and to
            # the system (window_poke modal), what is done while it is held
            # and its answer in the log, what ends it
            ("the frame dragged", [("press", name, "caption")], "move or size", "move", None, [("release",)]),
            ("the frame sized", [("press", name, "right")], "move or size", "move",
             (("pointer-by", "40", "0"), r"^SetSize 360 120$"), [("release",)]),
            ("the menu held open", [("menu-keys", name, "v")], "menu", "menu", None,
             # The first closes the menu, the second leaves the menu bar.
             [("key", name, "escape"), ("key", name, "escape")]),
        ]
        pulse = PulseServer(os.path.join(SCRATCH, "pulse-modal"), rate)
        pulse.start()
        try:
            # The tone with its sound: it plays for however long the loops are held.
            args, feed = tone_stream(2, rate, sound=True)
            run = Run("modal", args, pulse.environment(), feed=feed)
            try:
                run.wait_for(r"^\(sound: waveOut, \d+ ms\)$")
                at, _ = run.wait_for(r"^Draw .* frame 2 ")
                for label, begin, loop, system_name, meanwhile, end in cases:
                    with self.subTest(label):
                        try:
                            for action in begin:
                                poke(*action)
                            entered, _ = run.wait_for(r"^\(%s loop entered\)$" % loop, after=at)
                            mark = entered
                            if meanwhile:
                                poke(*meanwhile[0])
                                mark, _ = run.wait_for(meanwhile[1], after=entered)
                            last, _ = run.wait_for(r"^Draw ", after=mark, count=HELD_DRAWS)
                            # Still held by the system: the draws came from inside its loop.
                            self.assertEqual(poke("modal", name).strip(), system_name)
                        finally:
                            for action in end:
                                poke(*action)
                        left, _ = run.wait_for(r"^\(%s loop left\)$" % loop, after=entered)
                        self.assertGreater(left, last)
                        # In step with the sound: every update drawn once,
                        # in order, none before the device had played it to
                        # its end; and the device's position, which never
                        # passes what was written to it, went on.
                        lines = run.lines()
                        held = timed_draws(lines[entered:left])
                        self.assertGreaterEqual(len(held), HELD_DRAWS)
                        before = timed_draws(lines[:entered])[-1]
                        self.assertEqual([index for index, _, _, _ in held],
                                         list(range(before[0] + 1, before[0] + 1 + len(held))))
                        self.assertEqual([(i, e, h) for i, e, h, _ in held if e > h], [], "drawn before heard")
                        at = left
                poke("key", name, "q")
                self.assertEqual(run.finish(), 0, run.stderr())
                self.assertEqual(run.lines()[-1], "FreeLibrary")
            finally:
                run.kill()
        finally:
            pulse.stop()

    def test_every_way_of_stopping_ends_the_call_log_whole(self):
        name, _ = plugin_texts()
        # Ctrl+C in a terminal reaches a program under Wine as SIGINT, which
        # Wine hands to it as the console's Ctrl+C; window_poke sends the
        # console's events as Windows does (Wine has no other way to a
        # Ctrl+Break or the console's closing).
        cases = [
            # label, the stop, a modal loop held meanwhile (what begins it,
            # its name in the call log), exit status
            ("Ctrl+C", "SIGINT", None, CONTROL_C_EXIT),
            ("Ctrl+C while the frame is dragged", "SIGINT", (("press", name, "caption"), "move or size"),
             CONTROL_C_EXIT),
            ("Ctrl+C the way Windows sends it", ("console-event", name, "c"), None, CONTROL_C_EXIT),
            ("Ctrl+Break", ("console-event", name, "break"), None, CONTROL_C_EXIT),
            ("Ctrl+Break with the menu held open", ("console-event", name, "break"),
             (("menu-keys", name, "v"), "menu"), CONTROL_C_EXIT),
            ("the console closed", ("console-event", name, "close"), None, CONTROL_C_EXIT),
            ("the window closed", ("close", name), None, 0),
            ("the window closed while it is sized", ("close", name), (("press", name, "right"), "move or size"), 0),
        ]
        args, feed = tone_stream(2, 11025)
        for number, (label, stop, held, status) in enumerate(cases):
            with self.subTest(label):
                run = Run("stop-%d" % number, args, feed=feed)
                try:
                    at, _ = run.wait_for(r"^Draw .* frame 2 ")
                    if held:
                        poke(*held[0])
                        at, _ = run.wait_for(r"^\(%s loop entered\)$" % held[1], after=at)
                    if stop == "SIGINT":
                        run.process.send_signal(signal.SIGINT)
                    else:
                        poke(*stop)
                    self.assertEqual(run.finish(), status, run.stderr())
                finally:
                    run.kill()
                    poke("release")  # no test leaves the button held
                lines = run.lines()
                self.assertEqual(lines[-2:], ["Release -> 0", "FreeLibrary"])
                if held:  # the program ended the loop itself
                    self.assertIn("(%s loop left)" % held[1], lines[at:])
                self.assertEqual(run.stderr(), "")

    def test_sound_arrives_bit_exact_and_the_bars_keep_step(self):
        rate, seconds = 44100, 3
        wav, pcm = write_fixture("sound.wav", 2, rate, rate * seconds, noise_samples)
        self.assertNotIn(0, array.array("I", pcm), "the noise has a silent frame: a dropout would hide in it")
        pulse = PulseServer(os.path.join(SCRATCH, "pulse"), rate)
        pulse.start()
        try:
            recorder = Recorder(pulse, os.path.join(SCRATCH, "recording.raw"))
            pulse.wait_for_recorders(2)  # the keeper and this one
            run = Run("sound", ["play", windows_path(wav)], pulse.environment())
            try:
                self.assertEqual(run.finish(), 0, run.stderr())
            finally:
                run.kill()
            recorder.wait_for_more(rate * 4)
            recording = recorder.stop()
        finally:
            pulse.stop()
        self.assertEqual(run.stderr(), "")

        # Every sample of the file must reach the sink, in order, to the
        # last, but for what a dropout may lose (place_in_file says which).
        placed = place_in_file(pieces_of_sound(recording), pcm, rate * 20 // 1000)
        if isinstance(placed, str):
            self.fail("%s (recording.raw keeps it)" % placed)
        missing = len(pcm) // 4 - sum(placed[-1][::2])
        quiet = sum(1 for a, b in zip(placed, placed[1:])
                    if b[1] == a[1] + a[2] or b[0] < a[0] + a[2]) + (missing > 0)
        self.assertLessEqual(missing, QUIET_LOSS_FRAMES, "the end of the file did not reach the sink")
        self.assertLessEqual(quiet, QUIET_LOSSES, "frames lost with no dropout, or repeated")
        sys.stderr.write("%d dropouts, %d frames lost in them, %d at the end\n" % (
            len(placed) - 1, sum(b[0] - a[0] - a[2] for a, b in zip(placed, placed[1:])), missing))

        # In step, by the positions the program gives: each update drawn once
        # the sound has been heard to its end, every update once, in order,
        # the heard position never going back nor past the file.
        draws = timed_draws(run.lines())
        self.assertEqual([index for index, _, _, _ in draws], list(range(len(draws))), "updates drawn out of order")
        self.assertEqual(draws[-1][1], len(pcm) // 4, "the last update is not the end of the file")
        ahead = [(index, end, heard) for index, end, heard, _ in draws if end > heard]
        self.assertEqual(ahead, [], "updates drawn before the sound was heard to their end (index, end, heard)")
        positions = [heard for _, _, heard, _ in draws]
        self.assertEqual(positions, sorted(positions), "the heard position went back")
        self.assertLessEqual(positions[-1], len(pcm) // 4)

        # How far the bars stood from the sound on this machine, as a
        # figure: the arrival is when parec handed the bytes over, up to its
        # own 10 ms latency after the sink, and a busy machine moves both.
        def recorded_at(frame):  # where the file's frame is in the recording, if it reached it
            for file_at, at, frames in placed:
                if file_at <= frame < file_at + frames:
                    return at + frame - file_at
            return None

        def file_frames_in(count):  # the file's frames among the recording's first count
            return max([file_at + min(frames, count - at) for file_at, at, frames in placed if at < count],
                       default=0)

        errors, behind = [], []
        for _, end, position, drawn in draws:
            at = recorded_at(end - 1)
            arrived = None if at is None else recorder.arrival_of(at * 4)
            if arrived is not None:
                errors.append((drawn - arrived) / 1000)
            behind.append((position - file_frames_in(recorder.received_by(drawn) // 4)) * 1000 / rate)
        errors.sort()
        behind.sort()
        sys.stderr.write("draw minus arrival at the sink: median %.1f ms, 10%% %.1f ms, 90%% %.1f ms; heard "
                         "position minus what had reached the sink: median %.1f ms\n"
                         % (errors[len(errors) // 2], errors[len(errors) // 10], errors[len(errors) * 9 // 10],
                            behind[len(behind) // 2]))

    def test_without_a_sound_server_one_warning_and_silent_play(self):
        wav, _ = write_fixture("silent.wav", 2, 11025, 3000)
        want = rendered_frames(wav, 320, 120)
        cases = [
            # name, options, updates drawn
            ("to the end", [], len(want)),
            ("exit after update 3", ["--exit-after-update", "3"], 3),
        ]
        for label, options, updates in cases:
            with self.subTest(label):
                run = Run("silent-%d" % updates, ["play", windows_path(wav)] + options)
                try:
                    self.assertEqual(run.finish(), 0, run.stderr())
                finally:
                    run.kill()
                lines = run.stderr().replace("\r", "").splitlines()
                self.assertEqual(len(lines), 1, run.stderr())
                self.assertRegex(lines[0], r"^zthost: no sound \(waveOutOpen: .*\); played silently$")
                self.assertEqual([(i, h) for i, h, _ in run.draws()],
                                 [(i, fnv1a(f)) for i, f in enumerate(want[:updates])])
                self.assertEqual(run.lines()[-2:], ["Release -> 0", "FreeLibrary"])


def main():
    global BIN, SCRATCH, DESKTOP
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    SCRATCH = tempfile.mkdtemp(prefix="zthost-window-test-", dir=os.getcwd())
    DESKTOP = Desktop(SCRATCH)
    with open(os.path.join(SCRATCH, "client.conf"), "w") as f:
        f.write("autospawn = no\n")
    try:
        DESKTOP.start()
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
    finally:
        DESKTOP.stop()
        if not os.environ.get("ZT_WINDOW_TEST_KEEP"):
            shutil.rmtree(SCRATCH, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
