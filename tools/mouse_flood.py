#!/usr/bin/env python3
"""Measures how the game takes a flood of pointer motion on a real X server.

For each renderer and motion rate the game runs in a window on a private Xvfb (with a window
manager when one is installed), recording its input (--record). Another client then clicks the
window every 0.5 s (each click held 100 ms) for three phases: 3 s without motion ("before"),
10 s with XTest motion at the given rate over the window ("during"), and 3 s without ("after").
Then it asks the window to close (WM_DELETE_WINDOW, as a window manager's close button does) and
times how long the game takes to exit. A click counts as seen when the recording shows the left
button going down within 450 ms of the press. (A first click, not counted, leaves the title.)

    tools/mouse_flood.py [--game build/bin/nepi] [--rates 300,700,1000,1300]
                         [--renderers hardware,software] [--during 10]

Needs Xvfb, xdotool and the XTest library (packages xvfb, xdotool, libxtst6); a window manager
(openbox, twm) is used when found.
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PHASE_BEFORE, PHASE_AFTER = 3.0, 3.0
CLICK_EVERY, CLICK_HOLD = 0.5, 0.1
SEEN_WITHIN_MS = 450


class XClient:
    """Another program's connection to the X server: XTest input and a close request."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong)]
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        for f in ("XFlush", "XSync", "XCloseDisplay"):
            getattr(self.x11, f).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if f == "XSync" else [])
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x11.XDefaultRootWindow(self.d)

    def client_origin(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(x),
                                       ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1 if down else 0, 0)

    def flush(self):
        self.x11.XFlush(self.d)

    def ask_to_close(self, window):
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        e = XEvent()
        e.xclient.type = 33  # ClientMessage
        e.xclient.window = window
        e.xclient.message_type = self.x11.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        e.xclient.format = 32
        e.xclient.l[0] = self.x11.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        self.x11.XSendEvent(self.d, window, 0, 0, ctypes.byref(e))
        self.x11.XSync(self.d, 0)

    def close(self):
        self.x11.XCloseDisplay(self.d)


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def start_window_manager(env):
    for wm in ("openbox", "twm"):
        if shutil.which(wm):
            return subprocess.Popen([wm], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL), wm
    return None, "none"


def find_window(env, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "NEPI"], env=env,
                             capture_output=True, text=True).stdout.split()
        if out:
            return int(out[-1])
        time.sleep(0.1)
    raise RuntimeError("the game's window did not appear")


def recorded_presses(path):
    """Times (ms from the game's start-up) at which the left button went down."""
    presses, held = [], False
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"^(\d+)\s+mouse\s+-?\d+\s+-?\d+\s+(\d+)", line)
            if not m:
                continue
            down = int(m.group(2)) & 1 == 1
            if down and not held:
                presses.append(int(m.group(1)))
            held = down
    return presses


def run_once(game, renderer, rate, during, display, env):
    work = tempfile.mkdtemp(prefix="mouse-flood-")
    record = os.path.join(work, "input.txt")
    args = [game, "--record", record] + (["--software"] if renderer == "software" else [])
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    window = find_window(env)
    x = XClient(display)
    time.sleep(1.5)  # the title scene is up
    left, top = x.client_origin(window)
    x.move(left + 320, top + 240)
    # A first click leaves the title for the play scene, whose loading takes longer than a click.
    x.button(True)
    x.flush()
    time.sleep(0.3)
    x.button(False)
    x.flush()
    time.sleep(1.5)

    t0 = time.monotonic()
    clicks = []  # (phase, press time from t0 in s)
    phases = [("before", PHASE_BEFORE, 0), ("during", during, rate), ("after", PHASE_AFTER, 0)]
    sent = 0
    for name, length, phase_rate in phases:
        start = time.monotonic()
        next_click, release_at, pressed, n = start + 0.25, 0.0, False, 0
        while True:
            now = time.monotonic()
            if now - start >= length and not pressed:
                break
            if phase_rate:
                due = int((now - start) * phase_rate)
                while n < due:  # back and forth over the window
                    x.move(left + 20 + (n * 7) % 600, top + 20 + (n * 3) % 440)
                    n += 1
            if not pressed and now >= next_click and now - start < length - CLICK_HOLD:
                x.button(True)
                pressed, release_at = True, now + CLICK_HOLD
                clicks.append((name, now - t0))
            elif pressed and now >= release_at:
                x.button(False)
                pressed, next_click = False, next_click + CLICK_EVERY
            x.flush()
            time.sleep(0.001)
        sent += n
        if name == "during":
            achieved = n / length
    time.sleep(0.3)
    asked = time.monotonic()
    x.ask_to_close(window)
    try:
        out, _ = proc.communicate(timeout=60)
        exit_s = time.monotonic() - asked
    except subprocess.TimeoutExpired:
        proc.kill()
        out, exit_s = proc.communicate()[0], float("inf")
    x.close()

    presses = recorded_presses(record)
    shutil.rmtree(work, ignore_errors=True)
    # The recording counts from the game's start-up: it is aligned with the clicks by the shift
    # that matches the most of them (the smallest such shift), tried from the first presses and
    # clicks. The first press left the title and is not counted.
    presses = presses[1:]

    def matched(offset):
        return [any(at * 1000 + offset - 20 <= p < at * 1000 + offset + SEEN_WITHIN_MS
                    for p in presses) for _, at in clicks]

    candidates = [p - at * 1000 for p in presses[:4] for _, at in clicks[:4]]
    offset = min(candidates, key=lambda o: (-sum(matched(o)), o)) if candidates else 0.0
    seen = {"before": [0, 0], "during": [0, 0], "after": [0, 0]}
    for (phase, _), hit in zip(clicks, matched(offset) if presses else [False] * len(clicks)):
        seen[phase][0] += hit
        seen[phase][1] += 1
    return seen, exit_s, achieved, proc.returncode, out.strip()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--game", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin",
                                                  "nepi"))
    p.add_argument("--rates", default="300,450,700,1000,1300")
    p.add_argument("--renderers", default="hardware,software")
    p.add_argument("--during", type=float, default=10.0)
    a = p.parse_args()

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
    wm, wm_name = start_window_manager(env)
    time.sleep(0.5)
    print(f"display {display}, window manager: {wm_name}, clicks every {CLICK_EVERY} s held "
          f"{CLICK_HOLD} s; {PHASE_BEFORE:g} s before, {a.during:g} s during, "
          f"{PHASE_AFTER:g} s after the motion")
    print("| renderer | motion events/s (sent) | clicks seen before / during / after "
          "| close request -> exit | exit code |")
    print("|---|---|---|---|---|")
    try:
        for renderer in a.renderers.split(","):
            for rate in (int(r) for r in a.rates.split(",")):
                seen, exit_s, achieved, code, _ = run_once(os.path.abspath(a.game), renderer, rate,
                                                           a.during, display, env)
                cells = ", ".join(f"{s}/{n}" for s, n in seen.values())
                print(f"| {renderer} | {rate} ({achieved:.0f}) | {cells} | {exit_s:.2f} s | {code} |",
                      flush=True)
    finally:
        if wm:
            wm.send_signal(signal.SIGTERM)
            wm.wait()
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
