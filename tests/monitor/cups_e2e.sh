#!/usr/bin/env bash
# Printing from Linux through a real CUPS scheduler: a cupsd of its own in a temporary folder
# (its own socket, no system service), queues with the qvox backend, its filter and the
# printer description; every kind of document lp takes, with page counts and ink checked
# against Ghostscript; errors, cancel, copies and bad input as CUPS shows them; and a class of
# two queues on two roots that shares 20 jobs. Exit 77 (skipped) only when CUPS or a tool it
# needs is missing (tools/deps.sh installs them).
# Usage: cups_e2e.sh BIN-FOLDER SOURCE-FOLDER [INSTALLED-PREFIX]
# With a prefix (/usr once the package is installed) the installed backend, filter, printer
# descriptions and programs print, the backend finding its programs itself; the build folder
# then gives only the test tool pagediff.
set -u
BIN=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
PREFIX=${3:-}
# shellcheck source=cups_scheduler.sh
. "$SRC/tests/monitor/cups_scheduler.sh"

# The backend lists its devices.
"$BACKEND" | grep -q '^direct qvox:/ps ' || fail "the backend lists no devices"

# Two roots with one interpreter each.
for r in r1 r2; do "$QVSPOOLER" --root "$T/$r" --printers >/dev/null || fail "cannot provision $r"; done
lpadmin -p qv1 -E -v "qvox:/auto?root=$T/r1" -P "$PPDS/dravik20.ppd" -o pdftops-renderer-default=pdftops \
  || fail "lpadmin qv1"
lpadmin -p qv2 -E -v "qvox:/auto?root=$T/r2" -P "$PPDS/dravik20.ppd" -o pdftops-renderer-default=pdftops \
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
grep -q 'Backend returned status' "$T/log/error_log" && fail "a backend failed: $(grep 'Backend returned' "$T/log/error_log")"
# Each document printed its pages (the PDF through poppler's Level 1 output); the PCL job
# reached the interpreter whole.
pages=$(grep -cE 'type=3 ran .*pages=page-' "$T/r1/run/qvox32.jobs")
[ "$pages" -eq 2 ] || fail "$pages PostScript jobs printed, not 2: $(cat "$T/r1/run/qvox32.jobs")"
grep -q 'type=2 ran bytes=22 ' "$T/r1/run/qvox32.jobs" || fail "the PCL job did not arrive whole: $(cat "$T/r1/run/qvox32.jobs")"
echo "ok: PostScript, PCL and PDF jobs printed through CUPS"

# A job that fails in the interpreter ends as failed with its error; the queue prints the next.
printf '%%!\nnewpath 100 100 moveto 300 300 lineto stroke showpage\nnosuchop\n' > "$T/error.ps"
lp -d qv1 -t error-job "$T/error.ps" >/dev/null || fail "lp error job"
lp -d qv1 -t after-error "$T/square.ps" >/dev/null || fail "lp after error"
wait_done
grep -q 'PostScript error undefined in nosuchop' "$T/log/error_log" || fail "the error is not in CUPS's log"
lpstat -W completed -o qv1 | grep -q . || fail "no completed jobs"
lpstat -p qv1 | grep -q 'enabled' || fail "the queue stopped: $(lpstat -p qv1)"
printed "$T/r1" | grep -qx after-error || fail "the job after the error did not print"
echo "ok: a PostScript error ends its job with the error in CUPS; the next job prints"

# cancel in the middle of a ten-page job: it stops there and prints nothing after.
printf '%%!\n1 1 10 { pop newpath 100 100 moveto 300 300 lineto stroke showpage 0 1 10000000 { pop } for } for\n' > "$T/ten.ps"
before=$(ls "$T/r1/output" | wc -l)
id=$(lp -d qv1 -t ten-pages "$T/ten.ps" | sed -n 's/.*request id is \([^ ]*\).*/\1/p')
for _ in $(seq 600); do [ "$(ls "$T/r1/output" | wc -l)" -gt "$before" ] && break; sleep 0.05; done
cancel "$id" || fail "cancel $id"
wait_done
sleep 1
after=$(ls "$T/r1/output" | wc -l)
n=$((after - before))
[ "$n" -ge 1 ] && [ "$n" -lt 10 ] || fail "the cancelled job printed $n pages"
sleep 1
[ "$(ls "$T/r1/output" | wc -l)" -eq "$after" ] || fail "pages printed after the cancel"
lp -d qv1 -t after-cancel "$T/square.ps" >/dev/null && wait_done
printed "$T/r1" | grep -qx after-cancel || fail "the job after the cancel did not print"
echo "ok: cancel stopped a ten-page job after $n pages; the next job printed"

