#!/usr/bin/env bash
# The program as a user gets it (./at3dec.sh, default options): it decodes the
# shipped sample, and it refuses ATRAC3+ while only stand-in tables are built in.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$root/at3dec.sh" < "$root/samples/two_tone_stereo.at3.wav" > "$tmp/sample.wav"
python3 - "$tmp/sample.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    assert w.getnchannels() == 2 and w.getsampwidth() == 2, w.getparams()
    assert w.getnframes() > 44100, w.getparams()
PY

# A minimal ATRAC3+ file: extensible fmt chunk (tag 0xFFFE), one block of 0x100 bytes.
python3 - "$tmp/atrac3p.wav" <<'PY'
import struct, sys
fmt = struct.pack('<HHIIHHHHI16s', 0xFFFE, 2, 44100, 0, 0x100, 0, 22, 0, 3, bytes(16))
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', 0x100) + bytes(0x100)
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
status=0
"$root/at3dec.sh" < "$tmp/atrac3p.wav" > "$tmp/out.wav" 2> "$tmp/err.txt" || status=$?
if [ "$status" -ne 1 ] || [ "$(cat "$tmp/err.txt")" != "couldn't start the decoder" ] || [ -s "$tmp/out.wav" ]; then
  echo "the shipped build must refuse ATRAC3+ (status $status, message: $(cat "$tmp/err.txt"))" >&2
  exit 1
fi
echo "shipped build: sample decodes, ATRAC3+ refused" >&2
