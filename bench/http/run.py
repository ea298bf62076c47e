#!/usr/bin/env python3
"""HTTP and HTTPS benchmark driver: the project's client against curl on the same loopback peers and data.

Alternates project and curl (project first in even pairs, curl first in odd ones), checks every
downloaded and uploaded file byte for byte, and prints one sample line per run for
bench/lib/report.py. Both sides are timed over the transfers only (curl's %{time_total}, the
client's own timer around its requests), never their process start; of the small requests each
side sums its requests' own times, so neither pays for the work between them. CPU is of the whole
process (wait4); the client also reports how far its peak RSS grew during the transfer
(rss_growth_mib) and its CPU over the transfers alone, without its start (transfer_cpu_s); of the
uploads both print their CPU per MiB sent (cpu_ms_mib; the client's over its transfer alone too),
of the small requests both the CPU per request. Over https the peers have a
leaf of an authority made for the run, and both sides trust that authority only (--cacert).

An answer kept in memory (as a picture fetched by its address is): the client keeping --memory-mib
MiB against libcurl receiving the same answer into a buffer of its own that grows as the bytes come
(bench_http_curl), both timed from the call to its end, both printing their CPU per MiB over the
transfer alone and the body's CRC-32, checked against the served file. Over http the client also
runs it with a 1 ms timer on its loop: "http-memory-N-stall" is 50 ms (the goal) over the longest
gap between that timer's turns while the answer arrives.

Downloads and small requests go to bench_http_server (httplib); uploads to bench_upload_receiver,
whose CPU per MiB is a fraction of either client's, so the upload lines time the clients and not
a receiver both wait on. Both sides post the same form to it; curl is not made to wait for a
"100 Continue" the project's client does not ask for.
"""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile
import zlib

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


def spoil(path):
    """Changes one byte in every MiB of the file the last upload stored, in place: a receiver that
    stores nothing, or not all of it, fails the comparison, while the file keeps its pages, which
    the receiver writes over (fresh ones would cost both sides more than their bytes)."""
    if not os.path.exists(path):
        return
    with open(path, "r+b") as f:
        for at in range(0, os.path.getsize(path), MIB):
            f.seek(at)
            byte = f.read(1)
            f.seek(at)
            f.write(bytes([byte[0] ^ 0xFF]))


