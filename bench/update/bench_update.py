#!/usr/bin/env python3
"""The update engine against peer tools, measured in the same run on the same data.

  warm     verification of an unchanged folder of 20,000 files with its cache,
           against `find DIR -type f -printf '%s %T@\\n'`                 (target <= 1.5x)
  cold     verification of 2 GiB in 500 files without a cache, page cache warm, against
           `openssl dgst -sha256` in one process                          (target >= 0.9x)
           and `xargs -P$(nproc) -n 20 openssl dgst -sha256`             (target >= 0.7x)
  update   an empty folder brought up to date from nginx over TLS on loopback (1 GiB in
           200 files), against `aria2c -j6 --checksum=sha-256=...`       (target <= 0.6x)
           and `curl --parallel --parallel-max 6`                        (target <= 1.0x)
  small    the same with 2,000 files of 4 to 64 KiB (about 69 MB), against
           `curl --parallel --parallel-max 6`, which neither hashes nor syncs
                                                                          (target <= 1.2x)
           and `aria2c -j6 --checksum=sha-256=...`                  (reported, no target)
  rss      peak memory of an update fetching one 4 GiB file              (target <= 64 MiB)
           and of the warm verification           (target <= 2x the cache file + 16 MiB)

Times are medians of --rounds runs. Ratios are ours / peer for times (lower is better) and
peer time / our time for throughput (higher is better). nginx runs as the user's own
process with its configuration, pid file and logs under the work folder, behind a test CA
made with openssl for this run.
"""

import argparse
import hashlib
import json
import math
import os
import pwd
import random
import shutil
import socket
import statistics
import subprocess
import sys
import time

MiB = 1 << 20
GiB = 1 << 30
CACHE_NAME = "launcher-cache.json"
WORK = "."  # the work folder, set from --work


def log(text):
    print(text, flush=True)


def run(command, stdout=subprocess.DEVNULL, stdin=None, env=None, stderr=None):
    """Runs one process to its end: (wall seconds, peak RSS in bytes, exit code).

    The peak comes from GNU time, which starts the command from its own small process:
    Linux counts the memory of the process that forked into a child's peak, and this
    script holds far more than the programs it measures."""
    rss_file = os.path.join(WORK, "peak-rss")
    started = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file, *command],
                               stdout=stdout, stdin=stdin, env=env, stderr=stderr)
    process.wait()
    seconds = time.perf_counter() - started
    with open(rss_file) as report:
        lines = report.read().split()
    return seconds, int(lines[-1]) * 1024, process.returncode


def must(code, what):
    if code != 0:
        sys.exit(f"bench/update: {what} failed (exit {code})")


def write_manifest(path, entries, version="bench"):
    files = [{"path": name, "sha256": digest, "size": size} for name, digest, size in entries]
    with open(path, "w") as out:
        json.dump({"version": version, "files": files}, out)


def make_files(folder, sizes, name_of, seed):
    """Writes files of pseudo-random content; returns (name, sha256, size) per file."""
    rng = random.Random(seed)
    pool = rng.randbytes(64 * MiB + 4096)
    entries = []
    for index, size in enumerate(sizes):
        name = name_of(index)
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        digest = hashlib.sha256()
        with open(path, "wb") as out:
            left = size
            while left > 0:
                start = rng.randrange(0, 4096)
                piece = memoryview(pool)[start:start + min(left, 64 * MiB)]
                digest.update(piece)
                out.write(piece)
                left -= len(piece)
        entries.append((name, digest.hexdigest(), size))
    return entries


def read_through(paths):
    """Reads the files once so that the page cache holds them."""
    for path in paths:
        with open(path, "rb") as source:
            while source.read(8 * MiB):
                pass


def verify(runner, manifest, game_dir, expect_queued):
    output = os.path.join(os.path.dirname(manifest), "verify.out")
    with open(output, "w") as out:
        seconds, rss, code = run(
            [runner, "verify", "--manifest", manifest, "--game-dir", game_dir], stdout=out)
    must(code, "update_runner verify")
    with open(output) as produced:
        last = produced.read().splitlines()[-1]
    if last != f"queued {expect_queued}":
        sys.exit(f"bench/update: verify ended with '{last}', not 'queued {expect_queued}'")
    return seconds, rss


def ratio_line(label, value, target, better):
    met = value <= target if better == "lower" else value >= target
    sign = "<=" if better == "lower" else ">="
    log(f"  {label:<48} {value:6.2f}x   (target {sign} {target}x: {'met' if met else 'MISSED'})")


