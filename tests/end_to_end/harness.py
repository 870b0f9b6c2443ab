"""What the end-to-end tests share: running the real program, and reading what it writes.

CTest names the build folder in VELLAGRIM_BUILD. By hand, from this folder:

    VELLAGRIM_BUILD=../../build/linux python3 -m unittest some_test
"""

import array
import contextlib
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave
import zlib
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VELLAGRIM_BUILD", SOURCE / "build/linux")).resolve()
STANDIN = BUILD / "standin.sfc"
_CACHE = (BUILD / "CMakeCache.txt").read_text()
WINDOWS = "mingw.cmake" in _CACHE
SANITIZED = "VELLAGRIM_SANITIZE:STRING=\n" not in _CACHE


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
    return result


@contextlib.contextmanager
def virtual_display(size="1920x1080"):
    """An X server of the test's own; yields the value for DISPLAY."""
    with subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", f"{size}x24"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True) as server:
        try:
            yield ":" + server.stdout.readline().strip()
        finally:
            server.terminate()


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

    def run_program(self, *arguments, program="vellagrim", env=None, exit_code=0, timeout=600):
        """Runs a program in the scratch folder and gives all that it printed."""
        done = subprocess.run(command_for(program) + [str(a) for a in arguments], cwd=self.folder,
                              env=environment(env), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              encoding="utf-8", errors="replace", timeout=timeout)
        if exit_code is not None:
            self.assertEqual(done.returncode, exit_code, done.stdout[-4000:])
        return done.stdout


class Picture:
    """A decoded PNG, 8-bit RGB and unfiltered. `picture[x, y]` is 0xRRGGBB."""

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
        assert len(lines) == pitch * self.height and not any(lines[::pitch])
        self.rows = [lines[y * pitch + 1:(y + 1) * pitch] for y in range(self.height)]

    def __getitem__(self, position):
        x, y = position
        return int.from_bytes(self.rows[y][3 * x:3 * x + 3], "big")


def read_wav(path):
    """(sample rate, left samples, right samples) of a 16-bit stereo file."""
    with wave.open(str(path)) as file:
        assert (file.getnchannels(), file.getsampwidth()) == (2, 2)
        samples = array.array("h", file.readframes(file.getnframes()))
        return file.getframerate(), samples[0::2], samples[1::2]
