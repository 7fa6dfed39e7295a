# A CUPS scheduler of its own for the CUPS tests and benchmarks, sourced with BIN (the build's
# programs), SRC (the source folder) and PREFIX (an installed prefix, or empty) set: a cupsd
# in a temporary folder $T (its own socket, no system service) with CUPS's filters, the
# project's filter and the qvox backend; $BACKEND, $PPDS, $QVSPOOLER, $QVCTL name what prints.
# fail and the exit trap end the scheduler and every root's spooler. Exit 77 (skipped) only
# when CUPS or a tool it needs is missing (tools/deps.sh installs them).
if [ -n "$PREFIX" ]; then
  BACKEND=$PREFIX/lib/cups/backend/qvox FILTER=$PREFIX/lib/cups/filter/qvox-level1 PPDS=$PREFIX/share/ppd/qvox
  QVSPOOLER=$PREFIX/bin/qvspooler QVCTL=$PREFIX/bin/qvctl
  for f in "$BACKEND" "$FILTER" "$PPDS/dravik20.ppd" "$PPDS/dravik20-level2.ppd" "$QVSPOOLER" "$QVCTL"; do
    [ -e "$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
  done
else
  BACKEND=$BIN/qvox FILTER=$SRC/cups/qvox-level1 PPDS=$SRC/cups QVSPOOLER=$BIN/qvspooler QVCTL=$BIN/qvctl
fi
CUPSD=/usr/sbin/cupsd
PATH=$PATH:/usr/sbin  # lpadmin, cupsfilter
for tool in "$CUPSD" lp lpadmin lpstat cupsenable cupsaccept cupsfilter gs pdfinfo enscript groff pngtopnm pamsumm pgrep; do
  if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed (tools/deps.sh installs CUPS)"; exit 77; fi
done
[ -d /usr/lib/cups/filter ] || { echo "SKIP: the CUPS filters are not installed"; exit 77; }

T=$(mktemp -d /tmp/qvcups-XXXXXX)
chmod 755 "$T"
CUPSD_PID=
fail() {
  echo "FAIL: $*"
  [ -n "${KEEP:-}" ] && cp -r "$T" /tmp/qvcups-kept
  [ -f "$T/log/error_log" ] && cp "$T/log/error_log" /tmp/qvcups-error_log && grep -v '^d' "$T/log/error_log" | tail -40
  exit 1
}
cleanup() {
  [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
  for r in "$T"/r*; do [ -d "$r" ] && "$QVSPOOLER" --root "$r" --stop >/dev/null 2>&1; done
  rm -rf "$T"
}
trap cleanup EXIT

mkdir -p "$T"/{etc/ppd,spool,cache,state,log,tmp,serverbin/backend}
chmod 755 "$T"/serverbin "$T"/serverbin/backend
chmod 1777 "$T"/tmp
for d in cgi-bin daemon monitor notifier; do
  [ -e /usr/lib/cups/$d ] && ln -s /usr/lib/cups/$d "$T/serverbin/$d"
done
# CUPS's filters and the one of the project, as an install puts it beside them.
mkdir -p "$T/serverbin/filter" && chmod 755 "$T/serverbin/filter"
for f in /usr/lib/cups/filter/*; do ln -s "$f" "$T/serverbin/filter/"; done
# A copy, not a link: CUPS runs filters as its own user, who may not reach the source folder.
install -m 0755 "$FILTER" "$T/serverbin/filter/qvox-level1"
# A backend without rights for others runs as root, which the system roots here belong to.
# Installed, it is linked (it finds the installed programs from where it lies); built, it is
# told where they are.
if [ -n "$PREFIX" ]; then ln -s "$BACKEND" "$T/serverbin/backend/qvox"; else install -m 0700 "$BACKEND" "$T/serverbin/backend/qvox"; fi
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
Printcap $T/printcap
CONF
[ -z "$PREFIX" ] && printf 'SetEnv QV_SPOOLER %s\nSetEnv QV_MONITOR %s\nSetEnv QV_SETUP %s\n' \
  "$BIN/qvspooler" "$BIN/libqvspool.so" "$BIN/setup" >> "$T/etc/cups-files.conf"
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