def make_authority(folder):
    """A throw-away authority and a leaf for 127.0.0.1 under it; returns (ca, cert, key) paths."""
    ca, ca_key, cert, key, csr, ext = (os.path.join(folder, n) for n in
                                       ("ca.pem", "ca.key", "leaf.pem", "leaf.key", "leaf.csr", "leaf.ext"))
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    subprocess.run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2",
                    "-subj", "/CN=bench authority", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign"], **quiet)
    subprocess.run(["openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


def measure(args, client, scheme, base, upload_base, source, uploads, out, client_tail, curl_tail):
    """Download, upload and small requests of one scheme, pairs alternating project and curl."""
    for i in range(args.pairs):
        order = ["project", "curl"] if i % 2 == 0 else ["curl", "project"]
        for side in order:
            target = os.path.join(out, side + ".bin")
            if side == "project":
                o, cpu = run([client, "download", base + "/file/data.bin", target, *client_tail])
                f = figures(o)
                seconds, extra = float(f["seconds"]), (f"rss_growth_mib={int(f['rss_growth_kib']) / 1024:.1f}"
                                                       f" transfer_cpu_s={f['transfer_cpu_s']}")
            else:
                o, cpu = run(["curl", "-s", *curl_tail, "-o", target, "-w", "%{time_total}",
                              base + "/file/data.bin"])
                seconds, extra = float(o), ""
            if not filecmp.cmp(source, target, shallow=False):
                sys.exit(f"{side}: downloaded bytes differ")
            os.remove(target)
            sample(f"{scheme}-download", side, seconds, cpu, extra)
    for i in range(args.upload_pairs):
        order = ["project", "curl"] if i % 2 == 0 else ["curl", "project"]
        for side in order:
            stored = os.path.join(uploads, "data.bin")
            spoil(stored)
            if side == "project":
                o, cpu = run([client, "upload", upload_base + "/upload", source, *client_tail])
                f = figures(o)
                seconds, extra = float(f["seconds"]), (f"rss_growth_mib={int(f['rss_growth_kib']) / 1024:.1f}"
                                                       f" transfer_cpu_s={f['transfer_cpu_s']}")
            else:
                o, cpu = run(["curl", "-s", *curl_tail, "-o", "/dev/null", "-w", "%{time_total}", "-H", "Expect:",
                              "-F", f"file=@{source};filename=data.bin", upload_base + "/upload"])
                seconds, extra = float(o), ""
            if not filecmp.cmp(source, stored, shallow=False):
                sys.exit(f"{side}: uploaded bytes differ")
            # Processor time per MiB sent, of the whole process on both sides (the client's over
            # its transfer alone beside it).
            mib = args.size_mib
            extra = f"{extra} cpu_ms_mib={cpu * 1e3 / mib:.3f}"
            if side == "project":
                extra += f" transfer_cpu_ms_mib={float(f['transfer_cpu_s']) * 1e3 / mib:.3f}"
            sample(f"{scheme}-upload", side, seconds, cpu, extra.strip())
    n = args.requests
    curl_small = ["curl", "-s", *curl_tail, "-w", "%{size_download} %{time_total}\\n"]
    for _ in range(n):
        curl_small += ["-o", "/dev/null", base + "/small"]
    for i in range(args.pairs):
        order = ["project", "curl"] if i % 2 == 0 else ["curl", "project"]
        for side in order:
            if side == "project":
                o, cpu = run([client, "small", base + "/small", str(n), *client_tail])
                seconds = float(figures(o)["seconds"])
            else:
                o, cpu = run(curl_small)
                rows = [line.split() for line in o.splitlines()]
                if len(rows) != n or len({r[0] for r in rows}) != 1 or rows[0][0] == "0":
                    sys.exit("curl: small answers differ")
                # The first transfer connects (and shakes hands); the project's client leaves it out too.
                seconds = sum(float(r[1]) for r in rows[1:])
            sample(f"{scheme}-small-requests", side, seconds, cpu,
                   f"per_request_us={seconds / (n - 1) * 1e6:.0f} cpu_per_request_us={cpu / n * 1e6:.0f}")


def crc32(path):
    crc = 0
    with open(path, "rb") as f:
        while block := f.read(16 * MIB):
            crc = zlib.crc32(block, crc)
    return crc


# The longest gap of the client's loop that still counts as never held: the goal of the stall line.
STALL_GOAL_S = 0.050


def measure_memory(args, client, curl, scheme, base, crc, client_tail, curl_tail):
    """One answer of --memory-mib MiB kept in memory, pairs alternating the client and libcurl; over
    http also the longest gap of a 1 ms timer on the client's loop while it arrives."""
    mib = args.memory_mib
    url = f"{base}/file/memory.bin"
    name = f"{scheme}-memory-{mib}"
    for i in range(args.memory_pairs):
        order = ["project", "libcurl"] if i % 2 == 0 else ["libcurl", "project"]
        for side in order:
            if side == "project":
                o, cpu = run([client, "memory", url, str(mib), *client_tail])
            else:
                o, cpu = run([curl, "memory", url, *curl_tail])
            f = figures(o)
            if int(f["crc32"]) != crc or int(f["bytes"]) != mib * MIB:
                sys.exit(f"{side}: the answer kept in memory differs from the served file")
            extra = f"cpu_ms_mib={float(f['transfer_cpu_s']) * 1e3 / mib:.3f}"
            if side == "project":
                extra += f" rss_growth_mib={int(f['rss_growth_kib']) / 1024:.1f}"
            sample(name, side, float(f["seconds"]), cpu, extra)
    if scheme != "http":
        return
    for _ in range(args.memory_pairs):
        o, cpu = run([client, "stall", url, str(mib), *client_tail])
        f = figures(o)
        if int(f["crc32"]) != crc:
            sys.exit("project: the answer kept in memory differs from the served file")
        gap = float(f["longest_gap_ms"]) / 1e3
        sample(f"{name}-stall", "project", gap, cpu,
               f"cpu_ms_mib={float(f['transfer_cpu_s']) * 1e3 / mib:.3f} answer_ms={float(f['seconds']) * 1e3:.1f}")
        sample(f"{name}-stall", "goal", STALL_GOAL_S, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--pairs", type=int, default=5)
    # curl's upload times spread the widest (a third between runs of one bench), and an upload pair
    # costs about a second: its median is taken over more pairs.
    parser.add_argument("--upload-pairs", type=int, default=9)
    parser.add_argument("--requests", type=int, default=1000)
    parser.add_argument("--schemes", default="http,https", help="comma-separated: http, https")
    parser.add_argument("--memory-mib", type=int, default=64)
    parser.add_argument("--memory-pairs", type=int, default=9)
    args = parser.parse_args()
    client = os.path.join(args.build, "bench/http/bench_http_client")
    curl = os.path.join(args.build, "bench/http/bench_http_curl")
    server_bin = os.path.join(args.build, "bench/http/bench_http_server")
    receiver_bin = os.path.join(args.build, "bench/http/bench_upload_receiver")

    with tempfile.TemporaryDirectory(prefix="bench-http-") as tmp:
        serve, uploads, out, tls = (os.path.join(tmp, d) for d in ("serve", "uploads", "out", "tls"))
        for d in (serve, uploads, out, tls):
            os.mkdir(d)
        source = os.path.join(serve, "data.bin")
        make_file(source, args.size_mib * MIB)
        kept = os.path.join(serve, "memory.bin")
        make_file(kept, args.memory_mib * MIB)
        kept_crc = crc32(kept)
        ca, cert, key = make_authority(tls)
        for scheme in args.schemes.split(","):
            https = scheme == "https"
            # Over https both sides trust the run's own authority and nothing else.
            tail = [cert, key] if https else []
            server = subprocess.Popen([server_bin, serve, *tail], stdout=subprocess.PIPE, text=True)
            receiver = subprocess.Popen([receiver_bin, uploads, *tail], stdout=subprocess.PIPE, text=True)
            try:
                port = int(server.stdout.readline().split()[1])
                upload_port = int(receiver.stdout.readline().split()[1])
                base = f"{scheme}://127.0.0.1:{port}"
                upload_base = f"{scheme}://127.0.0.1:{upload_port}"
                print(f"{args.size_mib} MiB file, {args.requests} small requests, {args.pairs} pairs"
                      f" ({args.upload_pairs} of uploads), server {base},"
                      f" uploads to {upload_base}", flush=True)
                measure(args, client, scheme, base, upload_base, source, uploads, out,
                        ["--cacert", ca] if https else [], ["--cacert", ca] if https else [])
                measure_memory(args, client, curl, scheme, base, kept_crc,
                               ["--cacert", ca] if https else [], ["--cacert", ca] if https else [])
            finally:
                for peer in (server, receiver):
                    peer.terminate()
                    peer.wait()


if __name__ == "__main__":
    main()
