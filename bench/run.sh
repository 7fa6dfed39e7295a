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
cmake --build "$build" --target qvox32 qv_bench -j"$(nproc)" >/dev/null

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

qv="$build/bin/qvox32 -"
gs_cmd="gs -q -dNODISPLAY -dBATCH -dNOPAUSE"

# Mean wall time in seconds of a shell command over $runs runs.
mean_time() {
  local cmd="$1" t0 t1 times=""
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    bash -c "$cmd" >/dev/null
    t1=$(date +%s.%N)
    times="$times $t0 $t1"
  done
  echo "$times" | awk '{ s = 0; for (i = 1; i < NF; i += 2) s += $(i + 1) - $i; print s / (NF / 2) }'
}

printf "\n== jobs (%s runs each)\n" "$runs"
printf "%-10s %14s %14s %10s   %s\n" job "qvox32 (s)" "gs (s)" "qvox/gs" "output qvox | gs"
for job in add_loop fib; do
  file="$work/$job.ps"
  out_qv=$($qv <"$file" | tr '\n' ' ')
  out_gs=$($gs_cmd "$file" | tr '\n' ' ')
  if [ $have_hyperfine = 1 ]; then
    hyperfine --warmup 1 --runs "$runs" --export-csv "$work/$job.csv" \
      -n qvox32 "$qv < $file" -n gs "$gs_cmd $file" >/dev/null
    t_qv=$(awk -F, '$1 == "qvox32" { print $2 }' "$work/$job.csv")
    t_gs=$(awk -F, '$1 == "gs" { print $2 }' "$work/$job.csv")
  else
    t_qv=$(mean_time "$qv < $file")
    t_gs=$(mean_time "$gs_cmd $file")
  fi
  ratio=$(awk -v a="$t_qv" -v b="$t_gs" 'BEGIN { print a / b }')
  printf "%-10s %14.3f %14.3f %10.2f   %s| %s\n" "$job" "$t_qv" "$t_gs" "$ratio" "$out_qv" "$out_gs"
done
