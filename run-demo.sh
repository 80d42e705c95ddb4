#!/usr/bin/env bash
# Installs what is needed, builds the runtime and runs the demo game in demo/.
# With no display (no DISPLAY or WAYLAND_DISPLAY) it runs headless.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF -DKELP_BENCH=OFF
cmake --build build -j "$(nproc)" --target kelp
# The runtime finds its configuration and scripts by the name it was started
# by: demo/game runs demo/game.cfg and demo/game/main.c.
ln -sf ../build/app/kelp demo/game.run
exec demo/game.run
