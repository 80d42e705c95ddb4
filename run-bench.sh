#!/usr/bin/env bash
# Builds the runtime optimised (no sanitizers) and runs every benchmark in
# bench/, each beside its reference (memcpy, pixman, compress, Lua, tcc, the
# bare image libraries) in the same run. Pass names to run only some of
# them: ./run-bench.sh blit vm
set -euo pipefail
cd "$(dirname "$0")"
tools/setup-debian.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF -DKELP_BENCH=ON
cmake --build build-bench -j "$(nproc)"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
for b in build-bench/bench/*/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$(dirname "$b")")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $(basename "$b")"
  (cd "$(dirname "$b")" && "./$(basename "$b")")
done
