#!/bin/sh
# Times how long vorel takes to read large makefiles.
#
#   bench/parse_bench.sh [VOREL] [WORK-DIR]
#
# VOREL defaults to build/bin/vorel. Three makefiles are generated in
# WORK-DIR (a fresh temporary directory by default, removed at the end):
#   big.mk   100,000 rules, each one target with 10 prerequisites
#   wide.mk  one rule with 20,000 prerequisites
#   many.mk  one rule with 20,000 targets
#   each.mk  100,000 rules for one target, one prerequisite each
#   twice.mk one rule whose 20,000 prerequisites are named twice
# and base.mk, which holds only the goal. Each is run as
#   vorel -r -n -f FILE uptodate
# where uptodate is an existing file with an empty rule, so that making it
# does next to nothing: the time is that of starting, reading the makefile
# and checking the target graph for cycles. Each run is repeated (REPEATS,
# default 3) and the best wall time is printed; the base.mk line is the cost
# of a run that reads almost nothing, so subtract it to get the reading
# time. On a noisy machine raise REPEATS, or compare instruction counts with
#   valgrind --tool=callgrind vorel -r -n -f WORK-DIR/big.mk uptodate
# A run that fails prints its status and first message under its time.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
vorel=${1:-$here/build/bin/vorel}
case $vorel in /*) ;; *) vorel=$(pwd)/$vorel ;; esac
[ -x "$vorel" ] || { echo "parse_bench: no program at $vorel" >&2; exit 2; }

if [ $# -ge 2 ]; then
  dir=$2
  mkdir -p "$dir"
  keep=1
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/parse_bench.XXXXXX")
  keep=0
fi
cd "$dir"
: > uptodate
repeats=${REPEATS:-3}

# The goal comes first, so that it would also be the default goal.
header() { printf 'uptodate :\n\n'; }

header > base.mk

# 100,000 targets t0..t99999; the prerequisites are spread over 100,000
# other names, so that most names are shared by several rules.
awk 'BEGIN {
  printf "uptodate :\n\n"
  for (i = 0; i < 100000; i++) {
    line = "t" i " :"
    for (j = 1; j <= 10; j++) line = line " p" ((i * 7919 + j * 104729) % 100000)
    print line
  }
}' > big.mk

# Lines longer than MAXLINELENGTH are not allowed, so the long lists are
# collected in a macro 50 names a line and the rule names the macro.
list() {  # list MACRO PREFIX COUNT
  awk -v m="$1" -v p="$2" -v n="$3" 'BEGIN {
    for (i = 0; i < n; i += 50) {
      line = m " +="
      for (j = i; j < i + 50 && j < n; j++) line = line " " p j
      print line
    }
  }'
}
{ header; list PREREQS w 20000; printf 'wide : $(PREREQS)\n'; } > wide.mk
{ header; list TARGETS m 20000; printf '$(TARGETS) : x\n'; } > many.mk
{ header; awk 'BEGIN { for (i = 0; i < 100000; i++) print "each : e" i }'; } > each.mk
{ header; list PREREQS w 20000; printf 'twice : $(PREREQS)\ntwice : $(PREREQS)\n'; } > twice.mk

now() { date +%s.%N; }
best() {  # best FILE: the best wall time of the runs, and the last status
  best_time=
  for _ in $(seq "$repeats"); do
    start=$(now)
    set +e
    "$vorel" -r -n -f "$1" uptodate > /dev/null 2> "$1.err"
    status=$?
    set -e
    end=$(now)
    best_time=$(awk -v s="$start" -v e="$end" -v b="$best_time" \
      'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  printf '%-8s %8.3f s   status %d\n' "$1" "$best_time" "$status"
  if [ "$status" != 0 ]; then sed -n '1p' "$1.err" | sed 's/^/         /'; fi
}

echo "vorel: $vorel"
echo "best of $repeats runs (wall clock):"
for f in base.mk big.mk wide.mk many.mk each.mk twice.mk; do best "$f"; done

if [ "$keep" = 0 ]; then cd / && rm -rf "$dir"; fi
