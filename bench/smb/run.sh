#!/usr/bin/env bash
# SMB transfers against Samba's smbclient (the tool a user reaches for to move a file over SMB),
# four parallel downloads in one process against four smbclient processes, and a 64 KiB seek read
# during a download against libsmbclient's own read. Both sides are timed as whole processes, so each pays its own
# start and sign-in. Project and peer alternate, every file is compared byte for byte, medians are
# printed. Needs no root: the Samba fixture runs smbd as the user with a user table of its own
# (only a missing peer package asks for sudo, through scripts/install-deps.sh).
# Options: --size-mib N (default 128), --parallel-mib N (default 64), --pairs N (default 21; the seek line
# takes ten reads a pair). Each line's spread over its pairs is printed beside its ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh" --bench
# BENCH_SMOKE=1: one pair of a few MiB, to see that it builds, runs and checks its bytes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- --size-mib 4 --parallel-mib 2 --pairs 1 "$@"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_smb_transfer bench_smb_serve >/dev/null
build=${BUILD_DIR:-$root/build}
QT_QPA_PLATFORM=offscreen python3 "$root/bench/smb/run.py" --build "$build" "$@" | python3 "$root/bench/lib/report.py"
