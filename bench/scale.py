#!/usr/bin/env python3
"""What it costs to recompile and compile a game of the real one's size.

Makes an image with 9,000 routines and 165,000 resume points, builds its program with the project's
own build step in a folder of its own, and prints one `name value` line for each figure.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]
ROUTINES, RESUME_POINTS = 9000, 165_000
BANK_SIZE, BANKS, ROUTINES_PER_BANK = 0x8000, 48, 200
JSL, RTL, BNE = 0x22, 0x6B, 0xD0

# Ordinary game code under an 8-bit accumulator and 16-bit indices: opcodes by their operand's size.
OPCODES = {
    0: [0x0A, 0x18, 0x1A, 0x38, 0x48, 0x4A, 0x68, 0x88, 0x8A, 0xA8, 0xAA, 0xC8, 0xCA, 0xE8, 0xEB],
    1: [0x29, 0x64, 0x65, 0x69, 0x85, 0x85, 0x86, 0xA5, 0xA5, 0xA6, 0xA9, 0xA9, 0xB7, 0xC9, 0xE6],
    2: [0x6D, 0x8D, 0x8D, 0x99, 0x9C, 0x9D, 0xA0, 0xA2, 0xAD, 0xAD, 0xB9, 0xBD, 0xCD, 0xE0, 0xEE],
    3: [0x8F, 0x9F, 0xAF, 0xBF],
}


def body(rng, instructions, callees):
    """That many instructions, about a tenth each of them branches and calls."""
    code = bytearray()
    while instructions > 0:
        size = rng.choice([0, 0, 1, 1, 1, 2, 2, 2, 3])
        plain = bytes([rng.choice(OPCODES[size])]) + rng.randrange(0x1F00).to_bytes(3, "little")[:size]
        dice = rng.random()
        if dice < 0.1 and callees:
            plain = bytes([JSL]) + rng.choice(callees).to_bytes(3, "little")
        elif dice < 0.2 and instructions > 1:
            code += bytes([BNE, len(plain)])
            instructions -= 1
        code += plain
        instructions -= 1
    return code


def make_image(routines, resume_points):
    """Most routines are short and a few are long. Each bank ends with a list that calls its own."""
    rng = random.Random(1)
    weights = [rng.lognormvariate(0, 1) for _ in range(routines)]
    scale = (resume_points - 2 * routines) / sum(weights)
    image = bytearray(BANK_SIZE * BANKS)
    entries, reset = [], bytearray([0x18, 0xFB, 0xC2, 0x10])  # CLC, XCE, REP #$10
    for bank, first in enumerate(range(0, routines, ROUTINES_PER_BANK), start=1):
        code, calls = bytearray(), bytearray()
        for weight in weights[first:first + ROUTINES_PER_BANK]:
            entry = bank << 16 | 0x8000 + len(code)
            code += body(rng, round(weight * scale), entries) + bytes([RTL])
            calls += bytes([JSL]) + entry.to_bytes(3, "little")
            entries.append(entry)
        reset += bytes([JSL]) + (bank << 16 | 0x8000 + len(code)).to_bytes(3, "little")
        code += calls + bytes([RTL])
        image[bank * BANK_SIZE:bank * BANK_SIZE + len(code)] = code
    image[:len(reset) + 1] = reset + bytes([0xDB])  # STP
    image[0x7FC0:0x7FDA] = b"SCALE".ljust(21) + bytes([0x20, 0, 0x0B, 0, 1])
    image[0x7FDC:0x7FDE] = b"\xFF\xFF"
    image[0x7FFC:0x7FFE] = b"\x00\x80"
    return image


def measure(*command):
    """Runs it; gives its output, its seconds, its CPU seconds and its largest process in MiB."""
    start = time.monotonic()
    with subprocess.Popen([str(word) for word in command], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True) as process:
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(output)
    return output, time.monotonic() - start, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--fraction", type=float, default=1, help="of the real game's size")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    options = parser.parse_args()

    build = SOURCE / "build/scale"
    build.mkdir(parents=True, exist_ok=True)
    image = build / "scale.sfc"
    image.write_bytes(make_image(round(ROUTINES * options.fraction),
                                 round(RESUME_POINTS * options.fraction)))
    measure("cmake", "-S", SOURCE, "--preset", "linux", "-B", build, f"-DVELLAGRIM_ROM={image}",
            "-DVELLAGRIM_TESTS=OFF")
    make = ("cmake", "--build", build, "-j", options.jobs, "--target")
    measure(*make, "recompiler")

    shutil.rmtree(build / "generated", ignore_errors=True)
    output, generating, _, _ = measure(*make, "generated/vellagrim_program/module.cpp")
    os.environ["CCACHE_DISABLE"] = "1"
    _, compiling, cpu, peak = measure(*make, "vellagrim_program")

    routines, resume_points = re.search(r"(\d+) routines, (\d+) resume points", output).groups()
    print("scale_routines", routines)
    print("scale_resume_points", resume_points)
    print(f"scale_generate_seconds {generating:.1f}")
    print(f"scale_compile_seconds {compiling:.0f}")
    print(f"scale_compile_cpu_seconds {cpu:.0f}")
    print(f"scale_compiler_peak_mib {peak:.0f}")


if __name__ == "__main__":
    main()
