"""What tests know about the stand-in cartridge: its labels, its input scripts and its work RAM."""

from pathlib import Path

from harness import BUILD, SOURCE

TOUR, FIELD, BUSY = (SOURCE / "standin" / f"{name}.txt" for name in ("tour", "field", "busy"))
TOUR_FRAMES = 3120

LABELS = {name: int(address, 16)
          for address, name in map(str.split, (BUILD / "standin.labels").read_text().splitlines())}


class WorkRam:
    """A dump of work RAM, read by the names of the stand-in's variables."""

    def __init__(self, path):
        self.data = Path(path).read_bytes()

    def byte(self, name, offset=0):
        return self.data[(LABELS[name] & 0x1FFFF) + offset]

    def word(self, name, offset=0):
        return self.byte(name, offset) | self.byte(name, offset + 1) << 8

    def text(self, row):
        """A row of the text layer, without its frame. A translation's own letters read as '?'."""
        tiles = (self.byte("text_cells", 64 * row + 2 * column) for column in range(1, 31))
        return "".join(chr(tile) if tile >= 32 else "?" if tile >= 16 else " " for tile in tiles).strip()


def work_ram(case, script, frames, *arguments, env=None, **options):
    """Has a ProgramCase play an input script, and gives the WorkRam after each of `frames`, by frame number."""
    frames = sorted(frames)
    (case.folder / "dumps.txt").write_text("".join(f"wait {frame - last}\ndump at{frame}\n"
                                                   for last, frame in zip([0] + frames, frames)))
    case.output = case.play("--input-script", script, "--script", "dumps.txt", "--exit-at-frame", frames[-1] + 1,
                            "--unpaced", "--capture-size", "256x224", "--capture-wav", "sound.wav", *arguments,
                            env={"KORVANE_DUMP_DIR": case.folder} | (env or {}), **options)
    return {frame: WorkRam(case.folder / f"at{frame}.wram.bin") for frame in frames}
