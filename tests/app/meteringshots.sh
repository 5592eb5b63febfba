#!/usr/bin/env bash
# Pictures of the metering panel of both programs with live values from the relay simulator,
# taken on a virtual display: tests/app/meteringshots.sh <build folder> <picture folder>
# [--recorder] (only the Link Trace and Metering Trend pictures)
# The program is driven through its menus with xdotool, as a user would.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
out="$(mkdir -p "${2:?picture folder}" && cd "$2" && pwd)"

# Starts the simulator and the program with PT ratio 100 and CT ratio 200, and initializes the
# link on Comm 1: sets link, pid_sim, pid_app and window.
start_program() { # program, simulator build
  local program="$1" sim="$2"
  link="$(mktemp)"
  "$build/tools/kx7-relay-sim" --build "$sim" --pace --status 257,0 >"$link" &
  pid_sim=$!
  for _ in $(seq 50); do [ -s "$link" ] && break; sleep 0.1; done
  export KX7_COMM1="$(head -n 1 "$link")"
  export XDG_CONFIG_HOME="$(mktemp -d)"
  printf '[PTRatio]\r\nRatio=100\r\n[CTRatio]\r\nRatio=200\r\n' >"$XDG_CONFIG_HOME/$program.ini"
  "$build/src/variants/$program" &
  pid_app=$!
  sleep 7 # the splash
  window="$(xdotool search --name 'Mirtal Electric' | head -n 1)"
  xdotool windowfocus --sync "$window" key alt+c Return
  sleep 1
  xdotool key alt+i # Initalize on Comm 1
  sleep 4
}

stop_program() {
  kill "$pid_app" "$pid_sim"
  wait "$pid_app" "$pid_sim" 2>/dev/null || true
  rm -f "$link"
}

shoot() { # program, simulator build
  start_program "$1" "$2"
  xdotool windowfocus --sync "$window" key alt+m Return # Enable Metering
  sleep 5
  import -window "$window" "$out/$1-metering.png"
  stop_program
}

# Tools > Link Trace after the logon, then Tools > Metering Trend after a minute of live values.
shoot_recorder() {
  local trace
  start_program Tlntoc32 TOC
  xdotool windowfocus --sync "$window" key alt+t l # Link Trace
  sleep 2
  trace="$(xdotool search --name '^Link Trace$' | head -n 1)"
  import -window "$trace" "$out/Tlntoc32-trace.png"
  xdotool windowfocus --sync "$trace" key Escape
  xdotool windowfocus --sync "$window" key alt+m Return # Enable Metering
  sleep 2
  xdotool windowfocus --sync "$window" key alt+t t # Metering Trend
  sleep 60
  import -window "$(xdotool search --name '^Metering Trend$' | head -n 1)" "$out/Tlntoc32-trend.png"
  stop_program
}

if [ "${3:-}" = "--recorder" ]; then
  shoot_recorder
  exit 0
fi
shoot Tlntoc32 TOC
shoot Kx7tln32 NGF
shoot_recorder
