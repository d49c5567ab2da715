"""Servers that a test starts for itself, and their ends: an X server on the
display number it picks, and the stop of a child process by its pid. Shared
by the tests that drive programs on a display of their own
(tests/zthost/window_test.py, tests/players/, tests/audacious/)."""
import os
import signal
import subprocess


def stop_process(process, grace=5):
    """SIGTERM to a child of this process, SIGKILL after grace seconds; safe
    for None and for one that has already ended."""
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_xvfb(screen, output=subprocess.DEVNULL, arguments=()):
    """Xvfb with one screen of (width, height) at 24 bits, on the first free
    display number (-displayfd), with no TCP, and the further arguments
    given. Returns (process, ":N") once the server listens; output takes its
    messages."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % screen, "-nolisten", "tcp"] +
        list(arguments),
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    os.close(write_end)
    number = read_fd_line(read_end)
    if not number:
        stop_process(process)
        raise RuntimeError("Xvfb did not start")
    return process, ":" + number


def read_fd_line(fd):
    """The first line a server writes to the pipe fd, which it writes once it
    listens (Xvfb's display number, dbus-daemon's address); closes fd."""
    text = b""
    while not text.endswith(b"\n"):
        chunk = os.read(fd, 256)
        if not chunk:
            break
        text += chunk
    os.close(fd)
    return text.decode().strip()
