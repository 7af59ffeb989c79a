#!/usr/bin/env bash
# The Debian packages as users get them: builds them from a copy of the tree
# with dpkg-buildpackage (debian/, debhelper with CMake), checks them with
# lintian (no errors), unpacks them into a throwaway root, builds both examples
# against that root through CMake and through pkg-config (scripts/check-package.sh),
# and runs the programs from it: ATRAC3 gives the reference program's bytes,
# ATRAC3+ is refused as a default build refuses it.
#
# The reference program comes from AT3DEC_NATIVE_BUILD (a build tree configured
# with -DAT3DEC_TESTS=ON -DAT3DEC_ATRAC3P_STANDIN=ON), by default build/test.
# Everything lands in build/debian (ignored by git).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh" --debian
reference=${AT3DEC_NATIVE_BUILD:-$root/build/test}/bin/at3dec
[ -x "$reference" ] || { echo "no reference program at $reference (set AT3DEC_NATIVE_BUILD)" >&2; exit 1; }

version=$(sed -n 's/^#define AT3DEC_VERSION_\(MAJOR\|MINOR\|PATCH\) \+\([0-9]\+\).*/\2/p' \
  "$root/include/at3dec/at3dec.h" | paste -sd.)
work="$root/build/debian"
rm -rf "$work"
source="$work/at3dec-$version"
mkdir -p "$source"
# dpkg-buildpackage builds inside the source folder and writes the packages
# beside it, so it works on a copy: the files git tracks or would track
# (uncommitted changes included), or without git everything but build outputs.
if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf -) 2> /dev/null | tar -xf - -C "$source"
else
  tar -C "$root" --exclude=./build --exclude=./.git --exclude=node_modules -cf - . | tar -xf - -C "$source"
fi

log="$work/build.log"
echo "debian: dpkg-buildpackage -b -us -uc (log: $log)" >&2
if ! (cd "$source" && DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -b -us -uc) > "$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "the Debian packages did not build (log above, also in $log)" >&2
  exit 1
fi
echo "debian: built in $SECONDS s" >&2
changes=$(echo "$work"/at3dec_*.changes)
debs=("$work"/*.deb)  # with the -dbgsym packages: lintian checks them, dpkg -x unpacks them harmlessly
ls "${debs[@]}" | sed 's|.*/|debian: built |' >&2

# Lintian: errors fail the pass; every tag is shown.
if ! lintian --fail-on error --info "$changes" > "$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  echo "lintian reports errors (log above, also in $work/lintian.log)" >&2
  exit 1
fi
sed 's/^/debian: lintian: /' "$work/lintian.log" | grep -v '^debian: lintian: N:' >&2 || true
echo "debian: lintian done at $SECONDS s" >&2

# What each package holds, and what it depends on.
libpackage=$(sed -n 's/^Package: \(libat3dec[0-9][0-9.]*\)$/\1/p' "$root/debian/control")
contents() { dpkg-deb -c "$work/${1}_${version}_"*.deb | awk '{print $6}'; }
expect() {
  local package=$1 pattern=$2
  contents "$package" | grep -qE "$pattern" || { echo "$package lacks $pattern" >&2; exit 1; }
}
expect "$libpackage" '/libat3dec\.so\.[0-9.]+$'
expect libat3dec-dev '/include/at3dec/at3dec\.h$'
expect libat3dec-dev '/libat3dec\.a$'
expect libat3dec-dev '/libat3dec\.so$'
expect libat3dec-dev '/pkgconfig/at3dec\.pc$'
expect libat3dec-dev '/cmake/at3dec/at3dec-config\.cmake$'
expect at3dec '/usr/bin/at3dec$'
for package in "$libpackage" libat3dec-dev; do
  if contents "$package" | grep -q '/usr/bin/'; then echo "$package holds a program" >&2; exit 1; fi
done
dpkg-deb -f "$work/at3dec_${version}_"*.deb Depends | grep -q "$libpackage" ||
  { echo "the at3dec package does not depend on $libpackage" >&2; exit 1; }

# A throwaway root with all three unpacked.
installed="$work/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$installed"; done
prefix="$installed/usr"
export LD_LIBRARY_PATH="$(dirname "$(find "$prefix/lib" -name 'libat3dec.so.*' -print -quit)")"

# Both examples against the packages, through CMake and pkg-config, each
# writing exactly the installed program's bytes; seeking on four threads.
samples=("$root/samples/two_tone_stereo.at3.wav" "$root"/fuzz/corpus/decode_fuzz/*.wav)
bash "$root/scripts/check-package.sh" "$prefix" "${samples[@]}" | sed 's/^/debian: /' >&2

# The installed programs: ATRAC3 as the reference program writes it (bytes,
# message and status), ATRAC3+ (tag 0xFFFE, in these inputs' first chunk)
# refused with the default build's message.
compared=0
for input in "${samples[@]}"; do
  tag=$(od -An -tu2 -j20 -N2 "$input" | tr -d ' ')
  got=0
  "$prefix/bin/at3dec" < "$input" > "$work/got.wav" 2> "$work/got.err" || got=$?
  if [ "$tag" = 65534 ]; then
    if [ "$got" != 1 ] || [ "$(cat "$work/got.err")" != "couldn't start the decoder" ]; then
      echo "the packaged at3dec does not refuse ATRAC3+ $input as a default build does" >&2; exit 1
    fi
  else
    expected=0
    "$reference" < "$input" > "$work/expected.wav" 2> "$work/expected.err" || expected=$?
    if [ "$got" != "$expected" ] || ! cmp -s "$work/expected.wav" "$work/got.wav" ||
       ! cmp -s "$work/expected.err" "$work/got.err"; then
      echo "the packaged at3dec differs from the reference program on $input" >&2; exit 1
    fi
    compared=$((compared + 1))
  fi
done
# Any other program: it starts against the packaged library, and the
# converter, with no options, writes the filter's bytes.
for program in "$prefix"/bin/*; do
  case ${program##*/} in
    at3dec) ;;
    at3conv)
      "$program" --version > /dev/null
      "$program" -o "$work/converted.wav" "$root/samples/two_tone_stereo.at3.wav"
      "$prefix/bin/at3dec" < "$root/samples/two_tone_stereo.at3.wav" | cmp -s - "$work/converted.wav" ||
        { echo "the packaged at3conv does not write at3dec's bytes" >&2; exit 1; } ;;
    *) "$program" --version > /dev/null ;;
  esac
done
pages=$(find "$installed/usr/share" -path '*/man/man1/*.1.gz' | wc -l)
echo "debian: packages checked: the programs in usr/bin ($(ls "$prefix/bin" | paste -sd' ')) run from them," \
  "at3dec equal to the reference on $compared ATRAC3 inputs, ATRAC3+ refused; $pages man pages" >&2
