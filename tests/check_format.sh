#!/usr/bin/env bash
# Checks the house format (.clang-format) on the C++ lines changed since the
# merge base with main, or on the whole of the files given as arguments.
# Lines nobody touched are left alone, so older drift does not fail CI.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
  exec clang-format --dry-run --Werror "$@"
fi

base=""
for ref in main origin/main; do
  if base=$(git merge-base HEAD "$ref" 2>/dev/null); then break; fi
  base=""
done
if [ -z "$base" ]; then
  echo "check_format: no main branch to compare with; nothing checked"
  exit 0
fi

out=$(git clang-format --diff --extensions cc,h "$base" -- || true)
case "$out" in
  "" | "no modified files to format" | "clang-format did not modify any files")
    exit 0 ;;
esac
echo "$out"
echo "check_format: the lines above differ from the house format (run: git clang-format $base)"
exit 1
