#!/usr/bin/env bash
# Filters against Ghostscript, in one run: the corpus fax page decoded
# through CCITTFaxDecode in all three encodings (one-dimensional, mixed
# two-dimensional, Group 4), and a 1 MB LZW stream decoded through
# LZWDecode into an 8-bit image on a 300 dpi page, upright and turned, and
# the fax page into a 1-bit image; a 20 MB Flate stream through FlateDecode
# and a 12-megapixel JPEG through DCTDecode, each read into a string (these
# two at languagelevel 2). Both interpreters run the
# same PostScript; the ratio is taken on CPU time (user + system).
#   bash bench/filters.sh [--runs N] [--build DIR] [--corpus DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build-release"
corpus="$root/../shared/corpus"
[ -d "$corpus" ] || corpus="$root/../../shared/corpus"
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --build) build="$2"; shift ;;
    --corpus) corpus="$2"; shift ;;
    *) echo "usage: bash bench/filters.sh [--runs N] [--build DIR] [--corpus DIR]" >&2; exit 2 ;;
  esac
  shift
done
command -v gs >/dev/null || { echo "filters bench: Ghostscript (gs) is needed" >&2; exit 1; }
[ -d "$corpus/ccitt" ] || { echo "filters bench: no corpus at $corpus" >&2; exit 1; }
corpus="$(cd "$corpus" && pwd)"

if [ ! -x "$build/bin/qvox32" ]; then
  echo "== building qvox32 (Release) in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target qvox32 -j"$(nproc)" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The fax page decoded 20 times per job, the bytes read into a string.
fax_job() {  # stream K EndOfLine EncodedByteAlign
  cat <<PS
/p 8 dict def p /K $2 put p /Columns 1728 put p /Rows 1100 put p /EndOfLine $3 put
p /EncodedByteAlign $4 put p /BlackIs1 true put
/s 8192 string def
20 { /src ($corpus/ccitt/$1) (r) file def /f src p /CCITTFaxDecode filter def
  { f s readstring exch pop not { exit } if } loop src closefile } repeat
(ok) print
PS
}
fax_job fax_page_k0_eol_rtc.bin 0 true false >"$work/fax_g3_1d.ps"
fax_job fax_page_k4_eol_tiff.bin 4 true false >"$work/fax_g3_2d.ps"
fax_job fax_page_kneg1_eofb_tiff.bin -1 false false >"$work/fax_g4.ps"

