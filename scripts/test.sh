#!/usr/bin/env bash
# Installs what is missing, builds everything optimised as the program players run, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test with CTest (windows
# under Xvfb).
# Extra arguments go to ctest, for example: -L runtime
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
dir="$root/build/asan"
bash "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFH_SANITIZE=address
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Death tests re-run the test binary instead of forking a process with threads.
export GTEST_DEATH_TEST_STYLE=${GTEST_DEATH_TEST_STYLE:-threadsafe}
cd "$dir"
# -noreset: Xvfb otherwise resets whenever its last client leaves, and a test
# connecting during that reset loses its connection.
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure --parallel "$(nproc)" "$@"
