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
(cd build-test && ctest --output-on-failure -j "$jobs" --timeout 300)

# Short fuzzing runs with clang's libFuzzer.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKELP_FUZZ=ON -DKELP_TESTS=OFF -DKELP_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_all
for f in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  echo "fuzzing $(basename "$f")"
  "$f" -max_total_time="${FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -print_final_stats=0 2>&1 | tail -n 3
done
