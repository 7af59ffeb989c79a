"""Decode ATRAC3 and ATRAC3+ audio held in RIFF WAVE files, into NumPy arrays.

The samples are the at3dec C library's, so ``decode(..., dtype="int16")`` gives
exactly the samples the ``at3dec`` program writes, and ``decode_to_wav`` its
very bytes::

    import at3dec

    samples, rate = at3dec.decode("music.at3.wav")      # int16, (frames, channels)

    with at3dec.File("music.at3.wav") as f:
        print(f.format, f.channels, f.sample_rate, f.frames, f.loops)
        f.seek(44100)
        second = f.read(44100, dtype="float32")
        for block in f.blocks(4096):
            ...

    # A game's loop played twice then faded out, the encoder's delay trimmed;
    # write_wav gives the converter program's file for the same options.
    looped, rate = at3dec.decode("bgm.at3.wav", loops=2, fade=5.0, trim=True)
    at3dec.write_wav("bgm.wav", "bgm.at3.wav", loops=2, fade=5.0, trim=True)
    print(at3dec.info("bgm.at3.wav"))                    # the file's facts, nothing decoded

A source is a path (``str`` or ``os.PathLike``), a bytes-like object holding the
whole file (``bytes``, ``bytearray``, ``memoryview``, a NumPy array), or a binary
file object (read from its current position; a file object that cannot seek is
read whole first).

Threads: decoding lets go of the interpreter lock, so threads decoding
different files run in parallel. A ``File`` must not be shared between
threads; a call on a ``File`` while another thread is inside one raises
``RuntimeError`` rather than corrupting it.

Failures of the input raise ``at3dec.Error``, whose text is the line the
program prints for the same file and whose ``code`` is the library's code.
What a ``File`` notices on the way (a damaged block read as silence, a
malformed chunk ignored) goes to the ``logging`` logger ``"at3dec"``.
"""
from __future__ import annotations

import enum
import errno
import io
import logging
import operator
import os
import math
import threading
import warnings
from typing import IO, Callable, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _native

__all__ = [
    "Error",
    "ErrorCode",
    "File",
    "Info",
    "Source",
    "decode",
    "decode_to_wav",
    "info",
    "simd_level",
    "supports",
    "write_wav",
    "__version__",
]

#: The C library's version, "MAJOR.MINOR.PATCH".
__version__: str = _native.version()

#: What the functions accept as input.
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, IO[bytes]]


class ErrorCode(enum.IntEnum):
    """The library's error codes (AT3DEC_ERR_* in at3dec.h)."""

    NOT_RIFF_WAVE = -1
    MISSING_CHUNKS = -2
    UNSUPPORTED_LAYOUT = -3
    MISSING_SETTINGS = -4
    UNKNOWN_FORMAT = -5
    DECODER_REFUSED = -6
    NOTHING_DECODED = -7
    OUT_OF_MEMORY = -8
    INVALID_ARGUMENT = -9
    BAD_BLOCK = -10
    OUTPUT_TOO_LARGE = -11
    WRITE_FAILED = -12
    READ_FAILED = -13


class Error(Exception):
    """A file the library refuses, or a read that failed.

    ``str(error)`` is the library's one-line message (the program's line for
    the same input, e.g. ``"not a RIFF WAVE file"``); ``error.code`` is the
    library's code, an ``ErrorCode`` when it is a known one. When a file
    object's method raised, that exception is the ``__cause__``.
    """

    code: Union[ErrorCode, int]

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        try:
            self.code = ErrorCode(code)
        except ValueError:
            self.code = code

    def __reduce__(self):
        return (type(self), (int(self.code), str(self)))


_native._set_error_class(Error)

#: Where a File's messages go: damaged blocks (ERROR), ignored chunks (WARNING),
#: what was found in the file (INFO), the decoders' details (DEBUG).
logger = logging.getLogger("at3dec")
logger.addHandler(logging.NullHandler())

# The library's levels, from the most to the least severe.
_LOG_LEVELS = ((1, logging.ERROR), (2, logging.WARNING), (3, logging.INFO), (4, logging.DEBUG))
_PYTHON_LEVEL = dict(_LOG_LEVELS)


