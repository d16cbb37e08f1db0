#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan, UBSan and coverage) in
# build/fuzz and runs each for SECONDS (default 20), starting from its seed
# corpus in fuzz/corpus/<target>/, two targets at a time where there are two
# cores. A crash, a hang or a sanitizer report ends the script with a failure;
# the input that caused it is left in build/fuzz/artifacts/.
# Usage: fuzz.sh [SECONDS] [TARGET...]
# FH_FUZZ_STEP=build only builds, FH_FUZZ_STEP=run only runs (the CI budget
# times the two apart).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
step=${FH_FUZZ_STEP:-all}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed (scripts/setup.sh installs it); no fuzz run" >&2
  exit 0
fi
dir="$root/build/fuzz"
if [ "$step" != run ]; then
  if [ ! -f "$dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DFH_SANITIZE=fuzzer -DFH_BUILD_FUZZ=ON -DFH_BUILD_TESTS=OFF -DFH_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$dir" --target fuzz --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
fi
[ "$step" = build ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
mkdir -p "$dir/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each target is one process on one core; a second core runs a second target.
jobs=1
[ "$(nproc)" -ge 2 ] && jobs=2

# fuzz_one NAME: one target's run; its summary or its failure goes to NAME.result.
fuzz_one() {
  local name=$1
  # New inputs go to the first folder (outside the source tree); the seeds are read only.
  local work="$dir/corpus/$name"
  mkdir -p "$work"
  if "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$name-" "$work" "$root/fuzz/corpus/$name" 2>"$dir/$name.log"; then
    echo "fuzz: $name: $(grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$dir/$name.log" | tr '\n' ' ')"
  else
    tail -n 60 "$dir/$name.log" >&2
    echo "fuzz: $name failed; the input is in $dir/artifacts/" >&2
    return 1
  fi
}

failed=0
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  [ "$failed" -eq 0 ] || break
  echo "fuzz: $name for ${seconds}s"
  fuzz_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
