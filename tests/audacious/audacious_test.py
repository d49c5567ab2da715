#!/usr/bin/env python3
"""The Graph Analyzer panel in Audacious itself, as a user sees it.

Each test installs the build into a prefix of its own, starts an X server
of its own (Xvfb, on the display number it picks) and a relocated copy of
Audacious with the panel enabled and docked, playing WAV files the test
writes (audacious_sandbox.py says how), and reads the screen until the
plug-in's bars show in its own zone colour. Waits are on what the screen
or the log shows, with guards only a hang reaches; every process is
stopped by its id when the test ends, pass or fail.

Run: audacious_test.py --build DIR --cmake CMAKE --dock-layout-tool FILE.
ZT_AUDACIOUS_TEST_KEEP=1 keeps the scratch directories.
"""
import argparse
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audacious_sandbox import BLACK, Sandbox, tone_wav, wait_for  # noqa: E402
from plugin_screen import BAR_COUNT, bar_columns  # noqa: E402

OPTIONS = None
# Silence draws every bar at 16% of the height; a loud tone far above.
TALL = 45  # pixels


def graph_bars(image):
    """The plug-in's 16 bars if the screen shows them: runs of its zone
    colour, all of one width, on its black background."""
    bars = image.bars()
    if len(bars) != BAR_COUNT:
        return None
    if len({last - first for first, last, _, _ in bars}) != 1:
        return None
    if any(image.pixel(first - 1, bottom) != BLACK for first, _, _, bottom in bars):
        return None
    return bars


def height(bar):
    return bar[3] - bar[2] + 1


def panel_width(image, bars):
    """The width of the plug-in's black background around the bars, along
    the bars' lowest row."""
    y = bars[0][3]
    left, right = bars[0][0] - 1, bars[-1][1] + 1
    while left > 0 and image.pixel(left - 1, y) == BLACK:
        left -= 1
    while right < image.width - 1 and image.pixel(right + 1, y) == BLACK:
        right += 1
    return left, right - left + 1


class GraphAnalyzerInAudacious(unittest.TestCase):
    def sandbox(self, interface, enable=True):
        directory = tempfile.mkdtemp(prefix="audacious-test-%s-" % interface, dir=os.getcwd())
        if not os.environ.get("ZT_AUDACIOUS_TEST_KEEP"):
            self.addCleanup(shutil.rmtree, directory, True)
        sandbox = Sandbox(directory, OPTIONS.build, OPTIONS.cmake, OPTIONS.dock_layout_tool, interface)
        self.addCleanup(sandbox.stop)
        sandbox.prepare(enable)
        return sandbox

    def song(self, sandbox, name, rate, channels, seconds, frequency):
        return tone_wav(os.path.join(sandbox.directory, name + ".wav"), rate, channels, seconds, frequency)

    def wait_for_tall_bars(self, sandbox, what, tallest=None):
        def shown():
            self.assertTrue(sandbox.running(), "Audacious ended (the X server %s): %s" % (
                "running" if sandbox.xvfb.poll() is None else "gone", sandbox.log()[-2000:]))
            bars = graph_bars(sandbox.screenshot())
            if not bars or max(height(b) for b in bars) < TALL:
                return None
            if tallest is not None and max(range(BAR_COUNT), key=lambda i: height(bars[i])) != tallest:
                return None
            return bars
        return wait_for(shown, what)

    def assert_quits_cleanly(self, sandbox):
        sandbox.stop()
        self.assertEqual(sandbox.player_status, 0, "Audacious did not quit cleanly: " + sandbox.log()[-2000:])

    def test_each_interface_shows_the_bars_of_the_song_playing(self):
        for interface in ("gtk", "qt"):
            with self.subTest(interface=interface):
                sandbox = self.sandbox(interface)
                # 2756.25 Hz: the middle of spectrum bin 4, which bar 2 shows.
                sandbox.play([self.song(sandbox, "tone", 44100, 2, 60, 44100 * 4 / 64)])
                bars = self.wait_for_tall_bars(sandbox, "the bars of the tone in %s's panel" % interface, tallest=2)
                # Laid out for the panel's own width: the panel's size reached
                # the plug-in.
                left, width = panel_width(sandbox.screenshot(), bars)
                self.assertEqual([(first - left, last - first + 1) for first, last, _, _ in bars],
                                 bar_columns(width), "a panel %d pixels wide" % width)
                # Docked in the main window, not a window of its own.
                self.assertNotIn("Graph Analyzer", sandbox.window_titles())
                self.assertNotIn("Graph Analyzer:", sandbox.log())
                self.assert_quits_cleanly(sandbox)

    def test_the_next_song_is_drawn_in_its_own_format(self):
        sandbox = self.sandbox("gtk")
        first = self.song(sandbox, "first-song", 44100, 2, 2, 44100 * 4 / 64)
        # Mono at 22.05 kHz, its tone in bin 24 (bar 12): taken as stereo, the
        # bars would show another bin.
        second = self.song(sandbox, "second-song", 22050, 1, 60, 22050 * 24 / 64)
        sandbox.play([first, second])
        wait_for(lambda: any("second-song" in title for title in sandbox.window_titles()), "the second song")
        self.wait_for_tall_bars(sandbox, "the second song's bars", tallest=12)
        self.assert_quits_cleanly(sandbox)

    def test_the_readmes_line_switches_the_panel_on(self):
        # In Qt's interface, Debian's default, through a bus of the test's own.
        sandbox = self.sandbox("qt", enable=False)
        sandbox.start_bus()
        sandbox.play([self.song(sandbox, "tone", 44100, 2, 60, 44100 * 4 / 64)])
        wait_for(lambda: any(" - Audacious" in title and "tone" in title for title in sandbox.window_titles()),
                 "the song playing")
        self.assertEqual(sandbox.screenshot().bars(), [])
        wait_for(lambda: sandbox.audtool("--plugin-enable", "graph-analyzer-qt", "on").returncode == 0,
                 "audtool to reach Audacious")
        self.wait_for_tall_bars(sandbox, "the bars once switched on", tallest=2)
        self.assert_quits_cleanly(sandbox)

    def test_a_missing_plugin_is_named_and_the_music_plays_on(self):
        sandbox = self.sandbox("gtk")
        missing = os.path.join(sandbox.directory, "no-such-folder", "ztgraph.so")
        sandbox.play([self.song(sandbox, "tone", 44100, 2, 60, 1000)], extra_env={"ZTGRAPH_PLUGIN": missing})
        line = "Graph Analyzer: cannot load plug-in '%s': No such file or directory" % missing
        wait_for(lambda: line in sandbox.log(), "the log line naming " + missing)
        wait_for(lambda: any(" - Audacious" in title and "tone" in title for title in sandbox.window_titles()),
                 "the song playing")
        self.assertEqual(sandbox.screenshot().bars(), [])
        self.assertTrue(sandbox.running())
        self.assertEqual(sandbox.log().count(line), 1)
        self.assert_quits_cleanly(sandbox)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--dock-layout-tool", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
