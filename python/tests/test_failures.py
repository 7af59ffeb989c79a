"""The failure table: every refusal the library shares with the program comes
out as at3dec.Error with the program's line as its text, for whole-file
decoding and for File alike."""
import io
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import at3dec
from at3dec import ErrorCode
from reference import (
    PCM_GUID,
    PROGRAM,
    atrac3_extra,
    atrac3_wave,
    atrac3p_wave,
    chunk,
    extensible_extra,
    fmt_body,
    riff,
    run_program,
)

BLOCK = bytes(384)


def with_fmt(fmt: bytes) -> bytes:
    return riff(chunk(b"fmt ", fmt), chunk(b"data", BLOCK))


def atrac3_fmt(channels=2, block_align=384, codec_bytes=14, frame_factor=1, joint_stereo=False):
    return fmt_body(0x270, channels, 44100, block_align, atrac3_extra(joint_stereo, frame_factor, codec_bytes))


# ATRAC3+ stereo blocks of one byte (start bit, end kind): 8192 output bytes each,
# so 512 Ki of them make 4 GiB of samples, more than a WAVE header can state.
TOO_LARGE = atrac3p_wave(2, 1, b"\x60" * 524288)

# Every code a file's content can cause; the other failures have their own
# tests below (too large, read failures, memory exhaustion) or cannot come from
# a file (invalid arguments are refused in Python; a bad block is not a failure
# of the file; nothing is written through a callback).
CASES = [
    ("empty", b"", ErrorCode.NOT_RIFF_WAVE),
    ("text", b"hello, this is not a sound file at all", ErrorCode.NOT_RIFF_WAVE),
    ("RIFF of another kind", b"RIFF\x04\x00\x00\x00AVI ", ErrorCode.NOT_RIFF_WAVE),
    ("no chunks", riff(), ErrorCode.MISSING_CHUNKS),
    ("data only", riff(chunk(b"data", BLOCK)), ErrorCode.MISSING_CHUNKS),
    ("fmt of 14 bytes", with_fmt(atrac3_fmt()[:14]), ErrorCode.MISSING_CHUNKS),
    ("fmt only", riff(chunk(b"fmt ", atrac3_fmt())), ErrorCode.MISSING_CHUNKS),
    ("data before fmt", riff(chunk(b"data", BLOCK), chunk(b"fmt ", atrac3_fmt())), ErrorCode.MISSING_CHUNKS),
    ("no channels", with_fmt(atrac3_fmt(channels=0)), ErrorCode.UNSUPPORTED_LAYOUT),
    ("three channels", with_fmt(atrac3_fmt(channels=3)), ErrorCode.UNSUPPORTED_LAYOUT),
    ("block size 0", with_fmt(atrac3_fmt(block_align=0)), ErrorCode.UNSUPPORTED_LAYOUT),
    ("ATRAC3 fmt of 31 bytes", with_fmt(atrac3_fmt(codec_bytes=13)), ErrorCode.MISSING_SETTINGS),
    ("ATRAC3 fmt of 18 bytes", with_fmt(atrac3_fmt(codec_bytes=0)[:18]), ErrorCode.MISSING_SETTINGS),
    ("PCM", with_fmt(fmt_body(1, 2, 44100, 4)), ErrorCode.UNKNOWN_FORMAT),
    ("extensible PCM", with_fmt(fmt_body(0xFFFE, 2, 44100, 4, extensible_extra(2, PCM_GUID))),
     ErrorCode.UNKNOWN_FORMAT),
    ("ATRAC3 frame factor 3", with_fmt(atrac3_fmt(frame_factor=3)), ErrorCode.DECODER_REFUSED),
    ("ATRAC3 stereo block size 100", with_fmt(atrac3_fmt(block_align=100)), ErrorCode.DECODER_REFUSED),
    ("data shorter than a block", atrac3_wave(2, 384, BLOCK[:383]), ErrorCode.NOTHING_DECODED),
    ("empty data", atrac3_wave(2, 384, b""), ErrorCode.NOTHING_DECODED),
    ("ATRAC3+ data shorter than a block", atrac3p_wave(2, 385, BLOCK), ErrorCode.NOTHING_DECODED),
    ("ATRAC3+ blocks that all fail", atrac3p_wave(2, 1, b"\xe0" * 10), ErrorCode.NOTHING_DECODED),
]


def test_every_refusal_is_the_programs_line():
    for name, image, code in CASES:
        expected = run_program(image)
        assert expected.status == 1 and expected.out == b"", name
        for how, call in (("decode_to_wav", at3dec.decode_to_wav), ("File", at3dec.File), ("decode", at3dec.decode)):
            with pytest.raises(at3dec.Error) as raised:
                call(image)
            assert (raised.value.code, str(raised.value) + "\n") == (code, expected.err), (name, how)
            assert raised.value.code == at3dec.ErrorCode(code) and isinstance(raised.value.code, ErrorCode)


