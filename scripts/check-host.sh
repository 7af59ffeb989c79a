#!/usr/bin/env bash
# Checks that a host program writes exactly the bytes the at3dec program writes
# for every input, and fails where the program fails.
#
# Usage: check-host.sh <host> <program> <input.wav>...   (the host is run as: host input output)
set -euo pipefail
host=$1 program=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
decoded=0
for input in "$@"; do
  status=0
  "$program" < "$input" > "$tmp/expected.wav" 2> /dev/null || status=$?
  host_status=0
  rm -f "$tmp/actual.wav"
  "$host" "$input" "$tmp/actual.wav" 2> "$tmp/host.err" || host_status=$?
  if [ "$status" -eq 0 ]; then
    if [ "$host_status" -ne 0 ] || ! cmp -s "$tmp/expected.wav" "$tmp/actual.wav"; then
      cat "$tmp/host.err" >&2
      echo "$input: $host does not write the program's bytes" >&2
      exit 1
    fi
    decoded=$((decoded + 1))
  elif [ "$host_status" -eq 0 ]; then
    echo "$input: the program fails but $host decodes it" >&2
    exit 1
  fi
done
if [ "$decoded" -eq 0 ]; then
  echo "no input decoded; nothing was compared" >&2
  exit 1
fi
echo "$(basename "$host") matches the program byte for byte on $decoded of $# inputs"
