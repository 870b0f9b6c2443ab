"""What the end-to-end tests share: running the real program, and reading what it writes.

CTest names the build folder in VELLAGRIM_BUILD. By hand, from this folder:

    VELLAGRIM_BUILD=../../build/linux python3 -m unittest some_test
"""

import array
import cmath
import contextlib
import math
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import wave
import zlib
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VELLAGRIM_BUILD", SOURCE / "build/linux")).resolve()
STANDIN = BUILD / "standin.sfc"
# Programs for the console by other authors, which the tests that read them skip without.
FOREIGN = Path(os.environ.get("VELLAGRIM_FOREIGN_CARTRIDGES", SOURCE.parent / "shared/cartridges"))
_CACHE = (BUILD / "CMakeCache.txt").read_text()
WINDOWS = "mingw.cmake" in _CACHE
SANITIZED = "VELLAGRIM_SANITIZE:STRING=\n" not in _CACHE
_wine_caches = {}  # by display


def command_for(program):
    """The command that starts one of the build's programs, named relative to the build folder."""
    if WINDOWS:
        return [str(SOURCE / "scripts/wine"), f"{BUILD / program}.exe"]
    return [str(BUILD / program)]


def environment(switches=None):
    """Ours, without the developer's own switches, display and speakers."""
    foreign = ("KORVANE_", "ZOR_", "SDL_", "DISPLAY", "WAYLAND_DISPLAY")
    result = {name: value for name, value in os.environ.items() if not name.startswith(foreign)}
    result["SDL_AUDIO_DRIVER"] = "dummy"
    result.update({name: str(value) for name, value in (switches or {}).items()})
    if "DISPLAY" in result:
        # D-Bus and the graphics driver keep memory to the end; runs without a display find ours.
        result.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    if result.get("DISPLAY") in _wine_caches:
        result["VELLAGRIM_CACHE"] = _wine_caches[result["DISPLAY"]]
    return result


@contextlib.contextmanager
def _wine_session(display):
    """All programs of a Wine session share the first one's display, so a test that has a display
    gets a session too: a copy of the registry over the usual prefix's files."""
    user_cache = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache"))
    usual = Path(os.environ.get("VELLAGRIM_CACHE", user_cache / "vellagrim")) / "wine"
    with tempfile.TemporaryDirectory() as cache:
        prefix = Path(cache) / "wine"
        shutil.copytree(usual, prefix, symlinks=True,
                        ignore=shutil.ignore_patterns("drive_c", "wineserver", "*.tmp"))
        (prefix / "drive_c").symlink_to(usual / "drive_c")
        _wine_caches[display] = cache
        detached = dict(env=environment({"DISPLAY": display, "WINEPREFIX": prefix}),
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        with subprocess.Popen(["wineserver", "-f", "-p"], **detached) as server:
            try:
                wait_until(lambda: list(Path(f"/proc/{server.pid}/cwd").glob("socket")), "Wine")
                subprocess.run([SOURCE / "scripts/wine", "wineboot"], **detached)
                yield
            finally:
                del _wine_caches[display]
                server.send_signal(signal.SIGINT)


@contextlib.contextmanager
def virtual_display(size="1920x1080", screen_folder=None):
    """An X server of the test's own; yields the value for DISPLAY.

    With `screen_folder`, screen_pixel() can tell what is on its screen.
    """
    mapped = ["-fbdir", screen_folder] if screen_folder else []
    with subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", f"{size}x24",
                           *mapped],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True) as server:
        try:
            display = ":" + server.stdout.readline().strip()
            with _wine_session(display) if WINDOWS else contextlib.nullcontext():
                yield display
        finally:
            server.terminate()


def screen_pixel(screen_folder, x, y):
    """0xRRGGBB. Xvfb keeps its screen in a file, as an X window dump."""
    with open(Path(screen_folder) / "Xvfb_screen0", "rb") as screen:
        header = struct.unpack(">25I", screen.read(100))
        header_size, pitch, colours = header[0], header[12], header[19]
        screen.seek(header_size + 12 * colours + y * pitch + 4 * x)
        return int.from_bytes(screen.read(3), "little")


def wait_until(condition, what, seconds=120):
    """Polls until `condition()` is true, and gives its value."""
    deadline = time.monotonic() + seconds
    while not (value := condition()):
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(0.05)
    return value


