#!/usr/bin/env bash
# The cost of a trivial job: CPU time (user + system) and peak memory of
# qvox32 and of Ghostscript on the same one-page job at 300 dpi, in one run,
# with their ratio. Each program runs N times; the median counts.
#   bash bench/startup.sh [--build DIR] [--runs N]
# The build folder should hold a Release qvox32 (cmake -DCMAKE_BUILD_TYPE=Release).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build-release"
[ -x "$build/bin/qvox32" ] || build="$root/build"
runs=11
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: bash bench/startup.sh [--build DIR] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$build/bin/qvox32" ] || { echo "startup bench: no qvox32 in $build/bin" >&2; exit 1; }
command -v gs >/dev/null || { echo "startup bench: Ghostscript (gs) is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '%%!\n72 72 moveto 100 0 rlineto 0 100 rlineto closepath fill showpage\n' >"$work/trivial.ps"
# The root is provisioned before the runs: provisioning is not start-up.
"$build/bin/qvox32" -q --root "$work/root" --output "$work/warm.pbm" "$work/trivial.ps" >/dev/null

# median CPU milliseconds and median peak KiB of N runs of a command
# (getrusage of the child: microseconds, where time(1) counts in tens of ms)
measure() {
  python3 - "$runs" "$@" <<'PY'
import resource, subprocess, sys, os
runs, cmd = int(sys.argv[1]), sys.argv[2:]
cpu, mem = [], []
for _ in range(runs):
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_RDWR)
        os.dup2(fd, 1); os.dup2(fd, 2)
        os.execvp(cmd[0], cmd)
    _, status, ru = os.wait4(pid, 0)
    cpu.append((ru.ru_utime + ru.ru_stime) * 1000)
    mem.append(ru.ru_maxrss)
cpu.sort(); mem.sort()
print("%.1f %d" % (cpu[len(cpu) // 2], mem[len(mem) // 2]))
PY
}

read -r qv_ms qv_kib < <(measure "$build/bin/qvox32" -q --root "$work/root" --overwrite --output "$work/qv.pbm" "$work/trivial.ps")
read -r gs_ms gs_kib < <(measure gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -sOutputFile="$work/gs.pbm" "$work/trivial.ps")
printf '%-8s %10s %12s\n' program "cpu (ms)" "peak (KiB)"
printf '%-8s %10s %12s\n' qvox32 "$qv_ms" "$qv_kib" gs "$gs_ms" "$gs_kib"
awk -v a="$qv_ms" -v b="$gs_ms" -v c="$qv_kib" -v d="$gs_kib" \
  'BEGIN { printf "ratio qvox32/gs: cpu %.2f, peak memory %.2f\n", (b ? a / b : 0), (d ? c / d : 0) }'
