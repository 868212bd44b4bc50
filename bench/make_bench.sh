#!/bin/sh
# Times vorel beside GNU make on generated projects of up-to-date targets:
# a run with nothing to do, and the rebuild after one source was touched.
#
#   bench/make_bench.sh [VOREL] [SIZES...]
#
# VOREL defaults to build/bin/vorel; SIZES to 10000 100000. Each project has
# SIZE objects made from SIZE sources and one program made from all objects;
# vorel and GNU make read equivalent makefiles in the same directory.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
vorel=${1:-$here/build/bin/vorel}
[ $# -gt 0 ] && shift
sizes=${*:-10000 100000}
gmake=$(command -v make || true)

case $vorel in /*) ;; *) vorel=$(pwd)/$vorel ;; esac
[ -x "$vorel" ] || { echo "no vorel at $vorel" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorel_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

generate() {
  n=$1 dir=$2
  mkdir -p "$dir"
  awk -v n="$n" -v dir="$dir" 'BEGIN {
    v = dir "/makefile.vr"; g = dir "/Makefile"
    print "SHELL := /bin/sh" > v
    print "SHELLFLAGS := -c" > v
    print ".USESHELL := yes" > v
    # Prerequisite lines of 100 names each keep every line short.
    line = ""
    for (i = 0; i < n; i++) {
      line = line " o" i ".o"
      if (i % 100 == 99 || i == n - 1) {
        print "prog :" line > v
        print "prog :" line > g
        line = ""
      }
    }
    print "prog :\n\techo linked > prog" > v
    print "prog :\n\techo linked > prog" > g
    for (i = 0; i < n; i++) {
      printf "o%d.o : s%d.c\n\tcp s%d.c o%d.o\n", i, i, i, i > v
      printf "o%d.o : s%d.c\n\tcp s%d.c o%d.o\n", i, i, i, i > g
    }
  }'
  (cd "$dir" &&
   seq 0 $((n - 1)) | awk '{ print "s" $1 ".c"; print "o" $1 ".o" }' | xargs touch -d @1000000000 &&
   touch -d @1000000000 prog)
}

printf '%-8s %-10s %10s %10s %8s\n' targets run vorel "GNU make" ratio
for n in $sizes; do
  dir=$work/p$n
  generate "$n" "$dir"
  cd "$dir"
  v_noop=$(seconds "$vorel" -r -f makefile.vr)
  g_noop=-
  [ -n "$gmake" ] && g_noop=$(seconds "$gmake" -f Makefile)
  printf '%-8s %-10s %10s %10s %8s\n' "$n" no-op "$v_noop" "$g_noop" "$(ratio "$v_noop" "$g_noop")"

  touch -d @1000000500 s0.c
  v_one=$(seconds "$vorel" -r -f makefile.vr)
  [ "$(cat prog)" = linked ] || { echo "vorel did not relink" >&2; exit 1; }
  g_one=-
  if [ -n "$gmake" ]; then
    touch -d @1000000000 o0.o prog
    g_one=$(seconds "$gmake" -f Makefile)
  fi
  printf '%-8s %-10s %10s %10s %8s\n' "$n" one-touched "$v_one" "$g_one" "$(ratio "$v_one" "$g_one")"
  cd "$work"
  rm -rf "$dir"
done
