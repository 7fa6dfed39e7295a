#!/usr/bin/env bash
# Level 2 graphics against Ghostscript, in one run: a colour photograph
# (1200 × 800 RGB samples) through colorimage, a full-page RGB gradient
# through shfill, the netpbm colour document of tests/documents, ps2write
# output (a manual page, four pages) and patterns with mesh shadings. Both interpreters run the same PostScript at 300 dpi;
# the ratio is taken on CPU time (user + system).
#   bash bench/level2_graphics.sh [--runs N] [--build DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build"
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --build) build="$2"; shift ;;
    *) echo "usage: bash bench/level2_graphics.sh [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done
command -v gs >/dev/null || { echo "level 2 graphics bench: Ghostscript (gs) is needed" >&2; exit 1; }
[ -x "$build/bin/qvox32" ] || { echo "level 2 graphics bench: build qvox32 first (in $build)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkd='/mkd { counttomark 2 idiv dup dict begin { def } repeat pop currentdict end } def'

# A photograph-like picture made on the fly: smooth colour ramps with
# noise, one row of 1200 RGB samples at a time.
cat >"$work/photo_colorimage.ps" <<PS
/row 3600 string def /y 0 def
/fill { 0 1 1199 { /x exch def
  row x 3 mul x y add 7 mul 255 mod cvi put
  row x 3 mul 1 add y 3 mul x sub abs 255 mod cvi put
  row x 3 mul 2 add x y mul 13 mul 255 mod cvi put } for /y y 1 add def row } def
36 100 translate 540 360 scale
1200 800 8 [1200 0 0 -800 0 800] { fill } false 3 colorimage showpage
PS
cat >"$work/gradient_shfill.ps" <<PS
$mkd
0 1 2 { pop
  gsave 0 0 612 792 rectclip
  mark /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792]
    /Function mark /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0.5 1] /N 1 mkd /Extend [true true] mkd shfill
  grestore showpage } for
PS
# A real photograph's data through colorimage: ImageMagick's rose, 1120 ×
# 736 samples, as netpbm writes it (three hex sources).
jobs_default="photo_colorimage gradient_shfill pnmtops_rose_color ps2write_groff_ls handmade_patterns"
if command -v convert >/dev/null && command -v pnmtops >/dev/null; then
  convert rose: -resize 1600% ppm:- 2>/dev/null | pnmtops -noturn >"$work/photo_pnmtops.ps" 2>/dev/null
  jobs_default="photo_colorimage photo_pnmtops gradient_shfill pnmtops_rose_color ps2write_groff_ls handmade_patterns"
fi
cp "$root/tests/documents/pnmtops_rose_color.ps" "$work/pnmtops_rose_color.ps"
cp "$root/tests/documents/ps2write_groff_ls.ps" "$work/ps2write_groff_ls.ps"
cp "$root/tests/documents/handmade_patterns.ps" "$work/handmade_patterns.ps"

"$build/bin/qvox32" --root "$work/root" --out "$work/qv-pages" -q - </dev/null >/dev/null 2>&1 || true
qv="$build/bin/qvox32 -q --language-level 2 --root $work/root --out $work/qv-pages --overwrite --format pbm"
gs_cmd="gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -sPAPERSIZE=letter -sOutputFile=$work/gs-%d.pbm"

mean_times() {
  local cmd="$1" all="" t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%R %U %S'; time bash -c "$cmd || true" >/dev/null 2>&1; } 2>&1 )
    all="$all $t"
  done
  echo "$all" | awk '{ w = 0; c = 0; for (i = 1; i <= NF; i += 3) { w += $i; c += $(i + 1) + $(i + 2) } n = NF / 3; print w / n, c / n }'
}

printf "== level 2 graphics (%s runs each; seconds)\n" "$runs"
printf "%-20s %9s %9s %9s %9s %9s   %s\n" job "qvox wall" "gs wall" "qvox cpu" "gs cpu" "cpu ratio" "qvox output"
for job in ${JOBS:-$jobs_default}; do
  file="$work/$job.ps"
  out_qv=$( { $qv "$file" 2>&1 || true; } | tr '\n' ' ' | cut -c1-30)
  read -r w_qv c_qv < <(mean_times "$qv $file")
  read -r w_gs c_gs < <(mean_times "$gs_cmd $file")
  ratio=$(awk -v a="$c_qv" -v b="$c_gs" 'BEGIN { print a / b }')
  printf "%-20s %9.3f %9.3f %9.3f %9.3f %9.2f   %s\n" "$job" "$w_qv" "$w_gs" "$c_qv" "$c_gs" "$ratio" "${out_qv:--}"
done
