#!/usr/bin/env bash
# Inference against explicit rules on a generated project.
#
#   bench/infer_bench.sh [VOREL] [OBJECTS]
#
# VOREL defaults to build/bin/vorel, which reads the start-up file of its
# own tree (bin/../etc/startup.mk).
#
# Builds two copies of a project of OBJECTS objects (default 10000), each
# made from an empty .c file: one whose objects are found by inference
# through a %-rule (with the shipped start-up file, so every %-rule of it
# takes part in the search), one with an explicit rule per object. Both
# recipes are "touch $@", so the process cost is the same and the
# difference is the cost of inference. Three runs are timed for each copy:
#
#   plan      -n from scratch: every object is out of date, nothing runs
#   build     the real build (OBJECTS runs of touch)
#   uptodate  a second run that finds everything up to date
#
# Inference should cost little next to the rest of a run: the last column
# gives the inferred time over the explicit one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
vorel=${1:-$root/build/bin/vorel}
objects=${2:-10000}
case $vorel in /*) ;; *) vorel=$(pwd)/$vorel ;; esac
[ -x "$vorel" ] || { echo "no vorel at $vorel: build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorel_infer_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The goal "all" takes the objects 100 to a rule line, which keeps every
# logical line short.
goal_lines() {
  local i line=""
  for ((i = 0; i < objects; i++)); do
    line+=" f$i.o"
    if (((i + 1) % 100 == 0 || i + 1 == objects)); then
      echo "all :$line"
      line=""
    fi
  done
}

make_project() {
  local dir=$1
  mkdir -p "$dir"
  (cd "$dir" && seq -f 'f%.0f.c' 0 $((objects - 1)) | xargs touch -d @1000000000)
}

make_project "$work/inferred"
{
  goal_lines
  printf '%%.o : %%.c\n\ttouch $@\n'
} >"$work/inferred/makefile"

make_project "$work/explicit"
{
  goal_lines
  for ((i = 0; i < objects; i++)); do printf 'f%d.o : f%d.c\n\ttouch $@\n' "$i" "$i"; done
} >"$work/explicit/makefile"

unset ROOTDIR MAKESTARTUP MAKEFLAGS MFLAGS

# Prints the seconds one run takes.
timed() {
  local dir=$1
  shift
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$vorel" "$@" >/dev/null)
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

printf '%-10s %10s %10s %8s\n' run inferred explicit ratio
for run in plan build uptodate; do
  case $run in
    plan) args=(-n) ;;
    *) args=() ;;
  esac
  a=$(timed "$work/inferred" "${args[@]}")
  b=$(timed "$work/explicit" "${args[@]}")
  printf '%-10s %10.3f %10.3f %8.2f\n' "$run" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print (b > 0 ? a / b : 0) }')"
done

# Both builds made every object.
for dir in inferred explicit; do
  made=$(cd "$work/$dir" && ls f*.o | wc -l)
  [ "$made" -eq "$objects" ] || { echo "$dir: $made of $objects objects made" >&2; exit 1; }
done
