# The fixtures live beside their helpers, in reference.py.
from reference import decoding_streams, long_streams, streams  # noqa: F401