class ProgramCase(unittest.TestCase):
    """Gives each test a scratch folder, `self.folder`, which stays behind if the test fails."""

    def run(self, result=None):
        (BUILD / "scratch").mkdir(exist_ok=True)
        self.folder = Path(tempfile.mkdtemp(prefix=self._testMethodName, dir=BUILD / "scratch"))
        problems = len(result.errors) + len(result.failures)
        super().run(result)
        if len(result.errors) + len(result.failures) == problems:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            print(f"The test's files are in {self.folder}")

    def run_program(self, *arguments, program="vellagrim", env=None, exit_code=0, timeout=600, tries=3):
        """Runs a program in the scratch folder and gives all that it printed."""
        # Into a file: a helper that Wine starts on the way would hold a pipe open long afterwards.
        with tempfile.TemporaryFile("a+", encoding="utf-8", errors="replace") as file:
            done = subprocess.run(command_for(program) + [str(a) for a in arguments],
                                  cwd=self.folder, env=environment(env), stdin=subprocess.DEVNULL,
                                  stdout=file, stderr=subprocess.STDOUT, timeout=timeout)
            file.seek(0)
            output = file.read()
        # Wine closes its desktop a second after the last program leaves, even as the next arrives.
        if WINDOWS and "Unable to create Helper Window" in output and tries > 1:
            return self.run_program(*arguments, program=program, env=env, exit_code=exit_code,
                                    timeout=timeout, tries=tries - 1)
        if exit_code is not None:
            self.assertEqual(done.returncode, exit_code, output[-4000:])
        return output

    @property
    def data(self):
        """The data folder of play(): its settings, saves and logs."""
        folder = self.folder / "data"
        folder.mkdir(exist_ok=True)
        return folder

    def configure(self, settings="", renderer="software"):
        """Writes play()'s config.ini, with square pixels; `settings` is more of its text."""
        (self.data / "config.ini").write_text(
            f"[Graphics]\nRenderer = {renderer}\nDisplayAspect = 8:7\nWidescreen = 0\n{settings}\n")

    def play(self, *arguments, image=STANDIN, env=None, **options):
        """Runs the game on an image, unseen unless `env` names a DISPLAY."""
        if not (self.data / "config.ini").exists():
            self.configure()
        unseen = {} if "DISPLAY" in (env or {}) else {"SDL_VIDEODRIVER": "dummy"}
        return self.run_program(image, "--data-dir", "data", *arguments,
                                env=unseen | (env or {}), **options)

    def capture(self, frames, *arguments, inputs=None, size="256x224", **options):
        """Plays headless and gives the Pictures of `frames`, a range, by frame number.

        `inputs` is an input script: a Path, or its text.
        """
        if isinstance(inputs, str):
            (self.folder / "inputs.txt").write_text(inputs)
            inputs = self.folder / "inputs.txt"
        shots = Path(tempfile.mkdtemp(prefix="frames", dir=self.folder))
        self.output = self.play("--capture-out", shots, "--capture-size", size,
                                "--capture-from", frames[0], "--capture-every", frames.step,
                                "--exit-at-frame", frames[-1],
                                *(["--input-script", inputs] if inputs else []), *arguments,
                                **options)
        return {frame: Picture(shots / f"frame_{frame:06}.png") for frame in frames}


class Picture:
    """A decoded PNG, 8-bit RGB, unfiltered or filtered Up. `picture[x, y]` is 0xRRGGBB."""

    def __init__(self, path):
        data = Path(path).read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
        chunks, at = {}, 8
        while at < len(data):
            size, kind = struct.unpack_from(">I4s", data, at)
            body, (crc,) = data[at + 8:at + 8 + size], struct.unpack_from(">I", data, at + 8 + size)
            assert zlib.crc32(kind + body) == crc, f"{path}: bad {kind} chunk"
            chunks[kind] = chunks.get(kind, b"") + body
            at += size + 12
        self.width, self.height, depth, colour = struct.unpack_from(">IIBB", chunks[b"IHDR"])
        assert (depth, colour) == (8, 2) and b"IEND" in chunks
        lines, pitch = zlib.decompress(chunks[b"IDAT"]), 3 * self.width + 1
        assert len(lines) == pitch * self.height and set(lines[::pitch]) <= {0, 2}
        self.rows = [lines[y * pitch + 1:(y + 1) * pitch] for y in range(self.height)]
        for y in range(1, self.height):
            if lines[y * pitch]:
                self.rows[y] = bytes(a + b & 0xFF for a, b in zip(self.rows[y], self.rows[y - 1]))

    def __getitem__(self, position):
        x, y = position
        return int.from_bytes(self.rows[y][3 * x:3 * x + 3], "big")


def read_wav(path):
    """(sample rate, left samples, right samples) of a 16-bit stereo file."""
    with wave.open(str(path)) as file:
        assert (file.getnchannels(), file.getsampwidth()) == (2, 2)
        samples = array.array("h", file.readframes(file.getnframes()))
        return file.getframerate(), samples[0::2], samples[1::2]


def strength(samples, rate, hertz):
    """How strongly a frequency sounds in the samples."""
    window = (math.sin(math.pi * n / len(samples)) ** 2 for n in range(len(samples)))
    return abs(sum(sample * weight * cmath.exp(-1j * math.tau * hertz * n / rate)
                   for n, (sample, weight) in enumerate(zip(samples, window))))
