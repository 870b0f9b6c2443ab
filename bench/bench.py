#!/usr/bin/env python3
"""Makes the release build, measures it and prints one `name value` line for each figure.

docs/performance.md says what the figures mean. Start it with scripts/bench.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field, replace
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]
BUILD = SOURCE / "build/linux"
ROUNDS = 9

# Programs by another author, beside the checkout; each is built into a program of its own.
FOREIGN = Path(os.environ.get("VELLAGRIM_FOREIGN_CARTRIDGES", SOURCE.parent / "shared/cartridges"))
FOREIGN_BUILD = SOURCE / "build/foreign"
FOREIGN_FRAMES = 900

# The functions under which callgrind counts.
WHOLE_FRAME = ("RtlRunFrame(*", "CaptureSimulationFrame(*", "RtlRenderAudio(*")
GUEST_ONLY = ("*::RunField()",)
GUEST_CPU = ("interp_bridge_run_until_quiescent*",)

# The run loop's ways into compiled code, what each does once the routine is back, and where they
# call the routine (execution/bridge/run_loop_bounce.cpp), which the recompiler names so
# (tools/recompiler/program.cpp).
WAYS_IN = ("RunLoop::EnterAtLabel(", "RunLoop::EnterCallee(", "RunLoop::ResumeParkedFrame(")
WAY_BACK = "RunLoop::AfterCompiled("
ROUTINE_CALLERS = (*WAYS_IN, "RunLoop::CallCompiled(", "RunLoop::CallChecked(")
ROUTINE_NAMES = ("stat_", "bank_")


@dataclass
class Scene:
    first: int
    last: int
    script: str = None
    image: str = "standin.sfc"
    program: str = "bench/vellagrim_metered"
    switches: dict = field(default_factory=dict)
    arguments: tuple = ()


@dataclass
class Foreign:
    """What is measured of an image written elsewhere."""
    share: float          # Of the S-CPU's cycles, run compiled.
    speedup: float        # Host instructions, interpreted twin over compiled.
    captured: float       # The share after one capture round.
    entry: float = None   # Host instructions for an entry into compiled code.


FIELD = Scene(121, 1320, "field.txt")
WIDE = replace(FIELD, switches={"ZOR_WS": "1", "ZOR_WS_ASPECT": "32:9"})
RUNAHEAD = replace(FIELD, switches={"KORVANE_RUNAHEAD": "1"})
BUSY = Scene(81, 380, "busy.txt")
BUSY_INTERPRETED = replace(BUSY, program="bench/vellagrim_interpreted_metered")
CHIPS = {chip: Scene(11, 40, image=f"bench/{chip}.sfc") for chip in ("superfx", "sa1")}


def play(scene, wrapper=()):
    """Runs the scene headless, with rewind off. Gives its output and its peak memory in MiB."""
    foreign = ("KORVANE_", "ZOR_", "SDL_", "DISPLAY", "WAYLAND_DISPLAY")
    switches = {name: value for name, value in os.environ.items() if not name.startswith(foreign)}
    switches |= {"KORVANE_REWIND": "0", "VELLAGRIM_BENCH_FROM": str(scene.first)} | scene.switches
    with tempfile.TemporaryDirectory() as data:
        Path(data, "config.ini").write_text("[Graphics]\nRenderer = software\nWidescreen = 0\n")
        command = [*wrapper, BUILD / scene.program, BUILD / scene.image, "--data-dir", data,
                   "--capture-wav", Path(data, "sound.wav"), "--exit-at-frame", str(scene.last)]
        if scene.script:
            command += ["--input-script", SOURCE / "standin" / scene.script]
        command += scene.arguments
        with subprocess.Popen(command, env=switches, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace") as process:
            output = process.stdout.read()
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(output)
    return output, usage.ru_maxrss / 1024


def meters(scene, wrapper=()):
    """What the program's stopwatches and counters read after the scene."""
    output, _ = play(scene, wrapper)
    readings = json.loads(re.search(r'\{"bench":(\{.*?\})\}', output)[1])
    if readings["frames"] != scene.last - scene.first + 1 or "WATCHDOG" in output:
        sys.exit(f"{output}\nThe scene did not run whole.")
    return readings


def count(name, scene, functions):
    """The meters, and the host instructions under those functions. The profile stays behind."""
    profile = BUILD / f"bench/{name}.callgrind"
    readings = meters(scene, ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}",
                              "--zero-before=*::BeginMeasuring()",
                              *(f"--toggle-collect={function}" for function in functions)])
    instructions = int(re.search(r"^totals: (\d+)", profile.read_text(), re.MULTILINE)[1])
    if instructions == 0:
        sys.exit(f"Callgrind counted nothing under {functions}.")
    return readings | {"instructions": instructions}


def calls_in(profile):
    """Each call that a callgrind profile records: caller, callee, count and inclusive cost."""
    names, calls = {}, []
    caller = callee = None
    lines = iter(Path(profile).read_text().splitlines())
    for line in lines:
        if line.startswith(("fn=", "cfn=")):
            number, _, name = line.partition("=")[2].partition(" ")
            name = names.setdefault(number, name) if name else names[number]
            if line.startswith("fn="):
                caller = name
            else:
                callee = name
        elif line.startswith("calls="):
            calls.append((caller, callee, int(line[6:].split()[0]), int(next(lines).split()[1])))
    return calls


