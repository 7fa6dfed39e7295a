#!/usr/bin/env bash
# Prints each document of tests/documents/ with qvox32 and compares every
# page with Ghostscript's 300 dpi rendering of the same document by the
# block measure of pagediff (the share of inked 16 x 16 blocks whose ink
# density differs by more than a quarter).
#   bash tools/documents.sh [--language-level N] [--build DIR] [NAME...]
# NAME is a document's file name without its extension; without names every
# document is printed. Pages stay in out/documents/NAME/ (ours: page-*.pbm,
# Ghostscript's: ref-*.pbm) for looking at.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
docs="$root/tests/documents"
level=""
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --language-level) level="$2"; shift ;;
    --language-level=*) level="${1#*=}" ;;
    --build) build="$2"; shift ;;
    -*) echo "usage: bash tools/documents.sh [--language-level N] [--build DIR] [NAME...]" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done
[ -x "$build/bin/qvox32" ] && [ -x "$build/bin/pagediff" ] || {
  echo "documents: build qvox32 and pagediff first (cmake --build $build --target qvox32 pagediff)" >&2; exit 1; }
command -v gs >/dev/null || { echo "documents: Ghostscript (gs) is needed for the reference pages" >&2; exit 1; }
levelArgs=()
if [ -n "$level" ]; then
  if "$build/bin/qvox32" --help 2>&1 | grep -q -- --language-level; then
    levelArgs=(--language-level "$level")
  else
    echo "documents: this qvox32 has no --language-level; printing at its root's level" >&2
  fi
fi
if [ ${#names[@]} = 0 ]; then
  for f in "$docs"/*.ps "$docs"/*.eps; do names+=("$(basename "${f%.*}")"); done
fi

# A private root, so that the documents print the same whatever the
# user's root holds.
qvroot="$root/out/documents/.root"
mkdir -p "$qvroot"

printf "%-24s %5s %5s  %-34s %s\n" document pages gs "first error" "blocks apart per page (%)"
for n in "${names[@]}"; do
  src="$docs/$n.ps"
  [ -f "$src" ] || src="$docs/$n.eps"
  [ -f "$src" ] || { printf "%-24s no such document\n" "$n"; continue; }
  out="$root/out/documents/$n"
  rm -rf "$out"
  mkdir -p "$out"
  timeout 300 "$build/bin/qvox32" --root "$qvroot" ${levelArgs[@]+"${levelArgs[@]}"} --overwrite --out "$out" \
    --format pbm "$src" >"$out/stdout.txt" 2>"$out/stderr.txt"
  status=$?
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r300 -sPAPERSIZE=letter -dFIXEDMEDIA \
    -sOutputFile="$out/ref-%03d.pbm" "$src" >/dev/null 2>&1
  pages=$(find "$out" -name 'page-*.pbm' | wc -l)
  refs=$(find "$out" -name 'ref-*.pbm' | wc -l)
  # The first error: the interpreter's report ("[name]operator]") on
  # standard output, else whatever went to standard error.
  err=$(grep -o -m1 '\[[a-zA-Z]*\][^]]*\]' "$out/stdout.txt" | head -1)
  [ -z "$err" ] && [ $status = 124 ] && err="timed out"
  [ -z "$err" ] && [ $status != 0 ] && err="$(grep -v '^qvox32: .*page' "$out/stderr.txt" | head -1 | cut -c1-34)"
  [ -z "$err" ] && err="-"
  measures=""
  for ((p = 1; p <= pages && p <= refs; p++)); do
    page=$(printf "%s/page-%04d.pbm" "$out" "$p")
    ref=$(printf "%s/ref-%03d.pbm" "$out" "$p")
    m=$("$build/bin/pagediff" "$page" "$ref" --crop 59 32 | sed -n 's/.* inked, \([0-9.]*\)% differ.*/\1/p')
    measures+="${m:-?} "
  done
  printf "%-24s %5s %5s  %-34s %s\n" "$n" "$pages" "$refs" "$err" "${measures:--}"
done