# Set on a thread while one of the library's lines goes through the logger:
# calls a handler makes then log nothing, so no handler is ever re-entered.
_logging_now = threading.local()


def _log_line(level: int, line: str) -> None:
    _logging_now.active = True
    try:
        logger.log(_PYTHON_LEVEL.get(level, logging.DEBUG), "%s", line)
    finally:
        _logging_now.active = False


_native._set_log_function(_log_line)


def _log_level() -> int:
    """The least severe library level the logger takes now (0: none), so the
    library does not even format what nobody reads."""
    chosen = 0
    if getattr(_logging_now, "active", False):
        return chosen
    for level, python_level in _LOG_LEVELS:
        if logger.isEnabledFor(python_level):
            chosen = level
    return chosen


_FORMATS = {"ATRAC3": _native.FORMAT_ATRAC3, "ATRAC3+": _native.FORMAT_ATRAC3P}
_FORMAT_NAMES = {tag: name for name, tag in _FORMATS.items()}
# The dtypes samples come in, and whether the library reads them as floats
# (float64 is converted here from the library's float32).
_DTYPES = {np.dtype(np.int16): False, np.dtype(np.float32): True, np.dtype(np.float64): True}
_DTYPE_NAMES = "'int16', 'float32' or 'float64'"


def supports(format: Union[str, int]) -> bool:
    """Whether this build decodes a format: ``"ATRAC3"``, ``"ATRAC3+"`` or a format tag.

    A build that has only stand-in tables for ATRAC3+ answers False for it
    rather than decode it wrongly.
    """
    if isinstance(format, str):
        tag = _FORMATS.get(format.upper())
        if tag is None:
            raise ValueError("format must be 'ATRAC3' or 'ATRAC3+', not %r" % format)
        return _native.supports(tag)
    if isinstance(format, int) and not isinstance(format, bool):
        return _native.supports(format) if -(2**31) <= format < 2**31 else False
    raise TypeError("format must be 'ATRAC3', 'ATRAC3+' or a format tag (int), not %s" % type(format).__name__)


# Instruction-set caps by the names the AT3DEC_SIMD environment variable takes
# (the values of the C header's AT3DEC_SIMD_*); None is no cap.
_SIMD_LEVELS = {"plain": 1, "sse2": 2, "avx2": 3, "neon": 4, "simd128": 5}
_SIMD_NAMES = {value: name for name, value in _SIMD_LEVELS.items()}


def _simd_cap(simd: Optional[str]) -> int:
    if simd is None:
        return 0
    if not isinstance(simd, str):
        raise TypeError("simd must be None or one of %s, not %s" % (", ".join(_SIMD_LEVELS), type(simd).__name__))
    cap = _SIMD_LEVELS.get(simd.lower())
    if cap is None:
        raise ValueError("simd must be None or one of %s, not %r" % (", ".join(_SIMD_LEVELS), simd))
    return cap


def simd_level(simd: Optional[str] = None) -> str:
    """The instruction set a ``File`` opened with this ``simd`` cap decodes with
    on this machine: ``"plain"``, ``"sse2"``, ``"avx2"`` or ``"neon"``
    (``"simd128"`` is WebAssembly's, which a native build never has).

    Every level gives the same samples; a cap only makes decoding slower. x86
    ranks plain < sse2 < avx2, ARM plain < neon; a cap picks the best level
    the processor has that does not rank above it (a cap of another family
    means plain). The environment variable AT3DEC_SIMD caps every file too.
    """
    return _SIMD_NAMES[_native.simd_level(_simd_cap(simd))]


def _dtype(dtype: npt.DTypeLike, allowed=_DTYPES, names: str = _DTYPE_NAMES) -> np.dtype:
    """One of the allowed dtypes, from any spelling NumPy accepts; clear errors otherwise."""
    try:
        resolved = np.dtype(dtype)
    except TypeError:
        raise TypeError("dtype must be %s, not %r" % (names, dtype)) from None
    if resolved not in allowed:
        raise ValueError("dtype must be %s, not %r" % (names, dtype))
    return resolved