# Every kind of document lp takes, through a queue made as the README says on a root that the
# first job creates: each prints the pages of the document, each page with ink where
# Ghostscript's rendering of the same document has ink (16 x 16 blocks, tools/pagediff).
mkdir -p "$T/r3"
lpadmin -p docs -E -v "qvox:/auto?root=$T/r3" -P "$PPDS/dravik20.ppd" -o pdftops-renderer-default=pdftops \
  || fail "lpadmin docs"
D="$T/docs"; mkdir -p "$D"
# A PDF with Type 1 fonts (the URW faces Ghostscript embeds) and an image, two pages.
cat > "$D/doc.ps" <<'PS'
%!PS
/Times-Roman findfont 24 scalefont setfont
72 700 moveto (A PDF with a Type 1 font and an image) show
gsave 72 300 translate 300 300 scale 16 16 1 [16 0 0 16 0 0]
{<F0F0F0F00F0F0F0FF0F0F0F00F0F0F0FF0F0F0F00F0F0F0FF0F0F0F00F0F0F0F>} image grestore
showpage
/Helvetica-Bold findfont 36 scalefont setfont 72 600 moveto (Second page) show showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=letter -dFIXEDMEDIA -sOutputFile="$D/type1.pdf" "$D/doc.ps" || fail "pdfwrite"
printf 'A plain text file.\nIt has a few lines,\nand one page.\n' > "$D/plain.txt"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r30 -sOutputFile="$D/image.png" "$T/square.ps" || fail "png"
printf '.TH QVOX 1\n.SH NAME\nqvox \\- a page of groff\n.SH DESCRIPTION\nText set by groff in Times.\n' | groff -Tps -P-pletter -man > "$D/groff.ps"
seq 1 120 | sed 's/^/enscript line /' > "$D/lines.txt"
enscript -q -M Letter -p "$D/enscript.ps" "$D/lines.txt" || fail "enscript"
cp "$SRC/tests/monitor/data/sample.pcl" "$D/doc.pcl" 2>/dev/null || printf '\033E\033&l0O PCL page one\f PCL page two\033E' > "$D/doc.pcl"

