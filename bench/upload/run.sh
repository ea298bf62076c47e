#!/usr/bin/env bash
# An upload through the upload manager (2 MiB pieces, the NAS's MD5 check and the rename) against
# the floor on the same server, alternately. Peers are the tools a user reaches for to send one
# file: over HTTP curl posting the whole file as one piece of the same form to the same receiver
# (which streams both to disk), timed by curl; over SMB smbclient put to the same smbd share, timed
# by its own transfer (the Samba fixture runs smbd as the user: no root). Each line times the same span on both
# sides: upload-http and upload-smb the transfer alone (the project from its start to the last
# piece's answer, the peer's whole upload), with the project's MD5 check and rename printed beside
# as check_s; the -checked lines the whole work (the project to its finished row, the peer's upload
# followed by the same MD5 of the stored file). upload-http-pieces-checked times the same whole work
# against libcurl sending the manager's own 2 MiB pieces, one at a time on one kept connection, to the
# same receiver, then the same MD5: one piece in flight cannot match curl's single request.
# upload-smb-checked-lib times the same whole work over SMB against the floor of the library the
# client runs on (goal: at least 0.95): libsmbclient alone, in a process of bench/smb's timed by its
# own clock after its sign-in, writing the manager's 2 MiB pieces one call each, then the same MD5.
# smbclient's put keeps more than one write in flight, which no call of the library does: beside the
# floor it is a guard. Beside each: the client's CPU per MiB and page
# faults. Every upload is compared byte for byte; medians and MB/s are printed.
# UPLOAD_BENCH_PHASES=1 also prints each upload's phases.
# Options: --size-mib N (default 256, or UPLOAD_BENCH_SIZE_MIB), --pairs N (default 15 over HTTP, where one
# pair strays by a tenth and more from the next and the medians need that many to settle, 11 over SMB,
# where 5 pairs' ratios ran from 0.4 to 1.2 on a busy machine), --only http|smb.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh" --bench
size=${UPLOAD_BENCH_SIZE_MIB:-256}
pairs=
modes=(http smb)
# BENCH_SMOKE=1: one pair of a few MiB, to see that it builds, runs and checks its bytes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && size=4 pairs=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size-mib) size=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --only) modes=("$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_upload >/dev/null
build=${BUILD_DIR:-$root/build}
# A throwaway home, temporary folder included: a log line can land after a run's documents folder
# is removed, and would make it again.
source "$root/scripts/test-env.sh"
for mode in "${modes[@]}"; do
  n=$pairs
  [[ -z "$n" ]] && { [[ "$mode" == http ]] && n=15 || n=11; }
  QT_QPA_PLATFORM=offscreen "$build/bench/upload/bench_upload" "$mode" "$size" "$n"
done | grep --line-buffered -v '>>>' | python3 "$root/bench/lib/report.py"
