#!/usr/bin/env bash
# Installs what is needed, builds the runtime with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup-debian.sh
jobs=$(nproc)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELP_SANITIZE=ON -DKELP_TESTS=ON -DKELP_BENCH=ON
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
(cd build-test && ctest --output-on-failure -j "$jobs" --timeout 300) | tee build-test/ctest.log

# Short fuzzing runs with clang's libFuzzer.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKELP_FUZZ=ON -DKELP_TESTS=OFF -DKELP_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_all
# Each target runs on its own core for FUZZ_SECONDS; a crash, leak or
# sanitizer report fails the run and shows the end of that target's log.
export FUZZ_SECONDS="${FUZZ_SECONDS:-10}"
find build-fuzz/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort |
  xargs -P "$jobs" -I{} sh -c '
    log="{}.log"
    if "{}" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -print_final_stats=0 >"$log" 2>&1; then
      echo "fuzzed $(basename "{}") for ${FUZZ_SECONDS}s: no findings"
    else
      echo "FUZZ FINDING in $(basename "{}"):"; tail -n 40 "$log"; exit 1
    fi'

# One closing line for the whole run: the test cases and the fuzz targets.
read -r passed failed < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' build-test/ctest.log |
  awk '{print $1 - $2, $2}')
fuzzers=$(find build-fuzz/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | wc -l)
echo "tests: $((passed + fuzzers)) passed, $failed failed"
