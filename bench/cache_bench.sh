#!/usr/bin/env bash
# A no-op run of a large project: every object is newer than its source, so
# nothing is made and the run is all time-stamp look-ups. It is timed with
# the directory cache on (the default), with the cache off (-d), and with
# GNU make on the same makefile; the two ratios against GNU make are printed.
#
#   bench/cache_bench.sh [targets] [directories]
#
# Defaults: 100000 targets in 100 directories. VOREL names the program
# (default build/bin/vorel), GMAKE the comparison (default make), RUNS the
# number of timed runs of each (the best one counts, default 3). The
# project is generated under a fresh temporary directory, removed at the end
# unless KEEP is set.
set -euo pipefail

targets=${1:-100000}
dirs=${2:-100}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
vorel=${VOREL:-$here/build/bin/vorel}
gmake=${GMAKE:-make}
[ -x "$vorel" ] || { echo "no vorel at $vorel (build first, or set VOREL)" >&2; exit 2; }
command -v "$gmake" >/dev/null || { echo "no $gmake to compare with" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cache-bench.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

# The project: d0/f0.c ... with one object per source, the sources at time
# 1000 and the objects at 2000.
per_dir=$(( (targets + dirs - 1) / dirs ))
for ((d = 0; d < dirs; d++)); do mkdir "d$d"; done
awk -v n="$targets" -v per="$per_dir" 'BEGIN {
  for (i = 0; i < n; i++) { d = int(i / per); print "d" d "/f" i ".c"; print "d" d "/f" i ".o" }
}' > files.txt
grep '\.c$' files.txt | xargs touch -d @1000
grep '\.o$' files.txt | xargs touch -d @2000

{
  # Room for the long prerequisite lines (GNU make takes it for a variable).
  echo "MAXLINELENGTH := 32000"
  echo ".PHONY : all"
  # Prerequisite lines of a thousand names each.
  grep '\.o$' files.txt | awk '{ line = line " " $0 } NR % 1000 == 0 { print "all :" line; line = "" }
                               END { if (line != "") print "all :" line }'
  echo
  echo "%.o : %.c"
  printf '\tcp $< $@\n'
} > bench.mk

# Best wall time of $runs runs of the command, in seconds.
best() {
  local best_time="" t0 t1 t
  for ((r = 0; r < runs; r++)); do
    t0=$(date +%s.%N)
    "$@" > /dev/null 2> run.err || { echo "failed: $*" >&2; cat run.err >&2; exit 1; }
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best_time" ] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then
      best_time=$t
    fi
  done
  echo "$best_time"
}

cached=$(best "$vorel" -f bench.mk)
uncached=$(best "$vorel" -d -f bench.mk)
gnu=$(best "$gmake" -f bench.mk)

# Nothing may have been made: every object must still carry its old time.
if [ "$(find . -name '*.o' -newermt @2001 | head -1)" != "" ]; then
  echo "a no-op run made something" >&2
  exit 1
fi

# Each directory is listed once: the project's and the top one.
listed=$("$vorel" -vc -f bench.mk 2>/dev/null | grep -c 'Caching directory' || true)

echo "targets $targets in $dirs directories, best of $runs runs; $listed directories listed"
printf '%-24s %8ss\n' "vorel (cache on)" "$cached" "vorel -d (cache off)" "$uncached" "$gmake" "$gnu"
awk -v c="$cached" -v u="$uncached" -v g="$gnu" -v m="$gmake" 'BEGIN {
  printf "ratio cache on / %s:  %.2f\n", m, c / g
  printf "ratio cache off / %s: %.2f\n", m, u / g
}'
