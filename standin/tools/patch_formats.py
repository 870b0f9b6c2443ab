"""Writes IPS and BPS patches that turn one image into another, which may be longer."""

import re
import struct
import zlib


def _changed_runs(source, target):
    """(start, end) of every run of bytes that differ; the source counts as going on with zeros."""
    difference = int.from_bytes(source, "little") ^ int.from_bytes(target, "little")
    return [run.span() for run in re.finditer(rb"[^\0]{1,65535}", difference.to_bytes(len(target), "little"))]


def ips(source, target):
    patch = b"PATCH"
    if len(target) > len(source):  # A run-length record at the very end gives the result its size.
        patch += (len(target) - 16).to_bytes(3, "big") + struct.pack(">HHB", 0, 16, 0)
    for start, end in _changed_runs(source, target):
        patch += start.to_bytes(3, "big") + struct.pack(">H", end - start) + target[start:end]
    return patch + b"EOF"


def _number(value):
    data = bytearray()
    while value > 0x7F:
        data.append(value & 0x7F)
        value = (value >> 7) - 1
    return bytes(data + bytes([0x80 | value]))


def bps(source, target):
    source_read, target_read, target_copy = 0, 1, 3
    patch = bytearray(b"BPS1" + _number(len(source)) + _number(len(target)) + _number(0))
    cursor = 0

    def action(kind, length, rest=b""):
        if length > 0:
            patch.extend(_number((length - 1) << 2 | kind) + rest)

    position = 0
    for start, end in _changed_runs(source, target) + [(len(target), len(target))]:
        action(source_read, min(start, len(source)) - position)
        zeros = max(position, len(source))
        if start > zeros:  # Past the source's end: one zero, then a copy that overlaps itself.
            action(target_read, 1, b"\0")
            if start > zeros + 1:
                action(target_copy, start - zeros - 1, _number((zeros - cursor) << 1))
                cursor = start - 1
        action(target_read, end - start, target[start:end])
        position = end
    patch += struct.pack("<II", zlib.crc32(source), zlib.crc32(target))
    return bytes(patch + struct.pack("<I", zlib.crc32(patch)))
