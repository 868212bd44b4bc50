#!/bin/sh
# Installs the build into a fresh prefix and checks the layout, and that the
# installed vorel finds its start-up file and builds the example with it.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
cmake=$1
build=$2
source=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vorel-install-XXXXXX") || exit 1
# cmake --install writes install_manifest.txt into the build tree: the
# user's own (from a real installation) is put back afterwards.
manifest="$build/install_manifest.txt"
saved=""
if [ -f "$manifest" ]; then
  saved="$prefix.manifest"
  cp "$manifest" "$saved"
fi
cleanup() {
  rm -rf "$prefix"
  if [ -n "$saved" ]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT
status=0
fail() { echo "$*"; status=1; }

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; exit 1; }
rm -f "$prefix/install.log"

for f in bin/vorel bin/tolvix etc/startup.mk share/man/man1/vorel.1 share/man/man1/tolvix.1 \
         readme/release; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/vorel" ] || fail "bin/vorel is not executable"
[ -d "$prefix/share/doc/vorel" ] || fail "not installed: share/doc/vorel"
for page in "$source"/docs/*.md; do
  [ -f "$page" ] || continue
  [ -f "$prefix/share/doc/vorel/$(basename "$page")" ] || fail "not installed: $(basename "$page")"
done
"$prefix/bin/vorel" -V | grep -q "readme/release" || fail "-V does not point at readme/release"

# The installed program, with nothing in the environment to steer it.
work="$prefix/work"
mkdir "$work" && cd "$work" || exit 1
printf 't : ; @echo $(MAKESTARTUP) $(CC)\n' >makefile
out=$(env -u MAKESTARTUP -u ROOTDIR -u CC -u MAKEFLAGS "$prefix/bin/vorel" 2>&1)
[ "$out" = "$prefix/etc/startup.mk cc" ] || fail "installed vorel: expected '$prefix/etc/startup.mk cc', got '$out'"

if command -v cc >/dev/null 2>&1; then
  rm makefile
  cp "$source"/examples/hello/makefile "$source"/examples/hello/*.c "$source"/examples/hello/*.h . || exit 1
  env -u MAKESTARTUP -u ROOTDIR -u MAKEFLAGS "$prefix/bin/vorel" -s >/dev/null 2>&1 || fail "installed vorel did not build the example"
  [ "$(./hello 2>&1)" = "hello, world" ] || fail "the example built by the installed vorel does not run"
fi
exit $status
