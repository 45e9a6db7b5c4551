#!/usr/bin/python3
"""The demo road, timed: the demo build's launcher on a virtual screen against the demo
update server (nginx on loopback), first on a fresh game folder, then started twice more on
the unchanged folder; and aria2c fetching the same files from the same server, six at a time
with their SHA-256 checked, in the same run. (A run caches the files that it verified, not
those that it fetched: the second start hashes the fetched files once, and from the third
on the cache serves.)

For each launcher start it prints the time from process start to the page's first message
(the launcher's own start-up) and to Ready (the main button offers "Jogar"), and the peak
PSS of the launcher's process tree (the program and the web and network processes it
starts), sampled every 50 ms. Ready is read from the page through the accessibility bus.

    bench.py --launcher PATH --site DIR --tls DIR --port PORT --work DIR
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import warnings

warnings.simplefilter("ignore")
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo")


def descendants(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                text = f.read()
        except OSError:
            continue
        parent = int(text[text.rfind(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(name))
    tree, queue = [], [root]
    while queue:
        pid = queue.pop()
        tree.append(pid)
        queue.extend(children.get(pid, []))
    return tree


def tree_pss_kb(root):
    total = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def find_button(desktop):
    """The launcher page's main button on the accessibility bus, or None."""
    def walk(node, depth=0):
        if node is None or depth > 40:
            return None
        if (node.get_attributes() or {}).get("id") == "main-btn":
            return node
        for i in range(node.get_child_count()):
            found = walk(node.get_child_at_index(i), depth + 1)
            if found is not None:
                return found
        return None

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "murven-launcher":
            found = walk(app)
            if found is not None:
                return found
    return None


class Desktop:
    def __init__(self, work):
        self.work = work
        self.procs = []
        display_file = os.path.join(work, "display")
        with open(display_file, "wb") as out:
            self.spawn(["Xvfb", "-displayfd", str(out.fileno()), "-nolisten", "tcp",
                        "-noreset", "-screen", "0", "1600x1000x24"], os.environ,
                       pass_fds=(out.fileno(),))
        for _ in range(200):
            with open(display_file) as f:
                number = f.read().strip()
            if number:
                break
            time.sleep(0.05)
        else:
            raise SystemExit("Xvfb did not start")
        bus = os.path.join(work, "bus")
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "DISPLAY": ":" + number,
            "HOME": os.path.join(work, "home"),
            "XDG_RUNTIME_DIR": work,
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + bus,
            "LANG": "C.UTF-8",
        }
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                   self.env)
        while not os.path.exists(bus):
            time.sleep(0.05)
        self.spawn(["openbox"], self.env)
        time.sleep(1)
        # This process reads the page through the desktop's accessibility bus too.
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        Atspi.init()

    def spawn(self, argv, env, pass_fds=(), stdout=subprocess.DEVNULL):
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.DEVNULL, pass_fds=pass_fds,
                                start_new_session=True)
        self.procs.append(proc)
        return proc

    @staticmethod
    def end(proc):
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(5)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def close(self):
        for proc in reversed(self.procs):
            self.end(proc)


def run_launcher(desktop, launcher, game):
    """Seconds to the first page message and to Ready, and the peak PSS in MB."""
    env = dict(desktop.env, MURVEN_GAME_DIR=game, WEBSHELL_REPORT_FIRST_MESSAGE="1")
    started = time.monotonic()
    proc = desktop.spawn([launcher], env, stdout=subprocess.PIPE)
    heard = {}

    def listen():
        for line in proc.stdout:
            if b"webshell: first page message" in line and "at" not in heard:
                heard["at"] = time.monotonic() - started
    listener = threading.Thread(target=listen, daemon=True)
    listener.start()
    ready = None
    peak_kb = 0
    button = None
    desk = Atspi.get_desktop(0)
    next_search = 0.0
    deadline = started + 600
    while ready is None and time.monotonic() < deadline and proc.poll() is None:
        peak_kb = max(peak_kb, tree_pss_kb(proc.pid))
        now = time.monotonic()
        if button is None and now >= next_search:
            button = find_button(desk)
            next_search = now + 0.1
        if button is not None:
            try:
                label = button.get_name()
            except Exception:
                label, button = "", None
            if label == "JOGAR":
                ready = time.monotonic() - started
            elif label == "TENTAR DE NOVO":
                raise SystemExit("the update failed; see the page")
        time.sleep(0.02)
    # The page is ready: a last sample, then the launcher is closed.
    peak_kb = max(peak_kb, tree_pss_kb(proc.pid))
    Desktop.end(proc)
    listener.join(5)
    first_message = heard.get("at")
    if ready is None:
        raise SystemExit("the launcher never became ready")
    if first_message is None:
        raise SystemExit("the launcher reported no first page message")
    return first_message, ready, peak_kb / 1024


def run_aria2c(site, tls, port, out):
    lines = []
    for manifest, base in (("client/updater/files.json", "client/updater/"),
                           ("client/launcher/bin/files.json", "client/launcher/bin/")):
        with open(os.path.join(site, manifest)) as f:
            for e in json.load(f)["files"]:
                lines.append(f"https://127.0.0.1:{port}/{base}{e['path']}")
                lines.append(f"  out={e['path']}")
                lines.append(f"  checksum=sha-256={e['sha256']}")
    listing = os.path.join(out + ".list")
    with open(listing, "w") as f:
        f.write("\n".join(lines) + "\n")
    started = time.monotonic()
    subprocess.run(["aria2c", "-j6", "-i", listing, "--dir", out, "--ca-certificate",
                    os.path.join(tls, "ca.pem"), "--allow-overwrite=true",
                    "--auto-file-renaming=false", "--file-allocation=none",
                    "--console-log-level=error", "--summary-interval=0",
                    "--download-result=hide", "--quiet=true"], check=True)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--launcher", "--site", "--tls", "--port", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    server = os.path.join(DEMO, "server")
    nginx = os.path.join(args.work, "nginx")
    game = os.path.join(args.work, "game")
    peer = os.path.join(args.work, "aria2c")
    for folder in (game, peer):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(game)
    subprocess.run([server, "stop", "--dir", nginx], check=True)
    subprocess.run([server, "start", "--dir", nginx, "--site", args.site, "--tls", args.tls,
                    "--port", args.port], check=True)
    desktop = Desktop(tempfile.mkdtemp(prefix="murven-bench-"))
    try:
        fresh = run_launcher(desktop, args.launcher, game)
        second = run_launcher(desktop, args.launcher, game)
        unchanged = run_launcher(desktop, args.launcher, game)
        aria2c = run_aria2c(args.site, args.tls, args.port, peer)
    finally:
        desktop.close()
        shutil.rmtree(desktop.work, ignore_errors=True)
        subprocess.run([server, "stop", "--dir", nginx], check=False)
        shutil.rmtree(peer, ignore_errors=True)

    rows = (("fresh folder", fresh), ("second start (hashes)", second),
            ("unchanged, cache serves", unchanged))
    for name, (first, ready, pss) in rows:
        print(f"{name:<24} first page message {first:6.2f} s   Ready {ready:6.2f} s   "
              f"peak PSS {pss:5.0f} MB")
    print(f"{'aria2c -j6, SHA-256':<24} same files and server: {aria2c:.2f} s")
    print(f"fresh Ready / (aria2c + own start-up): {fresh[1] / (aria2c + fresh[0]):.2f}x "
          "(target at most 1.0x)")
    for name, (first, ready, _) in rows[1:]:
        print(f"{name} Ready / start-up to first page message: {ready / first:.2f}x "
              "(target at most 1.5x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
