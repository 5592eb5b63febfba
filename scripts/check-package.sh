#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made (or the .deb given): its control data
# and contents, lintian (errors fail, warnings are listed), the desktop entries, the man pages,
# and an install into a temporary root whose Tlntoc32 starts offscreen and ends on SIGTERM.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="${1:-$(find "$root/build/package" -name 'kx7-relay-utility_*_amd64.deb' 2>/dev/null | head -n 1)}"
if [ ! -f "$deb" ]; then
  echo "check-package: no package; run scripts/package.sh first" >&2
  exit 2
fi
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
version="$(dpkg-deb --field "$deb" Version)"
work="$(mktemp -d)"
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAILED: $1"; failed=$((failed + 1)); }
# check NAME COMMAND...: runs the command, counts the result.
check() {
  local name="$1"
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

echo "== dpkg-deb --info $(basename "$deb")"
dpkg-deb --info "$deb"
echo "== dpkg-deb --contents"
dpkg-deb --contents "$deb" | tee "$work/contents" | awk '{ print $1, $2, $6 }'
contents() { awk '{ print $6 }' "$work/contents" | sed 's|^\./|/|'; }
# Under pipefail a `grep -q` that stops reading at its match fails the pipeline whenever the
# writer then gets SIGPIPE; the greps after a pipe below read all of their input instead.

check "file name kx7-relay-utility_${version}_amd64.deb" \
  test "$(basename "$deb")" = "kx7-relay-utility_${version}_amd64.deb"
# Dependencies come from the linked libraries, so the Qt libraries the programs use are there.
depends="$(dpkg-deb --field "$deb" Depends)"
has_library_depends() {
  [[ "$depends" == *libqt6widgets6* && "$depends" == *libqt6serialport6* && "$depends" == *libc6* ]]
}
check "Depends read from the programs' libraries" has_library_depends
has_sqlite_driver() { [[ "$depends" == *libqt6sql6-sqlite* ]]; }
check "Depends names Qt's SQLite driver (the settings library)" has_sqlite_driver
has_psql_driver() { [[ "$depends" == *libqt6sql6-psql* ]]; }
check "Depends names Qt's PostgreSQL driver (the team library)" has_psql_driver
names_dialout() { [[ "$(dpkg-deb --field "$deb" Description)" == *"dialout group"* ]]; }
check "description names the dialout group" names_dialout

expected=(
  /usr/bin/Tlntoc32 /usr/bin/Kx7tln32 /usr/bin/kx7-relay-sim
  /usr/share/applications/Tlntoc32.desktop /usr/share/applications/Kx7tln32.desktop
  /usr/share/icons/hicolor/48x48/apps/kx7-relay-utility.png
  /usr/share/icons/hicolor/128x128/apps/kx7-relay-utility.png
  /usr/share/icons/hicolor/256x256/apps/kx7-relay-utility.png
  /usr/share/icons/hicolor/scalable/apps/kx7-relay-utility.svg
  /usr/share/doc/kx7-relay-utility/README.md /usr/share/doc/kx7-relay-utility/copyright
  /usr/share/doc/kx7-relay-utility/changelog.gz
)
missing=()
for path in "${expected[@]}"; do
  contents | grep -xF "$path" >/dev/null || missing+=("$path")
done
# Every program in /usr/bin has its man page.
for program in $(contents | sed -n 's|^/usr/bin/\(.\+\)$|\1|p'); do
  contents | grep -xF "/usr/share/man/man1/$program.1.gz" >/dev/null ||
    missing+=("man page of $program")
done
check "contents complete${missing:+ (missing: ${missing[*]})}" test ${#missing[@]} -eq 0

echo "== lintian"
lintian --fail-on error --display-level ">=warning" "$deb" 2>&1 | grep -v '^running with root' \
  | tee "$work/lintian"
lintian_status=${PIPESTATUS[0]}
check "lintian reports no errors" test "$lintian_status" -eq 0
grep -q '^W: ' "$work/lintian" && echo "lintian warnings: $(grep -c '^W: ' "$work/lintian")"

extract="$work/extract"
dpkg-deb --extract "$deb" "$extract"
for entry in "$extract"/usr/share/applications/*.desktop; do
  check "desktop-file-validate $(basename "$entry")" desktop-file-validate "$entry"
  exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  check "$(basename "$entry") starts $exec_program from /usr/bin" \
    test -x "$extract/usr/bin/$exec_program"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  check "icon $icon of $(basename "$entry") installed" \
    test -f "$extract/usr/share/icons/hicolor/48x48/apps/$icon.png"
done
for page in "$extract"/usr/share/man/man1/*.1.gz; do
  # man reports troff mistakes on stderr; a page that renders cleanly leaves it empty.
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  check "man page $(basename "$page") renders without warnings" test -z "$warnings"
  [ -n "$warnings" ] && echo "$warnings"
done

echo "== dpkg -i into a temporary root"
target="$work/root"
mkdir -p "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/info"
touch "$target/var/lib/dpkg/status"
# The root holds only this package; its dependencies are the host's.
if dpkg --root="$target" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1; then
  pass "dpkg --root installs the package"
else
  cat "$work/dpkg.log"
  fail "dpkg --root installs the package"
fi
man_finds_page() {
  MANPATH="$target/usr/share/man" man -P cat Tlntoc32 2>/dev/null | grep "^NAME" >/dev/null
}
check "man Tlntoc32 finds the installed page" man_finds_page
for path in "$target"/usr/bin/*; do
  program="$(basename "$path")"
  shown="$(env -u DISPLAY -u QT_QPA_PLATFORM "$path" --version 2>&1)"
  check "$program --version prints $version" \
    test "$shown" = "$program (kx7-relay-utility) $version"
done
# kx7 is a console tool: the widget library (and what it drags in) stays out of its start. The
# check needs ldd to have read the program, so Qt's core library must be among what it found.
kx7_without_widgets() {
  local libraries
  libraries="$(ldd "$target/usr/bin/kx7")" || return 1
  [[ "$libraries" == *libQt6Core* && "$libraries" != *libQt6Widgets* ]]
}
check "kx7 does not load libQt6Widgets" kx7_without_widgets

# The installed program starts offscreen; it writes its store once the splash has gone (about
# five seconds), then SIGTERM runs its exit, which saves the window position and ends with 0.
config="$work/config"
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$config" "$target/usr/bin/Tlntoc32" \
  >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 300); do
  [ -s "$config/Tlntoc32.ini" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
check "installed Tlntoc32 starts offscreen" test -s "$config/Tlntoc32.ini"
kill -TERM "$program_pid" 2>/dev/null
status=""
for _ in $(seq 200); do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    wait "$program_pid"
    status=$?
    break
  fi
  sleep 0.1
done
[ -n "$status" ] && program_pid=""
check "installed Tlntoc32 exits with 0 on SIGTERM (exit status ${status:-none within 20 s})" \
  test "$status" = 0
check "its exit saved the window position" grep -q 'ScreenPosition' "$config/Tlntoc32.ini"
[ "$status" = 0 ] || cat "$work/program.log"

removes() {
  dpkg --root="$target" --force-not-root -r kx7-relay-utility >/dev/null &&
    [ ! -e "$target/usr/bin/Tlntoc32" ]
}
check "dpkg --root removes the package" removes

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
