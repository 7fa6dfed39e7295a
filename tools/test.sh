#!/usr/bin/env bash
# Builds everything and runs all tests; with --sanitize, in an ASan + UBSan
# build of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
build=build
flags=()
# CI sets QV_WERROR=1: a warning fails its builds.
if [ "${QV_WERROR:-0}" = 1 ]; then flags+=(-DQV_WERROR=ON); fi
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags+=(-DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure -j"$(nproc)"