def _count(value: object, what: str) -> int:
    """An int argument (bools and floats refused)."""
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__)) from None


# The bounds the converter program puts on the same options: far beyond any
# game's use, and they keep the rendered length sane.
_MOST_LOOPS = 1000000
_MOST_SECONDS = 86400.0


def _flag(value: object, what: str) -> bool:
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise TypeError("%s must be True or False, not %r" % (what, value))


def _seconds(value: object, what: str) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError("%s must be a number of seconds, not %s" % (what, type(value).__name__))
    seconds = float(value)
    if not (math.isfinite(seconds) and 0.0 <= seconds <= _MOST_SECONDS):
        raise ValueError("%s must be from 0 to %d seconds, not %r" % (what, _MOST_SECONDS, value))
    return seconds


class _Render(NamedTuple):
    """Checked render options: loop count (0: none), fade, fade delay, trim."""

    loops: int
    fade: float
    fade_delay: float
    trim: bool


def _render(loops: Optional[int], fade: float, fade_delay: float, trim: bool) -> _Render:
    """Checks the render options as the converter program checks its own."""
    count = 0
    if loops is not None:
        count = _count(loops, "loops")
        if not 1 <= count <= _MOST_LOOPS:
            raise ValueError("loops must be None or from 1 to %d, not %d" % (_MOST_LOOPS, count))
    fade_seconds = _seconds(fade, "fade")
    delay_seconds = _seconds(fade_delay, "fade_delay")
    if count == 0 and (fade_seconds != 10.0 or delay_seconds != 0.0):
        raise ValueError("fade and fade_delay need loops (the times the loop plays before the fade)")
    return _Render(count, fade_seconds, delay_seconds, _flag(trim, "trim"))


def _apply_render(reader, render: _Render) -> None:
    """Sets the reader's render mode, as the converter program does for the same options."""
    if not render.trim and render.loops == 0:
        return
    if render.loops:
        reader.set_render(int(render.trim), _native.LOOP_RENDER, render.loops, render.fade_delay, render.fade)
    else:
        reader.set_render(int(render.trim), _native.LOOP_NONE, 2, 0.0, 10.0)


def _is_path(source) -> bool:
    return isinstance(source, (str, os.PathLike))


def _is_stream(source) -> bool:
    return callable(getattr(source, "read", None)) and not _is_path(source)


def _check_binary(stream) -> None:
    if isinstance(stream, io.TextIOBase):
        raise TypeError("source is a text file object; open the file in binary mode ('rb')")


def _memory(source) -> memoryview:
    """The bytes of a bytes-like source, as one flat memoryview."""
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError(
            "source must be a path, a bytes-like object or a binary file object, not %s" % type(source).__name__
        ) from None
    if not view.c_contiguous:
        raise ValueError("a bytes-like source must be contiguous")
    return view if view.format == "B" and view.ndim == 1 else view.cast("B")


def _read_stream(stream) -> bytes:
    """The rest of a binary file object."""
    data = stream.read()
    if data is None:
        raise OSError("the file object has no data ready (non-blocking)")
    if isinstance(data, str):
        raise TypeError("source is a text file object; open the file in binary mode ('rb')")
    return bytes(data)


def _seekable(stream) -> bool:
    try:
        return bool(stream.seekable())
    except (AttributeError, OSError, ValueError):
        return False


def _open_reader(source, simd_cap: int):
    log_level = _log_level()
    if _is_path(source):
        path = os.fspath(source)
        if os.path.isdir(path):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if os.path.exists(path) and not os.path.isfile(path):
            # A pipe or a device: read once, whole.
            with open(path, "rb") as stream:
                return _native.open_memory(_read_stream(stream), log_level, simd_cap)
        return _native.open_path(path, log_level, simd_cap)
    if _is_stream(source):
        _check_binary(source)
        if not _seekable(source):
            return _native.open_memory(_read_stream(source), log_level, simd_cap)
        base = source.tell()
        source.seek(0, io.SEEK_END)
        end = source.tell()
        source.seek(base)
        return _native.open_stream(source, base, max(0, end - base), log_level, simd_cap)
    return _native.open_memory(_memory(source), log_level, simd_cap)


