#!/usr/bin/env bash
# PCL jobs on qvox32 and on GhostPCL (../shared/peers/gpcl6, when it is
# there) in one run: a page of text, ten pages of text and the corpus's
# 300 dpi raster page, every page written as PBM by both. Prints the mean
# CPU time (user + system) of each whole program run and the ratio, then
# the emulation alone (qv_bench_pcl).
#   bash bench/pcl.sh [--runs N]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build-release"
runs=10
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --help) echo "usage: bash bench/pcl.sh [--runs N]"; exit 0 ;;
    *) echo "usage: bash bench/pcl.sh [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON >/dev/null
cmake --build "$build" --target qvox32 romfonts_file qv_bench_pcl -j2 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
peer="$root/../shared/peers/gpcl6"
corpus="$root/../shared/corpus/pcl"

# Text jobs: 58 lines of 78 characters a page.
python3 - "$work" <<'PY'
import sys
s = 1
def line():
    global s
    out = ''
    for _ in range(78):
        s = (s * 1103515245 + 12345) % 2**32
        r = (s >> 16) % 32
        out += ' ' if r < 6 else chr(ord('a') + r % 26)
    return out + '\r\n'
def job(pages):
    return '\x1bE' + '\f'.join(''.join(line() for _ in range(58)) for _ in range(pages)) + '\x1bE'
open(sys.argv[1] + '/text1.pcl', 'w').write(job(1))
open(sys.argv[1] + '/text10.pcl', 'w').write(job(10))
PY
[ -f "$corpus/pbmtolj_tiger_300dpi.pcl" ] && cp "$corpus/pbmtolj_tiger_300dpi.pcl" "$work/tiger.pcl"

"$build/bin/qvox32" --root "$work/root" --out "$work/qv" --format pbm "$work/text1.pcl"  # provisions the root

cpu() {  # command...: mean user + system seconds over $runs runs
  local total=0 t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    total=$(awk -v a="$total" -v t="$t" 'BEGIN { split(t, p, " "); print a + p[1] + p[2] }')
  done
  awk -v a="$total" -v n="$runs" 'BEGIN { print a / n }'
}

printf "\n== PCL jobs (%s runs each; CPU seconds of the whole program)\n" "$runs"
printf "%-10s %6s %10s %10s %8s\n" job pages qvox32 gpcl6 ratio
for job in text1 text10 tiger; do
  [ -f "$work/$job.pcl" ] || continue
  rm -rf "$work/qv"
  q=$(cpu "$build/bin/qvox32" --root "$work/root" --out "$work/qv" --format pbm "$work/$job.pcl")
  pages=$(( $(ls "$work/qv" 2>/dev/null | wc -l) / runs ))  # each run numbers on after the last
  if [ -x "$peer" ]; then
    g=$(cpu "$peer" -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r300 -sOutputFile="$work/g-%03d.pbm" "$work/$job.pcl")
    printf "%-10s %6s %10.4f %10.4f %8.2f\n" "$job" "$pages" "$q" "$g" "$(awk -v a="$q" -v b="$g" 'BEGIN { print a / b }')"
  else
    printf "%-10s %6s %10.4f %10s %8s\n" "$job" "$pages" "$q" "-" "-"
  fi
done

printf "\n== the emulation alone\n"
QV_BIN="$build/bin" QV_SOURCE="$root" "$build/bin/qv_bench_pcl"
