"""The installed package: the library's version, and the module that was installed."""
import importlib.metadata
import re
import sys
from pathlib import Path

import at3dec
from reference import ROOT


def header_version():
    text = (ROOT / "include" / "at3dec" / "at3dec.h").read_text()
    return ".".join(re.search(r"^#define AT3DEC_VERSION_%s +(\d+)" % p, text, re.M).group(1)
                    for p in ("MAJOR", "MINOR", "PATCH"))


def test_version_is_the_librarys():
    assert at3dec.__version__ == header_version()
    assert importlib.metadata.version("at3dec") == at3dec.__version__


def test_the_installed_package_is_tested():
    # Not a copy of the sources on the path: the one pip installed.
    assert Path(at3dec.__file__).resolve().is_relative_to(Path(sys.prefix).resolve())
    assert "site-packages" in Path(at3dec.__file__).parts


def test_public_names_are_documented():
    for name in at3dec.__all__:
        if name in ("__version__", "Source"):
            continue
        assert getattr(at3dec, name).__doc__, name
    for name in ("read", "seek", "tell", "blocks", "read_into", "close", "format", "loops", "frames"):
        assert getattr(at3dec.File, name).__doc__, name


def test_error_codes_are_the_headers():
    text = (ROOT / "include" / "at3dec" / "at3dec.h").read_text()
    header = {name: int(value) for name, value in re.findall(r"^#define AT3DEC_ERR_(\w+) \((-\d+)\)", text, re.M)}
    assert header and {c.name: int(c) for c in at3dec.ErrorCode} == header
