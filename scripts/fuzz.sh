#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer, ASan+UBSan) into build-fuzz/ and runs each for the
# given number of seconds (30 by default), then prints a table: target, executions, crashes.
#
#   scripts/fuzz.sh [SECONDS] [--runs N] [--jobs N] [TARGET...]
#
# --runs N   ends a target once it has run N inputs (the long runs use 10000000)
# --jobs N   runs N fuzzing processes for the one run of a target (libFuzzer's -fork=N)
# TARGET     only these targets (fuzz_settings_reply, ...); all by default
#
# Seeds and the protocol dictionary are in fuzz/; what a run finds is kept in
# build-fuzz/runs/<target>/ (new inputs in corpus/, crashing inputs beside it).
# Exits 1 when any target crashed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { sed -n '/^#   scripts/,/^# TARGET/s/^# *//p' "$0" >&2; exit 2; }

seconds=30
runs=-1
jobs=0
chosen=()
[[ $# -gt 0 && $1 =~ ^[0-9]+$ ]] && { seconds=$1; shift; }
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [[ ${2:-} =~ ^[0-9]+$ ]] || usage; runs=$2; shift 2 ;;
    --jobs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage; jobs=$2; shift 2 ;;
    fuzz_[a-z_]*) chosen+=("$1"); shift ;;
    *) usage ;;
  esac
done

all=$(sed -n 's/^kx7_add_fuzzer(\(fuzz_[a-z_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
for t in "${chosen[@]}"; do
  grep -qx "$t" <<<"$all" || { echo "fuzz.sh: no target $t (targets: $(tr "\n" " " <<<"$all"))" >&2; exit 2; }
done
targets="${chosen[*]:-$all}"

"$root/scripts/setup.sh"
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKX7_FUZZ=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" --target $targets

# Qt keeps allocations for the life of the process that LeakSanitizer would report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

extra=()
[ "$jobs" -gt 0 ] && extra+=("-fork=$jobs")

rows=()
failed=0
for t in $targets; do
  name="${t#fuzz_}"
  run="$dir/runs/$t"
  mkdir -p "$run/corpus"
  rm -f "$run"/crash-* "$run"/timeout-* "$run"/oom-* "$run"/leak-*
  status=0
  "$dir/fuzz/$t" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -dict="$root/fuzz/kx7.dict" -artifact_prefix="$run/" \
    "${extra[@]}" "$run/corpus" "$root/fuzz/corpus/$name" >"$run/log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -n 1)
  # A forked run prints no final stats; its progress lines ("#N: cov: ...") count every job.
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9][0-9]*\): cov:.*/\1/p' "$run/log" | tail -n 1)
  crashes=$(find "$run" -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) | wc -l)
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  [ "$crashes" -ne 0 ] && { failed=1; echo "--- $t failed; its log: $run/log"; tail -n 30 "$run/log"; }
  rows+=("$(printf '%-22s %14s %8s' "$t" "${execs:-0}" "$crashes")")
done

printf '%-22s %14s %8s\n' target executions crashes
printf '%s\n' "${rows[@]}"
exit "$failed"
