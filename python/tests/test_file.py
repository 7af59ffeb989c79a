"""File: exact seeking, reading in any pieces, loops, stated length, lifetime."""
import gc
import io
import logging
import os

import numpy as np
import pytest

import at3dec
from reference import (
    fact_chunk,
    insert_chunks_before_data,
    make_signal,
    pcm_wave,
    program_samples,
    run_program,
    run_tool,
    smpl_chunk,
)


def seek_targets(frames):
    """Block edges of both codecs, their neighbours, both ends and scattered frames, in no order."""
    targets = {0, 1, frames - 1, frames, frames // 2, frames // 3 + 17}
    for edge in (1024, 2048, 3 * 1024, 4 * 2048, 129 * 2048, 200 * 1024):
        targets.update({edge - 1, edge, edge + 1})
    rng = np.random.default_rng(frames)
    targets.update(int(t) for t in rng.integers(0, frames + 1, 12))
    ordered = sorted(t for t in targets if 0 <= t <= frames)
    # Backwards and forwards jumps alike.
    return ordered[::2] + ordered[1::2][::-1]


@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_seek_gives_what_a_continuous_read_gives(long_streams, dtype):
    for stream in long_streams:
        whole, _ = at3dec.decode(stream.data, dtype=dtype)
        with at3dec.File(stream.path) as f:
            for target in seek_targets(f.frames):
                assert f.seek(target) == target
                assert f.tell() == target
                piece = f.read(3000, dtype=dtype)
                assert np.array_equal(piece, whole[target:target + 3000]), (stream.name, target)
                assert f.tell() == min(target + 3000, f.frames)


def test_seek_from_the_current_position_and_the_end(long_streams):
    stream = long_streams[0]
    whole, _ = at3dec.decode(stream.data)
    with at3dec.File(stream.data) as f:
        f.read(5000)
        assert f.seek(-1200, io.SEEK_CUR) == 3800
        assert np.array_equal(f.read(10), whole[3800:3810])
        assert f.seek(-7, io.SEEK_END) == f.frames - 7
        assert np.array_equal(f.read(), whole[-7:])
        assert f.read().shape == (0, f.channels)


def test_reads_of_any_size_join_up_to_the_whole(long_streams):
    rng = np.random.default_rng(7)
    for stream in long_streams:
        whole, _ = at3dec.decode(stream.path)
        with at3dec.File(stream.path) as f:
            pieces = []
            while True:
                piece = f.read(int(rng.choice([1, 2, 333, 1023, 1024, 1025, 2048, 5000])))
                if len(piece) == 0:
                    break
                pieces.append(piece)
        assert np.array_equal(np.concatenate(pieces), whole), stream.name


@pytest.mark.parametrize("size", [1, 1000, 4096, 10**9])
def test_blocks_cover_the_stream_from_the_position(long_streams, size):
    stream = long_streams[-1]
    whole, _ = at3dec.decode(stream.data, dtype="float32")
    with at3dec.File(stream.data) as f:
        start = f.frames - 20000 if size == 1 else 0
        f.seek(start)
        blocks = list(f.blocks(size, dtype="float32"))
    assert all(len(b) == size for b in blocks[:-1])
    assert np.array_equal(np.concatenate(blocks), whole[start:])


def test_read_into_fills_a_given_array(long_streams):
    stream = long_streams[0]
    whole, _ = at3dec.decode(stream.data)
    with at3dec.File(stream.data) as f:
        out = np.zeros((4000, f.channels), dtype=np.int16)
        f.seek(f.frames - 3000)
        assert f.read_into(out) == 3000
        assert np.array_equal(out[:3000], whole[-3000:])
        assert not out[3000:].any()


def test_sources_of_every_kind_read_alike(long_streams, tmp_path):
    stream = long_streams[0]
    whole, _ = at3dec.decode(stream.data)
    with open(stream.path, "rb") as opened, open(stream.path, "rb", buffering=0) as raw:
        for source in (stream.path, str(stream.path), opened, raw, io.BytesIO(stream.data)):
            with at3dec.File(source) as f:
                f.seek(50000)
                assert np.array_equal(f.read(9000), whole[50000:59000]), type(source)


# ---------------------------------------------------------------- stream facts


@pytest.fixture(scope="module")
def plain_stream():
    """A short ATRAC3 stream from our encoder and the program's samples for it."""
    image = run_tool("at3enc", ["-b", "384"], pcm_wave(make_signal(1.0, 2, seed=3)))
    return image, program_samples(run_program(image).out)[0]


def test_loops_of_a_smpl_chunk(plain_stream):
    image, expected = plain_stream
    loops = [(1000, 43999), (0, 2**32 - 1), (5000, 5000)]
    looped = insert_chunks_before_data(image, smpl_chunk(loops))
    with at3dec.File(looped) as f:
        assert f.loops == loops
        # The chunk changes nothing in the audio.
        assert np.array_equal(f.read(), expected)
    with at3dec.File(image) as f:
        assert f.loops == []


def test_smpl_chunk_too_short_for_its_loops_is_ignored(plain_stream):
    image, expected = plain_stream
    short = insert_chunks_before_data(image, smpl_chunk([(1, 2)], announced=2))
    with at3dec.File(short) as f:
        assert f.loops == []
        assert np.array_equal(f.read(), expected)


def test_stated_length_of_a_fact_chunk(plain_stream):
    image, _ = plain_stream
    with at3dec.File(insert_chunks_before_data(image, fact_chunk(44100))) as f:
        assert f.stated_frames == 44100
        assert f.start_offset is None
    with at3dec.File(insert_chunks_before_data(image, fact_chunk(44100, 1024))) as f:
        assert (f.stated_frames, f.start_offset) == (44100, 1024)
    with at3dec.File(image) as f:
        assert f.stated_frames is None
        assert f.start_offset is None


# -------------------------------------------------------------------- lifetime


def test_closed_file_keeps_its_facts_and_refuses_io(plain_stream):
    image, _ = plain_stream
    with at3dec.File(image) as f:
        frames = f.frames
        assert not f.closed
    assert f.closed
    assert f.frames == frames and f.channels == 2
    for call in (f.read, f.tell, lambda: f.seek(0), lambda: list(f.blocks(10))):
        with pytest.raises(ValueError, match="closed"):
            call()
    f.close()  # again: nothing happens
    assert "closed" in repr(f)


def test_repr_names_the_stream(plain_stream):
    image, expected = plain_stream
    with at3dec.File(image) as f:
        assert repr(f) == "<at3dec.File ATRAC3, 2 channels, 44100 Hz, %d frames>" % len(expected)


def test_file_object_stays_open_and_the_callers(plain_stream):
    image, _ = plain_stream
    stream = io.BytesIO(image)
    with at3dec.File(stream) as f:
        f.read(100)
    assert not stream.closed


# --------------------------------------------------------------------- logging


def test_damaged_blocks_and_ignored_chunks_are_logged(decoding_streams, plain_stream, caplog):
    damaged = next(s for s in decoding_streams if s.name == "at3enc_joint_384_damaged")
    with caplog.at_level(logging.WARNING, logger="at3dec"):
        with at3dec.File(damaged.data) as f:
            f.read()
    assert any(r.name == "at3dec" and r.levelno == logging.ERROR for r in caplog.records)
    caplog.clear()
    image, _ = plain_stream
    with caplog.at_level(logging.WARNING, logger="at3dec"):
        with at3dec.File(insert_chunks_before_data(image, smpl_chunk([(1, 2)], announced=2))) as f:
            f.read()
    levels = [r.levelno for r in caplog.records if r.name == "at3dec"]
    assert logging.WARNING in levels and logging.ERROR not in levels


def failed_blocks(caplog):
    """The blocks logged as "block N failed to decode"."""
    return {r.getMessage().split()[1] for r in caplog.records if r.getMessage().endswith("failed to decode")}


def test_damaged_blocks_are_counted_at_open(long_streams, caplog):
    """The count is known before reading (no block logged as failed yet),
    is the blocks the stream writer broke (7, 8 and 40, filled with 0xFF),
    and names the same blocks reading then logs as failed; every stream's
    block count is its data chunk's size in blocks."""
    checked = 0
    for stream in long_streams:
        data_at = stream.data.index(b"data")
        data_size = int.from_bytes(stream.data[data_at + 4:data_at + 8], "little")
        block_size = at3dec.info(stream.data).block_size
        broken = stream.name.endswith("_damaged")
        with caplog.at_level(logging.ERROR, logger="at3dec"):
            caplog.clear()
            with at3dec.File(stream.data) as f:
                counted = (f.block_count, f.damaged_blocks)
                assert failed_blocks(caplog) == set(), stream.name
                f.read()
            failed = failed_blocks(caplog)
        assert counted == (data_size // block_size, 3 if broken else 0), stream.name
        assert failed == ({"7", "8", "40"} if broken else set()), (stream.name, failed)
        facts = at3dec.info(stream.path)
        assert (facts.block_count, facts.damaged_blocks) == counted, stream.name
        checked += broken
    assert checked == 2  # an ATRAC3 and an ATRAC3+ stream with damaged blocks


def test_decode_to_wav_logs_and_a_handler_that_decodes_is_not_reentered(decoding_streams):
    damaged = next(s for s in decoding_streams if s.name == "at3enc_joint_384_damaged")
    expected = at3dec.decode_to_wav(damaged.data)

    class DecodingHandler(logging.Handler):
        def __init__(self):
            super().__init__(logging.ERROR)
            self.depth = self.deepest = self.records = 0

        def emit(self, record):
            self.records += 1
            self.depth += 1
            self.deepest = max(self.deepest, self.depth)
            try:
                assert at3dec.decode_to_wav(damaged.data) == expected
            finally:
                self.depth -= 1

    handler = DecodingHandler()
    logger = logging.getLogger("at3dec")
    logger.addHandler(handler)
    old_level = logger.level
    logger.setLevel(logging.ERROR)
    try:
        assert at3dec.decode_to_wav(damaged.data, simd="plain") == expected
    finally:
        logger.removeHandler(handler)
        logger.setLevel(old_level)
    assert handler.records > 0  # the damage reached the handler, from the outer call only
    assert handler.deepest == 1


def test_nothing_is_logged_below_the_loggers_level(decoding_streams, caplog):
    damaged = next(s for s in decoding_streams if s.name == "at3enc_joint_384_damaged")
    with caplog.at_level(logging.CRITICAL, logger="at3dec"):
        with at3dec.File(damaged.data) as f:
            samples = f.read()
    assert [r for r in caplog.records if r.name == "at3dec"] == []
    # The log changes nothing in the samples.
    assert np.array_equal(samples, at3dec.decode(damaged.data)[0])


def test_an_unclosed_file_warns_and_is_closed(long_streams):
    def open_descriptors():
        return len(os.listdir("/proc/self/fd"))

    before = open_descriptors()
    f = at3dec.File(long_streams[0].path)
    assert open_descriptors() == before + 1
    with pytest.warns(ResourceWarning, match="unclosed <at3dec.File"):
        del f
        gc.collect()
    assert open_descriptors() == before