def bench_warm(args):
    log("warm verification: 20,000 files with their cache")
    base = os.path.join(args.work, "warm")
    game = os.path.join(base, "game")
    rng = random.Random(8)
    sizes = [rng.randrange(256, 8192) for _ in range(20_000)]
    entries = make_files(game, sizes, lambda i: f"data/d{i // 500:02d}/f{i:05d}.dat", seed=20)
    manifest = os.path.join(base, "files.json")
    write_manifest(manifest, entries)
    verify(args.runner, manifest, game, 0)  # the first run hashes everything, writes the cache
    ours, peers, rss = [], [], 0
    # Runs of well under a second: a few more rounds steady the medians.
    for _ in range(max(args.rounds, 7)):
        seconds, peak = verify(args.runner, manifest, game, 0)
        ours.append(seconds)
        rss = max(rss, peak)
        seconds, _, code = run(["find", game, "-type", "f", "-printf", "%s %T@\\n"])
        must(code, "find")
        peers.append(seconds)
    cache_size = os.path.getsize(os.path.join(game, CACHE_NAME))
    ours_s, find_s = statistics.median(ours), statistics.median(peers)
    log(f"  update_runner verify   {ours_s * 1000:8.1f} ms")
    log(f"  find -printf           {find_s * 1000:8.1f} ms")
    ratio_line("time, ours / find", ours_s / find_s, 1.5, "lower")
    shutil.rmtree(base)
    return rss, cache_size


def bench_cold(args):
    log("cold verification: 2 GiB in 500 files, no cache, page cache warm")
    base = os.path.join(args.work, "cold")
    game = os.path.join(base, "game")
    size = (2 * GiB) // 500
    sizes = [size] * 499 + [2 * GiB - size * 499]
    entries = make_files(game, sizes, lambda i: f"f{i:03d}.bin", seed=500)
    manifest = os.path.join(base, "files.json")
    write_manifest(manifest, entries)
    paths = [os.path.join(game, name) for name, _, _ in entries]
    listing = os.path.join(base, "list")
    with open(listing, "wb") as out:
        out.write(b"\0".join(p.encode() for p in paths) + b"\0")
    read_through(paths)
    ours, single, parallel = [], [], []
    for _ in range(args.rounds):
        cache = os.path.join(game, CACHE_NAME)
        if os.path.exists(cache):
            os.remove(cache)
        ours.append(verify(args.runner, manifest, game, 0)[0])
        seconds, _, code = run(["openssl", "dgst", "-sha256", *paths])
        must(code, "openssl dgst")
        single.append(seconds)
        with open(listing, "rb") as names:
            seconds, _, code = run(["xargs", "-0", f"-P{os.cpu_count()}", "-n", "20", "openssl",
                                    "dgst", "-sha256"], stdin=names)
        must(code, "xargs openssl dgst")
        parallel.append(seconds)
    ours_s, single_s, parallel_s = (statistics.median(x) for x in (ours, single, parallel))
    for label, seconds in (("update_runner verify", ours_s), ("openssl dgst, one process",
                                                              single_s),
                           (f"xargs -P{os.cpu_count()} -n 20 openssl dgst", parallel_s)):
        log(f"  {label:<34} {seconds:7.2f} s  {2 * GiB / MiB / seconds:8.0f} MiB/s")
    ratio_line("throughput, ours / openssl (one process)", single_s / ours_s, 0.9, "higher")
    ratio_line("throughput, ours / xargs openssl", parallel_s / ours_s, 0.7, "higher")
    shutil.rmtree(base)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_test_ca(folder):
    """A CA made for this run and a certificate it issues for 127.0.0.1 and localhost."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as out:
        out.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    subprocess.run(["openssl", "req", "-x509", *curve, "-keyout", ca_key, "-out", ca_pem,
                    "-days", "2", "-subj", "/CN=Murven bench CA", "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "req", *curve, "-keyout", key, "-out", csr, "-subj",
                    "/CN=localhost"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", extensions],
                   **quiet)
    return ca_pem, pem, key


class Nginx:
    """nginx as the user's own process: configuration, pid file, logs and temporary
    folders under `folder`; one TLS server per document root, each on a free port."""

    def __init__(self, folder, roots, certificate, key):
        self.folder = folder
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        self.ports = [free_port() for _ in roots]
        user = ""
        if os.geteuid() == 0:
            # Run as root, nginx would hand its workers to "nobody", who cannot read a
            # private temporary folder.
            user = f"user {pwd.getpwuid(os.getuid()).pw_name};"
        servers = "".join(f"""
    server {{
        listen 127.0.0.1:{port} ssl;
        server_name localhost;
        ssl_certificate {certificate};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        root {root};
    }}""" for port, root in zip(self.ports, roots))
        temp = os.path.join(folder, "tmp")
        config = f"""{user}
