"""The package against the frozen table of the program's output,
tests/conformance/digests.txt: decode_to_wav gives the bytes whose digests the
table holds (and refuses what it says is refused, with the same message), and
decode gives the same samples under every instruction-set cap of the machine.
A package without the ATRAC3+ stand-in tables is held to the ATRAC3 rows and
must refuse every ATRAC3+ stream."""
import hashlib
import sys

import numpy as np
import pytest

import at3dec
from reference import ROOT

sys.path.insert(0, str(ROOT / "tests" / "conformance"))
from check_digests import REFUSED, UPDATE_COMMAND, read_table  # noqa: E402
from make_streams import is_atrac3_plus, reference_streams  # noqa: E402

STREAMS = reference_streams()
TABLE = read_table()
FAILURE = ("the output differs from tests/conformance/digests.txt; if (and only if) the change is intended, "
           "regenerate the table with %s and say why in the commit" % UPDATE_COMMAND)


def decodes_atrac3_plus() -> bool:
    try:
        at3dec.decode_to_wav(dict(STREAMS)["atrac3p_stereo_coded.wav"])
        return True
    except at3dec.Error as e:
        assert e.code == at3dec.ErrorCode.DECODER_REFUSED, e
        return False


def held_to_table(data: bytes) -> bool:
    return not is_atrac3_plus(data) or decodes_atrac3_plus()


def test_the_table_has_a_row_for_every_stream_and_no_other():
    assert sorted(TABLE) == [name for name, _ in STREAMS]


def test_decode_to_wav_gives_the_tables_bytes():
    wrong = []
    for name, data in STREAMS:
        try:
            got = hashlib.sha256(at3dec.decode_to_wav(data)).hexdigest()
        except at3dec.Error as e:
            got = "%s  %s" % (REFUSED, e)
        if held_to_table(data) and got != TABLE[name]:
            wrong.append("%s: %s, the table %s" % (name, got, TABLE[name]))
        elif not held_to_table(data) and not got.startswith(REFUSED):
            wrong.append("%s: decoded without the ATRAC3+ tables" % name)
    assert wrong == [], FAILURE


@pytest.mark.parametrize("simd", [s for s in ("plain", "sse2", "avx2", "neon") if s in ("plain", at3dec.simd_level())
                                  or (s == "sse2" and at3dec.simd_level() == "avx2")])
def test_samples_under_every_cap_give_the_tables_bytes(simd):
    # The program's file is a 44-byte header and the samples: the header from
    # decode_to_wav, the samples from decode under the cap.
    assert at3dec.simd_level(simd) == simd, "this machine runs %s" % simd
    wrong = []
    for name, data in STREAMS:
        if not held_to_table(data) or TABLE[name].startswith(REFUSED):
            continue
        header = at3dec.decode_to_wav(data)[:44]
        samples, _ = at3dec.decode(data, simd=simd)
        got = hashlib.sha256(header + samples.astype("<i2", copy=False).tobytes()).hexdigest()
        if got != TABLE[name]:
            wrong.append(name)
    assert wrong == [], FAILURE
