#!/usr/bin/env bash
# CI's whole run, one timed phase after another: packages, configure, build, each
# label's tests, the fuzz build and the fuzz runs. At the end (also after a failure)
# it prints each phase's wall time, and for the test phases the test time summed
# over that label's CTest entries, so CI's time budget can be watched as the game
# grows. Every phase runs even when an earlier test phase failed; the script fails
# if any phase did. Extra arguments go to every ctest run.
# Usage: ci-budget.sh [ctest options...]   FH_FUZZ_SECONDS: each fuzz target's time (20).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/asan"
logs="$root/build/ci-budget"
mkdir -p "$logs"
rm -f "$logs"/*.log
table="$logs/phases.tsv"
: >"$table"
status=0
start_all=$(date +%s.%N)

report() {
  local end
  end=$(date +%s.%N)
  echo
  echo "CI time budget ($(nproc) cores)"
  printf '%-22s %10s %16s  %s\n' phase "wall (s)" "test time (s)" result
  while IFS=$'\t' read -r name wall summed result; do
    printf '%-22s %10s %16s  %s\n' "$name" "$wall" "$summed" "$result"
  done <"$table"
  printf '%-22s %10.1f\n' total "$(awk "BEGIN { print $end - $start_all }")"
}
trap report EXIT

# phase NAME [SUMMED] -- COMMAND...: runs COMMAND, its output in build/ci-budget/NAME.log
# (and on the terminal), and adds its line to the table.
phase() {
  local name=$1; shift
  [ "$1" = -- ] && shift
  local log="$logs/${name// /_}.log"
  local begin end result=ok
  echo "== $name"
  begin=$(date +%s.%N)
  "$@" 2>&1 | tee "$log"
  local code=${PIPESTATUS[0]}
  end=$(date +%s.%N)
  if [ "$code" -ne 0 ]; then
    result="FAILED ($code)"
    status=1
  fi
  # CTest's label summary: "game    =  827.31 sec*proc (675 tests)".
  local summed=""
  if [[ $name == tests* ]]; then
    summed=$(sed -n "s/^${name#tests }[[:space:]]*=[[:space:]]*\([0-9.]*\) sec\*proc.*/\1/p" "$log" | tail -n 1)
  fi
  summed=${summed:--}
  printf '%s\t%.1f\t%s\t%s\n' "$name" "$(awk "BEGIN { print $end - $begin }")" "$summed" "$result" >>"$table"
  return "$code"
}

# Configuration refuses to leave out tests that CI requires (the translator's
# cross-compiled corpus) when CI is set.
export CI=${CI:-true}
phase packages -- bash "$root/scripts/setup.sh" || exit 1
if [ ! -f "$dir/build.ninja" ]; then
  phase configure -- cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFH_SANITIZE=address || exit 1
else
  phase configure -- cmake "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFH_SANITIZE=address || exit 1
fi
phase build -- cmake --build "$dir" --parallel "$(nproc)" || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export GTEST_DEATH_TEST_STYLE=${GTEST_DEATH_TEST_STYLE:-threadsafe}
# The labels as CTest knows them ("All Labels:" and then one a line, indented).
labels=$(cd "$dir" && ctest --print-labels | sed -n 's/^  *\([a-z0-9_]*\)$/\1/p')
for label in $labels; do
  # -noreset: Xvfb otherwise resets whenever its last client leaves (see test.sh).
  phase "tests $label" -- bash -c 'cd "$1" && shift && exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure --parallel "$(nproc)" "$@"' \
    _ "$dir" -L "^${label}\$" "$@"
done

export FH_FUZZ_SECONDS=${FH_FUZZ_SECONDS:-20}
phase "fuzz build" -- env FH_FUZZ_STEP=build bash "$root/scripts/fuzz.sh" "$FH_FUZZ_SECONDS" || exit 1
phase "fuzz runs" -- env FH_FUZZ_STEP=run bash "$root/scripts/fuzz.sh" "$FH_FUZZ_SECONDS"
exit "$status"
