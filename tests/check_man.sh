#!/bin/sh
# Checks the man pages: groff (or man -l) formats them without a warning,
# and vorel.1 describes every option that "vorel --help" lists.
# Usage: check_man.sh VOREL MANDIR. Exit status 77 (skipped) when neither
# groff nor man is installed.
set -u
vorel=$1
dir=$2
status=0
err=$(mktemp "${TMPDIR:-/tmp}/vorel-man-XXXXXX")
trap 'rm -f "$err"' EXIT

if command -v groff >/dev/null 2>&1; then
  format() { groff -man -Tutf8 -ww -z "$1" 2>"$err"; }
elif command -v man >/dev/null 2>&1; then
  format() { MANWIDTH=80 man -l "$1" >/dev/null 2>"$err"; }
else
  echo "neither groff nor man is installed: the man pages are not checked"
  exit 77
fi

for page in "$dir/vorel.1" "$dir/tolvix.1"; do
  if ! format "$page" || [ -s "$err" ]; then
    echo "$page does not format cleanly:"
    cat "$err"
    status=1
  fi
done

# Every option line of the usage text ("    -x ..." or "    --name ...")
# must have its entry in the man page (written \-x there).
options=$("$vorel" --help | sed -n 's/^    \(--*[A-Za-z]*\).*/\1/p' | sed 's/^\(-[A-Za-z]\).*/\1/')
for opt in $options; do
  roff=$(printf '%s' "$opt" | sed 's/-/\\-/g')
  if ! grep -q -F -- "$roff" "$dir/vorel.1"; then
    echo "vorel.1 does not describe $opt"
    status=1
  fi
done
[ -n "$options" ] || { echo "no options read from vorel --help"; status=1; }
exit $status
