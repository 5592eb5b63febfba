#!/usr/bin/env bash
# Sets up, builds and starts a program: Tlntoc32 (default) or Kx7tln32.
# When no relay device is configured for Comm 1 (KX7_COMM1 unset and no /dev/ttyUSB0), the relay
# simulator is started on a pseudo-terminal and Comm 1 points at it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-Tlntoc32}"
case "$program" in
  Tlntoc32) build=TOC ;;
  Kx7tln32) build=NGF ;;
  *) echo "usage: $0 [Tlntoc32|Kx7tln32]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${KX7_COMM1:-}" ] && [ ! -e /dev/ttyUSB0 ] && [ -x "$root/build/tools/kx7-relay-sim" ]; then
  link_file="$(mktemp)"
  "$root/build/tools/kx7-relay-sim" --build "$build" --pace >"$link_file" &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$link_file" ] && break; sleep 0.1; done
  KX7_COMM1="$(head -n 1 "$link_file")"
  export KX7_COMM1
  echo "Simulated relay ($build) on Comm 1: $KX7_COMM1"
fi

"$root/build/src/variants/$program"
