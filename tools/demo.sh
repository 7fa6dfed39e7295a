#!/usr/bin/env bash
# Builds the interpreter, prints the sample document and shows where its
# pages went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target qvox32
root="$PWD/out/root"
echo "== printing data/samples/hello.ps with build/bin/qvox32 (system root $root)"
build/bin/qvox32 --root "$root" --out out data/samples/hello.ps
echo "== pages written to $PWD/out:"
ls -l out/*.png