worker_processes auto;
daemon off;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    keepalive_timeout 120s;{servers}
}}
"""
        self.config = os.path.join(folder, "nginx.conf")
        with open(self.config, "w") as out:
            out.write(config)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen(
            [nginx, "-p", folder, "-c", self.config, "-e", os.path.join(folder, "error.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        for port in self.ports:
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if self.process.poll() is not None or time.time() > deadline:
                        with open(os.path.join(folder, "error.log")) as errors:
                            sys.exit("bench/update: nginx did not start:\n" + errors.read())
                    time.sleep(0.05)

    def origin(self, index=0):
        return f"https://127.0.0.1:{self.ports[index]}"

    def stop(self):
        self.process.terminate()
        self.process.wait()


def update_sizes():
    """200 sizes from 1 KiB to 64 MiB evenly on a log scale, scaled to exactly 1 GiB."""
    count, smallest, largest = 200, 1024, 64 * MiB
    raw = [math.exp(math.log(smallest) + (math.log(largest) - math.log(smallest)) * i /
                    (count - 1)) for i in range(count)]
    scale = (GiB - smallest - largest) / sum(raw[1:-1])
    sizes = [smallest] + [int(r * scale) for r in raw[1:-1]] + [largest]
    sizes[-2] += GiB - sum(sizes)
    return sizes


def run_update(runner, origin, ca, game, expect_downloaded):
    os.makedirs(game)
    output = game + ".out"
    env = dict(os.environ)
    env.pop("MURVEN_BIN_URL", None)
    with open(output, "w") as out:
        seconds, rss, code = run([runner, "update", "--origin", origin, "--ca", ca,
                                  "--game-dir", game], stdout=out, env=env)
    with open(output) as produced:
        last = produced.read().splitlines()[-1]
    if code != 0 or not last.startswith("resolved "):
        sys.exit(f"bench/update: update_runner update ended with '{last}'")
    downloaded = json.loads(last[len("resolved "):])["downloaded"]
    if downloaded != expect_downloaded:
        sys.exit(f"bench/update: {downloaded} files downloaded, not {expect_downloaded}")
    return seconds, rss


def bench_update(args, ca, nginx, entries):
    log("full update: 1 GiB in 200 files from nginx over TLS on loopback, empty folder")
    medians = compare_update(args, ca, nginx.origin(0), entries, "large")
    ratio_line("time, ours / aria2c", medians["ours"] / medians["aria2c"], 0.6, "lower")
    ratio_line("time, ours / curl", medians["ours"] / medians["curl"], 1.0, "lower")


def bench_small_files(args, ca, nginx, entries):
    total = sum(size for _, _, size in entries)
    log(f"full update: {len(entries):,} files of 4 to 64 KiB ({total / 1e6:.0f} MB) from nginx "
        "over TLS on loopback, empty folder")
    medians = compare_update(args, ca, nginx.origin(2), entries, "small")
    ratio_line("time, ours / curl", medians["ours"] / medians["curl"], 1.2, "lower")
    ratio = medians["ours"] / medians["aria2c"]
    log(f"  {'time, ours / aria2c':<48} {ratio:6.2f}x   (reported)")


def compare_update(args, ca, origin, entries, tag):
    """Our update, aria2c and curl over the same files from the same server, each into an
    empty folder, rounds interleaved; the median seconds of each, printed."""
    total = sum(size for _, _, size in entries)
    out = os.path.join(args.work, "out")
    aria_input = os.path.join(args.work, f"aria2-{tag}.input")
    with open(aria_input, "w") as listing:
        for name, digest, _ in entries:
            listing.write(f"{origin}/client/updater/{name}\n  out={name}\n"
                          f"  checksum=sha-256={digest}\n")
    curl_config = os.path.join(args.work, f"curl-{tag}.config")
    with open(curl_config, "w") as listing:
        for name, _, _ in entries:
            listing.write(f'url = "{origin}/client/updater/{name}"\n'
                          f'output = "{name}"\n')
    times = {"ours": [], "aria2c": [], "curl": []}
    for round_index in range(args.rounds):
        folder = os.path.join(out, f"ours{round_index}")
        times["ours"].append(run_update(args.runner, origin, ca, folder, len(entries))[0])
        shutil.rmtree(out)

        folder = os.path.join(out, f"aria2c{round_index}")
        os.makedirs(folder)
        seconds, _, code = run(["aria2c", "-j6", "-i", aria_input, "-d", folder,
                                f"--ca-certificate={ca}", "--console-log-level=warn",
                                "--summary-interval=0", "--download-result=hide",
                                "--allow-overwrite=true", "--auto-file-renaming=false"])
        must(code, "aria2c")
        times["aria2c"].append(seconds)
        shutil.rmtree(out)

        folder = os.path.join(out, f"curl{round_index}")
        os.makedirs(folder)
        seconds, _, code = run(["curl", "--silent", "--show-error", "--fail", "--parallel",
                                "--parallel-max", "6", "--cacert", ca, "--output-dir", folder,
                                "--create-dirs", "-K", curl_config], stderr=subprocess.DEVNULL)
        # (curl 7.88 draws its parallel progress meter even with --silent.)
        must(code, "curl")
        times["curl"].append(seconds)
        shutil.rmtree(out)
    medians = {tool: statistics.median(values) for tool, values in times.items()}
    for tool, label in (("ours", "update_runner update"), ("aria2c", "aria2c -j6 --checksum"),
                        ("curl", "curl --parallel --parallel-max 6")):
        seconds = medians[tool]
        log(f"  {label:<34} {seconds:7.2f} s  {total / MiB / seconds:8.0f} MiB/s")
    return medians


def bench_big_file_rss(args, ca, nginx):
    log("peak memory: an update fetching one 4 GiB file")
    folder = os.path.join(args.work, "big-out")
    _, rss = run_update(args.runner, nginx.origin(1), ca, folder, 1)
    shutil.rmtree(folder)
    os.remove(folder + ".out")
    log(f"  update_runner update peak RSS     {rss / MiB:7.1f} MiB")
    met = rss <= 64 * MiB
    log(f"  {'peak RSS':<48} {rss / MiB:6.1f} MiB (target <= 64 MiB: "
        f"{'met' if met else 'MISSED'})")


def serve_update_data(args):
    """The update server's layout under three document roots: 1 GiB in 200 files, one
    4 GiB file (sparse, so that it costs no disk on the server side), and 2,000 files of 4
    to 64 KiB in 40 folders."""
    www = os.path.join(args.work, "www")
    updater = os.path.join(www, "client", "updater")
    entries = make_files(updater, update_sizes(), lambda i: f"f{i:03d}.bin", seed=200)
    write_manifest(os.path.join(updater, "files.json"), entries)
    big_www = os.path.join(args.work, "www-big")
    big_updater = os.path.join(big_www, "client", "updater")
    os.makedirs(big_updater)
    big = os.path.join(big_updater, "big.bin")
    with open(big, "wb") as out:
        out.truncate(4 * GiB)
    digest = hashlib.sha256()
    zeros = bytes(8 * MiB)
    for _ in range(4 * GiB // len(zeros)):
        digest.update(zeros)
    write_manifest(os.path.join(big_updater, "files.json"),
                   [("big.bin", digest.hexdigest(), 4 * GiB)])
    small_www = os.path.join(args.work, "www-small")
    small_updater = os.path.join(small_www, "client", "updater")
    rng = random.Random(2000)
    sizes = [rng.randrange(4 * 1024, 64 * 1024 + 1) for _ in range(2000)]
    small_entries = make_files(small_updater, sizes, lambda i: f"d{i // 50:02d}/f{i:04d}.dat",
                               seed=2000)
    write_manifest(os.path.join(small_updater, "files.json"), small_entries)
    return www, big_www, small_www, entries, small_entries


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runner", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="warm,cold,update,small,rss")
    args = parser.parse_args()
    global WORK
    WORK = args.work
    wanted = set(args.only.split(","))
    log(f"murven update benchmarks, {os.cpu_count()} processors, {args.rounds} rounds each "
        f"(medians)")

    warm_rss = None
    if "warm" in wanted or "rss" in wanted:
        warm_rss = bench_warm(args)
    if "cold" in wanted:
        bench_cold(args)
    if wanted & {"update", "small", "rss"}:
        www, big_www, small_www, entries, small_entries = serve_update_data(args)
        ca, certificate, key = make_test_ca(os.path.join(args.work, "tls"))
        nginx = Nginx(os.path.join(args.work, "nginx"), [www, big_www, small_www], certificate,
                      key)
        try:
            if "update" in wanted:
                bench_update(args, ca, nginx, entries)
            if "small" in wanted:
                bench_small_files(args, ca, nginx, small_entries)
            if "rss" in wanted:
                bench_big_file_rss(args, ca, nginx)
        finally:
            nginx.stop()
    if "rss" in wanted and warm_rss is not None:
        rss, cache_size = warm_rss
        limit = 2 * cache_size + 16 * MiB
        log("peak memory: warm verification of 20,000 files")
        log(f"  cache file {cache_size / MiB:.1f} MiB, peak RSS {rss / MiB:.1f} MiB, "
            f"limit 2 x cache + 16 MiB = {limit / MiB:.1f} MiB: "
            f"{'met' if rss <= limit else 'MISSED'}")


if __name__ == "__main__":
    main()