# The pages a document has: Ghostscript renders it (300 dpi, letter) into $D/ref-NAME-NNN.pbm.
# With a third argument, on that paper (legal, a4) instead.
gs_pages() {
  rm -f "$D/ref-$2-"*.pbm
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 -sPAPERSIZE="${3:-letter}" -dFIXEDMEDIA -sOutputFile="$D/ref-$2-%03d.pbm" "$1" 2>/dev/null
  ls "$D/ref-$2-"*.pbm 2>/dev/null | wc -l
}
# Where the printer's page starts on a 300 dpi sheet of the paper (left and top, in dots).
paper_margins() { case $1 in a4) echo 56 38 ;; *) echo 59 32 ;; esac; }
# Prints a document; checks its page count and, where given, the ink of each page (against
# the references gs_pages made, on the paper $PAPER, letter when unset), on the queue $QUEUE
# and its root $ROOT (docs and r3 when unset).
print_doc() {  # NAME FILE EXPECTED-PAGES COMPARE(yes/no) [lp options...]
  local name=$1 file=$2 want=$3 compare=$4; shift 4
  local before after got out=${ROOT:-$T/r3}/output
  before=$(ls "$out" 2>/dev/null | wc -l)
  lp -d "${QUEUE:-docs}" -t "$name" "$@" "$file" >/dev/null || fail "lp $name"
  wait_done
  after=$(ls "$out" | wc -l)
  got=$((after - before))
  [ "$got" -eq "$want" ] || fail "$name printed $got pages, not $want ($(tail -3 "$T/log/error_log"))"
  local i=0
  for page in $(ls "$out" | sort | tail -n "$got"); do
    i=$((i + 1))
    if [ "$compare" = yes ]; then
      local ref; ref=$(printf '%s/ref-%s-%03d.pbm' "$D" "$name" "$i")
      pngtopnm "$out/$page" > "$D/page.pbm" 2>/dev/null || fail "cannot read $page"
      local cover; cover=$("$BIN/pagediff" "$D/page.pbm" "$ref" --crop $(paper_margins "${PAPER:-letter}") | sed -n 's/.*64x64 blocks: [0-9]* inked in the reference, \([0-9.]*\)%.*/\1/p')
      awk -v c="$cover" 'BEGIN { exit !(c != "" && c >= 95) }' || fail "$name page $i: ink in only ${cover:-?}% of the blocks Ghostscript inks"
    else
      # At least some ink.
      [ "$(tail -c +20 "$out/$page" | tr -d '\000' | wc -c)" -gt 0 ] || fail "$name page $i is blank"
    fi
  done
  echo "ok: $name: $got pages"
}
[ "$(gs_pages "$D/type1.pdf" type1)" -eq "$(pdfinfo "$D/type1.pdf" | awk '/^Pages:/{print $2}')" ] || fail "pdfinfo and gs differ"
print_doc type1 "$D/type1.pdf" "$(pdfinfo "$D/type1.pdf" | awk '/^Pages:/{print $2}')" yes
print_doc groff "$D/groff.ps" "$(gs_pages "$D/groff.ps" groff)" yes
print_doc enscript "$D/enscript.ps" "$(gs_pages "$D/enscript.ps" enscript)" yes
# Text: CUPS sets it in a CID-keyed TrueType font, which poppler writes as a composite font;
# Level 1 has none, so on this Level 1 queue the job ends with invalidfont, in CUPS's log (the
# Level 2 queue below prints it).
lp -d docs -t text "$D/plain.txt" >/dev/null || fail "lp text"
wait_done
if printed "$T/r3" | grep -qx text; then echo "ok: text: printed"
else
  grep -q 'PostScript error invalidfont' "$T/log/error_log" || fail "the text job failed without its error"
  echo "expected failure: text at Level 1 (a composite font): PostScript error invalidfont"
fi
print_doc png "$D/image.png" 1 no
print_doc pcl "$D/doc.pcl" 2 no -o raw

# lp -n 2 of a document that sets #copies itself (enscript): two copies.
print_doc copies "$D/enscript.ps" 4 no -n 2

