#!/usr/bin/env bash
# Level 2 documents against Ghostscript, in one run: a manual page (man -t
# ls) turned into PDF (ps2pdf) and back into PostScript by Ghostscript's
# ps2write and by pdftops -level2. qvox32 runs them at --language-level 2,
# gs at 300 dpi into PBM; the ratio is taken on CPU time (user + system).
# The documents are made here with the tools of the machine:
#   man -t ls >ls.ps; ps2pdf ls.ps ls.pdf
#   gs -q -dNOPAUSE -dBATCH -sDEVICE=ps2write -o ls_ps2write.ps ls.pdf
#   pdftops -level2 ls.pdf ls_pdftops2.ps
#   bash bench/level2.sh [--runs N] [--build DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build"
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --build) build="$2"; shift ;;
    *) echo "usage: bash bench/level2.sh [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done
for tool in gs ps2pdf pdftops man; do
  command -v "$tool" >/dev/null || { echo "level2 bench: $tool is needed" >&2; exit 1; }
done
[ -x "$build/bin/qvox32" ] || { echo "level2 bench: no $build/bin/qvox32" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
man -t ls >"$work/ls.ps" 2>/dev/null
ps2pdf "$work/ls.ps" "$work/ls.pdf"
gs -q -dNOPAUSE -dBATCH -sDEVICE=ps2write -o "$work/ls_ps2write.ps" "$work/ls.pdf"
pdftops -level2 "$work/ls.pdf" "$work/ls_pdftops2.ps"

qv="$build/bin/qvox32 -q --language-level 2 --root $work/root --out $work/qv-pages --format pbm --overwrite"
gs_cmd="gs -q -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -sOutputFile=$work/gs-%d.pbm"

mean_times() {
  local cmd="$1" all="" t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%R %U %S'; time bash -c "$cmd || true" >/dev/null 2>&1; } 2>&1 )
    all="$all $t"
  done
  echo "$all" | awk '{ w = 0; c = 0; for (i = 1; i <= NF; i += 3) { w += $i; c += $(i + 1) + $(i + 2) } n = NF / 3; print w / n, c / n }'
}

printf "== level 2 documents (%s runs each; seconds)\n" "$runs"
printf "%-14s %9s %9s %9s %9s %9s   %s\n" document "qvox wall" "gs wall" "qvox cpu" "gs cpu" "cpu ratio" "qvox says"
for doc in ls_ps2write ls_pdftops2; do
  file="$work/$doc.ps"
  said=$($qv "$file" 2>&1 | tr '\n' ' ' | cut -c1-60 || true)
  read -r w_qv c_qv < <(mean_times "$qv $file")
  read -r w_gs c_gs < <(mean_times "$gs_cmd $file")
  ratio=$(awk -v a="$c_qv" -v b="$c_gs" 'BEGIN { print a / b }')
  printf "%-14s %9.3f %9.3f %9.3f %9.3f %9.2f   %s\n" "$doc" "$w_qv" "$w_gs" "$c_qv" "$c_gs" "$ratio" "$said"
done
