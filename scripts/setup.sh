#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian 12 machine; with --package also
# what building and checking the Debian package needs.
# Only missing packages are installed; sudo is used when not running as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev
  qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite
  qt6-qpa-plugins libgl-dev libfontconfig-dev libgtest-dev googletest
  clang clang-format libclang-rt-14-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick poppler-utils fonts-dejavu-core locales
  # libcups for the printout's check of the print queue; cupsd and lpadmin/cupsreject for the
  # tests, which run a print server of their own in a temporary folder.
  libcups2-dev cups-daemon cups-client
  # Qt's PostgreSQL driver for the team library; the server for its tests, which make and start
  # a throwaway cluster of their own in a temporary folder (the package's own cluster is unused).
  libqt6sql6-psql postgresql
  # libpq itself: the server's error code of a refused connection, which Qt's driver drops.
  libpq-dev
)
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file lintian desktop-file-utils man-db)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests run under a locale whose decimal separator is a comma, so a conversion that follows
# the locale shows up as a failure.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
