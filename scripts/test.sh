#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer presets, and
# runs every test in both. The last thing printed is CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

for preset in asan release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

status=0
ctest --preset asan || status=$?
ctest --preset release || status=$?
exit $status
