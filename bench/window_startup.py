"""Start-up time to the first painted frame, and resident memory, of a
program showing the UI document in a window on the X display $DISPLAY.

Each program is started anew for every run. The clock starts just before
the process is spawned and stops at the first screen grab that shows the
document's sidebar (its colour over at least a sidebar's worth of pixels),
so the figure includes process start, web process start, loading, layout
and painting, up to the resolution of the grab loop (about 10 ms).

Memory and the CPU time spent so far (user + system, which a busy machine
distorts less than the wall-clock figure) are read a few seconds after the
first frame from /proc, for the program and every process it spawned
(WebKit's web and network processes): the sums of RSS, of PSS (which
shares each shared page out among the processes that map it) and of CPU
time.
"""

import ctypes
import ctypes.util
import json
import os
import signal
import statistics
import subprocess
import sys
import time

SIDEBAR = bytes([0xEE, 0xEC, 0xEC])  # #ececee as X stores it (B, G, R)
SIDEBAR_PIXELS = 100_000  # the sidebar is 200 x 750 pixels
GRAB_WIDTH = 400
TIMEOUT_S = 60.0
SETTLE_S = 3.0


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
        ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
    ]


class Screen:
    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("window_startup: cannot open the X display")
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.height = self.x11.XDisplayHeight(self.display, 0)

    def sidebar_pixels(self):
        image = self.x11.XGetImage(self.display, self.root, 0, 0, GRAB_WIDTH, self.height, ctypes.c_ulong(-1).value, 2)
        if not image:
            return 0
        content = image.contents
        pixels = ctypes.string_at(content.data, content.bytes_per_line * content.height)
        content.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        return pixels.count(SIDEBAR)


def descendants(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(entry))
    found, queue = [], [root_pid]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(children.get(pid, []))
    return found


def memory_kib(pids):
    rss = pss = cpu_ticks = 0
    names = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
                cpu_ticks += int(fields[11]) + int(fields[12])  # utime + stime
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    key, value = line.split(":", 1)
                    if key == "Rss":
                        rss += int(value.split()[0])
                    elif key == "Pss":
                        pss += int(value.split()[0])
            with open(f"/proc/{pid}/comm") as comm:
                names.append(comm.read().strip())
        except OSError:
            continue
    return rss, pss, names, cpu_ticks * 1000 // os.sysconf("SC_CLK_TCK")


def clear(screen):
    deadline = time.monotonic() + 10
    while screen.sidebar_pixels() >= SIDEBAR_PIXELS and time.monotonic() < deadline:
        time.sleep(0.05)


def run_once(screen, command):
    clear(screen)
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    first_frame = None
    while time.monotonic() - start < TIMEOUT_S:
        if screen.sidebar_pixels() >= SIDEBAR_PIXELS:
            first_frame = time.monotonic() - start
            break
        if process.poll() is not None:
            break
        time.sleep(0.01)
    time.sleep(SETTLE_S)
    rss, pss, names, cpu_ms = memory_kib(descendants(process.pid))
    # The whole process group: the program and the helpers it spawned.
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    time.sleep(0.5)
    return {"first_frame_ms": None if first_frame is None else round(first_frame * 1000),
            "rss_kib": rss, "pss_kib": pss, "cpu_ms": cpu_ms, "processes": names}


def main():
    runs = int(sys.argv[1])
    programs = json.loads(sys.argv[2])
    screen = Screen()
    report = {}
    for name, command in programs.items():
        results = [run_once(screen, command) for _ in range(runs)]
        frames = [r["first_frame_ms"] for r in results if r["first_frame_ms"] is not None]
        report[name] = {
            "runs": runs,
            "painted": len(frames),
            "first_frame_ms_median": statistics.median(frames) if frames else None,
            "first_frame_ms_min": min(frames) if frames else None,
            "first_frame_ms_max": max(frames) if frames else None,
            "cpu_ms_median": statistics.median(r["cpu_ms"] for r in results),
            "rss_mib_median": round(statistics.median(r["rss_kib"] for r in results) / 1024, 1),
            "pss_mib_median": round(statistics.median(r["pss_kib"] for r in results) / 1024, 1),
            "processes": results[-1]["processes"],
        }
    print(json.dumps(report, indent=2))


if __name__ == "__main__":
    main()
