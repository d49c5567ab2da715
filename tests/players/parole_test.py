#!/usr/bin/env python3
"""Parole shows the ztgraph element, as a user who made the two xfconf
settings sees it.

Parole runs on an X server and a D-Bus session of the test's own
(parole_harness.py), with GST_PLUGIN_PATH the build tree's element folder
and a GStreamer registry of its own, and plays a WAV of three tones that sit
exactly on three bars' frequencies. The screen is grabbed until Parole's
video area shows the plug-in's picture: green segments (the default zone
colour, all three zones) one pixel high and three apart, exactly in the 16
bar columns that the bar layout gives for the area's width and on the rows
of a frame of its height, nothing green anywhere else, and the three tones'
bars standing well above the rest. Then Parole's window is resized, and the
same must hold for the new area: the element follows the player's window.
Every grab that does not show that yet is waited past; only the guard, far
beyond what starting a player takes, ends the wait.

Also checked without clicking: the registry Parole reads lists the element
as a visualization with the long name Parole's menu shows ("Graph Analyzer").

Run: parole_test.py --plugin-dir DIR (DIR holds libgstztgraph.so).
ZT_PAROLE_TEST_KEEP=1 keeps the scratch directory (it is kept anyway when a
test fails, with the last grab in it as last-grab.png).
Exit status 77 when Parole is not installed (scripts/install-deps installs it).
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import parole_harness  # noqa: E402

PLUGIN_DIR = None
SCRATCH = None

RATE = 44100
# Bar i shows the frequency i/32 of the sample rate, and a tone on exactly that
# frequency has a whole number of periods in each 64-frame block, so it
# raises its own bar and leaks into no other: these three stand out.
TONE_BARS = (3, 8, 12)
TONE_PERIOD = 32  # frames: every tone i * RATE / 32 repeats within it


def tone_wav(path, seconds):
    """Stereo, each tone at 7000 of 32767 (about -13 dBFS)."""
    period = []
    for n in range(TONE_PERIOD):
        value = sum(7000 * math.sin(2 * math.pi * bar * n / TONE_PERIOD) for bar in TONE_BARS)
        period += [int(round(value))] * 2
    samples = struct.pack("<%dh" % len(period), *period)
    parole_harness.write_wav(path, 2, RATE, samples, repeat=seconds * RATE // TONE_PERIOD)


def tones_stand_out(segments, area_height):
    """None when each tone's bar stands well above every other bar.
    Rendered alone at 760x355 the tones' bars reach 87% of the height and
    the others 30%; a quarter of the most segments a bar can have (a third
    of the height) above every other bar is clear of any dithering noise."""
    others = max(count for i, count in enumerate(segments) if i not in TONE_BARS)
    margin = max(1, area_height // 12)
    for i in TONE_BARS:
        if segments[i] < others + margin:
            return "bar %d (a tone's) has %d segments, another bar %d: segments %s" % (i, segments[i], others,
                                                                                       segments)
    return None


def judge(area_width, area_height, row_at):
    segments, problem = parole_harness.read_bars(area_width, area_height, row_at)
    return problem if segments is None else tones_stand_out(segments, area_height)


class ParoleTest(unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = parole_harness.ParoleSession(os.path.join(SCRATCH, "session"), plugin_path=PLUGIN_DIR)
        # Also when a server fails to start, which skips tearDownClass.
        cls.addClassCleanup(cls.session.stop)
        cls.session.start_servers()
        cls.session.set_visualization("ztgraph")
        # Played over and over: no end of the song can come before the bars.
        cls.session.xfconf(["-p", "/playlist/repeat", "-n", "-t", "bool", "-s", "true"])
        cls.song = os.path.join(SCRATCH, "tones.wav")
        tone_wav(cls.song, 10)

    def test_1_the_registry_lists_it_as_parole_shows_it(self):
        # Parole lists every factory whose klass holds "Visualization", by its
        # long name, from the registry it reads: this one.
        result = subprocess.run(["gst-inspect-1.0", "ztgraph"], env=self.session.environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=parole_harness.GUARD_SECONDS)
        text = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, text)
        fields = dict(line.strip().split(None, 1) for line in text.splitlines()
                      if line.startswith("  ") and len(line.strip().split(None, 1)) == 2)
        self.assertEqual(fields.get("Long-name"), "Graph Analyzer", text)
        self.assertIn("Visualization", fields.get("Klass", ""), text)

    def test_2_shows_the_bars_while_a_song_plays_and_follows_a_resize(self):
        session = self.session
        self.assertEqual(session.xfconf(["-p", "/audio/visualization-name"]).strip(), "ztgraph")
        session.play(self.song)
        first = parole_harness.wait_for_bars(session, tones_stand_out, SCRATCH)
        # Smaller by sizes that move every bar's edges and the rows.
        window, top, _ = session.parole_windows()
        wanted = (top[2] - 157, top[3] - 101)
        session.resize(window, *wanted)
        deadline = time.monotonic() + parole_harness.GUARD_SECONDS
        windows = None
        while windows is None or windows[1][2:] != wanted:
            self.assertLess(time.monotonic(), deadline, "Parole's window did not take the size %dx%d" % wanted)
            time.sleep(0.05)
            windows = session.parole_windows()
        second = parole_harness.wait_for_bars(session, tones_stand_out, SCRATCH)
        self.assertNotEqual(first[2:], second[2:])


class JudgeTest(unittest.TestCase):
    """The judge itself, on frames the size of Parole's area: it must refuse
    what is not the plug-in's picture, or the Parole test could pass on any
    green."""

    def test_refuses_what_is_not_the_bars(self):
        width, height = 200, 90
        columns = parole_harness.bar_columns(width)

        def frame(segments, extra=(), drawn_width=width, drawn_height=height):
            green = set(extra)
            for i, count in segments.items():
                left, w = parole_harness.bar_columns(drawn_width)[i]
                for k in range(count):
                    green |= {(x, drawn_height - 2 - 3 * k) for x in range(left, left + w)}
            return lambda y: b"".join(parole_harness.GREEN if (x, y) in green else b"\0\0\0" for x in range(width))

        tall = {3: 25, 8: 24, 12: 26, 0: 5, 15: 4}
        cases = [
            ("the tones' bars", tall, (), None),
            ("a pixel in a gap", tall, [(columns[5][0] - 1, 40)], "between or beside"),
            ("a segment two rows high", tall, [(x, height - 3) for x in range(columns[3][0], sum(columns[3]))],
             "not one row each"),
            ("a partial segment", tall, [(columns[7][0], 10)], "columns"),
            ("the tones' bars low", {3: 6, 8: 25, 12: 25, 1: 5}, (), "bar 3"),
            ("black", {}, (), "bar 3"),
        ]
        for name, segments, extra, expected in cases:
            with self.subTest(name):
                verdict = judge(width, height, frame(segments, extra))
                if expected is None:
                    self.assertIsNone(verdict)
                else:
                    self.assertIsNotNone(verdict)
                    self.assertIn(expected, verdict)
        # A frame drawn for another size, as when the player scales it.
        for drawn in ((width - 20, height), (width + 20, height), (width, height - 1), (width, height + 1)):
            with self.subTest(drawn=drawn):
                self.assertIsNotNone(judge(width, height, frame(tall, drawn_width=drawn[0], drawn_height=drawn[1])))


def main():
    global PLUGIN_DIR, SCRATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin-dir", required=True, help="the folder holding libgstztgraph.so")
    args, rest = parser.parse_known_args()
    if shutil.which("parole") is None:
        program = unittest.main(argv=[sys.argv[0], "JudgeTest"], exit=False, verbosity=2)
        print("parole_test: SKIPPED: Parole is not installed (scripts/install-deps installs it)")
        return 77 if program.result.wasSuccessful() else 1
    PLUGIN_DIR = os.path.abspath(args.plugin_dir)
    SCRATCH = tempfile.mkdtemp(prefix="parole-test-", dir=os.getcwd())
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    ok = program.result.wasSuccessful()
    if ok and not os.environ.get("ZT_PAROLE_TEST_KEEP"):
        shutil.rmtree(SCRATCH, ignore_errors=True)
    elif not ok:
        print("parole_test: the scratch directory is kept: %s" % SCRATCH)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
