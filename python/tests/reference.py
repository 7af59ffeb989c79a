"""The references the tests compare with: the native program built from the
same sources, our own RIFF writer, and streams made by the project's test
encoders from signals made here.

Environment (scripts/test-python.sh sets them):
  AT3DEC_PROGRAM   the at3dec program built from the same sources
  AT3DEC_TOOLS     the build folder holding at3enc, at3penc and at3conv
"""
from __future__ import annotations

import os
import struct
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
PROGRAM = Path(os.environ.get("AT3DEC_PROGRAM", ROOT / "build" / "test" / "bin" / "at3dec"))
TOOLS = Path(os.environ.get("AT3DEC_TOOLS", ROOT / "build" / "test" / "bin"))


# ------------------------------------------------------------------ RIFF writer


def chunk(chunk_id: bytes, body: bytes, declared: Optional[int] = None) -> bytes:
    """One RIFF chunk: id, size (the body's unless `declared`), body, pad byte after an odd body."""
    assert len(chunk_id) == 4
    size = len(body) if declared is None else declared
    return chunk_id + struct.pack("<I", size) + body + (b"\0" if len(body) % 2 else b"")


def riff(*chunks: bytes) -> bytes:
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt_body(tag: int, channels: int, rate: int, block_align: int, extra: bytes = b"") -> bytes:
    """A plain 'fmt ' body: tag, channels, rate, byte rate, block align, bits per sample, then `extra`."""
    return struct.pack("<HHIIHH", tag, channels, rate, block_align * rate // 1024, block_align, 0) + extra


def atrac3_extra(joint_stereo: bool = False, frame_factor: int = 1, codec_bytes: int = 14) -> bytes:
    """The extra-size field (14) and the first `codec_bytes` of the 14 ATRAC3 codec bytes."""
    codec = struct.pack("<HIHHHH", 1, 0, int(joint_stereo), int(joint_stereo), frame_factor, 0)
    return struct.pack("<H", 14) + codec[:codec_bytes]


def atrac3_wave(channels: int, block_align: int, data: bytes, joint_stereo: bool = False, frame_factor: int = 1,
                rate: int = 44100, extra_chunks: Sequence[bytes] = ()) -> bytes:
    fmt = fmt_body(0x270, channels, rate, block_align, atrac3_extra(joint_stereo, frame_factor))
    return riff(chunk(b"fmt ", fmt), *extra_chunks, chunk(b"data", data))


def extensible_extra(channels: int, guid: bytes) -> bytes:
    """The extensible extension: size field 22, a 16-bit field, the channel mask, the sub-format GUID."""
    return struct.pack("<HHI", 22, 0, 4 if channels == 1 else 3) + guid


NOT_REGISTERED_GUID = bytes(range(16))
PCM_GUID = struct.pack("<I", 1) + bytes.fromhex("000010008000 00aa00389b71".replace(" ", ""))


def atrac3p_wave(channels: int, block_align: int, data: bytes, rate: int = 44100,
                 guid: bytes = NOT_REGISTERED_GUID) -> bytes:
    fmt = fmt_body(0xFFFE, channels, rate, block_align, extensible_extra(channels, guid))
    return riff(chunk(b"fmt ", fmt), chunk(b"data", data))


def smpl_chunk(loops: Sequence[Tuple[int, int]], announced: Optional[int] = None) -> bytes:
    """A sampler chunk: 36 bytes of header whose 8th field is the loop count, then 24
    bytes per loop (cue id, type, first frame, last frame inclusive, fraction, play count)."""
    count = len(loops) if announced is None else announced
    header = struct.pack("<9I", 0, 0, 22676, 60, 0, 0, 0, count, 0)
    body = b"".join(struct.pack("<6I", i, 0, start, end, 0, 0) for i, (start, end) in enumerate(loops))
    return chunk(b"smpl", header + body)


def fact_chunk(frames: int, start_offset: Optional[int] = None) -> bytes:
    body = struct.pack("<I", frames)
    if start_offset is not None:
        body += struct.pack("<I", start_offset)
    return chunk(b"fact", body)


def insert_chunks_before_data(image: bytes, *chunks: bytes) -> bytes:
    """The same file with chunks added just before its 'data' chunk."""
    at = 12
    while at + 8 <= len(image):
        chunk_id, size = image[at:at + 4], struct.unpack_from("<I", image, at + 4)[0]
        if chunk_id == b"data":
            out = image[12:at] + b"".join(chunks) + image[at:]
            return b"RIFF" + struct.pack("<I", len(out) + 4) + b"WAVE" + out
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk")


def pcm_wave(samples: np.ndarray, rate: int = 44100) -> bytes:
    """A 16-bit PCM WAVE file of int16 samples shaped (frames, channels)."""
    channels = samples.shape[1]
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    return riff(chunk(b"fmt ", fmt), chunk(b"data", samples.astype("<i2").tobytes()))


def make_signal(seconds: float, channels: int, seed: int, rate: int = 44100) -> np.ndarray:
    """Tones that glide, bursts and some noise: something every part of a coder works on."""
    t = np.arange(int(seconds * rate)) / rate
    rng = np.random.default_rng(seed)
    columns = []
    for c in range(channels):
        tone = 0.3 * np.sin(2 * np.pi * (330 + 110 * c) * t * (1 + 0.2 * t))
        tone += 0.2 * np.sin(2 * np.pi * (2500 + 700 * c) * t)
        bursts = (np.sin(2 * np.pi * 3 * t) > 0.9) * rng.standard_normal(t.size) * 0.3
        columns.append(tone + bursts + 0.01 * rng.standard_normal(t.size))
    return np.clip(np.stack(columns, axis=1) * 32767, -32767, 32767).astype(np.int16)


# -------------------------------------------------------- the native program


@dataclass
class ProgramResult:
    status: int
    out: bytes
    err: str


def run_program(data: bytes) -> ProgramResult:
    if not PROGRAM.is_file():
        pytest.fail("the at3dec program is not built at %s (set AT3DEC_PROGRAM)" % PROGRAM)
    r = subprocess.run([str(PROGRAM)], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return ProgramResult(r.returncode, r.stdout, r.stderr.decode())


def run_tool(name: str, args: List[str], data: bytes) -> bytes:
    tool = TOOLS / name
    if not tool.is_file():
        pytest.fail("the %s tool is not built at %s (set AT3DEC_TOOLS)" % (name, tool))
    r = subprocess.run([str(tool), *args], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    assert r.returncode == 0, r.stderr.decode()
    return r.stdout


def program_samples(out: bytes) -> Tuple[np.ndarray, int]:
    """The program's output as (int16 samples shaped (frames, channels), sample rate)."""
    assert out[:4] == b"RIFF" and out[8:16] == b"WAVEfmt " and out[36:40] == b"data"
    channels, rate = struct.unpack_from("<HI", out, 22)
    return np.frombuffer(out, dtype="<i2", offset=44).reshape(-1, channels), rate


# ------------------------------------------------------------ reference streams


@dataclass
class Stream:
    name: str
    path: Path
    data: bytes
    format: str  # "ATRAC3" or "ATRAC3+"
    expected: ProgramResult

    @property
    def decodes(self) -> bool:
        return self.expected.status == 0


def _encoded_streams(folder: Path) -> Dict[str, Tuple[bytes, str]]:
    made = {}
    stereo = pcm_wave(make_signal(4.0, 2, seed=1))
    mono = pcm_wave(make_signal(3.0, 1, seed=2))
    made["at3enc_stereo_384"] = (run_tool("at3enc", ["-b", "384"], stereo), "ATRAC3")
    made["at3enc_joint_384"] = (run_tool("at3enc", ["-j", "-b", "384"], stereo), "ATRAC3")
    made["at3enc_mono_192"] = (run_tool("at3enc", ["-m", "-b", "192"], stereo), "ATRAC3")
    made["at3enc_stereo_frame_factor_2"] = (run_tool("at3enc", ["-b", "768"], stereo), "ATRAC3")
    made["at3penc_stereo"] = (run_tool("at3penc", [], stereo), "ATRAC3+")
    made["at3penc_mono"] = (run_tool("at3penc", [], mono), "ATRAC3+")
    # Damaged blocks in the middle: ATRAC3 reads them as silence, ATRAC3+ drops them.
    for name in ("at3enc_joint_384", "at3penc_stereo"):
        image, kind = made[name]
        broken = bytearray(image)
        data_at = image.index(b"data") + 8
        block = 384 if kind == "ATRAC3" else _block_align(image)
        for b in (7, 8, 40):
            start = data_at + b * block
            broken[start:start + block] = bytes([0xFF]) * block
        made[name + "_damaged"] = (bytes(broken), kind)
    for name, (image, _) in made.items():
        (folder / (name + ".wav")).write_bytes(image)
    return made


def _block_align(image: bytes) -> int:
    at = image.index(b"fmt ") + 8
    return struct.unpack_from("<H", image, at + 12)[0]


def _format_of(image: bytes) -> str:
    at = image.index(b"fmt ") + 8
    return "ATRAC3+" if struct.unpack_from("<H", image, at)[0] == 0xFFFE else "ATRAC3"


@pytest.fixture(scope="session")
def streams(tmp_path_factory) -> List[Stream]:
    """Every reference stream: the shipped sample, the decode corpus's named
    streams and streams our encoders make here, with the program's result."""
    folder = tmp_path_factory.mktemp("streams")
    found: List[Tuple[str, Path, bytes, str]] = []
    shipped = sorted((ROOT / "samples").glob("*.wav")) + sorted((ROOT / "fuzz" / "corpus" / "decode_fuzz").glob("*.wav"))
    for path in shipped:
        data = path.read_bytes()
        found.append((path.stem, path, data, _format_of(data)))
    for name, (data, kind) in _encoded_streams(folder).items():
        found.append((name, folder / (name + ".wav"), data, kind))
    return [Stream(name, path, data, kind, run_program(data)) for name, path, data, kind in found]


@pytest.fixture(scope="session")
def decoding_streams(streams) -> List[Stream]:
    usable = [s for s in streams if s.decodes]
    assert len(usable) >= 20, "expected most reference streams to decode"
    return usable


@pytest.fixture(scope="session")
def long_streams(decoding_streams) -> List[Stream]:
    """The streams our encoders made here: long enough for many seeks."""
    return [s for s in decoding_streams if s.name.startswith(("at3enc_", "at3penc_"))]
