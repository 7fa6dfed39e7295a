#!/usr/bin/env bash
# A page of 10-point text from a CID-keyed TrueType font (CIDFontType 2
# under Identity-H, the font texttopdf embeds, as pdftops -level3 writes
# it) and from a compact font (NimbusSans-Regular's CFF read by
# FontSetInit's StartData): qvox32 against Ghostscript on the same jobs in
# one run (CPU time ratio), at 300 and 600 dpi.
#   bash bench/cid_fonts.sh [--build DIR] [--runs N]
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
    *) echo "usage: bash bench/cid_fonts.sh [--build DIR] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
otf=/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf
[ -x "$build/bin/qvox32" ] || { echo "cid fonts bench: no qvox32 in $build/bin" >&2; exit 1; }
command -v gs >/dev/null || { echo "cid fonts bench: Ghostscript (gs) is not installed" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "cid fonts bench: hyperfine is not installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "cid fonts bench: python3 is needed to cut the CFF table" >&2; exit 1; }
[ -f "$otf" ] || { echo "cid fonts bench: $otf is missing (fonts-urw-base35)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

line="The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123456789."
# DejaVu Sans Mono keeps the Macintosh glyph order: glyph = character - 29.
hexline=$(printf '%s' "$line" | od -An -v -tu1 | tr -s ' \n' '\n' | awk 'NF { printf "%04x", $1 - 29 }')
{
  echo "%!PS"
  awk '/^%%BeginResource: font/,/^%%EndResource/' "$root/tests/documents/pdftops3_texttopdf_gpl.ps"
  echo "/CT /Identity-H [/AOAWF] composefont pop /CT findfont 10 scalefont setfont"
  echo "/line <$hexline> def"
  echo "0 1 59 { 72 exch 12 mul 740 exch sub moveto line show } for showpage"
} >"$work/cid_truetype_page.ps"

python3 - "$otf" "$work/cff.bin" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
for i in range(struct.unpack('>H', d[4:6])[0]):
    tag, _, off, n = struct.unpack('>4sIII', d[12 + 16 * i:28 + 16 * i])
    if tag == b'CFF ':
        open(sys.argv[2], 'wb').write(d[off:off + n])
PY
{
  printf '%%!PS\n/FontSetInit /ProcSet findresource begin\n/NimbusSans-Regular %d StartData ' "$(stat -c %s "$work/cff.bin")"
  cat "$work/cff.bin"
  printf '\n/NimbusSans-Regular findfont 10 scalefont setfont\n/line (%s) def\n' "$line"
  echo "0 1 59 { 72 exch 12 mul 740 exch sub moveto line show } for showpage"
} >"$work/cff_page.ps"

qv0="$build/bin/qvox32 -q --root $work/root --language-level 2 --overwrite --out $work/qv --format pbm"
$qv0 "$work/cid_truetype_page.ps" >/dev/null  # provisions the root

printf "%-24s %9s %9s %9s %9s %9s\n" job "qvox wall" "gs wall" "qvox cpu" "gs cpu" "cpu ratio"
for res in 300 600; do
  qv="$qv0 --resolution ${res}x${res}"
  gs_run="gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r$res -sPAPERSIZE=letter -sOutputFile=$work/gs-%d.pbm"
  for job in cid_truetype_page cff_page; do
    hyperfine --warmup 1 --runs "$runs" --export-csv "$work/$job.csv" \
      -n qvox32 "$qv $work/$job.ps" -n gs "$gs_run $work/$job.ps" >/dev/null
    read -r w_qv c_qv < <(awk -F, '$1 == "qvox32" { print $2, $5 + $6 }' "$work/$job.csv")
    read -r w_gs c_gs < <(awk -F, '$1 == "gs" { print $2, $5 + $6 }' "$work/$job.csv")
    printf "%-24s %9.4f %9.4f %9.4f %9.4f %9.2f\n" "$job@$res" "$w_qv" "$w_gs" "$c_qv" "$c_gs" \
      "$(awk -v a="$c_qv" -v b="$c_gs" 'BEGIN { print a / b }')"
  done
done
