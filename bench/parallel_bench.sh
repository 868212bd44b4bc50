#!/bin/sh
# Times parallel builds: vorel with 15 process slots beside GNU make -j15
# and ninja -j15 (each when installed), on two generated projects:
#   1,000 recipes that each sleep 10 ms, and
#   30,000 trivial recipes (the cost of the engine itself).
#
#   bench/parallel_bench.sh [VOREL] [SLOTS]
#
# VOREL defaults to build/bin/vorel, SLOTS to 15 (vorel -PSLOTS, make and
# ninja -jSLOTS). The goal is a wall time
# within 1.1 times GNU make's.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
vorel=${1:-$here/build/bin/vorel}
slots=${2:-15}
gmake=$(command -v make || true)
ninja=$(command -v ninja || true)

case $vorel in /*) ;; *) vorel=$(pwd)/$vorel ;; esac
[ -x "$vorel" ] || { echo "no vorel at $vorel" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorel_pbench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# generate N COMMAND DIR: N targets t0..tN-1 under "all", each running
# COMMAND, as a vorel makefile, a Makefile and a build.ninja.
generate() {
  n=$1 command=$2 dir=$3
  mkdir -p "$dir"
  awk -v n="$n" -v cmd="$command" -v dir="$dir" 'BEGIN {
    v = dir "/makefile.vr"; g = dir "/Makefile"; j = dir "/build.ninja"
    print ".PHONY: all" > g
    print "rule run\n  command = " cmd > j
    line = ""
    for (i = 0; i < n; i++) {
      line = line " t" i
      if (i % 100 == 99 || i == n - 1) {
        print "all :" line > v
        print "all :" line > g
        line = ""
      }
    }
    all = ""
    for (i = 0; i < n; i++) {
      printf "t%d :\n\t%s\n", i, cmd > v
      printf "t%d :\n\t%s\n", i, cmd > g
      printf "build t%d: run\n", i > j
      all = all " t" i
    }
    print "build all: phony" all > j
    print "default all" > j
  }'
}

row() {
  name=$1 dir=$2
  tv=$(cd "$dir" && seconds "$vorel" -r -P"$slots" -f makefile.vr)
  line="$name  vorel $tv s"
  if [ -n "$gmake" ]; then
    tg=$(cd "$dir" && seconds "$gmake" -r -s -j"$slots")
    line="$line  make $tg s (vorel/make $(ratio "$tv" "$tg"))"
  fi
  if [ -n "$ninja" ]; then
    tn=$(cd "$dir" && seconds "$ninja" -j"$slots")
    line="$line  ninja $tn s"
    rm -f "$dir/.ninja_log" "$dir/.ninja_deps"
  fi
  echo "$line"
}

generate 1000 "sleep 0.01" "$work/sleeps"
generate 30000 "true" "$work/trivial"
echo "slots: $slots"
row "1000 x 10 ms   " "$work/sleeps"
row "30000 x trivial" "$work/trivial"
