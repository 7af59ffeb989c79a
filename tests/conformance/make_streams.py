#!/usr/bin/env python3
"""The reference streams whose decoded bytes digests.txt freezes, defined once
for every check (the suite, the emulators, the JavaScript and Python packages).

  make_streams.py FOLDER    writes every stream into FOLDER (made if missing)
  make_streams.py --list    prints their names and codecs

The set: the named seed streams of the fuzz corpus (ATRAC3 mono, stereo and
joint stereo; ATRAC3+ mono and stereo), the sample, and of some of them a
damaged copy (bytes overwritten all through the audio) and a cut copy (the
damaged copy with its last block cut short); and files the program refuses:
one of each codec cut inside its 'fmt ' chunk, and one of each with nothing
after its 'data' chunk's header.
"""
from __future__ import annotations

import pathlib
import struct
import sys
from typing import List, Tuple

ROOT = pathlib.Path(__file__).resolve().parents[2]
SEEDS = ROOT / "fuzz" / "corpus" / "decode_fuzz"
SAMPLES = ROOT / "samples"

# The streams of which damaged and cut copies are made.
DAMAGED_FROM = [
    "atrac3_joint_304.wav",
    "atrac3_stereo_384.wav",
    "atrac3p_stereo_coded.wav",
    "atrac3p_mono_coded.wav",
    "two_tone_stereo.at3.wav",
]

# The streams of which refused copies are made (one per codec).
REFUSED_FROM = ["atrac3p_stereo_coded.wav", "two_tone_stereo.at3.wav"]


def damaged(data: bytes) -> bytes:
    """Every 97th byte of the audio, from the 6th, overwritten by a value that moves with its place."""
    out = bytearray(data)
    start = out.find(b"data") + 8
    for k, at in enumerate(range(start + 5, len(out), 97)):
        out[at] = (out[at] * 37 + 11 * k + 1) & 0xFF
    return bytes(out)


def reference_streams() -> List[Tuple[str, bytes]]:
    """(name, bytes) of every reference stream, sorted by name."""
    originals = {p.name: p.read_bytes() for p in sorted(SEEDS.glob("*.wav")) + sorted(SAMPLES.glob("*.wav"))}
    streams = dict(originals)
    for name in DAMAGED_FROM:
        copy = damaged(originals[name])
        streams["damaged_" + name] = copy
        streams["cut_" + name] = copy[:-7]
    for name in REFUSED_FROM:
        data = originals[name]
        streams["cut_in_fmt_" + name] = data[:24]
        streams["header_only_" + name] = data[:data.find(b"data") + 8]
    return sorted(streams.items())


def format_tag(data: bytes) -> int:
    """The format tag of the first 'fmt ' chunk, or -1."""
    at = 12
    while at + 10 <= len(data):
        chunk_id, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if chunk_id == b"fmt ":
            return struct.unpack_from("<H", data, at + 8)[0]
        at += 8 + size + (size & 1)
    return -1


def is_atrac3_plus(data: bytes) -> bool:
    """Whether the stream states ATRAC3+ (the extensible tag 0xFFFE)."""
    return format_tag(data) == 0xFFFE


def main(argv: List[str]) -> int:
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr if len(argv) != 2 else sys.stdout)
        return 0 if len(argv) == 2 else 2
    if argv[1] == "--list":
        for name, data in reference_streams():
            print("%s  %s" % (name, "atrac3p" if is_atrac3_plus(data) else "atrac3"))
        return 0
    folder = pathlib.Path(argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in reference_streams():
        (folder / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