class File:
    """An open coded WAVE file that reads samples on demand and seeks exactly.

    ``File(source)`` checks the file as the program does (raising ``Error``
    with the program's message) and finds its exact length. Use it as a
    context manager, or call ``close()``. Reading after the end gives empty
    arrays. Arrays have shape (frames, channels); a frame holds one sample of
    each channel.

    A ``File`` over a file object reads that object from where it stood when
    opened, moving its position; the object stays the caller's to close.

    ``simd`` caps the instruction set it decodes with (see ``simd_level``);
    the samples are the same at every level.

    Rendering, as a game plays the file (the library renders; the converter
    program's ``--loops``, ``--fade``, ``--fade-delay`` and ``--trim``):

    - ``trim=True`` plays only the stated audio, frames ``[start_offset,
      start_offset + stated_frames)`` of the stream: no encoder's delay, no
      padding. A file without a ``fact`` chunk plays untrimmed (logged).
    - ``loops=N`` plays the stream up to the end of the file's first loop,
      the loop again until it has played N times in all, then goes on
      looping for ``fade_delay`` seconds at full level and ``fade`` seconds
      fading to silence; the frames after the loop never play. A file
      without a usable loop plays straight (logged). ``loops=None`` (the
      default) plays the stream straight, whatever loops it has.

    Under a render, ``frames``, ``len()``, ``seek``, ``tell`` and reading all
    count rendered frames; every frame outside the fade is exactly the
    stream's frame it stands for. ``loops`` keeps the file's own loop points
    and ``render_loop`` says where the loop played lies in the output.

    ``iter(file)`` and ``len(file)``: iterating yields int16 arrays of up to
    4096 frames from the current position to the end (``blocks()`` takes
    another size or dtype); ``len(file)`` is ``frames``.

    Not thread-safe: use one ``File`` from one thread at a time (different
    files may be decoded by different threads at once).
    """

    #: The frames of each array iterating over a File yields (the last may hold fewer).
    BLOCK_FRAMES = 4096

    def __init__(
        self,
        source: Source,
        *,
        simd: Optional[str] = None,
        loops: Optional[int] = None,
        fade: float = 10.0,
        fade_delay: float = 0.0,
        trim: bool = False,
    ) -> None:
        render = _render(loops, fade, fade_delay, trim)
        self._reader = _open_reader(source, _simd_cap(simd))
        try:
            _apply_render(self._reader, render)
        except BaseException:
            self._reader.close()
            raise
        self._render_loop: Optional[Tuple[int, int]] = self._reader.render_loop()
        facts = self._reader.facts()
        self._format: str = _FORMAT_NAMES.get(facts["format"], str(facts["format"]))
        self._channels: int = facts["channels"]
        self._sample_rate: int = facts["sample_rate"]
        self._frames: int = facts["frames"]
        self._block_size: int = facts["block_size"]
        self._bitrate: int = facts["bitrate"]
        self._block_count: int = facts["block_count"]
        self._damaged_blocks: int = facts["damaged_blocks"]
        self._stated_frames: Optional[int] = facts["stated_frames"]
        self._start_offset: Optional[int] = facts["start_offset"]
        self._loops: List[Tuple[int, int]] = facts["loops"]

    # ------------------------------------------------------------ stream facts

    @property
    def format(self) -> str:
        """``"ATRAC3"`` or ``"ATRAC3+"``."""
        return self._format

    @property
    def channels(self) -> int:
        """1 or 2."""
        return self._channels

    @property
    def sample_rate(self) -> int:
        """The sample rate the file states, in Hz."""
        return self._sample_rate

    @property
    def frames(self) -> int:
        """The exact number of frames reading from frame 0 to the end yields.

        Without a render, what the whole stream decodes to (what the program
        writes); under one, the rendered length.
        """
        return self._frames

    @property
    def render_loop(self) -> Optional[Tuple[int, int]]:
        """Where the loop the render plays lies in the output, as (first frame,
        last frame), both inclusive, counted in rendered frames (its first
        pass); None when no loop is played."""
        return self._render_loop

    @property
    def block_size(self) -> int:
        """Bytes per coded block."""
        return self._block_size

    @property
    def bitrate(self) -> int:
        """The coded bit rate in bits per second."""
        return self._bitrate

    @property
    def block_count(self) -> int:
        """The stream's whole coded blocks."""
        return self._block_count

    @property
    def damaged_blocks(self) -> int:
        """How many of the stream's blocks are damaged (fail to decode).

        Found when the file is opened, without decoding. A damaged ATRAC3
        block reads as 1024 frames of silence; a damaged ATRAC3+ block yields
        nothing (``frames`` already leaves it out). Reading also logs each one
        to the ``"at3dec"`` logger as it comes to it.
        """
        return self._damaged_blocks

    @property
    def stated_frames(self) -> Optional[int]:
        """The length the file's ``fact`` chunk states, in frames, or None.

        Usually less than ``frames``: the decoded stream also holds the
        encoder's delay and the padding of the last block.
        """
        return self._stated_frames

    @property
    def start_offset(self) -> Optional[int]:
        """The start offset the file's ``fact`` chunk states, in frames, or None.

        The decoded frame where the encoder's input begins: the stated audio is
        frames ``[start_offset, start_offset + stated_frames)``. Loop frames
        count the same decoded frames.
        """
        return self._start_offset

    @property
    def loops(self) -> List[Tuple[int, int]]:
        """The loops of the file's ``smpl`` chunk as (first frame, last frame), both inclusive.

        Counted in frames of the decoded stream (frame 0 is the first the
        program writes), whatever the render.
        """
        return list(self._loops)

    @property
    def closed(self) -> bool:
        """True once ``close()`` was called."""
        return self._reader.closed

    # ----------------------------------------------------------------- reading

    def tell(self) -> int:
        """The current position, in frames."""
        return self._reader.tell()

    def seek(self, frame: int, whence: int = io.SEEK_SET) -> int:
        """Moves to a frame (0 .. ``frames``) and returns it.

        ``whence`` is ``io.SEEK_SET`` (from the start), ``io.SEEK_CUR`` (from
        the current position) or ``io.SEEK_END`` (from the end). Reading from
        there gives exactly the samples a continuous read gives there.
        """
        offset = _count(frame, "frame")
        whence = _count(whence, "whence")
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._reader.tell() + offset
        elif whence == io.SEEK_END:
            target = self._frames + offset
        else:
            raise ValueError("whence must be io.SEEK_SET, io.SEEK_CUR or io.SEEK_END, not %r" % whence)
        if not 0 <= target <= self._frames:
            raise ValueError("frame %d is outside the stream (0 .. %d)" % (target, self._frames))
        self._reader.seek(target)
        return target

    def read(self, frames: int = -1, dtype: npt.DTypeLike = "int16") -> np.ndarray:
        """Reads up to ``frames`` frames (all that remain for -1) from the current position.

        Returns an array of shape (frames read, channels): ``"int16"`` gives
        exactly the program's samples, ``"float32"`` the decoder's floats (full
        scale +-1.0), ``"float64"`` those floats widened (exactly). Fewer
        frames come back only at the end of the stream.

        A read that fails (``Error``, e.g. a file object's ``readinto``
        raised) leaves the position where it was, so reading again gives
        every frame from there: none is skipped.
        """
        resolved = _dtype(dtype)
        count = _count(frames, "frames")
        if count < -1:
            raise ValueError("frames must be -1 (all) or a count of 0 or more, not %d" % count)
        left = self._frames - self._reader.tell()
        count = left if count == -1 else min(count, left)
        native = np.dtype(np.float32) if resolved == np.float64 else resolved
        out = np.empty((count, self._channels), dtype=native)
        got = self._reader.read_into(out, _DTYPES[native])
        if got != count:
            out = out[:got]
        return out.astype(np.float64) if resolved == np.float64 else out

    def read_into(self, out: np.ndarray) -> int:
        """Reads into a C-contiguous int16, float32 or float64 array of shape (frames, channels).

        Returns the frames read: fewer than the array holds only at the end.
        A read that fails leaves the position where it was (the array's
        contents are then unspecified).
        """
        if not isinstance(out, np.ndarray):
            raise TypeError("out must be a numpy.ndarray, not %s" % type(out).__name__)
        if out.dtype not in _DTYPES:
            raise ValueError("out must be an int16, float32 or float64 array, not %s" % out.dtype)
        if out.ndim != 2 or out.shape[1] != self._channels:
            raise ValueError("out must have shape (frames, %d), not %s" % (self._channels, out.shape))
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be C-contiguous and writeable")
        if out.dtype != np.float64:
            return self._reader.read_into(out, _DTYPES[out.dtype])
        # The library reads float32, in one call so a failure moves nothing; widen after.
        floats = np.empty(out.shape, dtype=np.float32)
        got = self._reader.read_into(floats, True)
        out[:got] = floats[:got]
        return got

    def blocks(self, frames: int = 4096, dtype: npt.DTypeLike = "int16") -> Iterator[np.ndarray]:
        """Iterates from the current position to the end in arrays of ``frames`` frames.

        The last array may be shorter. Each array is new (safe to keep).
        """
        resolved = _dtype(dtype)
        count = _count(frames, "frames")
        if count <= 0:
            raise ValueError("frames must be at least 1, not %d" % count)
        return self._blocks(count, resolved)

    def _blocks(self, count: int, dtype: np.dtype) -> Iterator[np.ndarray]:
        while True:
            block = self.read(count, dtype)
            if len(block) == 0:
                return
            yield block

    def __iter__(self) -> Iterator[np.ndarray]:
        """int16 arrays of up to ``BLOCK_FRAMES`` frames, from the current position to the end."""
        return self._blocks(self.BLOCK_FRAMES, np.dtype(np.int16))

    def __len__(self) -> int:
        """``frames``: the frames a read from frame 0 to the end yields."""
        return self._frames

    # ---------------------------------------------------------------- lifetime

    def close(self) -> None:
        """Releases the reader (and the file it opened). Safe to call again."""
        self._reader.close()

    def __del__(self) -> None:
        # As Python's own files do: an unclosed File is a ResourceWarning, then closed.
        reader = getattr(self, "_reader", None)
        if reader is not None and not reader.closed:
            try:
                warnings.warn("unclosed %r" % self, ResourceWarning, source=self)
            except Exception:
                pass
            reader.close()

    def __enter__(self) -> "File":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed " if self.closed else ""
        return "<%sat3dec.File %s, %d channel%s, %d Hz, %d frames>" % (
            state,
            self._format,
            self._channels,
            "" if self._channels == 1 else "s",
            self._sample_rate,
            self._frames,
        )


