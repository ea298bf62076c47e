#!/usr/bin/env python3
"""SMB benchmark driver; see run.sh. Prints sample lines for bench/lib/report.py.

- smb-upload-lib / smb-download-lib / smb-4-parallel-lib: the project's client against the floor
  of the library it runs on: the same job written against libsmbclient alone (bench_smb_transfer's
  lib- modes: one process, the client's chunk, its threads, sign-ins taking turns under one lock,
  reads and writes outside it, the local file read or written beside the transfer).
- smb-upload / smb-download / smb-4-parallel: the same runs of the project against smbclient, four
  smbclient processes at once for the parallel line. A guard, not the goal: smbclient's put keeps
  more than one write in flight, which no call of the library does.
  Every side is timed as a whole process (start, sign-in and transfer), so each pays its own set-up;
  the project's run of a pair is printed under both lines, and the three sides take turns.
- smb-seek-64k-during-download: a 64 KiB ranged read while another thread downloads a large file,
  against libsmbclient itself reading the same 64 KiB during the same download (the goal is well
  under 50 ms); the project's read with nothing else running is shown beside it (idle_s). A read
  takes milliseconds and one read strays from the next by several times (where the download
  stands when it comes), so this line runs ten reads of each side per pair, enough that its median
  settles.
Every transferred file is compared byte for byte. The whole-process lines print each side's CPU
(user and system, all its processes together) beside its time: cpu_s.
"""
import argparse
import filecmp
import os
import resource
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def timed(argvs):
    """Runs the commands at once; returns the wall time until the last one ended and the CPU
    seconds (user and system) the commands took together."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    procs = [subprocess.Popen(a, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for a in argvs]
    for p, a in zip(procs, argvs):
        err = p.stderr.read()
        if p.wait() != 0:
            sys.exit(f"{a[0]} failed: {err.decode(errors='replace').strip()}")
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return seconds, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def make_file(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            block = os.urandom(min(left, 16 * MIB))
            f.write(block)
            left -= len(block)


def same(a, b, what):
    if not filecmp.cmp(a, b, shallow=False):
        sys.exit(f"{what}: bytes differ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--size-mib", type=int, default=128)
    parser.add_argument("--parallel-mib", type=int, default=64, help="size of each of the four files")
    # Single runs of one line strayed by a third and more from the next (process starts, smbd's
    # forks, a page cache that is slow to grow): medians are taken over enough pairs to settle
    # (with 11, the two halves of one run's upload pairs still differed by up to a fifth), and each
    # line's spread is printed.
    parser.add_argument("--pairs", type=int, default=21)
    args = parser.parse_args()
    prog = os.path.join(args.build, "bench/smb/bench_smb_transfer")
    serve = os.path.join(args.build, "bench/smb/bench_smb_serve")

    with tempfile.TemporaryDirectory(prefix="bench-smb-") as tmp:
        share, local = os.path.join(tmp, "share"), os.path.join(tmp, "local")
        os.mkdir(share)
        os.mkdir(local)
        os.chmod(tmp, 0o755)
        os.chmod(share, 0o777)
        source = os.path.join(local, "source.bin")
        make_file(source, args.size_mib * MIB)
        for i in range(4):
            make_file(os.path.join(share, f"part{i}"), args.parallel_mib * MIB)
        make_file(os.path.join(share, "small.bin"), 4 * MIB)
        server = subprocess.Popen([serve, share], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            info = dict(server.stdout.readline().split(None, 1) for _ in range(3))
            port, user, password = info["port"].strip(), info["user"].strip(), info["password"].strip()
            url = f"smb://127.0.0.1:{port}/share"
            passfile = os.path.join(tmp, "password")
            authfile = os.path.join(tmp, "auth")
            with open(os.open(passfile, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                f.write(password)
            with open(os.open(authfile, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                f.write(f"username = {user}\npassword = {password}\n")
            ours = [prog, None, url, user, passfile]
            smbclient = ["smbclient", "//127.0.0.1/share", "-p", port, "-A", authfile, "-c"]
            print(f"{args.size_mib} MiB single file, 4 x {args.parallel_mib} MiB in parallel, "
                  f"{args.pairs} pairs, smbd on port {port}", flush=True)

            # Each line: the project, smbclient and the library's floor in turns (the order reversed
            # every other pair); the project's run is the sample of both its lines.
            def rounds(peer, line, run, check):
                for i in range(args.pairs):
                    sides = ["project", peer, "libsmbclient"]
                    for side in (sides if i % 2 == 0 else sides[::-1]):
                        t, cpu = run(side)
                        check(side)
                        sample = f"{t:.6f} cpu_s={cpu:.3f}"
                        if side == "project":
                            print(f"sample {line} project {sample}", flush=True)
                            print(f"sample {line}-lib project {sample}", flush=True)
                        else:
                            print(f"sample {line}{'-lib' if side == 'libsmbclient' else ''} {side} {sample}",
                                  flush=True)

            def upload(side):
                remote = f"up-{side}.bin"
                if side == "project":
                    return timed([ours[:1] + ["upload"] + ours[2:] + [source, remote]])
                if side == "libsmbclient":
                    return timed([ours[:1] + ["lib-upload"] + ours[2:] + [source, remote]])
                return timed([smbclient + [f'put "{source}" {remote}']])
            rounds("smbclient", "smb-upload", upload,
                   lambda side: same(source, os.path.join(share, f"up-{side}.bin"), f"{side} upload"))

            def download(side):
                target = os.path.join(local, f"down-{side}.bin")
                if side == "project":
                    return timed([ours[:1] + ["download"] + ours[2:] + ["up-project.bin", target]])
                if side == "libsmbclient":
                    return timed([ours[:1] + ["lib-download"] + ours[2:] + ["up-project.bin", target]])
                return timed([smbclient + [f'get up-project.bin "{target}"']])

            def downloaded(side):
                target = os.path.join(local, f"down-{side}.bin")
                same(source, target, f"{side} download")
                os.remove(target)
            rounds("smbclient", "smb-download", download, downloaded)

            def parallel(side):
                prefix = os.path.join(local, f"par-{side}-")
                if side == "project":
                    return timed([ours[:1] + ["parallel"] + ours[2:] + ["4", "part", prefix]])
                if side == "libsmbclient":
                    return timed([ours[:1] + ["lib-parallel"] + ours[2:] + ["4", "part", prefix]])
                return timed([smbclient + [f'get part{k} "{prefix}{k}"'] for k in range(4)])

            def paralleled(side):
                prefix = os.path.join(local, f"par-{side}-")
                for k in range(4):
                    same(os.path.join(share, f"part{k}"), prefix + str(k), f"{side} parallel download")
                    os.remove(prefix + str(k))
            rounds("smbclient-x4", "smb-4-parallel", parallel, paralleled)
            # The read must meet a running download: a small run's file would be done too soon.
            big = "up-project.bin"
            if args.size_mib < 64:
                big = "seek-big.bin"
                make_file(os.path.join(share, big), 64 * MIB)
            out = subprocess.run(ours[:1] + ["seek"] + ours[2:] + [big, "small.bin", str(max(10 * args.pairs, 7))],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                sys.exit("seek: " + out.stderr.strip())
            sys.stdout.write(out.stdout)
        finally:
            server.stdin.close()
            server.wait()


if __name__ == "__main__":
    main()