def test_output_too_large_for_a_wave_file():
    if not at3dec.supports("ATRAC3+"):
        pytest.skip("this build does not decode ATRAC3+")
    expected = run_program(TOO_LARGE)
    assert expected.status == 1 and expected.out == b""
    with pytest.raises(at3dec.Error) as raised:
        at3dec.decode_to_wav(TOO_LARGE)
    assert (raised.value.code, str(raised.value) + "\n") == (ErrorCode.OUTPUT_TOO_LARGE, expected.err)
    # The reader has no such limit: it reads the same stream.
    with at3dec.File(TOO_LARGE) as f:
        assert f.frames == 524288 * 2048
        assert not f.read(5000).any()


@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_decode_refuses_what_the_program_refuses_as_too_large(dtype):
    # Before decoding anything: not a 4 GiB array, then an error.
    if not at3dec.supports("ATRAC3+"):
        pytest.skip("this build does not decode ATRAC3+")
    expected = run_program(TOO_LARGE)
    with pytest.raises(at3dec.Error) as raised:
        at3dec.decode(TOO_LARGE, dtype=dtype)
    assert (raised.value.code, str(raised.value) + "\n") == (ErrorCode.OUTPUT_TOO_LARGE, expected.err)
    # One block less fits a WAVE file: the program writes it (4,294,959,148
    # bytes, too many to decode here), and the same rule lets decode() go on.
    with at3dec.File(atrac3p_wave(2, 1, b"\x60" * 524287)) as f:
        assert 44 + f.frames * f.channels * 2 == 4294959148 <= 0xFFFFFFFF


def test_atrac3p_in_a_build_without_its_tables():
    image = atrac3p_wave(2, 1, b"\x60" * 4)
    expected = run_program(image)
    if at3dec.supports("ATRAC3+"):
        assert expected.status == 0
        assert at3dec.decode_to_wav(image) == expected.out
    else:
        with pytest.raises(at3dec.Error) as raised:
            at3dec.File(image)
        assert (raised.value.code, str(raised.value) + "\n") == (ErrorCode.DECODER_REFUSED, expected.err)


class FailingStream(io.BytesIO):
    """Reads as a BytesIO until `fail_after` reads, then raises."""

    def __init__(self, data, fail_after):
        super().__init__(data)
        self.reads = 0
        self.fail_after = fail_after

    def readinto(self, buffer):
        self.reads += 1
        if self.reads > self.fail_after:
            raise OSError(5, "Input/output error")
        return super().readinto(buffer)


def program_read_failure_line(folder):
    """What the program prints when its input cannot be read (here a directory)."""
    result = subprocess.run(["sh", "-c", '"$0" < "$1"', str(PROGRAM), str(folder)], capture_output=True, check=False)
    assert result.returncode == 1 and result.stdout == b""
    return result.stderr.decode()


def test_a_failing_file_object_is_a_read_failure(decoding_streams, tmp_path):
    line = program_read_failure_line(tmp_path)
    # Larger than the 64 KB a reader holds, so reading it all calls the file object.
    stream = max(decoding_streams, key=lambda s: len(s.data))
    assert len(stream.data) > 2 * 65536
    # While opening.
    with pytest.raises(at3dec.Error) as raised:
        at3dec.File(FailingStream(stream.data, 0))
    assert (raised.value.code, str(raised.value) + "\n") == (ErrorCode.READ_FAILED, line)
    assert isinstance(raised.value.__cause__, OSError)
    # While reading: the frames before the failure are read, the File stays usable.
    failing = FailingStream(stream.data, 1000)
    with at3dec.File(failing) as f:
        failing.fail_after = failing.reads
        with pytest.raises(at3dec.Error) as raised:
            f.read()
        assert raised.value.code == ErrorCode.READ_FAILED
        assert "Input/output error" in str(raised.value.__cause__)
        failing.fail_after = 10**9
        whole, _ = at3dec.decode(stream.data)
        f.seek(1234)
        assert (f.read(100) == whole[1234:1334]).all()


class FailingOnce(io.BytesIO):
    """Reads as a BytesIO, but its `fail_at`-th readinto raises (0: none does)."""

    def __init__(self, data):
        super().__init__(data)
        self.reads = 0
        self.fail_at = 0

    def readinto(self, buffer):
        self.reads += 1
        if self.reads == self.fail_at:
            raise OSError(5, "Input/output error")
        return super().readinto(buffer)


