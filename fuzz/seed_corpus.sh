#!/usr/bin/env bash
# Writes the seed corpus of the fuzz target: every makefile text of the
# end-to-end cases (the bodies of their "--- file" sections named makefile,
# Makefile or *.mk), one file each, into the directory given. Left out are
# the cases that run until a signal stops them, and texts that say they
# exhaust memory on purpose: the fuzzer would stop at them as at findings.
set -euo pipefail
cases="$(cd "$(dirname "$0")/../tests/cases" && pwd)"
out="$1"
mkdir -p "$out"
awk -v out="$out" '
  function flush_case(   i) {
    if (!signalled)
      for (i = 1; i <= count; i++) {
        n++
        printf "%s", body[i] > sprintf("%s/seed-%04d.mk", out, n)
        close(sprintf("%s/seed-%04d.mk", out, n))
      }
    count = 0; signalled = 0; capturing = 0
  }
  /^=== / { flush_case(); next }
  /^--- / {
    capturing = 0
    if ($2 == "signal") signalled = 1
    if ($2 == "file" && ($NF == "makefile" || $NF == "Makefile" || $NF ~ /\.mk$/)) {
      count++; body[count] = ""; capturing = 1
    }
    next
  }
  capturing {
    line = $0
    if (line ~ /^\\+(---|===) /) sub(/^\\/, "", line)
    body[count] = body[count] line "\n"
  }
  END { flush_case() }
' "$cases"/*.cases
{ grep -l -i "exhausts memory on purpose" "$out"/* || true; } | xargs -r rm -f
