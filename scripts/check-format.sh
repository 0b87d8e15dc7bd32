#!/usr/bin/env bash
# Checks that every C++ source and header is laid out as .clang-format says (clang-format 14,
# Debian 12's); prints the places that are not and fails. `clang-format-14 -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages clang-format-14
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
echo "every source file is formatted"
