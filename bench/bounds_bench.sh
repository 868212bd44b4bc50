#!/usr/bin/env bash
# Time and peak memory of inputs that grow without bound unless the program
# bounds them.
#
#   bench/bounds_bench.sh [VOREL]
#
# VOREL defaults to build/bin/vorel. Each line gives the wall-clock seconds,
# the peak resident memory (from GNU time) and the exit status of one run:
#
#   nesting N       a macro value of N levels of $( ... ) (and of $(eq,..)
#                   functions), expanded once
#   prep P          PREP := P with % : %.Z, a target no chain leads to
#   prep branching  PREP := 100000 with % : %.Z and % : %.Y (candidates
#                   double at every step until the search is stopped)
#   shell yes       $(shell yes), stopped once its output passes 256 MiB
#
# Memory should grow in proportion to N, the PREP rows should take no
# longer as P grows, and no row should come near the machine's memory.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
vorel=${1:-$root/build/bin/vorel}
case $vorel in /*) ;; *) vorel=$(pwd)/$vorel ;; esac
[ -x "$vorel" ] || { echo "no vorel at $vorel: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorel_bounds_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tmp

measure() {
  local label=$1
  shift
  local status=0
  TMPDIR=$work/tmp /usr/bin/time -f '%e %M' -o time.txt "$vorel" -r "$@" >/dev/null 2>err.txt ||
    status=$?
  read -r seconds kb < <(tail -1 time.txt)
  printf '%-24s %8.2f s %10d KB   status %d\n' "$label" "$seconds" "$kb" "$status"
}

nesting() {  # open close levels
  awk -v o="$1" -v c="$2" -v n="$3" 'BEGIN {
    printf "x := "; for (i = 0; i < n; i++) printf "%s", o; printf "a"
    for (i = 0; i < n; i++) printf "%s", c; printf "\n" }' > deep.mk
  printf 'MAXLINELENGTH := 4000000\na := a\n.INCLUDE : deep.mk\nall : ; @echo $(x)\n' > nest.mk
}

for n in 20000 50000 100000; do
  nesting '$(' ')' "$n"
  measure "nesting $n" -f nest.mk
done
nesting '$(eq,a,a ' ')' 100000
measure "nesting eq 100000" -f nest.mk

for p in 1000 12000 100000; do
  printf 'PREP := %s\n%% : %%.Z ; @echo $@\nall : foo ; @echo done\n' "$p" > prep.mk
  measure "prep $p" -f prep.mk
done
printf 'PREP := 100000\n%% : %%.Z ; @echo $@\n%% : %%.Y ; @echo $@\nall : foo ; @echo done\n' > branch.mk
measure "prep branching" -f branch.mk

printf 'SHELL := /bin/sh\nSHELLFLAGS := -c\n.USESHELL := yes\nX := $(shell yes)\nall : ; @echo x\n' > yes.mk
measure "shell yes" -f yes.mk
left=$(ls -A tmp | wc -l)
echo "files left in TMPDIR: $left"
