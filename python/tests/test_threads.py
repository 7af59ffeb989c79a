"""Threads decoding different files at once give what one thread gives."""
import io
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import at3dec


def work(stream, kind):
    """One decode of a stream, by one of the package's ways in."""
    if kind == "wav":
        return at3dec.decode_to_wav(stream.data)
    if kind == "path":
        return at3dec.decode(stream.path)[0]
    if kind == "floats":
        return at3dec.decode(io.BytesIO(stream.data), dtype="float32")[0]
    if kind == "seeks":
        with at3dec.File(stream.data) as f:
            pieces = []
            for target in range(f.frames, -1, -max(1, f.frames // 7)):
                f.seek(target)
                pieces.append(f.read(2500))
            return np.concatenate(pieces)
    raise AssertionError(kind)


def same(a, b):
    return a == b if isinstance(a, bytes) else np.array_equal(a, b)


@pytest.mark.parametrize("threads", [2, 4])
def test_parallel_decodes_equal_one_thread(decoding_streams, threads):
    jobs = [(s, kind) for s in decoding_streams for kind in ("wav", "path", "floats", "seeks")]
    alone = [work(s, kind) for s, kind in jobs]
    with ThreadPoolExecutor(max_workers=threads) as pool:
        # Every job three times, interleaved, so different files overlap.
        together = list(pool.map(lambda job: work(*job), jobs * 3))
    wrong = [(s.name, kind) for i, (s, kind) in enumerate(jobs * 3) if not same(together[i], alone[i % len(jobs)])]
    assert wrong == []


def test_a_file_used_from_inside_its_own_read_is_refused(decoding_streams):
    # The one way a File is entered twice within one thread: its file object's
    # method calling back into it. It must raise, not decode over itself.
    # Larger than the 64 KB a reader holds, so reading it all calls the file object.
    stream = max(decoding_streams, key=lambda s: len(s.data))
    assert len(stream.data) > 2 * 65536

    class Reentering(io.BytesIO):
        target = None

        def readinto(self, buffer):
            if self.target is not None:
                self.target.read(10)
            return super().readinto(buffer)

    source = Reentering(stream.data)
    with at3dec.File(source) as f:
        source.target = f
        with pytest.raises(at3dec.Error) as raised:
            f.read()
        assert isinstance(raised.value.__cause__, RuntimeError)
        assert "must not be shared between threads" in str(raised.value.__cause__)


def test_a_file_shared_between_threads_raises_instead_of_racing(decoding_streams):
    stream = max(decoding_streams, key=lambda s: len(s.data))
    with at3dec.File(stream.data) as f:
        errors = []
        start = threading.Barrier(2)

        def reader():
            start.wait()
            for _ in range(50):
                try:
                    f.seek(0)
                    f.read()
                except RuntimeError as e:
                    errors.append(str(e))

        workers = [threading.Thread(target=reader) for _ in range(2)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        # Whether or not the two ever met, the File still reads correctly.
        f.seek(0)
        assert np.array_equal(f.read(), at3dec.decode(stream.data)[0])
        assert all("must not be shared between threads" in e for e in errors)