# About 1 MB of LZW: a 2048 x 1536 8-bit picture of smooth bands and noise,
# encoded by Ghostscript's LZWEncode.
python3 - "$work/picture.raw" <<'PY'
import random, sys
random.seed(5)
w, h = 2048, 1536
rows = []
for y in range(h):
    base = bytes(((x * 7 + y * 3) // 16 + (random.getrandbits(1) if (x // 64 + y // 64) % 7 == 0 else 0)) & 255 for x in range(w))
    rows.append(base)
open(sys.argv[1], "wb").write(b"".join(rows))
PY
gs -q -dNODISPLAY -dNOSAFER -sIN="$work/picture.raw" -sOUT="$work/picture.lzw" "$corpus/tools/gs_lzwencode.ps"
cat >"$work/lzw_read.ps" <<PS
/f ($work/picture.lzw) (r) file /LZWDecode filter def /s 4096 string def
{ f s readstring exch pop not { exit } if } loop (ok) print
PS
cat >"$work/lzw_image.ps" <<PS
/f ($work/picture.lzw) (r) file /LZWDecode filter def /s 4096 string def
gsave 36 72 translate 540 405 scale
2048 1536 8 [2048 0 0 -1536 0 1536] { f s readstring pop } image
grestore showpage (ok) print
PS

# The same picture turned a quarter (landscape), and the fax page decoded
# into a 1-bit image over the width of the page.
cat >"$work/lzw_image_turned.ps" <<PS
/f ($work/picture.lzw) (r) file /LZWDecode filter def /s 4096 string def
gsave 576 36 translate 90 rotate 720 540 scale
2048 1536 8 [2048 0 0 -1536 0 1536] { f s readstring pop } image
grestore showpage (ok) print
PS
cat >"$work/fax_image.ps" <<PS
/p 8 dict def p /K -1 put p /Columns 1728 put p /Rows 1100 put p /EndOfLine false put
/f ($corpus/ccitt/fax_page_kneg1_eofb_tiff.bin) (r) file p /CCITTFaxDecode filter def /s 4096 string def
gsave 18 100 translate 576 600 scale
1728 1100 1 [1728 0 0 -1100 0 1100] { f s readstring pop } image
grestore showpage (ok) print
PS

# A 20 MB Flate stream (40 MB of 4-bit noise), and a 4000 x 3000 RGB JPEG
# of gradients and noise made by netpbm.
python3 - "$work/noise.flate" "$work/photo.ppm" <<'PY'
import os, random, sys, zlib
table = bytes(b & 15 for b in range(256))
open(sys.argv[1], "wb").write(zlib.compress(os.urandom(40 << 20).translate(table), 6))
random.seed(7)
w, h = 4000, 3000
noise = os.urandom(w * 3)
rows = []
for y in range(h):
    row = bytearray(w * 3)
    for x in range(0, w * 3, 3):
        row[x] = (x // 12 + y // 12) & 255
        row[x + 1] = (y // 6) & 255
        row[x + 2] = noise[(x + y * 7) % len(noise)]
    rows.append(bytes(row))
open(sys.argv[2], "wb").write(b"P6 %d %d 255\n" % (w, h) + b"".join(rows))
PY
pnmtojpeg --quality=85 "$work/photo.ppm" >"$work/photo.jpg"
for codec in flate:noise.flate:FlateDecode jpeg:photo.jpg:DCTDecode; do
  IFS=: read -r name file filter <<<"$codec"
  cat >"$work/${name}_read.ps" <<PS
/f ($work/$file) (r) file /$filter filter def /s 65535 string def
{ f s readstring exch pop not { exit } if } loop (ok) print
PS
done

# Jobs read disk files only inside their root and the folders its QVDrv.ini
# opens: a root of the benchmark's own opens the work folder and the corpus.
"$build/bin/qvox32" --root "$work/root" --out "$work/qv-pages" -q - </dev/null >/dev/null 2>&1 || true
printf '\n[fileaccess]\nfolder1=%s\nfolder2=%s\n' "$work" "$corpus" >>"$work/root/drive_c/WINDOWS/QVDrv.ini"
qv1="$build/bin/qvox32 -q --root $work/root --out $work/qv-pages --format pbm"
qv2="$qv1 --language-level 2"
gs_cmd="gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -sPAPERSIZE=letter -sOutputFile=$work/gs-%d.pbm"

# Mean wall and CPU seconds of a command over $runs runs.
mean_times() {
  local cmd="$1" all="" t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%R %U %S'; time bash -c "$cmd" >/dev/null 2>&1; } 2>&1 )
    all="$all $t"
  done
  echo "$all" | awk '{ w = 0; c = 0; for (i = 1; i <= NF; i += 3) { w += $i; c += $(i + 1) + $(i + 2) } n = NF / 3; print w / n, c / n }'
}

printf "== filters (%s runs each; seconds; LZW stream %s bytes, Flate stream %s bytes, JPEG %s bytes)\n" "$runs" \
  "$(stat -c %s "$work/picture.lzw")" "$(stat -c %s "$work/noise.flate")" "$(stat -c %s "$work/photo.jpg")"
printf "%-14s %9s %9s %9s %9s %9s   %s\n" job "qvox wall" "gs wall" "qvox cpu" "gs cpu" "cpu ratio" "output qvox | gs"
for job in ${QV_BENCH_JOBS:-fax_g3_1d fax_g3_2d fax_g4 lzw_read lzw_image lzw_image_turned fax_image flate_read jpeg_read}; do
  file="$work/$job.ps"
  qv=$qv1
  case $job in flate_read|jpeg_read) qv=$qv2 ;; esac
  out_qv=$($qv "$file" 2>&1 | tr '\n' ' ' | cut -c1-20)
  out_gs=$($gs_cmd "$file" 2>&1 | tr '\n' ' ' | cut -c1-20)
  read -r w_qv c_qv < <(mean_times "$qv $file")
  read -r w_gs c_gs < <(mean_times "$gs_cmd $file")
  ratio=$(awk -v a="$c_qv" -v b="$c_gs" 'BEGIN { print a / b }')
  printf "%-14s %9.3f %9.3f %9.3f %9.3f %9.2f   %s| %s\n" "$job" "$w_qv" "$w_gs" "$c_qv" "$c_gs" "$ratio" "$out_qv" "$out_gs"
done
