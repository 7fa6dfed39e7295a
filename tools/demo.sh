#!/usr/bin/env bash
# Builds the interpreter and runs the sample job, showing what it printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target qvox32
echo "== running data/samples/hello.ps through build/bin/qvox32 =="
build/bin/qvox32 - < data/samples/hello.ps
