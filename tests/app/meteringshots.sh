#!/usr/bin/env bash
# Pictures of the metering panel of both programs with live values from the relay simulator,
# taken on a virtual display: tests/app/meteringshots.sh <build folder> <picture folder>
# The program is driven through its menus with xdotool, as a user would.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
out="$(mkdir -p "${2:?picture folder}" && cd "$2" && pwd)"

shoot() { # program, simulator build
  local program="$1" sim="$2" link pid_sim pid_app window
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
  xdotool windowfocus --sync "$window" key alt+m Return # Enable Metering
  sleep 5
  import -window "$window" "$out/$program-metering.png"
  kill "$pid_app" "$pid_sim"
  wait "$pid_app" "$pid_sim" 2>/dev/null || true
  rm -f "$link"
}

shoot Tlntoc32 TOC
shoot Kx7tln32 NGF