def entry_instructions(profile):
    """Host instructions for each entry into compiled code, from the run loop's way in up to the
    routine: what the ways in cost, less the routines themselves and what follows their return.
    A way in that a routine's hand-back reaches lies in that routine's cost, so none is counted
    twice."""
    ways_in = routines = way_back = entries = 0
    for caller, callee, count, cost in calls_in(profile):
        if callee.startswith(WAYS_IN) and not caller.startswith(WAYS_IN):
            ways_in += cost
        if caller.startswith(WAYS_IN) and callee.startswith(WAY_BACK):
            way_back += cost
        if caller.startswith(ROUTINE_CALLERS) and callee.startswith(ROUTINE_NAMES):
            routines += cost
            entries += count
    return (ways_in - way_back - routines) / entries if entries else None


def print_counts(jobs):
    runs = {"field": (FIELD, WHOLE_FRAME), "compiled": (BUSY, GUEST_ONLY),
            "interpreted": (BUSY_INTERPRETED, GUEST_ONLY)}
    runs |= {chip: (scene, WHOLE_FRAME) for chip, scene in CHIPS.items()}
    with ThreadPoolExecutor(jobs) as pool:
        counts = dict(zip(runs, pool.map(lambda name: count(name, *runs[name]), runs)))

    def per_frame(name):
        return counts[name]["instructions"] // counts[name]["frames"]

    # Compiled code does not count its instructions, but they are the interpreter's.
    guest_instructions = counts["interpreted"]["interpreted"]
    print("frame_instructions", per_frame("field"))
    for tier in ("compiled", "interpreted"):
        print(f"{tier}_per_guest {counts[tier]['instructions'] / guest_instructions:.1f}")
    entry = entry_instructions(BUILD / "bench/compiled.callgrind")
    print("entry_instructions", f"{entry:.1f}" if entry is not None else "not-run")
    for chip in CHIPS:
        print(f"{chip}_frame_instructions", per_frame(chip) if counts[chip]["chip"] else "not-run")


def foreign_images(names):
    """The images to measure, or none when the folder is absent."""
    if not FOREIGN.is_dir():
        print(f"Skipped the foreign cartridges: there is no folder {FOREIGN}.", file=sys.stderr)
        return []
    images = sorted(FOREIGN.glob("*.sfc"))
    if names:
        images = [image for image in images if image.stem in names or image.name in names]
        if len(images) != len(set(names)):
            sys.exit(f"{FOREIGN} does not hold all of {', '.join(names)}.")
    return images


def build_foreign(image, jobs, folder=None, coverage=None):
    """Compiles the image into its own program and that program's interpreted twin, or, shown a
    coverage manifest, into a program alone that has seen it."""
    folder = folder or FOREIGN_BUILD / image.stem
    targets = ["vellagrim"] if coverage else ["vellagrim", "vellagrim_interpreted"]
    for arguments in (["-S", SOURCE, "-B", folder, "-G", "Ninja", "--log-level=WARNING",
                       "-DCMAKE_BUILD_TYPE=Release", "-DVELLAGRIM_TESTS=OFF",
                       f"-DVELLAGRIM_ROM={image}", f"-DVELLAGRIM_COVERAGE={coverage or ''}"],
                      ["--build", folder, "-j", str(jobs), "--target", *targets]):
        if subprocess.call(["cmake", *arguments], cwd=SOURCE, stdout=sys.stderr) != 0:
            sys.exit(f"{image.name} would not build.")


def foreign_scene(image, program, *arguments, **switches):
    return Scene(1, FOREIGN_FRAMES, FOREIGN / "generic-input.txt", image, program,
                 switches, arguments)


def execution_report(image, output):
    """The exit report's execution line, of a run that went to its end."""
    report = json.loads(re.search(r'^\{"korvane_execution":(\{.*\})\}$', output, re.MULTILINE)[1])
    if report["frame"] != FOREIGN_FRAMES or "WATCHDOG" in output:
        sys.exit(f"{output}\n{image.name} did not run whole.")
    return report


def compiled_share(report):
    native, interpreted = report["scpu_native_cycles"], report["scpu_interpreted_cycles"]
    return native / (native + interpreted) if native + interpreted else 0.0


def count_foreign(image, program):
    """The exit report's execution line, and the host instructions of the guest's CPU."""
    folder = FOREIGN_BUILD / image.stem
    profile = folder / f"{program}.callgrind"
    output, _ = play(foreign_scene(image, folder / program),
                     ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}",
                      *(f"--toggle-collect={function}" for function in GUEST_CPU)])
    report = execution_report(image, output)
    instructions = int(re.search(r"^totals: (\d+)", profile.read_text(), re.MULTILINE)[1])
    if instructions == 0:
        sys.exit(f"Callgrind counted nothing under {GUEST_CPU} for {image.name}.")
    return report, instructions