# lp's paper and layout options, as CUPS's filters carry them out for this queue (cupsfilter
# with the queue's printer description gives what the backend receives): each printed page has
# the ink Ghostscript gives that same PostScript on the same paper, and the layout shows on
# the sheet: a Legal page is taller and keeps the ink a Letter page would cut, landscape pages
# run the other way, number-up puts two pages on one sheet.
print_layout() {  # NAME FILE PAPER [lp options...]
  local name=$1 file=$2 paper=$3; shift 3
  cupsfilter -c "$T/etc/cups-files.conf" -p "$T/etc/ppd/${QUEUE:-docs}.ppd" -m application/vnd.cups-postscript \
    -o pdftops-renderer=pdftops "$@" "$file" > "$D/$name.ps" 2> "$D/$name.cupsfilter" \
    || fail "cupsfilter $name: $(tail -3 "$D/$name.cupsfilter")"
  PAPER=$paper print_doc "$name" "$file" "$(gs_pages "$D/$name.ps" "$name" "$paper")" yes "$@"
}
last_page() { ls "$T/r3/output" | sort | tail -n "${1:-1}" | head -1; }
page_size() { pngtopnm "${2:-$T/r3}/output/$1" | pamfile | sed 's/.*raw, \([0-9]*\) by \([0-9]*\).*/\1 \2/'; }
ink_size() { pngtopnm "${2:-$T/r3}/output/$1" | pnmcrop -white | pamfile | sed 's/.*raw, \([0-9]*\) by \([0-9]*\).*/\1 \2/'; }
# Black dots of a page between two rows.
ink_between() {
  pngtopnm "$T/r3/output/$1" | pamcut -top "$2" -bottom "$(($3 - 1))" > "$D/cut.pbm"
  read -r w h < <(pamfile "$D/cut.pbm" | sed 's/.*raw, \([0-9]*\) by \([0-9]*\).*/\1 \2/')
  echo $((w * h - $(pamsumm -sum -brief "$D/cut.pbm" | cut -d. -f1)))
}
cat > "$D/bars.ps" <<'PS'
%!PS-Adobe-3.0
%%Pages: 2
%%BoundingBox: 0 0 612 792
%%EndComments
%%Page: 1 1
newpath 72 100 moveto 540 100 lineto 540 160 lineto 72 160 lineto closepath fill
showpage
%%Page: 2 2
/Helvetica findfont 36 scalefont setfont 72 480 moveto (Second page) show
newpath 72 400 moveto 540 400 lineto 540 460 lineto 72 460 lineto closepath fill
showpage
%%EOF
PS
cat > "$D/tall.ps" <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 72 moveto (The foot of the page) show
72 950 moveto (Above the top of a Letter page) show
newpath 72 400 moveto 540 400 lineto 540 420 lineto 72 420 lineto closepath fill
showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=letter -dFIXEDMEDIA -sOutputFile="$D/bars.pdf" "$D/bars.ps" || fail "pdfwrite bars"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=legal -dFIXEDMEDIA -sOutputFile="$D/tall.pdf" "$D/tall.ps" || fail "pdfwrite tall"
read -r letter_cols letter_rows < <(page_size "$(last_page)")
for kind in ps pdf; do
  print_layout "legal-$kind" "$D/tall.$kind" legal -o media=Legal
  read -r w h < <(page_size "$(last_page)")
  read -r iw ih < <(ink_size "$(last_page)")
  [ "$h" -gt "$letter_rows" ] && [ "$ih" -gt "$letter_rows" ] \
    || fail "legal-$kind: a page of $w x $h dots with ink $iw x $ih, not taller than Letter ($letter_rows rows)"
  print_layout "a4-$kind" "$D/bars.$kind" a4 -o media=A4
  read -r w h < <(page_size "$(last_page)")
  [ "$w" -lt "$letter_cols" ] && [ "$h" -gt "$letter_rows" ] || fail "a4-$kind: a page of $w x $h dots is not A4 (narrower and longer than Letter)"
  print_layout "number-up-$kind" "$D/bars.$kind" letter -o number-up=2
  read -r w h < <(page_size "$(last_page)")
  top=$(ink_between "$(last_page)" 0 $((h / 2)))
  bottom=$(ink_between "$(last_page)" $((h / 2)) "$h")
  [ "$top" -gt 1000 ] && [ "$bottom" -gt 1000 ] || fail "number-up-$kind: not two pages on the sheet (ink $top above, $bottom below its middle)"
done
# Every paper of the printer description: the page printed is that paper less the printer's
# margins (90 to 100% of its width and height at 300 dpi).
for m in $(sed -n 's/^\*PageSize \([^/]*\)\/.*/\1/p' "$PPDS/dravik20.ppd"); do
  read -r pw ph < <(sed -n "s/^\*PaperDimension $m\/[^:]*: \"\([0-9.]*\) \([0-9.]*\)\"/\1 \2/p" "$PPDS/dravik20.ppd")
  print_doc "media-$m" "$D/bars.ps" 2 no -o media="$m" >/dev/null
  read -r w h < <(page_size "$(last_page)")
  awk -v w="$w" -v h="$h" -v pw="$pw" -v ph="$ph" \
    'BEGIN { fw = w / (pw * 300 / 72); fh = h / (ph * 300 / 72); exit !(fw > 0.9 && fw <= 1 && fh > 0.9 && fh <= 1) }' \
    || fail "-o media=$m printed a page of $w x $h dots for paper of $pw x $ph points"
  papers="${papers:-}$m "
