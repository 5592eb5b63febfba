#!/usr/bin/env bash
# Sets up, builds and packs the Debian package into build/package/:
# kx7-relay-utility_<version>_amd64.deb. The last line printed is its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --package
# Only what the install rules take into the package, not the tests and tools.
"$root/scripts/build.sh" kx7_package_contents
cd "$root/build"
rm -f package/*.deb
cpack -G DEB >/dev/null
ls "$root"/build/package/*.deb
