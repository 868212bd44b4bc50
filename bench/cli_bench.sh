#!/bin/sh
# Times the command line and the environment on a large scale: 100,000
# targets named on the command line (MAKETARGETS is built from them), and
# -x exporting 100,000 macros into the environment of the run.
#
#   bench/cli_bench.sh [VOREL] [COUNT]
#
# VOREL defaults to build/bin/vorel, COUNT to 100000.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
vorel=${1:-$here/build/bin/vorel}
count=${2:-100000}

case $vorel in /*) ;; *) vorel=$(pwd)/$vorel ;; esac
[ -x "$vorel" ] || { echo "no vorel at $vorel" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorel_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# Every target is made by a %-rule without a recipe: nothing runs.
printf '%%.t :\n' > targets.mk
seq 0 $((count - 1)) | sed 's/$/.t/' > names
echo "$count command-line targets: $(seconds xargs -a names -x -s 2000000 "$vorel" -r -f targets.mk) s"

awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) print "M" i " = v" i; print "all :" }' > export.mk
echo "-x with $count macros: $(seconds "$vorel" -r -x -f export.mk) s"
