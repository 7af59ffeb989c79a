"""Timings of the Python package, side by side in one run (Python's own timers).

    python bench/bench_python.py [coded.wav ...]

  - the same decodes on 1 thread and on 2 (the interpreter lock is released
    while the library decodes, so 2 threads should take about half the time
    on 2 free cores);
  - a whole-file decode against reading the same file in blocks of 4096 and
    1024 frames (the cost of the Python layer per call).
With no arguments it decodes the shipped sample. Each figure is the best of 5.
"""
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import at3dec

ROOT = Path(__file__).resolve().parents[2]


def best_of(runs, work):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def main(paths):
    images = [Path(p).read_bytes() for p in paths] or [(ROOT / "samples" / "two_tone_stereo.at3.wav").read_bytes()]
    jobs = images * max(1, 48 // len(images))
    seconds_of_audio = 0.0
    for image in jobs:
        with at3dec.File(image) as f:
            seconds_of_audio += f.frames / f.sample_rate

    def on_threads(count, work):
        with ThreadPoolExecutor(max_workers=count) as pool:
            list(pool.map(work, jobs))

    print("%d decodes, %.1f s of audio in all" % (len(jobs), seconds_of_audio))
    print("%-34s %10s %10s" % ("", "1 thread", "2 threads"))
    for name, work in (
        ("decode_to_wav", at3dec.decode_to_wav),
        ("decode, int16", lambda image: at3dec.decode(image)),
        ("decode, float32", lambda image: at3dec.decode(image, dtype="float32")),
    ):
        one = best_of(5, lambda: on_threads(1, work))
        two = best_of(5, lambda: on_threads(2, work))
        print("%-34s %8.1f ms %8.1f ms   (x%.2f)" % (name, one * 1e3, two * 1e3, one / two))

    def in_blocks(frames):
        def work():
            for image in jobs:
                with at3dec.File(image) as f:
                    for _ in f.blocks(frames):
                        pass
        return work

    print("%-34s %10s" % ("", "1 thread"))
    print("%-34s %8.1f ms" % ("File.read() whole", best_of(5, lambda: [at3dec.decode(i) for i in jobs]) * 1e3))
    for frames in (4096, 1024):
        print("%-34s %8.1f ms" % ("File.blocks(%d)" % frames, best_of(5, in_blocks(frames)) * 1e3))


if __name__ == "__main__":
    main(sys.argv[1:])
