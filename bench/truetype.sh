#!/usr/bin/env bash
# Text in the standard fonts, which come from the TrueType files of the font
# folder: qvox32 against Ghostscript on the same jobs in one run (CPU time
# ratio), at 300 and 600 dpi. The jobs: loading Times-Roman up to its first
# glyph (start-up included), a page of 10-point Times-Roman, and the same
# page with hinting's share shown by a rotated copy (unhinted glyphs).
#   bash bench/truetype.sh [--build DIR] [--runs N]
# The build folder must hold a Release qvox32 (e.g. cmake -DCMAKE_BUILD_TYPE=Release).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build-release"
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: bash bench/truetype.sh [--build DIR] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$build/bin/qvox32" ] || { echo "truetype bench: no qvox32 in $build/bin" >&2; exit 1; }
command -v gs >/dev/null || { echo "truetype bench: Ghostscript (gs) is not installed" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "truetype bench: hyperfine is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/first_glyph.ps" <<'PS'
/Times-Roman findfont 10 scalefont setfont 72 700 moveto (A) show showpage
PS
page() {  # extra PostScript before the lines
  echo "/Times-Roman findfont 10 scalefont setfont $1"
  echo "/line (The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123456789.) def"
  echo "0 1 59 { 72 exch 12 mul 740 exch sub moveto line show } for showpage"
}
page "" >"$work/times_page.ps"
# Turned by 1 degree about the page centre: the same glyphs, drawn unhinted.
page "306 396 translate 1 rotate -306 -396 translate" >"$work/times_page_unhinted.ps"

"$build/bin/qvox32" -q --root "$work/root" --out "$work/qv" "$work/first_glyph.ps" >/dev/null  # provisions the root

printf "%-26s %9s %9s %9s %9s %9s\n" job "qvox wall" "gs wall" "qvox cpu" "gs cpu" "cpu ratio"
for res in 300 600; do
  qv="$build/bin/qvox32 -q --root $work/root --overwrite --out $work/qv --format pbm --resolution ${res}x${res}"
  gs_run="gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r$res -sPAPERSIZE=letter -sOutputFile=$work/gs-%d.pbm"
  for job in first_glyph times_page times_page_unhinted; do
    hyperfine --warmup 1 --runs "$runs" --export-csv "$work/$job.csv" \
      -n qvox32 "$qv $work/$job.ps" -n gs "$gs_run $work/$job.ps" >/dev/null
    read -r w_qv c_qv < <(awk -F, '$1 == "qvox32" { print $2, $5 + $6 }' "$work/$job.csv")
    read -r w_gs c_gs < <(awk -F, '$1 == "gs" { print $2, $5 + $6 }' "$work/$job.csv")
    printf "%-26s %9.4f %9.4f %9.4f %9.4f %9.2f\n" "$job@$res" "$w_qv" "$w_gs" "$c_qv" "$c_gs" \
      "$(awk -v a="$c_qv" -v b="$c_gs" 'BEGIN { print a / b }')"
  done
done
