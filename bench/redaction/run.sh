#!/usr/bin/env bash
# Log redaction of 1 MiB texts against one plain regular-expression pass over the same texts that
# writes its output.
# Options: KiB per text (default 1024), pairs (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_redaction >/dev/null
build=${BUILD_DIR:-$root/build}
"$build/bench/redaction/bench_redaction" "${1:-1024}" "${2:-5}" | python3 "$root/bench/lib/report.py"
