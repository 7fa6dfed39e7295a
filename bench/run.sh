#!/usr/bin/env bash
# Builds the interpreter and the benchmarks in Release, runs the Google
# Benchmark suite, then times CPU-bound jobs on qvox32 and on Ghostscript
# (installed here with apt-get when missing) and prints the time ratio.
#   bash bench/run.sh [--no-micro] [--runs N]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build-release"
runs=5
micro=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-micro) micro=0 ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: bash bench/run.sh [--no-micro] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

apt_updated=0
install_package() {
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    if [ $apt_updated = 0 ]; then apt-get update -qq >/dev/null || true; apt_updated=1; fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$1" >/dev/null || true
  fi
}
need_package() {  # command package
  command -v "$1" >/dev/null 2>&1 || install_package "$2"
  command -v "$1" >/dev/null 2>&1
}

need_package cmake cmake
need_package g++ g++
[ -f /usr/include/benchmark/benchmark.h ] || install_package libbenchmark-dev
[ -f /usr/include/gtest/gtest.h ] || install_package libgtest-dev
need_package gs ghostscript || { echo "bench: Ghostscript is not available" >&2; exit 1; }
have_hyperfine=0
need_package hyperfine hyperfine && have_hyperfine=1

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON >/dev/null
cmake --build "$build" --target qvox32 qvctl qv_bench -j"$(nproc)" >/dev/null

if [ $micro = 1 ]; then
  echo "== micro-benchmarks"
  "$build/bin/qv_bench"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Ten million adds with the stack kept balanced, and a recursive Fibonacci.
cat >"$work/add_loop.ps" <<'PS'
0 1 1 10000000 { add } for =
PS
cat >"$work/fib.ps" <<'PS'
/fib { dup 2 lt { } { dup 1 sub fib exch 2 sub fib add } ifelse } bind def
27 fib =
PS

# Fill-heavy pages. The shapes come from a small generator written in the
# job itself, so both interpreters draw exactly the same page.
cat >"$work/polygons.ps" <<'PS'
/s 1 def /r { /s s 75 mul 74 add 65537 mod def s 65537 div } def
/hex { /R exch def /cy exch def /cx exch def
  cx R add cy moveto 60 60 300 { dup cos R mul cx add exch sin R mul cy add lineto } for closepath } def
3000 { r setgray r 612 mul r 792 mul r 20 mul 5 add hex fill } repeat showpage
PS
cat >"$work/rectangles.ps" <<'PS'
/s 7 def /r { /s s 75 mul 74 add 65537 mod def s 65537 div } def
20000 { r setgray r 600 mul r 780 mul moveto r 12 mul 0 rlineto 0 r 12 mul rlineto r -12 mul 0 rlineto closepath fill } repeat
showpage
PS
cat >"$work/curves.ps" <<'PS'
/s 3 def /r { /s s 75 mul 74 add 65537 mod def s 65537 div } def
500 { r setgray r 612 mul r 792 mul moveto
  3 { r 612 mul r 792 mul r 612 mul r 792 mul r 612 mul r 792 mul curveto } repeat closepath eofill } repeat
showpage
PS

# Text: a page of 10-point text in one Type 1 font (66 lines of about 62
# glyphs, about 4,000 glyphs), and the same page ten times in one job, where
# the glyph cache does the work.
text_page() {
  echo "/Palatino-Roman findfont 10 scalefont setfont"
  for i in $(seq 0 65); do
    echo "50 $((760 - i * 11)) moveto (Line $i: the quick brown fox jumps over the lazy dog, 0123456789 times.) show"
  done
  echo "showpage"
}
text_page >"$work/text_page.ps"
for i in $(seq 10); do text_page; done >"$work/text_10_pages.ps"

qv="$build/bin/qvox32 -q --overwrite --out $work/qv-pages --format pbm"
gs_cmd="gs -q -dNODISPLAY -dBATCH -dNOPAUSE"
gs_page="gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -sPAPERSIZE=letter -sOutputFile=$work/gs-%d.pbm"

# Mean wall and CPU (user + system) seconds of a shell command over $runs runs.
mean_times() {
  local cmd="$1" all="" t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT='%R %U %S'; time bash -c "$cmd" >/dev/null 2>&1; } 2>&1 )
    all="$all $t"
  done
  echo "$all" | awk '{ w = 0; c = 0; for (i = 1; i <= NF; i += 3) { w += $i; c += $(i + 1) + $(i + 2) } n = NF / 3; print w / n, c / n }'
}

