#!/usr/bin/env bash
# Checks that every C++ file is formatted with the tree's .clang-format
# (data tables keep their "// clang-format off" guards). Skips, saying so,
# when clang-format 14 is not installed: other versions format differently.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    tool=$candidate
    break
  fi
done
if [[ -z $tool ]]; then
  echo "check_format: clang-format 14 not found, format not checked" >&2
  exit 0
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 "$tool" --dry-run -Werror
echo "check_format: all files formatted"
