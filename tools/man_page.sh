#!/usr/bin/env bash
# Writes the manual page of a program from its own --help and --version, so
# that the page and the usage text never differ: man_page.sh PROGRAM OUT.1
#
# The usage text's first line gives the synopsis, its second the one-line
# description; every paragraph after them becomes a section of text kept
# as it is laid out, and a paragraph that starts with "Word:" gets that word
# as its heading.
set -euo pipefail
program="$1" out="$2"
name=$(basename "$program")
help=$("$program" --help)
version=$("$program" --version | head -n1)
{
  printf '.TH %s 1 "" "%s" "User Commands"\n' "${name^^}" "$version"
  printf '.SH NAME\n'
  printf '%s \\- %s\n' "$name" "$(sed -n 2p <<<"$help" | sed 's/\.$//')"
  printf '.SH SYNOPSIS\n.nf\n'
  sed -n 1p <<<"$help" | sed 's/^usage: //; s/\\/\\e/g; s/-/\\-/g'
  printf '.fi\n.SH DESCRIPTION\n.nf\n'
  tail -n +3 <<<"$help" | awk '
    BEGIN { blank = 1; started = 0 }
    /^$/ { if (started) { print ".fi"; print ".PP"; print ".nf" } blank = 1; next }
    {
      line = $0
      gsub(/\\/, "\\e", line)
      gsub(/-/, "\\-", line)
      if (blank && match(line, /^[A-Z][A-Za-z ]*:$/)) {
        print ".fi"; print ".SS " substr(line, 1, length(line) - 1); print ".nf"
      } else {
        if (line ~ /^[.'"'"']/) line = "\\&" line
        print line
      }
      blank = 0; started = 1
    }'
  printf '.fi\n'
} >"$out"
