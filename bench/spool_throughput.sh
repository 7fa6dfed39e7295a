#!/usr/bin/env bash
# Throughput of the spooler road, measured on this machine:
#  1. 100 small PostScript jobs through the spooler service into a running interpreter, one
#     after the other: the median and the largest time from submission to the page written;
#  2. one 20 MB job through the monitor's ring and pipe (into a stand-in host that keeps the
#     bytes in a file), against cat copying the same file through a pipe into a file.
# The monitor's pause before each job's closing line feed is QV_MONITOR_LF_WAIT_MS (default
# here 100 ms; the monitor's own default is 5000 ms, which adds 5 s to every job).
# Usage: bash bench/spool_throughput.sh [BIN-FOLDER]   (default build/bin)
set -eu
BIN=$(cd "${1:-build/bin}" && pwd)
export QV_MONITOR_LF_WAIT_MS=${QV_MONITOR_LF_WAIT_MS:-100}
T=$(mktemp -d /tmp/qvbench-XXXXXX)
trap '"$BIN/qvspooler" --root "$T/r1" --stop >/dev/null 2>&1 || true; "$BIN/qvspooler" --root "$T/r2" --stop >/dev/null 2>&1 || true; rm -rf "$T"' EXIT
now() { date +%s%N; }

printf '%%!\nnewpath 100 100 moveto 300 100 lineto 300 300 lineto closepath fill showpage\n' > "$T/small.ps"
"$BIN/qvspooler" --root "$T/r1" --printers >/dev/null
"$BIN/qvspooler" --root "$T/r1" --serve >"$T/service.log" 2>&1 &
sleep 0.5
"$BIN/qvspooler" --root "$T/r1" "$T/small.ps" >/dev/null   # starts the interpreter
out="$T/r1/output"
: > "$T/times"
for i in $(seq 100); do
  before=$(ls "$out" | wc -l)
  t0=$(now)
  "$BIN/qvspooler" --root "$T/r1" "$T/small.ps" >/dev/null
  while [ "$(ls "$out" | wc -l)" -le "$before" ]; do sleep 0.005; done
  echo $(( ($(now) - t0) / 1000000 )) >> "$T/times"
  [ $((i % 20)) -eq 0 ] && echo "  $i jobs" >&2
done
sort -n "$T/times" > "$T/sorted"
echo "100 small jobs (line-feed pause ${QV_MONITOR_LF_WAIT_MS} ms): median $(sed -n 50p "$T/sorted") ms, max $(tail -1 "$T/sorted") ms from submission to the page written"

# 20 MB through the ring and the pipe.
head -c $((20 << 20)) /dev/urandom > "$T/big.ps"
printf '%%!' | dd of="$T/big.ps" conv=notrunc status=none
"$BIN/qvspooler" --root "$T/r2" --printers >/dev/null
"$BIN/qvctl" --root "$T/r2" reg >/dev/null
QV_ROOT="$T/r2" python3 - "$T/r2/system.reg" "$BIN/qv_fake_host" <<'PY' 2>/dev/null || sed -i "s|^\"QVOX Command Line\"=.*|\"QVOX Command Line\"=\"$BIN/qv_fake_host\"|" "$T/r2/system.reg"
import sys
p, prog = sys.argv[1], sys.argv[2]
s = open(p).read().splitlines()
s = ['"QVOX Command Line"="%s"' % prog if l.startswith('"QVOX Command Line"=') else l for l in s]
open(p, 'w').write('\n'.join(s) + '\n')
PY
QV_MONITOR_LF_WAIT_MS=0 "$BIN/qvspooler" --root "$T/r2" "$T/big.ps" >/dev/null
ms=$(grep '^print_ms=' "$T"/r2/spool/*.SHD | tail -1 | cut -d= -f2)
cmp -n $((20 << 20)) "$T/big.ps" "$T/r2/run/fake.bytes" || { echo "the bytes differ"; exit 1; }
t0=$(now); cat "$T/big.ps" | cat > "$T/copy"; cat_ms=$(( ($(now) - t0) / 1000000 ))
echo "20 MB job through ring and pipe: ${ms} ms ($(( 20 * 1000 / (ms > 0 ? ms : 1) )) MB/s); cat through a pipe: ${cat_ms} ms ($(( 20 * 1000 / (cat_ms > 0 ? cat_ms : 1) )) MB/s)"