# One job on both interpreters: qvox32 reads it from standard input.
compare() {  # name file gs-command
  local job="$1" file="$2" gs_run="$3" out_qv out_gs w_qv c_qv w_gs c_gs ratio
  out_qv=$($qv - <"$file" | tr '\n' ' ' | cut -c1-20)
  out_gs=$($gs_run "$file" | tr '\n' ' ' | cut -c1-20)
  if [ $have_hyperfine = 1 ]; then
    hyperfine --warmup 1 --runs "$runs" --export-csv "$work/$job.csv" \
      -n qvox32 "$qv - < $file" -n gs "$gs_run $file" >/dev/null
    read -r w_qv c_qv < <(awk -F, '$1 == "qvox32" { print $2, $5 + $6 }' "$work/$job.csv")
    read -r w_gs c_gs < <(awk -F, '$1 == "gs" { print $2, $5 + $6 }' "$work/$job.csv")
  else
    read -r w_qv c_qv < <(mean_times "$qv - < $file")
    read -r w_gs c_gs < <(mean_times "$gs_run $file")
  fi
  ratio=$(awk -v a="$c_qv" -v b="$c_gs" 'BEGIN { print a / b }')
  printf "%-24s %9.3f %9.3f %9.3f %9.3f %9.2f   %s| %s\n" "$job" "$w_qv" "$w_gs" "$c_qv" "$c_gs" "$ratio" "$out_qv" "$out_gs"
}

# The ratio is taken on CPU time, which other work on the machine disturbs less
# than wall time; both are shown. Page jobs write a 300 dpi letter page each
# (qvox32 as PBM into a folder, Ghostscript as pbmraw).
printf "\n== jobs (%s runs each; seconds)\n" "$runs"
printf "%-24s %9s %9s %9s %9s %9s   %s\n" job "qvox wall" "gs wall" "qvox cpu" "gs cpu" "cpu ratio" "output qvox | gs"
for job in add_loop fib; do compare "$job" "$work/$job.ps" "$gs_cmd"; done
for job in polygons rectangles curves; do compare "$job" "$work/$job.ps" "$gs_page"; done
qv_plain="$qv"
qv="$qv --root $work/root"  # a root of its own, provisioned with the reduced Type 1 fonts
for job in text_page text_10_pages; do compare "$job" "$work/$job.ps" "$gs_page"; done
qv="$qv_plain"

# Text in a standard font (a TrueType file of the font folder here, a Type 1
# font in Ghostscript): loading the font up to its first glyph, and a page of
# 10-point Times-Roman.
cat >"$work/font_first_glyph.ps" <<'PS'
/Times-Roman findfont 10 scalefont setfont 72 700 moveto (A) show showpage
PS
cat >"$work/text_page.ps" <<'PS'
/Times-Roman findfont 10 scalefont setfont
/line (The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123456789.) def
0 1 59 { 72 exch 12 mul 740 exch sub moveto line show } for showpage
PS
for job in font_first_glyph text_page; do compare "$job" "$work/$job.ps" "$gs_page"; done

# Drawings of the test corpus (when it is there) at 300 and 600 dpi: the
# device resolution is forced on both sides.
corpus="$root/../shared/corpus/ps"
# A work tree of the repository sits one folder deeper.
[ -d "$corpus" ] || corpus="$root/../../shared/corpus/ps"
if [ -d "$corpus" ]; then
  for res in 300 600; do
    qv="$build/bin/qvox32 -q --overwrite --out $work/qv-pages --format pbm --resolution ${res}x${res}"
    gs_res="gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r$res -sPAPERSIZE=letter -sOutputFile=$work/gs-%d.pbm"
    for name in tiger.eps doretree.ps bb_ch7_fractarrow.ps bb_program1_wedges.ps; do
      [ -f "$corpus/$name" ] && compare "${name%.*}@$res" "$corpus/$name" "$gs_res"
    done
  done
fi

# Ten one-page jobs through the background host, as the port monitor sends
# them: qvctl feed starts the host (first run) or finds it (second run),
# sends the jobs and returns when the host has served them.
printf "\n== 10 jobs through qvctl feed (wall seconds)\n"
feed_root="$work/feed-root"
for i in $(seq -w 1 10); do
  printf '%%!\n(job %s) print\nnewpath 100 100 moveto 200 0 rlineto 0 200 rlineto closepath fill showpage\n' "$i" \
    >"$work/feed-$i.ps"
done
"$build/bin/qvctl" --root "$feed_root" provision >/dev/null
for run in "host started by feed" "host running"; do
  t0=$(date +%s.%N)
  "$build/bin/qvctl" --root "$feed_root" feed "$work"/feed-*.ps >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v what="$run" 'BEGIN { printf "%-24s %9.3f total %9.3f per job\n", what, b - a, (b - a) / 10 }'
done
"$build/bin/qvctl" --root "$feed_root" stop >/dev/null
