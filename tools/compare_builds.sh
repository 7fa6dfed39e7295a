#!/usr/bin/env bash
# Renders every document of the corpus with two qvox32 binaries, at language
# levels 1 and 2, and compares the pages and the printed output byte for byte:
# the check that a change meant to keep behaviour did keep it.
#   bash tools/compare_builds.sh BEFORE/qvox32 AFTER/qvox32 [--corpus DIR]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$root/../shared/corpus"
[ $# -ge 2 ] || { echo "usage: bash tools/compare_builds.sh BEFORE/qvox32 AFTER/qvox32 [--corpus DIR]" >&2; exit 2; }
before="$(realpath "$1")" after="$(realpath "$2")"
shift 2
[ "${1:-}" = --corpus ] && corpus="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
docs=("$corpus"/ps/*.ps "$corpus"/ps/*.eps "$corpus"/pcl/*.pcl "$corpus"/ccitt/*.ps)
same=0 differ=0 pages=0
for level in 1 2; do
  for doc in "${docs[@]}"; do
    [ -f "$doc" ] || continue
    name="$(basename "$doc")"
    for side in before after; do
      bin=$before
      [ $side = after ] && bin=$after
      out="$work/$side/$level/$name"
      mkdir -p "$out"
      # One root per side, made on first use; the pages and what the job prints are compared.
      (cd "$out" && timeout 300 "$bin" --root "$work/root-$side" --language-level $level -q --overwrite \
        --out "$out" --format pbm "$doc" >"$out/stdout.txt" 2>"$out/stderr.txt")
      echo "exit $?" >>"$out/stdout.txt"
    done
    if diff -r "$work/before/$level/$name" "$work/after/$level/$name" >/dev/null; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      echo "DIFFERS: level $level $name"
      diff -r "$work/before/$level/$name" "$work/after/$level/$name" | head -5
    fi
    pages=$((pages + $(ls "$work/after/$level/$name" | grep -c '\.pbm$')))
  done
done
echo "compare_builds: $same runs identical, $differ differ, $pages pages compared"
[ $differ = 0 ]
