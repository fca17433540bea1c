#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer presets, and
# runs every test in both, after a short run of every fuzz target and the
# ThreadSanitizer run of the tests labelled tsan (the parallel walk and the
# state its workers share). The last thing printed is CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

for preset in asan release fuzz tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

status=0
# A short run of every fuzz target (RAVLEN_FUZZ_SECONDS each, 30 by default);
# any crash, leak or sanitizer report fails it.
ctest --preset fuzz || status=$?
ctest --preset tsan || status=$?
ctest --preset asan || status=$?
ctest --preset release || status=$?
exit $status
