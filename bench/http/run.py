#!/usr/bin/env python3
"""HTTP benchmark driver: the project's client against curl on one loopback server and data.

Alternates project and curl (project first in even pairs, curl first in odd ones), checks every
downloaded and uploaded file byte for byte, and prints one sample line per run for
bench/lib/report.py. Both sides are timed over the transfers only (curl's %{time_total}, the
client's own timer around its requests), never their process start; of the small requests each
side sums its requests' own times, so neither pays for the work between them. CPU is of the whole
process (wait4); the client also reports how far its peak RSS grew during the transfer
(rss_growth_mib).
"""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile

MIB = 1024 * 1024


def run(argv):
    """Runs argv; returns (stdout, cpu seconds)."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err.decode(errors='replace').strip()}")
    return out.decode(), usage.ru_utime + usage.ru_stime


def figures(out):
    return dict(line.split(None, 1) for line in out.splitlines() if " " in line)


def sample(pair, side, seconds, cpu, extra=""):
    print(f"sample {pair} {side} {seconds:.6f} cpu_s={cpu:.3f} {extra}".rstrip(), flush=True)


def make_file(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            block = os.urandom(min(left, 16 * MIB))
            f.write(block)
            left -= len(block)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--requests", type=int, default=1000)
    args = parser.parse_args()
    client = os.path.join(args.build, "bench/http/bench_http_client")
    server_bin = os.path.join(args.build, "bench/http/bench_http_server")

    with tempfile.TemporaryDirectory(prefix="bench-http-") as tmp:
        serve, uploads, out = (os.path.join(tmp, d) for d in ("serve", "uploads", "out"))
        for d in (serve, uploads, out):
            os.mkdir(d)
        source = os.path.join(serve, "data.bin")
        make_file(source, args.size_mib * MIB)
        server = subprocess.Popen([server_bin, serve, uploads], stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            base = f"http://127.0.0.1:{port}"
            print(f"{args.size_mib} MiB file, {args.requests} small requests, {args.pairs} pairs, server {base}",
                  flush=True)
            for i in range(args.pairs):
                order = ["project", "curl"] if i % 2 == 0 else ["curl", "project"]
                for side in order:
                    target = os.path.join(out, side + ".bin")
                    if side == "project":
                        o, cpu = run([client, "download", base + "/file/data.bin", target])
                        f = figures(o)
                        seconds, extra = float(f["seconds"]), f"rss_growth_mib={int(f['rss_growth_kib']) / 1024:.1f}"
                    else:
                        o, cpu = run(["curl", "-s", "-o", target, "-w", "%{time_total}",
                                           base + "/file/data.bin"])
                        seconds, extra = float(o), ""
                    if not filecmp.cmp(source, target, shallow=False):
                        sys.exit(f"{side}: downloaded bytes differ")
                    os.remove(target)
                    sample("http-download", side, seconds, cpu, extra)
            for i in range(args.pairs):
                order = ["project", "curl"] if i % 2 == 0 else ["curl", "project"]
                for side in order:
                    stored = os.path.join(uploads, "data.bin")
                    if os.path.exists(stored):
                        os.remove(stored)
                    if side == "project":
                        o, cpu = run([client, "upload", base + "/upload", source])
                        f = figures(o)
                        seconds, extra = float(f["seconds"]), f"rss_growth_mib={int(f['rss_growth_kib']) / 1024:.1f}"
                    else:
                        o, cpu = run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}",
                                           "-F", f"file=@{source};filename=data.bin", base + "/upload"])
                        seconds, extra = float(o), ""
                    if not filecmp.cmp(source, stored, shallow=False):
                        sys.exit(f"{side}: uploaded bytes differ")
                    sample("http-upload", side, seconds, cpu, extra)
            n = args.requests
            curl_small = ["curl", "-s", "-w", "%{size_download} %{time_total}\\n"]
            for _ in range(n):
                curl_small += ["-o", "/dev/null", base + "/small"]
            for i in range(args.pairs):
                order = ["project", "curl"] if i % 2 == 0 else ["curl", "project"]
                for side in order:
                    if side == "project":
                        o, cpu = run([client, "small", base + "/small", str(n)])
                        seconds = float(figures(o)["seconds"])
                    else:
                        o, cpu = run(curl_small)
                        rows = [line.split() for line in o.splitlines()]
                        if len(rows) != n or len({r[0] for r in rows}) != 1 or rows[0][0] == "0":
                            sys.exit("curl: small answers differ")
                        # The first transfer connects; the project's client leaves it out too.
                        seconds = sum(float(r[1]) for r in rows[1:])
                    sample("http-small-requests", side, seconds, cpu, f"per_request_us={seconds / (n - 1) * 1e6:.0f}")
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
