"""Wrong arguments raise TypeError or ValueError (or the OSError of a path)
with a text that says what was expected."""
import io

import numpy as np
import pytest

import at3dec
from reference import make_signal, pcm_wave, run_tool


@pytest.fixture(scope="module")
def image():
    return run_tool("at3enc", ["-m", "-b", "192"], pcm_wave(make_signal(0.5, 1, seed=4)))


@pytest.fixture
def opened(image):
    with at3dec.File(image) as f:
        yield f


def cases(image, opened):
    """(what, call, exception, text the message must contain)"""
    frames = opened.frames
    return [
        ("int source", lambda: at3dec.decode(42), TypeError,
         "source must be a path, a bytes-like object or a binary file object, not int"),
        ("None source", lambda: at3dec.File(None), TypeError, "not NoneType"),
        ("list source", lambda: at3dec.decode_to_wav([1, 2]), TypeError, "not list"),
        ("text file object", lambda: at3dec.decode(io.StringIO("RIFF")), TypeError, "binary mode ('rb')"),
        ("text file object, whole", lambda: at3dec.decode_to_wav(io.StringIO("RIFF")), TypeError, "binary mode"),
        ("strided buffer", lambda: at3dec.decode(memoryview(image)[::2]), ValueError, "must be contiguous"),
        ("missing path", lambda: at3dec.File("/nonexistent/x.at3.wav"), FileNotFoundError, "x.at3.wav"),
        ("directory path", lambda: at3dec.decode("/"), IsADirectoryError, "Is a directory"),
        ("float16 dtype", lambda: at3dec.decode(image, dtype="float16"), ValueError,
         "dtype must be 'int16', 'float32' or 'float64', not 'float16'"),
        ("int32 dtype", lambda: opened.read(10, dtype=np.int32), ValueError,
         "dtype must be 'int16', 'float32' or 'float64'"),
        ("nonsense dtype", lambda: at3dec.decode(image, dtype="loud"), TypeError, "dtype must be"),
        ("object dtype", lambda: opened.read(dtype=object()), TypeError, "dtype must be"),
        ("unknown simd", lambda: at3dec.File(image, simd="sse9"), ValueError,
         "simd must be None or one of plain, sse2, avx2, neon, simd128, not 'sse9'"),
        ("int simd", lambda: at3dec.decode(image, simd=2), TypeError, "simd must be None or one of"),
        ("unknown simd level asked", lambda: at3dec.simd_level("mmx"), ValueError, "not 'mmx'"),
        ("float frames", lambda: opened.read(1.5), TypeError, "frames must be an int, not float"),
        ("str frames", lambda: opened.read("10"), TypeError, "frames must be an int, not str"),
        ("bool frames", lambda: opened.read(True), TypeError, "frames must be an int, not bool"),
        ("frames below -1", lambda: opened.read(-2), ValueError, "frames must be -1 (all) or a count of 0 or more"),
        ("negative frame", lambda: opened.seek(-1), ValueError, "frame -1 is outside the stream (0 .. %d)" % frames),
        ("frame past the end", lambda: opened.seek(frames + 1), ValueError, "outside the stream"),
        ("before the start from the end", lambda: opened.seek(-frames - 1, io.SEEK_END), ValueError, "outside"),
        ("float frame", lambda: opened.seek(2.0), TypeError, "frame must be an int, not float"),
        ("bad whence", lambda: opened.seek(0, 3), ValueError, "whence must be io.SEEK_SET"),
        ("block of 0 frames", lambda: opened.blocks(0), ValueError, "frames must be at least 1"),
        ("block of float frames", lambda: opened.blocks(10.0), TypeError, "frames must be an int"),
        ("block dtype", lambda: opened.blocks(10, dtype="uint8"), ValueError, "dtype must be"),
        ("read_into a list", lambda: opened.read_into([0] * 10), TypeError, "out must be a numpy.ndarray"),
        ("read_into float16", lambda: opened.read_into(np.zeros((10, 1), np.float16)), ValueError,
         "int16, float32 or float64"),
        ("read_into wrong shape", lambda: opened.read_into(np.zeros((10, 2), np.int16)), ValueError,
         "shape (frames, 1)"),
        ("read_into 1-D", lambda: opened.read_into(np.zeros(10, np.int16)), ValueError, "shape (frames, 1)"),
        ("read_into strided", lambda: opened.read_into(np.zeros((10, 2), np.int16)[:, :1]), ValueError,
         "C-contiguous"),
        ("unknown format name", lambda: at3dec.supports("MP3"), ValueError, "format must be 'ATRAC3' or 'ATRAC3+'"),
        ("format of another type", lambda: at3dec.supports(3.0), TypeError, "not float"),
        ("format None", lambda: at3dec.supports(None), TypeError, "not NoneType"),
        # Render and output options, checked before anything is opened or written.
        ("no loops", lambda: at3dec.decode(image, loops=0), ValueError,
         "loops must be None or from 1 to 1000000, not 0"),
        ("too many loops", lambda: at3dec.File(image, loops=1000001), ValueError, "from 1 to 1000000"),
        ("float loops", lambda: at3dec.decode(image, loops=1.5), TypeError, "loops must be an int, not float"),
        ("bool loops", lambda: at3dec.write_wav(io.BytesIO(), image, loops=True), TypeError, "not bool"),
        ("negative fade", lambda: at3dec.decode(image, loops=1, fade=-1), ValueError,
         "fade must be from 0 to 86400 seconds, not -1"),
        ("fade past a day", lambda: at3dec.File(image, loops=1, fade=86401.0), ValueError, "from 0 to 86400"),
        ("nan fade", lambda: at3dec.decode(image, loops=1, fade=float("nan")), ValueError, "fade must be from 0"),
        ("infinite fade delay", lambda: at3dec.decode(image, loops=1, fade_delay=float("inf")), ValueError,
         "fade_delay must be from 0 to 86400 seconds"),
        ("str fade", lambda: at3dec.decode(image, loops=1, fade="1"), TypeError,
         "fade must be a number of seconds, not str"),
        ("fade without loops", lambda: at3dec.decode(image, fade=2.0), ValueError, "fade and fade_delay need loops"),
        ("fade delay without loops", lambda: at3dec.write_wav(io.BytesIO(), image, fade_delay=1), ValueError,
         "need loops"),
        ("str trim", lambda: at3dec.decode(image, trim="yes"), TypeError, "trim must be True or False, not 'yes'"),
        ("int keep_loops", lambda: at3dec.write_wav(io.BytesIO(), image, keep_loops=1), TypeError,
         "keep_loops must be True or False, not 1"),
        ("float64 WAV", lambda: at3dec.write_wav(io.BytesIO(), image, dtype="float64"), ValueError,
         "dtype must be 'int16' or 'float32', not 'float64'"),
        ("text destination", lambda: at3dec.write_wav(io.StringIO(), image), TypeError, "binary mode ('wb')"),
        ("int destination", lambda: at3dec.write_wav(3, image), TypeError,
         "the destination must be a path or a binary file object, not int"),
        ("start past the end", lambda: at3dec.decode(image, start=frames + 1), ValueError,
         "start %d is outside the output (%d .. %d)" % (frames + 1, -frames, frames)),
        ("stop before the start from the end", lambda: at3dec.decode(image, stop=-frames - 1), ValueError,
         "stop %d is outside the output" % (-frames - 1)),
        ("stop before start", lambda: at3dec.decode(image, "int16", 10, 5), ValueError,
         "stop (5) must not come before start (10)"),
        ("float start", lambda: at3dec.decode(image, start=1.0), TypeError, "start must be an int, not float"),
    ]


def test_bad_arguments_raise_with_clear_text(image, opened):
    for what, call, exception, text in cases(image, opened):
        with pytest.raises(exception) as raised:
            call()
        assert text in str(raised.value), what
        # Nothing was read by a refused call.
        assert opened.tell() == 0, what


def test_read_only_array_is_refused(opened):
    out = np.zeros((10, 1), np.int16)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        opened.read_into(out)


def test_supports_takes_names_and_tags():
    assert at3dec.supports("ATRAC3") and at3dec.supports("atrac3") and at3dec.supports(0x270)
    assert at3dec.supports("ATRAC3+") == at3dec.supports(0xFFFE)
    assert not at3dec.supports(1) and not at3dec.supports(2**40)


def test_errors_carry_code_and_text_and_pickle():
    import pickle

    with pytest.raises(at3dec.Error) as raised:
        at3dec.decode(b"RIFF")
    error = raised.value
    assert error.code == at3dec.ErrorCode.NOT_RIFF_WAVE and error.code == -1
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.code, str(copy)) == (at3dec.Error, error.code, "not a RIFF WAVE file")
    assert at3dec.Error(-99, "something else").code == -99
