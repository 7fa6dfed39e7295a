#!/usr/bin/env bash
# Printing from Linux through a real CUPS scheduler: a cupsd of its own in a temporary folder
# (its own socket, no system service), queues with the qvox backend and the printer
# description, PostScript, PCL and PDF jobs submitted with lp, and a class of two queues on
# two roots that shares 20 jobs. Exit 77 (skipped) only when CUPS cannot run at all.
# Usage: cups_e2e.sh BIN-FOLDER SOURCE-FOLDER
set -u
BIN=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
CUPSD=/usr/sbin/cupsd
for tool in "$CUPSD" lp lpadmin lpstat cupsenable cupsaccept; do
  if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed (tools/deps.sh installs CUPS)"; exit 77; fi
done
[ -d /usr/lib/cups/filter ] || { echo "SKIP: the CUPS filters are not installed"; exit 77; }

T=$(mktemp -d /tmp/qvcups-XXXXXX)
chmod 755 "$T"
CUPSD_PID=
fail() {
  echo "FAIL: $*"
  [ -f "$T/log/error_log" ] && cp "$T/log/error_log" /tmp/qvcups-error_log && grep -v '^d' "$T/log/error_log" | tail -40
  exit 1
}
cleanup() {
  for r in "$T"/r1 "$T"/r2; do [ -d "$r" ] && "$BIN/qvspooler" --root "$r" --stop >/dev/null 2>&1; done
  [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT

mkdir -p "$T"/{etc/ppd,spool,cache,state,log,tmp,serverbin/backend}
chmod 755 "$T"/serverbin "$T"/serverbin/backend
chmod 1777 "$T"/tmp
for d in filter cgi-bin daemon monitor notifier; do
  [ -e /usr/lib/cups/$d ] && ln -s /usr/lib/cups/$d "$T/serverbin/$d"
done
# A backend without rights for others runs as root, which the system roots here belong to.
install -m 0700 "$BIN/qvox" "$T/serverbin/backend/qvox"
cat > "$T/etc/cups-files.conf" <<CONF
ServerRoot $T/etc
RequestRoot $T/spool
CacheDir $T/cache
StateDir $T/state
TempDir $T/tmp
ServerBin $T/serverbin
DataDir /usr/share/cups
AccessLog $T/log/access_log
ErrorLog $T/log/error_log
PageLog $T/log/page_log
FileDevice No
SetEnv QV_SPOOLER $BIN/qvspooler
SetEnv QV_MONITOR $BIN/libqvspool.so
SetEnv QV_MONITOR_LF_WAIT_MS 100
CONF
cat > "$T/etc/cupsd.conf" <<CONF
Listen $T/cups.sock
LogLevel info
Browsing No
WebInterface No
JobRetryInterval 1
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
"$CUPSD" -f -c "$T/etc/cupsd.conf" -s "$T/etc/cups-files.conf" &
CUPSD_PID=$!
export CUPS_SERVER="$T/cups.sock"
for _ in $(seq 100); do lpstat -r 2>/dev/null | grep -q "is running" && break; sleep 0.1; done
lpstat -r 2>/dev/null | grep -q "is running" || { echo "SKIP: cupsd does not start here"; cat "$T/log/error_log" 2>/dev/null | tail -5; exit 77; }

# The backend lists its devices.
"$BIN/qvox" | grep -q '^direct qvox:/ps ' || fail "the backend lists no devices"

# Two roots with one interpreter each.
for r in r1 r2; do "$BIN/qvspooler" --root "$T/$r" --printers >/dev/null || fail "cannot provision $r"; done
lpadmin -p qv1 -E -v "qvox:/auto?root=$T/r1" -P "$SRC/cups/dravik20.ppd" -o printer-error-policy=abort-job \
  || fail "lpadmin qv1"
lpadmin -p qv2 -E -v "qvox:/auto?root=$T/r2" -P "$SRC/cups/dravik20.ppd" -o printer-error-policy=abort-job \
  || fail "lpadmin qv2"

printf '%%!\nnewpath 100 100 moveto 300 100 lineto 300 300 lineto closepath fill showpage\n' > "$T/square.ps"
printf '\033E pcl from cups \r\n\033E' > "$T/text.pcl"

wait_done() {  # waits until no job of the scheduler is pending
  for _ in $(seq 1200); do
    [ -z "$(lpstat -W not-completed -o 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  lpstat -W not-completed -o; fail "jobs did not finish"
}
printed() {  # the spooler jobs of a root that printed, by document name
  grep -l '^state=printed' "$1"/spool/*.SHD 2>/dev/null | xargs -r grep -h '^document=' | sed 's/^document=//'
}

lp -d qv1 -t ps-job "$T/square.ps" >/dev/null || fail "lp PostScript"
lp -d qv1 -t pcl-job -o raw "$T/text.pcl" >/dev/null || fail "lp PCL"
PDF=
if command -v gs >/dev/null; then
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/square.pdf" "$T/square.ps" && PDF="$T/square.pdf"
fi
[ -n "$PDF" ] || PDF="$SRC/tests/monitor/data/square.pdf"
lp -d qv1 -t pdf-job "$PDF" >/dev/null || fail "lp PDF"
wait_done
for t in ps-job pcl-job pdf-job; do printed "$T/r1" | grep -qx "$t" || fail "$t did not print (spooler: $(cat "$T"/r1/spool/*.SHD | tr '\n' ' '))"; done
completed=$(lpstat -W completed -o qv1 | wc -l)
[ "$completed" -eq 3 ] || fail "lpstat reports $completed completed jobs, not 3"
grep -q 'Backend returned status' "$T/log/error_log" && fail "a backend failed"
# The PostScript and the PDF job each printed a page; the PCL job reached the interpreter as PCL.
# (CUPS turns a PDF into PostScript with Level 2 operators: the Level 1 interpreter prints its
# page and reports the first such operator, so that job is logged as failed.)
pages=$(grep -cE 'type=3 (ran|failed error=undefined) .*pages=page-' "$T/r1/run/qvox32.jobs")
[ "$pages" -eq 2 ] || fail "$pages PostScript pages, not 2: $(cat "$T/r1/run/qvox32.jobs")"
grep -q 'type=2 ran bytes=22 ' "$T/r1/run/qvox32.jobs" || fail "the PCL job did not arrive whole: $(cat "$T/r1/run/qvox32.jobs")"
echo "ok: PostScript, PCL and PDF jobs printed through CUPS"

# A class of the two queues: 20 jobs are spread over both interpreters, each printed once.
lpadmin -p qv1 -c qvclass && lpadmin -p qv2 -c qvclass || fail "lpadmin class"
cupsaccept qvclass && cupsenable qvclass || fail "enable class"
for i in $(seq 20); do lp -d qvclass -t "class-$i" "$T/square.ps" >/dev/null || fail "lp class-$i"; done
wait_done
all=$( (printed "$T/r1"; printed "$T/r2") | grep '^class-' | sort)
[ "$(echo "$all" | wc -l)" -eq 20 ] || fail "$(echo "$all" | wc -l) class jobs printed, not 20"
[ -z "$(echo "$all" | uniq -d)" ] || fail "jobs printed twice: $(echo "$all" | uniq -d | tr '\n' ' ')"
n1=$(printed "$T/r1" | grep -c '^class-'); n2=$(printed "$T/r2" | grep -c '^class-')
[ "$n1" -gt 0 ] && [ "$n2" -gt 0 ] || fail "the class used one queue only ($n1 and $n2)"
echo "ok: 20 class jobs, $n1 on the first root and $n2 on the second, each printed once"
exit 0
