"""Every reference stream, through every kind of source, gives the native
program's bytes and samples, or its message when the program refuses it."""
import io
import os
import threading

import numpy as np
import pytest

import at3dec
from reference import program_samples, run_program


def sources(stream):
    """The same file as each kind of source the package takes."""
    return {
        "path": str(stream.path),
        "Path": stream.path,
        "bytes": stream.data,
        "bytearray": bytearray(stream.data),
        "memoryview": memoryview(stream.data),
        "numpy": np.frombuffer(stream.data, dtype=np.uint8),
        "BytesIO": io.BytesIO(stream.data),
    }


def test_decode_to_wav_is_the_programs_output(streams):
    wrong = []
    for stream in streams:
        for kind, source in sources(stream).items():
            try:
                got = at3dec.decode_to_wav(source)
            except at3dec.Error as e:
                got = "error: %s" % e
            expected = stream.expected.out if stream.decodes else "error: %s" % stream.expected.err.rstrip("\n")
            if got != expected:
                wrong.append((stream.name, kind))
    assert wrong == []


def test_int16_samples_are_the_programs(decoding_streams):
    wrong = []
    for stream in decoding_streams:
        expected, rate = program_samples(stream.expected.out)
        for kind, source in sources(stream).items():
            samples, got_rate = at3dec.decode(source)
            if samples.dtype != np.int16 or got_rate != rate or not np.array_equal(samples, expected):
                wrong.append((stream.name, kind))
    assert wrong == []


def test_every_instruction_set_cap_gives_the_programs_samples(decoding_streams):
    # What a cap may give: a level of its family that does not rank above it.
    allowed = {"plain": {"plain"}, "sse2": {"plain", "sse2"}, "avx2": {"plain", "sse2", "avx2"},
               "neon": {"plain", "neon"}, "simd128": {"plain", "simd128"}}
    assert at3dec.simd_level() in allowed
    wrong = []
    for simd in allowed:
        assert at3dec.simd_level(simd) in allowed[simd], simd
        for stream in decoding_streams:
            expected, _ = program_samples(stream.expected.out)
            samples, _ = at3dec.decode(stream.data, simd=simd)
            if not np.array_equal(samples, expected):
                wrong.append((stream.name, simd))
    assert wrong == []


def test_float32_samples_convert_to_the_programs(decoding_streams):
    # The program's 16-bit sample is the float clamped to +-1, scaled by 32767 in
    # single precision and truncated toward zero.
    wrong = []
    for stream in decoding_streams:
        expected, _ = program_samples(stream.expected.out)
        floats, _ = at3dec.decode(stream.data, dtype="float32")
        assert floats.dtype == np.float32 and floats.shape == expected.shape, stream.name
        clamped = np.clip(np.nan_to_num(floats, nan=0.0), np.float32(-1), np.float32(1))
        converted = np.trunc(clamped * np.float32(32767)).astype(np.int16)
        if not np.array_equal(converted, expected):
            wrong.append(stream.name)
    assert wrong == []


def test_stream_facts_are_the_programs(decoding_streams):
    for stream in decoding_streams:
        expected, rate = program_samples(stream.expected.out)
        with at3dec.File(stream.data) as f:
            assert (f.format, f.channels, f.sample_rate, f.frames) == (
                stream.format,
                expected.shape[1],
                rate,
                expected.shape[0],
            ), stream.name
            assert f.block_size > 0 and f.bitrate > 0, stream.name


@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_file_objects_are_read_from_their_position(decoding_streams, dtype):
    stream = next(s for s in decoding_streams if s.name == "at3enc_stereo_384")
    junk = b"an archive's earlier member " * 37
    after = b"and a later one"
    # From the position to the object's end, as the program reads its input.
    expected, _ = program_samples(run_program(stream.data + after).out)
    container = io.BytesIO(junk + stream.data + after)
    container.seek(len(junk))
    samples, _ = at3dec.decode(container, dtype=dtype)
    if dtype == "float32":
        samples = np.trunc(np.clip(samples, -1, 1) * np.float32(32767)).astype(np.int16)
    assert np.array_equal(samples, expected)


class OneWayStream(io.RawIOBase):
    """A pipe-like object: reads in small pieces, cannot seek."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        piece = self._data.read(min(len(buffer), 1000))
        buffer[: len(piece)] = piece
        return len(piece)


def test_streams_that_cannot_seek_are_read_whole(decoding_streams):
    for stream in decoding_streams[:5]:
        expected, _ = program_samples(stream.expected.out)
        samples, _ = at3dec.decode(OneWayStream(stream.data))
        assert np.array_equal(samples, expected), stream.name
        assert at3dec.decode_to_wav(OneWayStream(stream.data)) == stream.expected.out, stream.name


def test_file_objects_with_only_read_are_taken(decoding_streams):
    class ReadOnly:
        def __init__(self, data):
            self._data = io.BytesIO(data)

        def read(self, size=-1):
            return self._data.read(size)

        def seek(self, offset, whence=0):
            return self._data.seek(offset, whence)

        def tell(self):
            return self._data.tell()

        def seekable(self):
            return True

    stream = decoding_streams[0]
    expected, _ = program_samples(stream.expected.out)
    samples, _ = at3dec.decode(ReadOnly(stream.data))
    assert np.array_equal(samples, expected)


def test_a_named_pipe_is_read_whole(decoding_streams, tmp_path):
    stream = decoding_streams[0]
    fifo = tmp_path / "coded.wav"
    os.mkfifo(fifo)

    def through_pipe(decode):
        writer = threading.Thread(target=fifo.write_bytes, args=(stream.data,))
        writer.start()
        try:
            return decode(fifo)
        finally:
            writer.join()

    assert np.array_equal(through_pipe(at3dec.decode)[0], program_samples(stream.expected.out)[0])
    assert through_pipe(at3dec.decode_to_wav) == stream.expected.out
