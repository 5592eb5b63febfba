#!/usr/bin/env bash
# Sets up, builds and packs the Debian package into build/package/:
# kx7-relay-utility_<version>_amd64.deb. The last line printed is its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --package
"$root/scripts/build.sh"
cd "$root/build"
rm -f package/*.deb
cpack -G DEB >/dev/null
ls "$root"/build/package/*.deb
