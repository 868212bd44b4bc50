#!/bin/sh
# Distributed compiling: a vorel -P build whose compiles go through distcc to
# a distccd listening on 127.0.0.1, started here and stopped at the end.
# Usage: distcc_test.sh VOREL_PROGRAM. Exit 77 (skipped) without distcc.
set -eu
vorel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# Only what this script sets steers the run.
unset MAKEFLAGS MFLAGS MAKESTARTUP ROOTDIR

if ! command -v distcc >/dev/null 2>&1 || ! command -v distccd >/dev/null 2>&1; then
  echo "SKIPPED: distcc is not installed (apt-get install distcc); the distributed -P build was not tried"
  exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vorel-distcc.XXXXXX")
daemon=
cleanup() {
  if [ -n "$daemon" ]; then
    kill -TERM "-$daemon" 2>/dev/null || kill -TERM "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A port away from distcc's own 3632, different for each run at once.
port=$((36400 + $$ % 1000))
# setsid puts the daemon and the workers it forks into a process group of
# their own, so the clean-up stops them all and nothing else. Its log goes
# to a file this script opens, and its temporary files to /tmp: the daemon
# drops root for a user of its own, who may not reach this run's TMPDIR.
TMPDIR=/tmp setsid distccd --daemon --no-detach --allow 127.0.0.1 --listen 127.0.0.1 --port "$port" \
  --log-stderr --log-level info 2>"$dir/distccd.log" &
daemon=$!

export DISTCC_HOSTS="127.0.0.1:$port"
export DISTCC_DIR="$dir/.distcc"
mkdir "$DISTCC_DIR"
export DISTCC_FALLBACK=0  # a compile the daemon did not do fails instead of running here
export DISTCC_BACKOFF_PERIOD=0  # a probe made before the daemon listens does not mark it down

cd "$dir"
mkdir src
cd src
for n in 1 2 3 4; do
  printf 'int part%s(void) { return %s; }\n' "$n" "$n" >"part$n.c"
done
cat >main.c <<'C'
#include <stdio.h>
int part1(void), part2(void), part3(void), part4(void);
int main(void) { printf("sum %d\n", part1() + part2() + part3() + part4()); return 0; }
C
cat >makefile <<'MK'
main : main.o part1.o part2.o part3.o part4.o
MK

# Wait for the daemon to take connections: a probe compile through it.
printf 'int probe;\n' >"$dir/probe.c"
tries=0
until timeout 20 distcc cc -c "$dir/probe.c" -o "$dir/probe.o" 2>"$dir/probe.err"; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
    echo "FAIL: distccd on port $port did not answer"
    cat "$dir/probe.err" "$dir/distccd.log"
    exit 1
  fi
  sleep 0.1
done
before=$(grep -c 'COMPILE_OK' "$dir/distccd.log" || true)

"$vorel" -P4 CC="distcc cc" >"$dir/build.out" 2>&1 || {
  echo "FAIL: vorel -P4 through distcc failed"
  cat "$dir/build.out"
  exit 1
}
out=$(./main)
if [ "$out" != "sum 10" ]; then
  echo "FAIL: the program printed '$out'"
  exit 1
fi
after=$(grep -c 'COMPILE_OK' "$dir/distccd.log" || true)
if [ $((after - before)) -lt 5 ]; then
  echo "FAIL: distccd compiled $((after - before)) of the 5 files"
  cat "$dir/build.out" "$dir/distccd.log"
  exit 1
fi
echo "distcc: 5 files compiled by distccd on 127.0.0.1:$port under vorel -P4"
