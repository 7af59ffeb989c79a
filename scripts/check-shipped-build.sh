#!/usr/bin/env bash
# The program as a user gets it (./at3dec.sh, default options): four copies
# started at once all decode the shipped sample, and it refuses ATRAC3+ while
# only stand-in tables are built in.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Four copies at once: on a fresh tree one builds while the others wait for it.
fresh=1
[ -x "$root/build/release/bin/at3dec" ] && fresh=0
pids=()
for i in 1 2 3 4; do
  "$root/at3dec.sh" < "$root/samples/two_tone_stereo.at3.wav" > "$tmp/sample$i.wav" 2> "$tmp/sample$i.err" &
  pids+=($!)
done
# On a fresh tree the copy that builds says so in one line; nothing else reaches standard error.
building="building at3dec in build/release (first run only)..."
announced=0
for i in 1 2 3 4; do
  status=0
  wait "${pids[$((i - 1))]}" || status=$?
  err=$(cat "$tmp/sample$i.err")
  if [ "$err" = "$building" ]; then
    announced=$((announced + 1))
    err=
  fi
  if [ "$status" -ne 0 ] || [ -n "$err" ] || ! cmp -s "$tmp/sample1.wav" "$tmp/sample$i.wav"; then
    echo "copy $i of at3dec.sh started together failed: $(cat "$tmp/sample$i.err")" >&2
    exit 1
  fi
done
if [ "$announced" -ne "$fresh" ]; then
  echo "$announced copies of at3dec.sh announced a build; expected $fresh (only the one that builds the program)" >&2
  exit 1
fi
mv "$tmp/sample1.wav" "$tmp/sample.wav"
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
echo "shipped build: sample decodes (four copies at once), ATRAC3+ refused" >&2
