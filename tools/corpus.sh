#!/usr/bin/env bash
# Prints each corpus page with qvox32 and compares it with its reference
# rendering (the share of differing pixels, and of those beyond a one-pixel
# shift of edges).
#   bash tools/corpus.sh [--build DIR] [--corpus DIR] [NAME...]
# NAME is a file of the corpus's ps/ folder without its extension; without
# names every file that has a reference is compared. The pages stay in
# out/corpus/NAME/ for looking at.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
corpus="$root/../shared/corpus"
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift ;;
    --corpus) corpus="$2"; shift ;;
    -*) echo "usage: bash tools/corpus.sh [--build DIR] [--corpus DIR] [NAME...]" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done
[ -x "$build/bin/qvox32" ] && [ -x "$build/bin/pagediff" ] || {
  echo "corpus: build qvox32 and pagediff first (cmake --build $build)" >&2; exit 1; }
[ -d "$corpus/ref" ] || { echo "corpus: no corpus at $corpus" >&2; exit 1; }
if [ ${#names[@]} = 0 ]; then
  for f in "$corpus"/ps/*.ps "$corpus"/ps/*.eps; do
    n="$(basename "${f%.*}")"
    [ -f "$corpus/ref/$n-001.pbm.gz" ] && names+=("$n")
  done
fi

printf "%-28s %s\n" file "page 1 against the reference"
for n in "${names[@]}"; do
  src="$corpus/ps/$n.ps"
  [ -f "$src" ] || src="$corpus/ps/$n.eps"
  out="$root/out/corpus/$n"
  rm -rf "$out"
  mkdir -p "$out"
  timeout 120 "$build/bin/qvox32" -q --overwrite --out "$out" --format pbm "$src" >"$out/stdout.txt" 2>"$out/stderr.txt"
  if [ ! -f "$out/page-0001.pbm" ]; then
    printf "%-28s no page: %s\n" "$n" "$(head -c 70 "$out/stdout.txt" | tr '\n' ' ')"
    continue
  fi
  printf "%-28s %s\n" "$n" "$("$build/bin/pagediff" "$out/page-0001.pbm" "$corpus/ref/$n-001.pbm.gz" --crop 59 32 \
    --diff "$out/diff-0001.pbm")"
done