def test_a_failed_read_or_seek_skips_no_frame(decoding_streams):
    # One stream of each codec larger than the 64 KB a reader holds, so that
    # a whole read calls the file object after delivering frames.
    for kind in ("ATRAC3", "ATRAC3+"):
        stream = max((s for s in decoding_streams if s.format == kind), key=lambda s: len(s.data))
        assert len(stream.data) > 65536, stream.name
        whole, _ = at3dec.decode(stream.data)
        failing = FailingOnce(stream.data)
        with at3dec.File(failing) as f:
            first = f.read(1000)
            failing.fail_at = failing.reads + 1
            with pytest.raises(at3dec.Error) as raised:
                f.read()
            assert raised.value.code == ErrorCode.READ_FAILED
            assert failing.reads >= failing.fail_at, "the read called the file object"
            assert f.tell() == 1000, stream.name
            rest = f.read()
            assert np.array_equal(np.concatenate([first, rest]), whole), stream.name
            # A seek that fails leaves the position too.
            f.seek(500)
            failing.fail_at = failing.reads + 1
            with pytest.raises(at3dec.Error):
                f.seek(f.frames - 10)
            assert f.tell() == 500, stream.name
            assert np.array_equal(f.read(), whole[500:]), stream.name


def test_a_view_a_file_object_keeps_cannot_reach_the_readers_memory(decoding_streams, tmp_path):
    # The file object keeps a slice of every buffer it is handed and scribbles
    # over all of them between reads and after the File is closed. Neither
    # the samples nor the heap may suffer: run apart, so a corrupted heap
    # shows as a failed process rather than a crashed test run.
    script = textwrap.dedent("""
        import gc, io, sys
        import numpy as np
        import at3dec

        class Keeping(io.BytesIO):
            def __init__(self, data):
                super().__init__(data)
                self.kept = []

            def readinto(self, buffer):
                got = super().readinto(buffer)
                self.kept.append(memoryview(buffer)[:max(got, 1)])
                return got

        def scribble(views):
            for view in views:
                view[:] = b"\\xa5" * len(view)

        for path in sys.argv[1:]:
            data = open(path, "rb").read()
            whole, _ = at3dec.decode(data)
            stream = Keeping(data)
            pieces = []
            with at3dec.File(stream) as f:
                while True:
                    scribble(stream.kept)
                    piece = f.read(777)
                    if len(piece) == 0:
                        break
                    pieces.append(piece)
            scribble(stream.kept)
            del stream
            gc.collect()
            again, _ = at3dec.decode(data)
            print(np.array_equal(np.concatenate(pieces), whole) and np.array_equal(again, whole))
        """)
    paths = [str(max((s for s in decoding_streams if s.format == kind), key=lambda s: len(s.data)).path)
             for kind in ("ATRAC3", "ATRAC3+")]
    result = subprocess.run([sys.executable, "-c", script, *paths], capture_output=True, check=False)
    assert (result.returncode, result.stdout.decode().split()) == (0, ["True", "True"]), result.stderr.decode()


def test_interrupts_in_a_file_object_pass_through(decoding_streams):
    class Interrupting(io.BytesIO):
        def readinto(self, buffer):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        at3dec.File(Interrupting(decoding_streams[0].data))


@pytest.mark.skipif(sys.platform != "linux", reason="address-space limits as on Linux")
def test_memory_exhaustion_is_the_programs_out_of_memory(tmp_path):
    if not at3dec.supports("ATRAC3+"):
        pytest.skip("the stream that needs 4 GiB of output is ATRAC3+")
    # The program's line, under a 64 MiB limit for 200 MB of input.
    program = subprocess.run(
        ["sh", "-c", "ulimit -v 65536; { printf 'RIFF\\0\\0\\0\\0WAVE'; head -c 200000000 /dev/zero; } | \"$0\"",
         str(PROGRAM)],
        capture_output=True, check=False)
    assert program.returncode == 1 and program.stdout == b""
    # The library asked for just under 4 GiB of output under a 1 GiB limit.
    script = textwrap.dedent("""
        import resource, sys
        import at3dec
        image = open(sys.argv[1], "rb").read()
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        try:
            at3dec.decode_to_wav(image)
        except at3dec.Error as e:
            print(int(e.code), e)
        """)
    image = tmp_path / "almost_4_gib.wav"
    image.write_bytes(atrac3p_wave(2, 1, b"\x60" * 524287))
    library = subprocess.run([sys.executable, "-c", script, str(image)], capture_output=True, check=False)
    assert library.returncode == 0, library.stderr.decode()
    assert library.stdout.decode() == "%d %s" % (ErrorCode.OUT_OF_MEMORY, program.stderr.decode())
