"""Names the package keeps for the header's constants, checked against the header itself."""
import re

import at3dec
from reference import ROOT


def header_defines(prefix):
    text = (ROOT / "include" / "at3dec" / "at3dec.h").read_text()
    return {name: int(value) for name, value in re.findall(r"^#define %s(\w+) +\(?(-?\d+)\)?" % prefix, text, re.M)}


def test_simd_level_names_are_the_headers():
    levels = header_defines("AT3DEC_SIMD_")
    assert levels.pop("BEST") == 0  # no cap: what simd=None asks for
    assert levels, "no AT3DEC_SIMD_* levels found in the header"
    assert at3dec._SIMD_LEVELS == {name.lower(): value for name, value in levels.items()}
