#!/usr/bin/env bash
# Brings debian/ up to the version the public header states: the library
# package's name (it carries the soname: MAJOR.MINOR while the major version
# is 0, MAJOR after) in debian/control and its install list's file name, and a
# changelog entry for the version. Run it after changing AT3DEC_VERSION_*;
# running it again changes nothing. debian/rules refuses to build until they agree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
part() { sed -n "s/^#define AT3DEC_VERSION_$1 \\+\\([0-9]\\+\\).*/\\1/p" include/at3dec/at3dec.h; }
major=$(part MAJOR) minor=$(part MINOR) patch=$(part PATCH)
version=$major.$minor.$patch
if [ "$major" = 0 ]; then soversion=0.$minor; else soversion=$major; fi
package=libat3dec$soversion

old=$(sed -n 's/^Package: \(libat3dec[0-9][0-9.]*\)$/\1/p' debian/control)
if [ "$old" != "$package" ]; then
  sed -i "s/^Package: $old\$/Package: $package/; s/\\b$old (= /$package (= /" debian/control
  git mv -f "debian/$old.install" "debian/$package.install" 2> /dev/null ||
    mv "debian/$old.install" "debian/$package.install"
  echo "debian: $old is now $package" >&2
fi

current=$(sed -n '1s/^at3dec (\([^)]*\)).*/\1/p' debian/changelog)
if [ "$current" != "$version" ]; then
  maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
  { printf 'at3dec (%s) unstable; urgency=medium\n\n  * Version %s (library package %s).\n\n -- %s  %s\n\n' \
      "$version" "$version" "$package" "$maintainer" "$(date -R -u)"
    cat debian/changelog; } > debian/changelog.new
  mv debian/changelog.new debian/changelog
  echo "debian: changelog entry for $version" >&2
fi
