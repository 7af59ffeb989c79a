"""Rendering (loops played and faded, trim), info(), write_wav(), len() and
iteration of a File, and float64 samples.

Each render case is checked against the converter program at3conv, built from
the same sources: write_wav() gives its file byte for byte for the same
options, and decode() gives the samples of that file. The rendered length and
the splice at the loop are also checked against the plain decode of the at3dec
program, from the loop points the test put in the file.
"""
import io
import json
import logging
import struct
import subprocess
from dataclasses import dataclass
from typing import Dict, List, Tuple

import numpy as np
import pytest

import at3dec
from reference import (
    TOOLS,
    fact_chunk,
    insert_chunks_before_data,
    make_signal,
    pcm_wave,
    run_tool,
    smpl_chunk,
)

RATE = 44100


def converter(args: List[str]) -> subprocess.CompletedProcess:
    tool = TOOLS / "at3conv"
    if not tool.is_file():
        pytest.fail("the at3conv program is not built at %s (set AT3DEC_TOOLS)" % tool)
    return subprocess.run([str(tool), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


def wave_chunks(image: bytes) -> Dict[bytes, bytes]:
    """The chunks of a RIFF WAVE file by id (a plain walk, independent of the package)."""
    assert image[:4] == b"RIFF" and image[8:12] == b"WAVE"
    assert struct.unpack_from("<I", image, 4)[0] == len(image) - 8
    found, at = {}, 12
    while at + 8 <= len(image):
        chunk_id, size = image[at:at + 4], struct.unpack_from("<I", image, at + 4)[0]
        found[chunk_id] = image[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    assert at == len(image)
    return found


def wave_samples(image: bytes) -> np.ndarray:
    """A PCM WAVE file's samples, shaped (frames, channels), int16 or float32."""
    chunks = wave_chunks(image)
    tag, channels = struct.unpack_from("<HH", chunks[b"fmt "], 0)
    dtype = {1: "<i2", 3: "<f4"}[tag]
    return np.frombuffer(chunks[b"data"], dtype=dtype).reshape(-1, channels)


def smpl_loops(image: bytes) -> List[Tuple[int, int]]:
    body = wave_chunks(image).get(b"smpl")
    if body is None:
        return []
    count = struct.unpack_from("<I", body, 28)[0]
    return [struct.unpack_from("<II", body, 36 + 24 * i + 8) for i in range(count)]


# ------------------------------------------------------------------ streams


@dataclass
class Looped:
    name: str
    path: str
    data: bytes
    # The loop the render plays, in decoded frames, as the test wrote it (None: no usable loop).
    loop: object
    # The stated audio, [first, last), in decoded frames (None: no fact chunk).
    stated: object


def _encode(tool: str, args: List[str], seconds: float, channels: int, seed: int) -> Tuple[bytes, int]:
    signal = make_signal(seconds, channels, seed=seed)
    return run_tool(tool, args, pcm_wave(signal)), len(signal)


@pytest.fixture(scope="module")
def looped(tmp_path_factory) -> List[Looped]:
    """Streams our encoders write with loops and fact chunks (ATRAC3's encoder
    delays its input by 1024 frames, ATRAC3+'s by none), and broken variants."""
    folder = tmp_path_factory.mktemp("looped")
    made = []

    def add(name, data, loop, stated):
        path = folder / (name + ".wav")
        path.write_bytes(data)
        made.append(Looped(name, str(path), data, loop, stated))

    data, n = _encode("at3enc", ["--loop", "5000:40000"], 2.0, 2, 11)
    add("atrac3_stereo", data, (6024, 41024), (1024, 1024 + n))
    data, n = _encode("at3enc", ["-j", "-b", "384", "--loop", "100:900", "--loop", "20000:30000"], 1.5, 2, 12)
    add("atrac3_joint_two_loops", data, (1124, 1924), (1024, 1024 + n))
    data, n = _encode("at3enc", ["-m", "--loop", "30000:66149"], 1.5, 1, 13)
    assert n == 66150
    add("atrac3_mono_loop_at_the_end", data, (31024, 1024 + n - 1), (1024, 1024 + n))
    data, n = _encode("at3penc", ["--loop", "3000:50000"], 1.5, 2, 14)
    add("atrac3p_stereo", data, (3000, 50000), (0, n))
    data, n = _encode("at3penc", ["--loop", "0:" + str(44100 - 1)], 1.0, 1, 15)
    add("atrac3p_mono_loop_at_the_end", data, (0, n - 1), (0, n))
    data, n = _encode("at3enc", ["--fact"], 1.0, 2, 16)
    add("atrac3_no_loop", data, None, (1024, 1024 + n))
    plain, n = _encode("at3enc", [], 1.0, 2, 17)
    add("atrac3_loop_without_fact", insert_chunks_before_data(plain, smpl_chunk([(3000, 20000)])), (3000, 20000), None)
    add("atrac3_loop_ending_before_it_starts",
        insert_chunks_before_data(plain, fact_chunk(n, 1024), smpl_chunk([(20000, 3000)])), None, (1024, 1024 + n))
    add("atrac3_loop_past_the_stream",
        insert_chunks_before_data(plain, fact_chunk(n, 1024), smpl_chunk([(3000, 10**6)])), None, (1024, 1024 + n))
    return made


# Each case: the package's options, and at3conv's for the same render.
RENDER_CASES = [
    ({}, []),
    ({"trim": True}, ["--trim"]),
    ({"keep_loops": True}, ["--keep-loops"]),
    ({"loops": 1, "fade": 0}, ["--loops", "1", "--fade", "0"]),
    ({"loops": 1, "fade": 0.5}, ["--loops", "1", "--fade", "0.5"]),
    ({"loops": 2}, ["--loops", "2"]),
    ({"loops": 2, "fade": 0.25, "fade_delay": 0.5, "trim": True},
     ["--loops", "2", "--fade", "0.25", "--fade-delay", "0.5", "--trim"]),
    ({"loops": 3, "fade": 0, "fade_delay": 0.3, "trim": True, "keep_loops": True},
     ["--loops", "3", "--fade", "0", "--fade-delay", "0.3", "--trim", "--keep-loops"]),
    ({"loops": 2, "fade": 0.4, "trim": True, "keep_loops": True, "dtype": "float32"},
     ["--loops", "2", "--fade", "0.4", "--trim", "--keep-loops", "--float"]),
    ({"dtype": "float32", "trim": True}, ["--float", "--trim"]),
]


def case_id(case):
    return " ".join(case[1]) or "plain"


def render_options(options):
    return {k: v for k, v in options.items() if k in ("loops", "fade", "fade_delay", "trim")}


@pytest.fixture(scope="module")
def converted(looped):
    """at3conv's output for every stream and case, by (stream name, case index)."""
    out = {}
    for stream in looped:
        for index, (_, args) in enumerate(RENDER_CASES):
            r = converter(["-q", "-o", "-", *args, stream.path])
            assert r.returncode == 0, (stream.name, args, r.stderr.decode())
            out[stream.name, index] = r.stdout
    return out


@pytest.mark.parametrize("index", range(len(RENDER_CASES)), ids=[case_id(c) for c in RENDER_CASES])
def test_write_wav_and_decode_give_the_converters_file(looped, converted, index):
    options, _ = RENDER_CASES[index]
    for stream in looped:
        expected = converted[stream.name, index]
        written = io.BytesIO()
        assert at3dec.write_wav(written, stream.data, **options) is None
        assert written.getvalue() == expected, stream.name
        samples, rate = at3dec.decode(stream.path, dtype=options.get("dtype", "int16"), **render_options(options))
        assert rate == RATE
        assert samples.dtype == np.dtype(options.get("dtype", "int16"))
        assert np.array_equal(samples, wave_samples(expected)), stream.name


def expected_render(stream, options):
    """The rendered samples, built here from the plain decode's floats (whose
    16-bit conversion is checked against the program elsewhere) and the loop
    points the test wrote: the stream to the loop's end, the loop again and
    on, the last K frames scaled by (K - k) / K in double precision."""
    plain, _ = at3dec.decode(stream.data, dtype="float32")
    first, last = 0, len(plain)
    if options.get("trim") and stream.stated is not None:
        first, last = stream.stated[0], min(stream.stated[1], len(plain))
    gain = None
    if options.get("loops") and stream.loop is not None:
        start, end = stream.loop
        length = end - start + 1
        seconds = options.get("fade_delay", 0.0) + options.get("fade", 10.0)
        tail = int(np.floor(seconds * RATE + 0.5))
        fading = tail - int(np.floor(options.get("fade_delay", 0.0) * RATE + 0.5))
        frames = (end + 1 - first) + (options["loops"] - 1) * length + tail
        order = np.concatenate([np.arange(first, end + 1), start + np.arange(frames - (end + 1 - first)) % length])
        gain = np.ones(frames)
        if fading:
            gain[frames - fading:] = (fading - np.arange(fading)) / fading
    else:
        order = np.arange(first, last)
    floats = plain[order]
    if gain is not None:
        floats = (floats.astype(np.float64) * gain[:, None]).astype(np.float32)
    if options.get("dtype") == "float32":
        return floats
    return np.trunc(np.clip(floats, np.float32(-1), np.float32(1)) * np.float32(32767)).astype(np.int16)


@pytest.mark.parametrize("index", range(len(RENDER_CASES)), ids=[case_id(c) for c in RENDER_CASES])
def test_the_render_is_the_stream_spliced_at_the_loop_and_faded(looped, converted, index):
    options, _ = RENDER_CASES[index]
    for stream in looped:
        expected = expected_render(stream, options)
        assert np.array_equal(wave_samples(converted[stream.name, index]), expected), stream.name
        with at3dec.File(stream.data, **render_options(options)) as f:
            assert f.frames == len(f) == len(expected), stream.name


def test_keep_loops_writes_the_loops_in_the_output(looped, caplog):
    """The smpl chunk holds the file's loops that lie in the output, shifted by
    the trim; a render drops those after the loop it plays, which never sound."""
    joint = next(s for s in looped if s.name == "atrac3_joint_two_loops")
    for options, args, loops in (
        ({"trim": True}, ["--trim"], [(100, 900), (20000, 30000)]),
        ({}, [], [(1124, 1924), (21024, 31024)]),
        ({"loops": 3, "trim": True}, ["--loops", "3", "--trim"], [(100, 900)]),
    ):
        image = io.BytesIO()
        caplog.clear()
        with caplog.at_level(logging.WARNING, logger="at3dec"):
            at3dec.write_wav(image, joint.data, keep_loops=True, **options)
        assert smpl_loops(image.getvalue()) == loops, options
        assert any("not written" in r.getMessage() for r in caplog.records) == (len(loops) == 1)
        r = converter(["-q", "--keep-loops", "-o", "-", *args, joint.path])
        assert image.getvalue() == r.stdout, options


def test_a_file_reads_seeks_and_counts_rendered_frames(looped):
    stream = next(s for s in looped if s.name == "atrac3p_stereo")
    options = {"loops": 2, "fade": 0.3, "fade_delay": 0.1, "trim": True}
    whole, _ = at3dec.decode(stream.data, **options)
    with at3dec.File(stream.path, **options) as f:
        start, end = stream.loop
        assert f.render_loop == (start - stream.stated[0], end - stream.stated[0])
        assert f.loops == [stream.loop]  # the file's own points, whatever the render
        # Into the second pass, into the fade, the last frame.
        for target in (0, end + 7, end + (end - start) + 100, f.frames - 5000, f.frames - 1):
            assert f.seek(target) == target
            assert np.array_equal(f.read(3000), whole[target:target + 3000]), target
            assert f.tell() == min(target + 3000, f.frames)
        with pytest.raises(ValueError, match=r"outside the stream \(0 \.\. %d\)" % f.frames):
            f.seek(f.frames + 1)
    for first, last in ((0, None), (1000, 5000), (-3000, None), (None, -10), (len(whole), None)):
        part, _ = at3dec.decode(stream.data, "int16", first, last, **options)
        assert np.array_equal(part, whole[first:last]), (first, last)


def test_a_loop_that_cannot_play_renders_straight_and_says_so(looped, caplog):
    for name in ("atrac3_loop_ending_before_it_starts", "atrac3_loop_past_the_stream", "atrac3_no_loop"):
        stream = next(s for s in looped if s.name == name)
        caplog.clear()
        with caplog.at_level(logging.INFO, logger="at3dec"):
            with at3dec.File(stream.data, loops=2, trim=True) as f:
                assert f.render_loop is None
                assert f.frames == stream.stated[1] - stream.stated[0]
        assert any("loop" in r.getMessage() for r in caplog.records), name


def test_info_is_what_the_converter_reports(looped, decoding_streams):
    paths = [s.path for s in looped] + [str(s.path) for s in decoding_streams]
    r = converter(["--info", "--json", *paths])
    assert r.returncode == 0, r.stderr.decode()
    reported = [json.loads(line) for line in r.stdout.decode().splitlines()]
    assert len(reported) == len(paths)
    for path, expected in zip(paths, reported):
        got = at3dec.info(path)
        assert isinstance(got, at3dec.Info)
        assert got._asdict() == {
            "format": expected["format"],
            "channels": expected["channels"],
            "sample_rate": expected["sample_rate"],
            "bitrate": expected["bit_rate"],
            "block_size": expected["block_size"],
            "block_count": expected["block_count"],
            "damaged_blocks": expected["damaged_blocks"],
            "frames": expected["frames"],
            "stated_frames": expected["stated_frames"],
            "start_offset": expected["start_offset"],
            "loops": tuple((loop["start"], loop["end"]) for loop in expected["loops"]),
        }, path
        assert "%.3f" % got.seconds == "%.3f" % expected["seconds"]
    with pytest.raises(at3dec.Error, match="not a RIFF WAVE file"):
        at3dec.info(b"RIFX")


def test_len_and_iteration(looped):
    stream = next(s for s in looped if s.name == "atrac3_stereo")
    whole, _ = at3dec.decode(stream.data, loops=1, fade=0.2)
    with at3dec.File(stream.data, loops=1, fade=0.2) as f:
        assert len(f) == len(whole) == f.frames
        blocks = list(f)
        assert all(len(b) == at3dec.File.BLOCK_FRAMES for b in blocks[:-1])
        assert 0 < len(blocks[-1]) <= at3dec.File.BLOCK_FRAMES
        assert all(b.dtype == np.int16 and b.shape[1] == 2 for b in blocks)
        assert np.array_equal(np.concatenate(blocks), whole)
        assert list(f) == []  # at the end
        f.seek(len(f) - 10)
        assert np.array_equal(np.concatenate(list(f)), whole[-10:])  # from the current position


def test_float64_is_the_decoders_floats_widened(looped):
    for stream in looped[:4]:
        floats, _ = at3dec.decode(stream.data, dtype="float32", loops=2, fade=0.3)
        wide, _ = at3dec.decode(stream.data, dtype=np.float64, loops=2, fade=0.3)
        assert wide.dtype == np.float64 and np.array_equal(wide, floats.astype(np.float64))
        with at3dec.File(stream.data) as f:
            plain32 = f.read(dtype="float32")
            f.seek(0)
            assert np.array_equal(f.read(5000, dtype="float64"), plain32[:5000].astype(np.float64))
            out = np.full((7000, f.channels), np.nan)
            assert f.read_into(out) == 7000
            assert np.array_equal(out, plain32[5000:12000].astype(np.float64))
            assert f.tell() == 12000
            assert all(b.dtype == np.float64 for b in f.blocks(50000, "float64"))


def test_write_wav_to_a_path(looped, converted, tmp_path):
    stream = looped[0]
    index = 6  # loops, fade, delay, trim
    target = tmp_path / "out.wav"
    at3dec.write_wav(target, stream.path, **RENDER_CASES[index][0])
    assert target.read_bytes() == converted[stream.name, index]
    # Replaced whole by a shorter file.
    at3dec.write_wav(str(target), stream.data)
    assert target.read_bytes() == converted[stream.name, 0] == at3dec.decode_to_wav(stream.data)
    # A source the library refuses writes nothing, not even an empty file.
    refused = tmp_path / "refused.wav"
    with pytest.raises(at3dec.Error, match="not a RIFF WAVE file"):
        at3dec.write_wav(refused, b"RIFX" + bytes(100))
    assert not refused.exists()
    # A source that fails part way (past the reader's first 64 KB, after the
    # first samples went out) leaves no partial file.
    class FailingSource(io.BytesIO):
        def readinto(self, buffer):
            if self.tell() > 60000:
                raise OSError("the disk went away")
            return super().readinto(buffer)

    long, _ = _encode("at3enc", ["-b", "384"], 6.0, 2, 18)
    assert len(long) > 90000
    broken = tmp_path / "broken.wav"
    with pytest.raises(at3dec.Error) as raised:
        at3dec.write_wav(broken, FailingSource(long))
    assert raised.value.code == at3dec.ErrorCode.READ_FAILED
    assert isinstance(raised.value.__cause__, OSError)
    assert not broken.exists()
    with pytest.raises(ValueError, match="is the source"):
        at3dec.write_wav(stream.path, stream.path)
    assert open(stream.path, "rb").read() == stream.data


def test_write_wav_passes_the_destinations_own_failure_on(looped, converted):
    class FullDisk(io.RawIOBase):
        def __init__(self):
            self.taken = 0

        def writable(self):
            return True

        def write(self, piece):
            if self.taken > 100000:
                raise OSError(28, "No space left on device")
            self.taken += len(piece) // 2 or 1  # takes part of each piece: the rest is offered again
            return len(piece) // 2 or 1

    sink = FullDisk()
    with pytest.raises(OSError, match="No space left") as raised:
        at3dec.write_wav(sink, looped[0].data, loops=2)
    assert not isinstance(raised.value, at3dec.Error)
    assert sink.taken > 100000

    # A writer that takes everything and returns nothing is fine.
    pieces = []

    class Collector:
        def write(self, piece):
            pieces.append(bytes(piece))

    at3dec.write_wav(Collector(), looped[0].data, trim=True)
    assert RENDER_CASES[1][0] == {"trim": True}
    assert b"".join(pieces) == converted[looped[0].name, 1]