def share_after_capture(image, jobs):
    """One round of the coverage loop as a user takes it: the compiled program captures what it
    handed to the interpreter over the same frames, is compiled again with that manifest, and runs
    them again. Gives the second run's compiled share."""
    folder = FOREIGN_BUILD / image.stem
    manifest = folder / "seen.json"
    manifest.unlink(missing_ok=True)
    play(foreign_scene(image, folder / "vellagrim", "--coverage-capture=on",
                       KORVANE_TIER2_MANIFEST=str(manifest)))
    if not manifest.is_file():
        sys.exit(f"The capture run of {image.name} wrote no manifest.")
    captured = FOREIGN_BUILD / f"{image.stem}.captured"
    build_foreign(image, jobs, captured, manifest)
    output, _ = play(foreign_scene(image, captured / "vellagrim"))
    return compiled_share(execution_report(image, output))


def measure_foreign(images, jobs):
    """For each image: the compiled share of the S-CPU's cycles, the speed-up over the interpreted
    twin in host instructions, the compiled share after one capture round, and what an entry into
    compiled code costs."""
    if not images:
        return {}
    each_jobs = max(1, jobs // len(images))
    with ThreadPoolExecutor(len(images)) as pool:
        list(pool.map(lambda image: build_foreign(image, each_jobs), images))
    runs = [(image, program) for image in images
            for program in ("vellagrim", "vellagrim_interpreted")]
    with ThreadPoolExecutor(jobs) as pool:
        counts = dict(zip(runs, pool.map(lambda run: count_foreign(*run), runs)))
        captured = dict(zip(images, pool.map(lambda image: share_after_capture(image, each_jobs),
                                             images)))
    figures = {}
    for image in images:
        (report, compiled), (_, interpreted) = (counts[image, program] for program in
                                                ("vellagrim", "vellagrim_interpreted"))
        entry = entry_instructions(FOREIGN_BUILD / image.stem / "vellagrim.callgrind")
        figures[image.stem] = Foreign(compiled_share(report), interpreted / compiled,
                                      captured[image], entry)
    return figures


def print_foreign(figures, each=sys.stderr):
    for name, image in figures.items():
        entry = f"{image.entry:.1f}" if image.entry is not None else "not-run"
        print(f"{name} compiled_share {image.share:.2f} speedup {image.speedup:.2f} "
              f"share_after_capture {image.captured:.2f} entry_instructions {entry}", file=each)
    if not figures:
        print("foreign_compiled_share not-run\nforeign_speedup not-run\n"
              "foreign_median_speedup not-run\nforeign_share_after_capture not-run")
        return
    images = figures.values()
    print(f"foreign_compiled_share {min(image.share for image in images):.2f}")
    print(f"foreign_speedup {min(image.speedup for image in images):.2f}")
    print(f"foreign_median_speedup {statistics.median(image.speedup for image in images):.2f}")
    print(f"foreign_share_after_capture {min(image.captured for image in images):.2f}")


def print_times():
    scenes = (FIELD, WIDE, RUNAHEAD, BUSY, BUSY_INTERPRETED)
    narrow, wide, ahead, compiled, interpreted = zip(
        *([meters(scene) for scene in scenes] for _ in range(ROUNDS)))

    def median(runs, meter="frame"):
        return statistics.median(run[meter] for run in runs)

    print(f"compiled_speedup {median(interpreted, 'cpu') / median(compiled, 'cpu'):.2f}")
    widened = wide[0]["width"] > narrow[0]["width"]
    print("wide_ratio", f"{median(wide) / median(narrow):.2f}" if widened else "not-run")
    print(f"runahead_ratio {median(ahead) / median(narrow):.2f}")
    print(f"frames_per_second {narrow[0]['frames'] / median(narrow):.0f}")
    for part in ("cpu", "picture", "sound"):
        share = statistics.median(run[part] / run["frame"] for run in narrow)
        print(f"{part}_percent {100 * share:.0f}")


def main():
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__)
    parser.add_argument("--scale", action="store_true",
                        help="measure instead what compiling a game of the real one's size costs")
    parser.add_argument("--foreign", nargs="*", metavar="IMAGE",
                        help="measure only the cartridges written elsewhere (all, or those named)"
                        " and print each one's figures")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    options = parser.parse_args()
    if options.scale:
        sys.exit(subprocess.call([sys.executable, SOURCE / "bench/scale.py",
                                  "--jobs", str(options.jobs)]))
    if options.foreign is not None:
        print_foreign(measure_foreign(foreign_images(options.foreign), options.jobs), sys.stdout)
        return

    for arguments in (["--preset", "linux", "--log-level=WARNING"],
                      ["--build", BUILD, "-j", str(options.jobs), "--target", "bench"]):
        if subprocess.call(["cmake", *arguments], cwd=SOURCE, stdout=sys.stderr) != 0:
            sys.exit(1)
    print_counts(options.jobs)
    print_times()
    print(f"peak_rss_mib {play(replace(FIELD, program='vellagrim'))[1]:.1f}")
    print_foreign(measure_foreign(foreign_images([]), options.jobs))


if __name__ == "__main__":
    main()
