#!/usr/bin/env bash
# Soak: many jobs through one background host, a third of them hostile
# (loops the limits must end, pages without end, files outside the root,
# runaway recursion and memory), in batches through `qvctl feed`; the normal
# jobs print text with a font from disk. Prints the host's memory (VmRSS)
# and open descriptors after the first batch and at the end, and fails when
# a job was not served, a normal job failed or the host ended (hostile jobs
# are expected to fail).
#
#   bash tools/soak.sh [JOBS] [BUILD-DIR]      (default 1002 jobs, build/)
set -euo pipefail
jobs=${1:-1002}
bin=${2:-build}/bin
work=$(mktemp -d /tmp/qvsoak-XXXXXX)
root=$work/root
trap 'qvctl --root "$root" post QVOX32 WM_COMMAND 1000 >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
qvctl() { "$bin/qvctl" "$@"; }

qvctl --root "$root" provision >/dev/null
# Short limits so that the hostile loops end within the soak.
ini=$(qvctl --root "$root" path 'C:\WINDOWS\QVDrv.ini')
printf '\n[joblimits]\nseconds=1\npages=5\n' >>"$ini"

hostile=(
  '{} loop'
  'statusdict begin 1 setjobtimeout end { { {} loop } stopped pop } loop'
  'errordict /timeout {} put {} loop'
  '/#copies 100000 def showpage'
  '0 0 0 2147483647 frametoprinter'
  '(/etc/passwd) (r) file 100 string readstring pop print'
  '(../../../../../../etc/shadow) run'
  '/f { f } def f'
  '{ 100 array } loop'
  '{ 65535 string } loop'
  '{ 30000 string pop } loop'
  '8 8 8 [8 0 0 8 0 0] { {} loop } image'
  '0 1 1000000 { 1 2 moveto } for'
)
normal() {
  case $(($1 % 3)) in
    0) printf '%%!\n(job %d) print /Helvetica findfont 24 scalefont setfont 72 600 moveto (job %d) show showpage\n' "$1" "$1" ;;
    1) printf '%%!\nnewpath 100 100 moveto 300 0 rlineto 0 300 rlineto closepath fill showpage\n' ;;
    2) printf '%%!\n/s 0 def 1 1 5000 { s add /s exch def } for s =\n' ;;
  esac
}
for ((i = 0; i < jobs; i++)); do
  if ((i % 3 == 2)); then
    printf '%%!\n%s\n' "${hostile[$(((i / 3) % ${#hostile[@]}))]}" >"$work/job$i.ps"
  else
    normal "$i" >"$work/job$i.ps"
  fi
done

# Normal jobs (every job but each third) that the feed says failed.
normal_failures() {
  local line n
  while IFS= read -r line; do
    n=$(sed -n 's/.*job\([0-9]*\)\.ps: the job failed.*/\1/p' <<<"$line")
    if [[ -n $n ]] && ((n % 3 != 2)); then echo "$line"; fi
  done <"$1"
}
measure() {
  local pid=$1
  printf 'VmRSS %s kB, %s descriptors' "$(awk '/VmRSS/ {print $2}' /proc/"$pid"/status)" \
    "$(ls /proc/"$pid"/fd | wc -l)"
}
hostpid() { sed -n 's/^pid=\([0-9]*\).*/\1/p' "$root/run/qvox32.host" 2>/dev/null | head -1; }

batch=25
start=$(date +%s)
first=""
for ((i = 0; i < jobs; i += batch)); do
  files=()
  for ((k = i; k < i + batch && k < jobs; k++)); do files+=("$work/job$k.ps"); done
  # A failed hostile job makes the feed's status non-zero: what counts is
  # which jobs failed, and that every job was served.
  nice -n 10 "$bin/qvctl" --root "$root" feed --wait 0 --timeout 900 "${files[@]}" >"$work/feed.log" 2>&1 || true
  bad=$(normal_failures "$work/feed.log")
  if grep -E 'did not run|has ended|did not finish' "$work/feed.log" >&2 || [[ -n $bad ]]; then
    echo "$bad" >&2
    echo "soak: batch at job $i failed" >&2
    exit 1
  fi
  pid=$(hostpid)
  if [[ -z $first ]]; then
    first="after $((i + ${#files[@]})) jobs: $(measure "$pid")"
    firstpid=$pid
  fi
  printf '\r%d/%d jobs' "$((i + ${#files[@]}))" "$jobs" >&2
done
echo >&2
pid=$(hostpid)
served=$(grep -c . "$root/run/qvox32.jobs" || true)
echo "soak: $jobs jobs ($((jobs / 3)) hostile) in $(($(date +%s) - start)) s through one host"
echo "  host pid $firstpid $first"
echo "  host pid $pid at the end: $(measure "$pid")"
echo "  jobs served: $served; pages: $(ls "$root/output" | wc -l)"
[[ $pid == "$firstpid" && $served -ge $jobs ]]