# The most sample bytes a WAVE file can hold: its RIFF size field, 32 bits,
# states them plus the 36 bytes of the header after it. The program refuses
# a stream that decodes to more, and so does decode().
_LARGEST_WAVE_SAMPLE_BYTES = 0xFFFFFFFF - 36


def _frame_index(value: object, what: str, frames: int, default: int) -> int:
    """A frame of the output for decode()'s start or stop: None (the default),
    0 .. frames, or a negative count from the end as in slicing."""
    if value is None:
        return default
    frame = _count(value, what)
    resolved = frame + frames if frame < 0 else frame
    if not 0 <= resolved <= frames:
        raise ValueError("%s %d is outside the output (%d .. %d)" % (what, frame, -frames, frames))
    return resolved


def decode(
    source: Source,
    dtype: npt.DTypeLike = "int16",
    start: Optional[int] = None,
    stop: Optional[int] = None,
    *,
    loops: Optional[int] = None,
    fade: float = 10.0,
    fade_delay: float = 0.0,
    trim: bool = False,
    simd: Optional[str] = None,
) -> Tuple[np.ndarray, int]:
    """Decodes a whole file, or frames ``start`` to ``stop`` of it: returns (samples, sample rate).

    The array has shape (frames, channels); ``dtype="int16"`` gives exactly
    the program's samples, ``"float32"`` the decoder's floats, ``"float64"``
    those floats widened. ``start`` and ``stop`` (None: the ends) count
    frames of the output as slicing does, negative ones from the end; a
    frame outside it raises ``ValueError`` naming the valid range.

    ``loops``, ``fade``, ``fade_delay`` and ``trim`` render the file as a
    game plays it, exactly as ``File`` takes them (and the converter program
    ``at3conv`` writes it): the frames counted by ``start`` and ``stop`` are
    then rendered ones. ``simd`` caps the instruction set, as for ``File``.

    It refuses what the program refuses, with the same ``Error``: output whose
    16-bit samples would not fit in a WAVE file (over 4 GiB) raises
    ``ErrorCode.OUTPUT_TOO_LARGE`` before anything is decoded. ``File``
    reads such a stream in pieces.
    """
    resolved = _dtype(dtype)
    with File(source, simd=simd, loops=loops, fade=fade, fade_delay=fade_delay, trim=trim) as f:
        first = _frame_index(start, "start", f.frames, 0)
        last = _frame_index(stop, "stop", f.frames, f.frames)
        if last < first:
            raise ValueError("stop (%d) must not come before start (%d)" % (last, first))
        if (last - first) * f.channels * 2 > _LARGEST_WAVE_SAMPLE_BYTES:
            raise Error(ErrorCode.OUTPUT_TOO_LARGE, _native.strerror(ErrorCode.OUTPUT_TOO_LARGE))
        if first:
            f.seek(first)
        return f.read(last - first, resolved), f.sample_rate


