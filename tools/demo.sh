#!/usr/bin/env bash
# Builds the interpreter and the control command, prints the sample
# document once directly and once through the background host, and shows
# where the pages went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target qvox32 qvctl man
root="$PWD/out/root"
echo "== printing data/samples/hello.ps with build/bin/qvox32 (system root $root)"
build/bin/qvox32 --root "$root" --out out data/samples/hello.ps
echo "== the same job through the background host (qvctl feed starts it, qvctl stop ends it)"
build/bin/qvctl --root "$root" feed --out out data/samples/hello.ps
build/bin/qvctl --root "$root" stop
echo "== pages written to $PWD/out:"
ls -l out/*.png
echo "== manual pages (man -l build/man/qvox32.1):"
ls build/man
