#!/usr/bin/env bash
# SMB transfers of the project's client against the floor of the library it runs on, and against
# Samba's smbclient beside it. The floor (smb-upload-lib, smb-download-lib, smb-4-parallel-lib; goal:
# at least 0.95) is the same job written against libsmbclient alone: one process, the client's 4 MiB
# a call and its threads (one a transfer, the local file read or written beside it), each connection
# signed in one at a time under one process-wide lock as the library requires, reads and writes
# outside it. smbclient (smb-upload, smb-download, smb-4-parallel, four smbclient processes against
# four downloads in one process) is a guard held at 0.8 on the median, not the goal: it can be
# ahead because its put keeps more than one write in flight on the connection, while each write
# call of the library sends one request and waits for its answer whatever the call's size, and the
# library has no call that does otherwise on one connection. A 64 KiB seek read during a download
# is held against libsmbclient's own read. Every side is timed as a whole process, so each pays its
# own start and sign-in; the three sides take turns, every file is compared byte for byte, medians
# are printed with each side's CPU (cpu_s). Needs no root: the Samba fixture runs smbd as the user
# with a user table of its own (only a missing peer package asks for sudo, through
# scripts/install-deps.sh).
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
