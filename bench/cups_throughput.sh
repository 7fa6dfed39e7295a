#!/usr/bin/env bash
# Throughput of printing through CUPS: 100 one-page PostScript jobs through one queue, one after
# the other, each timed from lp until CUPS has it completed (the interpreter has printed the
# page); the median and the largest time, and the backend's share (the time the qvox backend
# ran, measured by a wrapper). The same 100 jobs then go through a queue of the same printer
# description whose backend renders with Ghostscript (300 dpi, one bitmap a page), and the
# ratio of the medians is reported.
# Usage: bash bench/cups_throughput.sh [BIN-FOLDER [SOURCE-FOLDER]]   (default build/bin and .)
set -u
BIN=$(cd "${1:-build/bin}" && pwd)
SRC=$(cd "${2:-.}" && pwd)
PREFIX=
. "$SRC/tests/monitor/cups_scheduler.sh"
now() { date +%s%N; }

# The backends, each timing itself into $T/backend-NAME.times (milliseconds a job).
mv "$T/serverbin/backend/qvox" "$T/serverbin/backend/qvox.real"
mkdir -p "$T/gsout"
for name in qvox gsprint; do
  if [ "$name" = qvox ]; then run="\"$T/serverbin/backend/qvox.real\" \"\$@\""; else
    run="if [ \$# -eq 0 ]; then exit 0; fi; gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -sOutputFile=$T/gsout/page-%d.pbm \"\${6:--}\" >/dev/null"
  fi
  cat > "$T/serverbin/backend/$name" <<SH
#!/bin/sh
t0=\$(date +%s%N)
$run
rc=\$?
[ \$# -gt 0 ] && echo \$(( (\$(date +%s%N) - t0) / 1000000 )) >> "$T/backend-$name.times"
exit \$rc
SH
  chmod 0700 "$T/serverbin/backend/$name"
done

"$QVSPOOLER" --root "$T/r1" --printers >/dev/null || fail "cannot provision the root"
lpadmin -p qv -E -v "qvox:/auto?root=$T/r1" -P "$PPDS/dravik20.ppd" 2>/dev/null || fail "lpadmin qv"
lpadmin -p gs -E -v "gsprint:/" -P "$PPDS/dravik20.ppd" 2>/dev/null || fail "lpadmin gs"
printf '%%!\nnewpath 100 100 moveto 300 100 lineto 300 300 lineto closepath fill showpage\n' > "$T/small.ps"

# Prints N jobs on QUEUE one after the other; their times (ms) go to $T/QUEUE.times.
run_jobs() {
  local queue=$1 n=$2 t0
  : > "$T/$queue.times"
  for _ in $(seq "$n"); do
    t0=$(now)
    lp -d "$queue" "$T/small.ps" >/dev/null || fail "lp $queue"
    until [ -z "$(lpstat -W not-completed -o "$queue" 2>/dev/null)" ]; do sleep 0.005; done
    echo $(( ($(now) - t0) / 1000000 )) >> "$T/$queue.times"
  done
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
largest() { sort -n "$1" | tail -1; }
run_jobs qv 3 && run_jobs gs 3   # the interpreter started, the caches warm
: > "$T/backend-qvox.times"; : > "$T/backend-gsprint.times"
run_jobs qv 100
run_jobs gs 100
failed=$(grep -c 'Backend returned status' "$T/log/error_log")
[ "$failed" -eq 0 ] || fail "$failed jobs failed"
[ "$(ls "$T/r1/output" | wc -l)" -ge 100 ] || fail "the interpreter printed $(ls "$T/r1/output" | wc -l) pages, not 100"
echo "100 one-page jobs through CUPS, lp to completed (ms):"
echo "  qvox:        median $(median "$T/qv.times"), largest $(largest "$T/qv.times"); backend median $(median "$T/backend-qvox.times"), largest $(largest "$T/backend-qvox.times")"
echo "  Ghostscript: median $(median "$T/gs.times"), largest $(largest "$T/gs.times"); backend median $(median "$T/backend-gsprint.times"), largest $(largest "$T/backend-gsprint.times")"
awk -v a="$(median "$T/qv.times")" -v b="$(median "$T/gs.times")" 'BEGIN { printf "  ratio of the medians (qvox / Ghostscript): %.2f\n", a / b }'