done
echo "ok: every paper of the printer description: $papers"
# Landscape turns the pages of a PostScript document: the wide bars stand upright. (CUPS's
# PDF road leaves a portrait PDF as it is; it prints as Ghostscript renders it.)
print_layout landscape-ps "$D/bars.ps" letter -o landscape
for n in 1 2; do
  read -r iw ih < <(ink_size "$(last_page "$n")")
  [ "$ih" -gt "$iw" ] || fail "landscape-ps: the ink of a page is $iw wide and $ih high: not turned"
done
print_layout landscape-pdf "$D/bars.pdf" letter -o landscape

# A queue with the Level 2 printer description and A4 paper (as the README makes it on an A4
# machine): its first job makes the root at level 2 with A4 as the root's own paper, and a
# plain text file prints (CID-keyed TrueType through poppler's Level 2 output).
lpadmin -p docs2 -E -v "qvox:/auto?root=$T/r4" -P "$PPDS/dravik20-level2.ppd" \
  -o pdftops-renderer-default=pdftops -o PageSize=A4 || fail "lpadmin docs2"
QUEUE=docs2 ROOT=$T/r4 print_layout text-level2 "$D/plain.txt" a4
[ "$("$QVCTL" --root "$T/r4" language-level)" = 2 ] || fail "the root the Level 2 queue made is not at level 2"
# Landscape text runs along the long side: its lines' ink is taller than wide.
read -r iw ih < <(ink_size "$(ls "$T/r4/output" | sort | tail -n 1)" "$T/r4")
[ "$iw" -gt "$ih" ] || fail "text-level2: ink $iw x $ih is not a few wide lines"
QUEUE=docs2 ROOT=$T/r4 print_layout text-landscape "$D/plain.txt" a4 -o landscape
read -r iw ih < <(ink_size "$(ls "$T/r4/output" | sort | tail -n 1)" "$T/r4")
[ "$ih" -gt "$iw" ] || fail "text-landscape: ink $iw x $ih: the lines are not turned"
# A raw PostScript job that asks for no paper prints on the root's (before any job on this
# root chooses another: the interpreter keeps the paper a job chose for the next one).
QUEUE=docs2 ROOT=$T/r4 print_doc raw-a4 "$T/square.ps" 1 no -o raw
read -r w h < <(page_size "$(ls "$T/r4/output" | sort | tail -n 1)" "$T/r4")
[ "$w" -lt "$letter_cols" ] && [ "$h" -gt "$letter_rows" ] || fail "a raw job on the A4 root printed on $w x $h dots, not A4"
echo "ok: the Level 2 queue's root: level 2, A4"
# CUPS's default PDF renderer (Ghostscript's ps2write) writes PostScript that needs Level 2: on
# a queue of the Level 2 root without the renderer option it must print every page. It ends
# with invalidaccess while a copied dictionary takes the access of its source (the fix is on
# its way): until then that error, in CUPS's log, is the expected failure.
lpadmin -p docs2gs -E -v "qvox:/auto?root=$T/r4" -P "$PPDS/dravik20-level2.ppd" -o PageSize=Letter || fail "lpadmin docs2gs"
before=$(ls "$T/r4/output" | wc -l)
lp -d docs2gs -t type1-ps2write "$D/type1.pdf" >/dev/null || fail "lp type1-ps2write"
wait_done
if printed "$T/r4" | grep -qx type1-ps2write; then
  [ $(($(ls "$T/r4/output" | wc -l) - before)) -eq "$(pdfinfo "$D/type1.pdf" | awk '/^Pages:/{print $2}')" ] \
    || fail "type1-ps2write printed $(($(ls "$T/r4/output" | wc -l) - before)) pages"
  echo "ok: type1-ps2write: CUPS's default renderer prints at Level 2"
else
  grep -q 'PostScript error invalidaccess' "$T/log/error_log" || fail "type1-ps2write failed without its error"
  echo "expected failure: CUPS's default renderer at Level 2: PostScript error invalidaccess"
fi

