"""Nothing leaks: 10,000 opens and closes (and failed opens) leave Python's
traced memory and the process's peak resident memory where they were."""
import gc
import io
import resource
import tracemalloc

import at3dec

CYCLES = 10_000


def peak_resident_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def cycle_sources(decoding_streams):
    atrac3 = next(s for s in decoding_streams if s.name == "two_tone_stereo.at3")
    atrac3p = next(s for s in decoding_streams if s.format == "ATRAC3+")
    return [
        ("memory", lambda: at3dec.File(atrac3.data)),
        ("path", lambda: at3dec.File(atrac3.path)),
        ("file object", lambda: at3dec.File(io.BytesIO(atrac3.data))),
        ("ATRAC3+", lambda: at3dec.File(atrac3p.data)),
    ]


def one_cycle(open_file, n):
    with open_file() as f:
        if n % 10 == 0:
            f.seek(f.frames // 2)
            f.read(3000, dtype="float32" if n % 20 else "int16")


def failed_open(n):
    try:
        at3dec.File(io.BytesIO(b"RIFF\0\0\0\0WAVEjunk" if n % 2 else b"not a wave file"))
    except at3dec.Error:
        pass


def test_open_close_cycles_leak_nothing(decoding_streams):
    for name, open_file in cycle_sources(decoding_streams) + [("failed open", None)]:
        run = (lambda n: failed_open(n)) if open_file is None else (lambda n: one_cycle(open_file, n))
        for n in range(300):  # warm up: caches, arenas, the first decoder tables
            run(n)
        gc.collect()
        tracemalloc.start()
        traced_before = tracemalloc.get_traced_memory()[0]
        peak_before = peak_resident_bytes()
        for n in range(CYCLES):
            run(n)
        gc.collect()
        traced_growth = tracemalloc.get_traced_memory()[0] - traced_before
        tracemalloc.stop()
        peak_growth = peak_resident_bytes() - peak_before
        # A leak of one reader (64 KB) per cycle would be 640 MB; of 100 bytes per cycle, 1 MB.
        assert traced_growth < 64 * 1024, (name, traced_growth)
        assert peak_growth < 8 * 1024 * 1024, (name, peak_growth)