class Info(NamedTuple):
    """What ``info()`` finds in a file, without decoding it. The names are
    those of ``File``'s properties; ``_asdict()`` gives a dict."""

    #: ``"ATRAC3"`` or ``"ATRAC3+"``.
    format: str
    #: 1 or 2.
    channels: int
    #: The sample rate the file states, in Hz.
    sample_rate: int
    #: The coded bit rate in bits per second.
    bitrate: int
    #: Bytes per coded block.
    block_size: int
    #: The stream's whole coded blocks.
    block_count: int
    #: How many of them are damaged: ATRAC3 reads each as silence, ATRAC3+ leaves it out.
    damaged_blocks: int
    #: The exact number of frames the whole stream decodes to (what the program writes).
    frames: int
    #: The length the ``fact`` chunk states, in frames, or None.
    stated_frames: Optional[int]
    #: The start offset the ``fact`` chunk states, in frames, or None.
    start_offset: Optional[int]
    #: The ``smpl`` chunk's loops as (first frame, last frame), inclusive, in decoded frames.
    loops: Tuple[Tuple[int, int], ...]

    @property
    def seconds(self) -> float:
        """``frames`` in seconds (0.0 for a rate of 0)."""
        return self.frames / self.sample_rate if self.sample_rate else 0.0


def info(source: Source) -> Info:
    """The facts of a file (format, channels, sample rate, bit rate, block
    size, block count, damaged blocks, exact length, stated length, start
    offset, loops) without decoding it: ``at3conv --info`` gives the same.
    The file is checked as the program checks it, raising ``Error`` with its
    message; the stream's blocks are parsed, not decoded, to find the exact
    length and the damaged ones.
    """
    with File(source) as f:
        return Info(
            format=f.format,
            channels=f.channels,
            sample_rate=f.sample_rate,
            bitrate=f.bitrate,
            block_size=f.block_size,
            block_count=f.block_count,
            damaged_blocks=f.damaged_blocks,
            frames=f.frames,
            stated_frames=f.stated_frames,
            start_offset=f.start_offset,
            loops=tuple(f.loops),
        )