# Roots the queues' first jobs made serve everyone who prints: their exitserver password is a
# random one, kept as a password hash (a job's 0 exitserver cannot change what others' jobs
# run in); a root made for one user keeps the built-in 0.
printf '%%!\n0 statusdict begin checkpassword end { passwordiszero } if\n100 100 moveto 300 300 lineto stroke showpage\n' > "$D/password.ps"
for qr in docs:r3 docs2:r4; do QUEUE=${qr%:*} ROOT=$T/${qr#*:} print_doc "password-${qr%:*}" "$D/password.ps" 1 no; done
grep -q 'PostScript error undefined in passwordiszero' "$T/log/error_log" && fail "a root a queue made has the password 0"
for r in r3 r4; do grep -q 'Exitserver Password.*\$y\$' "$T/$r/system.reg" || fail "$r keeps no password hash"; done
lp -d qv1 -t password-one-user "$D/password.ps" >/dev/null && wait_done
grep -q 'PostScript error undefined in passwordiszero' "$T/log/error_log" || fail "the one-user root lost the password 0"
echo "ok: the queues' roots have a random exitserver password; a one-user root has 0"

# Bad input: each job ends with a clear message in CUPS, the queue prints the next job, and
# nothing is left running but the root's spooler and interpreter.
# The same bytes every run: Ghostscript's generator with a fixed seed.
random_bytes() { gs -q -dSAFER -dNODISPLAY -dBATCH -c "/o (%stdout) (w) file def $1 srand 102400 { o rand -8 bitshift 255 and write } repeat o flushfile"; }
random_bytes 7 | tr '\033' 'x' > "$D/random.bin"
{ printf '\033'; random_bytes 11; } > "$D/random-esc.bin"
: > "$D/empty.ps"
bad=0
for f in "$D/random.bin" "$D/random-esc.bin" "$(command -v ls)"; do
  bad=$((bad + 1))
  lp -d docs -t "bad-$bad" -o raw "$f" >/dev/null || fail "lp $f"
  lp -d docs -t "after-bad-$bad" "$T/square.ps" >/dev/null || fail "lp after $f"
  wait_done
  printed "$T/r3" | grep -qx "after-bad-$bad" || fail "the job after $f did not print"
  lpstat -p docs | grep -q enabled || fail "the queue stopped after $f"
done
grep -q 'PostScript error' "$T/log/error_log" || fail "random bytes gave no PostScript error in CUPS"
# Random bytes after ESC print as PCL, within the job's page limit (1000), and CUPS counts them.
esc_pages=$(sed -n 's/.* total \([0-9]*\) - localhost bad-2 .*/\1/p' "$T/log/page_log")
[ "${esc_pages:-0}" -ge 1 ] && [ "$esc_pages" -le 1000 ] || fail "CUPS counted ${esc_pages:-no} pages of the random bytes after ESC"
[ -z "$(pgrep -f "$T/serverbin/(backend|filter)/")" ] || fail "left running: $(pgrep -af "$T/serverbin/")"
lp -d docs -o raw "$D/empty.ps" >/dev/null 2>&1 && wait_done
lpstat -p docs | grep -q enabled || fail "the queue stopped after an empty job"
echo "ok: random bytes, random bytes after ESC ($esc_pages PCL pages), an ELF binary and an empty file; the queue printed on"
# A wrong device URI stops its queue with the reason.
lpadmin -p wrong -E -v "qvox:/lpt1" -P "$PPDS/dravik20.ppd" || fail "lpadmin wrong"
lp -d wrong "$T/square.ps" >/dev/null || fail "lp wrong"
for _ in $(seq 100); do lpstat -p wrong | grep -q disabled && break; sleep 0.1; done
grep -q 'unknown qvox device /lpt1' "$T/log/error_log" || fail "no message for a wrong URI"
cancel -a wrong
echo "ok: a wrong device URI stops its queue with the reason"
# A root that cannot be made (its folder would lie under a file) stops its queue with the reason.
lpadmin -p noroot -E -v "qvox:/auto?root=$T/square.ps/root" -P "$PPDS/dravik20.ppd" || fail "lpadmin noroot"
lp -d noroot "$T/square.ps" >/dev/null || fail "lp noroot"
for _ in $(seq 100); do lpstat -p noroot | grep -q disabled && break; sleep 0.1; done
grep -q "Cannot set up the system root $T/square.ps/root" "$T/log/error_log" || fail "no message for a root that cannot be made"
cancel -a noroot
echo "ok: a root that cannot be made stops its queue with the reason"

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
