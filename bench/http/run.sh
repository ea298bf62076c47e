#!/usr/bin/env bash
# HTTP and HTTPS download, upload and 1,000 small requests: the project's transport against curl on the
# same loopback peers (uploads go to a receiver of their own, cheaper than either client). Peer: curl,
# the tool a user reaches for to move a file or make a request over HTTP(S), timed by its own
# %{time_total}; over https both trust only an authority made for the run. An answer kept in memory
# (64 MiB, as the largest picture the viewer fetches) against libcurl keeping it in a buffer of its
# own, and the longest stall of the client's loop while it arrives (50 ms is the goal).
# Project and curl alternate, every file is compared byte for
# byte, medians of the pairs are printed. Options: --size-mib N (default 256; 1024 for the 1 GiB
# check), --pairs N (default 5), --upload-pairs N (default 9),
# --requests N, --schemes http,https, --memory-mib N (default 64), --memory-pairs N (default 9).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_http_client bench_http_server bench_http_curl bench_upload_receiver >/dev/null
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one pair of a few MiB, to see that it builds, runs and checks its bytes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- --size-mib 4 --pairs 1 --upload-pairs 1 --requests 50 --memory-mib 4 --memory-pairs 1 "$@"
QT_QPA_PLATFORM=offscreen python3 "$root/bench/http/run.py" --build "$build" "$@" | python3 "$root/bench/lib/report.py"