_WAV_DTYPES = {np.dtype(np.int16): False, np.dtype(np.float32): True}


def _writer(stream) -> Callable[[bytes], None]:
    """Puts every byte of each piece into a binary file object, however many
    calls of its write() that takes."""
    if isinstance(stream, io.TextIOBase):
        raise TypeError("the destination is a text file object; open the file in binary mode ('wb')")
    write = getattr(stream, "write", None)
    if not callable(write):
        raise TypeError(
            "the destination must be a path or a binary file object, not %s" % type(stream).__name__
        )
    raw = isinstance(stream, io.RawIOBase)

    def put(piece: bytes) -> None:
        view = memoryview(piece)
        while len(view):
            written = write(view)
            if written is None:
                if raw:
                    raise BlockingIOError(errno.EAGAIN, "the file object takes no data now (non-blocking)")
                return  # a writer that returns nothing took it all
            written = operator.index(written)
            if not 0 < written <= len(view):
                raise OSError("the file object's write() took %d of %d bytes" % (written, len(view)))
            view = view[written:]

    return put


def write_wav(
    path_or_file: Union[str, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]],
    source: Source,
    *,
    loops: Optional[int] = None,
    fade: float = 10.0,
    fade_delay: float = 0.0,
    trim: bool = False,
    keep_loops: bool = False,
    dtype: npt.DTypeLike = "int16",
    simd: Optional[str] = None,
) -> None:
    """Decodes a file into a PCM WAVE file: the converter program's output,
    byte for byte, for the same options (``at3conv --loops N --fade F
    --fade-delay D --trim --keep-loops --float``).

    ``loops``, ``fade``, ``fade_delay`` and ``trim`` render as ``File`` does.
    ``keep_loops=True`` writes the file's loops that lie in the output to a
    ``smpl`` chunk, at their frames in the output (the others are dropped,
    logged). ``dtype`` is ``"int16"`` (16-bit samples; with no other option
    exactly what ``decode_to_wav`` gives) or ``"float32"`` (32-bit float
    samples, with a ``fact`` chunk).

    ``path_or_file`` is a path (a failure part way removes the partial
    file) or a binary file object, written from its current position; an
    exception its ``write()`` raises comes out as it is. The source is
    checked, with the program's ``Error``, before a path is opened or a byte
    written; memory stays flat however long the output.
    """
    _render(loops, fade, fade_delay, trim)  # checked before anything else
    as_float = _WAV_DTYPES[_dtype(dtype, _WAV_DTYPES, "'int16' or 'float32'")]
    write_loops = _flag(keep_loops, "keep_loops")
    to_path = _is_path(path_or_file)
    if not to_path:
        put = _writer(path_or_file)
    elif _is_path(source) and os.path.exists(path_or_file) and os.path.exists(source):
        if os.path.samefile(path_or_file, source):
            raise ValueError("the destination %r is the source; not replaced" % os.fspath(path_or_file))
    with File(source, simd=simd, loops=loops, fade=fade, fade_delay=fade_delay, trim=trim) as f:
        if not to_path:
            f._reader.write_wav(put, as_float, write_loops)
            return
        with open(path_or_file, "wb") as stream:
            try:
                f._reader.write_wav(_writer(stream), as_float, write_loops)
            except BaseException:
                stream.close()
                # Only a regular file is ours to remove: never a device or a pipe.
                if os.path.isfile(path_or_file) and not os.path.islink(path_or_file):
                    try:
                        os.remove(path_or_file)
                    except OSError:
                        pass
                raise


def decode_to_wav(source: Source, *, simd: Optional[str] = None) -> bytes:
    """Decodes a whole file to a 16-bit PCM WAVE file: the program's output, byte for byte.

    Damaged blocks go to ``logger`` as a ``File``'s do; ``simd`` caps the
    instruction set it decodes with (see ``simd_level``), which changes no byte.
    """
    log_level, simd_cap = _log_level(), _simd_cap(simd)
    if _is_path(source):
        with open(os.fspath(source), "rb") as stream:
            return _native.decode_wave(stream.read(), log_level, simd_cap)
    if _is_stream(source):
        _check_binary(source)
        return _native.decode_wave(_read_stream(source), log_level, simd_cap)
    return _native.decode_wave(_memory(source), log_level, simd_cap)
