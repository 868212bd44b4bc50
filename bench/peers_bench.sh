#!/usr/bin/env bash
# vorel beside its peers on three generated project shapes, each at several
# sizes N:
#
#   flat  N sources f<i>.c, each made into f<i>.o by a %-rule, with a
#         header dependency line "f<i>.o : f<i>.h"; "all" needs every object
#   deep  N targets t<i>, each depending on the next two (t<i+1>, t<i+2})
#   wide  one target w with N prerequisites p<i>
#
# Every project starts up to date. Timed: the no-op run, and the one-edit
# run (one prerequisite made newer, so exactly one recipe runs). Programs:
# vorel (directory cache on), vorel -d (cache off), GNU make and ninja on
# equivalent build files in the same directory. The stat floor is the time
# a tiny program takes to stat every file of the project once. Peak memory
# is the maximum resident size of the flat no-op run.
#
#   bench/peers_bench.sh [SIZES...]        default sizes: 10000 50000 100000
#
# VOREL names the program (default build/bin/vorel), RUNS the number of
# timed runs of each figure (the best counts, default 3), SHAPES the shapes
# (default "flat deep wide"). The projects are generated under a fresh
# temporary directory, removed at the end unless KEEP is set. ninja is
# installed with apt when missing. A program that fails shows "crash".
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
vorel=${VOREL:-$here/build/bin/vorel}
runs=${RUNS:-3}
shapes=${SHAPES:-flat deep wide}
sizes=${*:-10000 50000 100000}
case $vorel in /*) ;; *) vorel=$(pwd)/$vorel ;; esac
[ -x "$vorel" ] || { echo "no vorel at $vorel (build first, or set VOREL)" >&2; exit 2; }
gmake=$(command -v make || true)
if ! command -v ninja >/dev/null; then
  echo "installing ninja-build" >&2
  (apt-get install -y ninja-build >/dev/null 2>&1 ||
   { apt-get update >/dev/null 2>&1 && apt-get install -y ninja-build >/dev/null 2>&1; }) || true
fi
ninja=$(command -v ninja || true)

work=$(mktemp -d "${TMPDIR:-/tmp}/peers-bench.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT INT TERM

# The stat floor: stat every name of a list once.
cat > "$work/statall.cc" <<'EOF'
#include <sys/stat.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1]);
  std::vector<std::string> names;
  for (std::string s; std::getline(in, s);) names.push_back(s);
  long found = 0;
  struct stat st;
  for (const std::string& n : names) found += stat(n.c_str(), &st) == 0;
  std::printf("%ld\n", found);
  return found == static_cast<long>(names.size()) ? 0 : 1;
}
EOF
c++ -O2 -o "$work/statall" "$work/statall.cc"

# Generates shape $1 at size $2 in the current directory: makefile.vr for
# vorel, Makefile for GNU make, build.ninja for ninja, files.txt listing
# every file, and the files with their times.
generate() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
shape, n = sys.argv[1], int(sys.argv[2])
files = []
def mk(name, t):
    with open(name, "w"):
        pass
    os.utime(name, (t, t))
    files.append(name)
def lines(names, head, per=100):
    out = []
    for i in range(0, len(names), per):
        out.append(head + " " + " ".join(names[i:i + per]))
    return out
vr, gm, nj = [], [], ["rule touch", "  command = touch $out",
                      # no log entry needed: the outputs are judged by time
                      "  generator = 1", ""]
if shape == "flat":
    objs = ["f%d.o" % i for i in range(n)]
    vr += [".PHONY : all"] + lines(objs, "all :") + ["all :", ""]
    gm += [".PHONY : all"] + lines(objs, "all :") + ["all :", ""]
    vr += ["%.o : %.c", "\ttouch $@", ""]
    gm += ["%.o : %.c", "\ttouch $@", ""]
    for i in range(n):
        vr.append("f%d.o : f%d.h" % (i, i))
        gm.append("f%d.o : f%d.h" % (i, i))
        nj.append("build f%d.o: touch f%d.c | f%d.h" % (i, i, i))
        mk("f%d.c" % i, 1000); mk("f%d.h" % i, 1000); mk("f%d.o" % i, 2000)
    nj.append("build all: phony " + " ".join(objs))
    nj.append("default all")
elif shape == "deep":
    base = 10 ** 6
    for i in range(n):
        deps = " ".join("t%d" % j for j in (i + 1, i + 2) if j < n)
        if deps:
            vr += ["t%d : %s" % (i, deps), "\ttouch $@"]
            gm += ["t%d : %s" % (i, deps), "\ttouch $@"]
            nj.append("build t%d: touch %s" % (i, deps))
        mk("t%d" % i, base - i)
    nj.append("default t0")
elif shape == "wide":
    pre = ["p%d" % i for i in range(n)]
    vr += lines(pre, "w :") + ["w :", "\ttouch $@"]
    gm += lines(pre, "w :") + ["w :", "\ttouch $@"]
    nj.append("build w: touch " + " ".join(pre))
    nj.append("default w")
    for p in pre:
        mk(p, 1000)
    mk("w", 2000)
for name, text in (("makefile.vr", vr), ("Makefile", gm), ("build.ninja", nj)):
    with open(name, "w") as f:
        f.write("\n".join(text) + "\n")
    files.append(name)
with open("files.txt", "w") as f:
    f.write("\n".join(files) + "\n")
EOF
}

# Puts the project back to up to date after a one-edit run, or (with
# "edit") makes its one prerequisite newer than its one target.
edit() {
  case $shape in
    flat) touch -d @2000 f0.o; [ "${1:-}" = edit ] && touch -d @3000 f0.c || touch -d @1000 f0.c ;;
    deep) touch -d @1000000 t0; [ "${1:-}" = edit ] && touch -d @1000001 t1 || touch -d @999999 t1 ;;
    wide) touch -d @2000 w; [ "${1:-}" = edit ] && touch -d @3000 p0 || touch -d @1000 p0 ;;
  esac
}

# Best wall time in ms of $runs runs of a command; "crash" when it fails.
# With "edit" first, the project is edited before each run and restored
# after it.
best() {
  local do_edit=0 b="" t0 t1 t
  [ "$1" = edit ] && { do_edit=1; shift; }
  for ((r = 0; r < runs; r++)); do
    [ $do_edit = 1 ] && edit edit
    t0=$(date +%s%N)
    if ! "$@" >/dev/null 2>"$work/run.err"; then
      [ $do_edit = 1 ] && edit
      { echo "failed in $(pwd): $*"; tail -5 "$work/run.err"; } >&2
      echo crash; return
    fi
    t1=$(date +%s%N)
    [ $do_edit = 1 ] && edit
    t=$(( (t1 - t0) / 1000000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}

# Peak resident size in MiB of one run of a command.
peak() {
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>&1 || { echo crash; return; }
  awk '{ printf "%.0f", $1 / 1024 }' "$work/mem"
}

progs=(vorel "vorel -d" "GNU make" ninja)
run_prog() {  # program index, then "edit" or nothing
  local i=$1; shift
  case $i in
    0) best "$@" "$vorel" -f makefile.vr ;;
    1) best "$@" "$vorel" -d -f makefile.vr ;;
    2) if [ -n "$gmake" ]; then best "$@" "$gmake" -f Makefile; else echo -; fi ;;
    3) if [ -n "$ninja" ]; then best "$@" "$ninja"; else echo -; fi ;;
  esac
}

echo "best of $runs runs; times in ms, memory in MiB; $(nproc) cores"
for n in $sizes; do
  printf '\n| %s | vorel | vorel -d | GNU make | ninja | stat floor | vorel/make | vorel/ninja | vorel/floor |\n' "$n"
  printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|\n'
  for shape in $shapes; do
    dir=$work/$shape$n
    mkdir "$dir"
    cd "$dir"
    generate "$shape" "$n"
    floor=$(best "$work/statall" files.txt)
    for what in no-op one-edit; do
      row=()
      for i in 0 1 2 3; do
        if [ $what = no-op ]; then row+=("$(run_prog $i)"); else row+=("$(run_prog $i edit)"); fi
      done
      # A no-op must have made nothing.
      if [ $what = no-op ] && [ -n "$(find . -newer files.txt -not -name '.ninja*' | head -1)" ]; then
        echo "a no-op run of $shape $n made something" >&2; exit 1
      fi
      f=-
      [ $what = no-op ] && f=$floor
      printf '| %s %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$shape" "$what" "${row[@]}" "$f" \
        "$(ratio "${row[0]}" "${row[2]}")" "$(ratio "${row[0]}" "${row[3]}")" "$(ratio "${row[0]}" "$f")"
    done
    if [ "$shape" = flat ]; then
      m=("$(peak "$vorel" -f makefile.vr)" "$(peak "$vorel" -d -f makefile.vr)")
      if [ -n "$gmake" ]; then m+=("$(peak "$gmake" -f Makefile)"); else m+=(-); fi
      if [ -n "$ninja" ]; then m+=("$(peak "$ninja")"); else m+=(-); fi
      printf '| flat peak MiB | %s | %s | %s | %s | - | %s | %s | - |\n' "${m[@]}" \
        "$(ratio "${m[0]}" "${m[2]}")" "$(ratio "${m[0]}" "${m[3]}")"
    fi
    cd "$work"
    [ -n "${KEEP:-}" ] || rm -rf "$dir"
  done
done
