#!/usr/bin/env bash
# Mutation testing of the engine, run by hand (it takes a while, so CI does not run it): plants
# each fault of scripts/mutants.txt in a scratch copy (build-mutation/), rebuilds the engine's
# tests, runs them, and prints killed / survived / no longer applies / build failed for each
# mutant, the score and the run time. The work tree itself is never modified.
#
#   bash scripts/mutation-test.sh                  # every mutant
#   bash scripts/mutation-test.sh --only 3,7-9     # a few
#   bash scripts/mutation-test.sh --check          # which lines of the list no longer apply
#   bash scripts/mutation-test.sh --help           # the other options
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev libcli11-dev python3 rsync ccache
exec python3 scripts/mutation_test.py "$@"
