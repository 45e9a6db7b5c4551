#!/usr/bin/python3
"""The whole road, end to end: the demo build's launcher on a virtual screen (Xvfb, openbox,
xcompmgr) against nginx serving demo content over TLS on loopback. Each test starts and
stops its own X server, session bus and nginx, writes its own content and game folder, and
keeps its screenshots in its artifact folder.

The page's state is read through the accessibility bus (tools/demo/page-state), clicks go
to the places on screen that the page reports (xdotool), and pictures come from the X
server itself (ImageMagick's import).

Run one test: e2e_test.py E2E.test_name. The build gives the paths in the environment:
MURVEN_E2E_LAUNCHER, MURVEN_E2E_CLIENT, MURVEN_E2E_ORIGIN, MURVEN_E2E_TLS, MURVEN_E2E_ARTIFACTS.
"""

import ctypes
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
DEMO = os.path.join(TOP, "tools", "demo")

LAUNCHER = os.environ.get("MURVEN_E2E_LAUNCHER", "")
CLIENT = os.environ.get("MURVEN_E2E_CLIENT", "")
ORIGIN = os.environ.get("MURVEN_E2E_ORIGIN", "")
TLS = os.environ.get("MURVEN_E2E_TLS", "")
ARTIFACTS = os.environ.get("MURVEN_E2E_ARTIFACTS", tempfile.gettempdir())
PORT = ORIGIN.rsplit(":", 1)[-1]

SCREEN = (1600, 1000)
ACCENT = (232, 80, 42)  # the main button's background when it offers "Jogar"
CLIENT_TITLE = "cliente de demonstracao"
DOCUMENTS = {"/client/updater/files.json", "/client/launcher/bin/files.json",
             "/client/launcher/news.json", "/client/launcher/status.json"}


def wait_until(condition, timeout, step=0.2):
    """The first true value of condition() within timeout seconds, else None."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


class Processes:
    """Started programs, each in a process group of its own, ended with their groups."""

    def __init__(self):
        self.started = []

    def start(self, argv, env, log):
        out = open(log, "ab")
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        self.started.append(proc)
        return proc

    def end(self, proc):
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()

    def end_all(self):
        for proc in reversed(self.started):
            self.end(proc)
        self.started = []


class FolderWatch:
    """Reports files opened under a folder (inotify, recursive), to show that a start read
    no file's content."""

    IN_ACCESS, IN_OPEN, IN_ISDIR, IN_NONBLOCK = 0x1, 0x20, 0x40000000, 0o4000

    def __init__(self, root):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_NONBLOCK)
        self.dirs = {}
        for folder, _, _ in os.walk(root):
            wd = self.libc.inotify_add_watch(self.fd, folder.encode(),
                                             self.IN_OPEN | self.IN_ACCESS)
            self.dirs[wd] = folder

    def opened(self):
        names = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            offset = 0
            while offset < len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                if name and not mask & self.IN_ISDIR:
                    names.append(os.path.join(self.dirs.get(wd, "?"), name))
                offset += 16 + length
        return names

    def close(self):
        os.close(self.fd)


class E2E(unittest.TestCase):

    # ---- the stage: an X screen, a session bus, nginx -------------------------------------

    def setUp(self):
        self.assertTrue(LAUNCHER and CLIENT and ORIGIN and TLS, "run by CTest in the demo build")
        self.dir = os.path.join(ARTIFACTS, self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        for sub in ("home", "shots"):
            os.makedirs(os.path.join(self.dir, sub))
        # Socket paths have a short limit: the runtime folder (session and accessibility
        # buses) lives in /tmp rather than among the artifacts.
        self.runtime = tempfile.mkdtemp(prefix="murven-e2e-")
        self.addCleanup(shutil.rmtree, self.runtime, True)
        self.site = os.path.join(self.dir, "site")
        self.game = os.path.join(self.dir, "game")
        self.nginx = os.path.join(self.dir, "nginx")
        self.shot_count = 0
        self.procs = Processes()
        self.addCleanup(self.procs.end_all)
        self.addCleanup(self.stop_server)
        self.start_desktop()

    def start_desktop(self):
        display_file = os.path.join(self.dir, "display")
        log = os.path.join(self.dir, "xvfb.log")
        with open(display_file, "wb") as out, open(log, "wb") as log_out:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(out.fileno()), "-nolisten", "tcp", "-noreset",
                 "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
                pass_fds=(out.fileno(),), stdin=subprocess.DEVNULL, stdout=log_out,
                stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.started.append(xvfb)

        def display_number():
            with open(display_file) as f:
                return f.read().strip()
        number = wait_until(display_number, 20)
        self.assertTrue(number, "Xvfb did not start")
        bus = os.path.join(self.runtime, "bus")
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "DISPLAY": ":" + number,
            "HOME": os.path.join(self.dir, "home"),
            "XDG_DATA_HOME": os.path.join(self.dir, "home", "data"),
            "XDG_RUNTIME_DIR": self.runtime,
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + bus,
            "LANG": "C.UTF-8",
        }
        self.procs.start(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                         self.env, os.path.join(self.dir, "dbus.log"))
        self.assertTrue(wait_until(lambda: os.path.exists(bus), 10), "no session bus")
        self.procs.start(["openbox"], self.env, os.path.join(self.dir, "openbox.log"))
        self.assertTrue(wait_until(lambda: "window id" in self.tool(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), 10), "openbox did not start")
        self.procs.start(["xcompmgr"], self.env, os.path.join(self.dir, "xcompmgr.log"))

    def tool(self, argv):
        done = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else ""

    def make_content(self, files=120, size=24 << 20):
        subprocess.run([os.path.join(DEMO, "make-content"), "--out", self.site, "--client",
                        CLIENT, "--files", str(files), "--bytes", str(size)], check=True)

    def start_server(self, limit_rate="0"):
        subprocess.run([os.path.join(DEMO, "server"), "start", "--dir", self.nginx, "--site",
                        self.site, "--tls", TLS, "--port", PORT, "--limit-rate", limit_rate],
                       check=True)

    def stop_server(self):
        subprocess.run([os.path.join(DEMO, "server"), "stop", "--dir", self.nginx], check=True)

    def requests(self):
        """The access log as (method, path, status) rows."""
        try:
            with open(os.path.join(self.nginx, "access.log")) as log:
                return [tuple(line.split()[:3]) for line in log if line.strip()]
        except FileNotFoundError:
            return []

    # ---- the launcher and what the user sees ----------------------------------------------

    def start_launcher(self):
        os.makedirs(self.game, exist_ok=True)
        env = dict(self.env, MURVEN_GAME_DIR=self.game)
        launcher = self.procs.start([LAUNCHER], env, os.path.join(self.dir, "launcher.log"))
        self.assertTrue(wait_until(lambda: self.visible_windows("^Murven$"), 60), "no window")
        self.wait_painted()
        return launcher

    def wait_painted(self):
        """The page's state is on the accessibility bus before the web view has drawn it:
        waits for a picture with the page in it (a blank screen has one colour or two)."""
        probe = os.path.join(self.dir, "probe.png")

        def painted():
            subprocess.run(["import", "-window", "root", probe], env=self.env, check=False)
            colours = self.tool(["convert", probe, "-format", "%k", "info:"]).strip()
            return colours.isdigit() and int(colours) >= 16
        self.assertTrue(wait_until(painted, 60, 0.3), "the page was never drawn")

    def page(self):
        out = self.tool([os.path.join(DEMO, "page-state")])
        try:
            return json.loads(out)
        except ValueError:
            return {"found": False}

    def wait_for_button(self, labels, timeout=120):
        """The page's state once its main button shows one of `labels`."""
        def reached():
            state = self.page()
            button = state.get("button") or {}
            return state if button.get("label") in labels else None
        state = wait_until(reached, timeout, 0.3)
        if state is None:
            self.shot("timeout")
        self.assertIsNotNone(state, f"the main button never read {labels}: {self.page()}")
        return state

    def wait_for_ready(self, timeout=120):
        state = self.wait_for_button({"JOGAR", "TENTAR DE NOVO"}, timeout)
        self.assertEqual(state["button"]["label"], "JOGAR", json.dumps(state["texts"]))
        self.assertTrue(state["button"]["enabled"])
        return state

    def shot(self, name):
        self.shot_count += 1
        path = os.path.join(self.dir, "shots", f"{self.shot_count:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False)
        return path

    def pixel(self, picture, x, y):
        out = self.tool(["convert", picture, "-crop", f"1x1+{x}+{y}", "-depth", "8",
                         "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                         "info:"])
        return tuple(int(v) for v in out.split(",")) if out else None

    def button_colour(self, state, picture):
        # Inside the button, left of its centred label.
        b = state["button"]
        return self.pixel(picture, b["x"] + 10, b["y"] + b["height"] // 2)

    def assert_ready_on_screen(self, state, name="pronto"):
        """The main button shows the accent on screen. The page's state can run ahead of
        the picture on a busy machine, so pictures are taken until it shows or 20 s pass."""
        # Away from the button, which has another colour under the pointer.
        self.tool(["xdotool", "mousemove", "--sync", "0", "0"])
        end = time.monotonic() + 20
        while True:
            time.sleep(0.5)  # the button's colour changes over 0.25 s
            picture = self.shot(name)
            colour = self.button_colour(state, picture)
            if colour and all(abs(a - b) <= 12 for a, b in zip(colour, ACCENT)):
                return
            if time.monotonic() > end:
                self.fail(f"the main button is {colour}, not the accent; see {picture}")
            os.remove(picture)
            self.shot_count -= 1

    def click(self, box):
        x, y = box["x"] + box["width"] // 2, box["y"] + box["height"] // 2
        self.tool(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])

    def visible_windows(self, pattern):
        """(id, width, height, x, y) of each visible window whose title matches."""
        ids = self.tool(["xdotool", "search", "--onlyvisible", "--name", pattern]).split()
        out = []
        for wid in ids:
            info = {}
            for line in self.tool(["xwininfo", "-id", wid]).splitlines():
                key, _, value = line.strip().partition(":")
                if key in ("Width", "Height", "Absolute upper-left X", "Absolute upper-left Y"):
                    info[key] = int(value)
            if len(info) == 4:
                out.append((wid, info["Width"], info["Height"], info["Absolute upper-left X"],
                            info["Absolute upper-left Y"]))
        return out

    def colours_in(self, picture, w, h, x, y):
        out = self.tool(["convert", picture, "-crop", f"{w}x{h}+{x}+{y}", "-format", "%k",
                         "info:"]).strip()
        return int(out) if out.isdigit() else 0

    # ---- the game folder -------------------------------------------------------------------

    def manifest_entries(self):
        entries = []
        for manifest in ("client/updater/files.json", "client/launcher/bin/files.json"):
            with open(os.path.join(self.site, manifest)) as f:
                entries.extend(json.load(f)["files"])
        return entries

    def assert_folder_matches(self, all_cached=False):
        """The game folder holds exactly the manifests' files with their digests, and the
        hash cache. A run caches the files that it verified, not those that it fetched: with
        `all_cached`, every file must be in the cache."""
        entries = self.manifest_entries()
        expected = {e["path"] for e in entries} | {"launcher-cache.json"}
        present = set()
        for folder, _, names in os.walk(self.game):
            for name in names:
                present.add(os.path.relpath(os.path.join(folder, name), self.game))
        self.assertEqual(present, expected, "the game folder holds other files than the manifests")
        for e in entries:
            path = os.path.join(self.game, e["path"])
            self.assertEqual(os.path.getsize(path), e["size"], e["path"])
            self.assertEqual(sha256_of(path), e["sha256"], e["path"])
        with open(os.path.join(self.game, "launcher-cache.json")) as f:
            cache = json.load(f)
        self.assertIsInstance(cache, dict)
        if all_cached:
            for e in entries:
                self.assertEqual(cache.get(e["path"]), [e["size"], int(os.stat(
                    os.path.join(self.game, e["path"])).st_mtime), e["sha256"]], e["path"])

    def partial_targets(self):
        """Manifest files present in the game folder with a size other than the manifest's."""
        partial = []
        for e in self.manifest_entries():
            try:
                size = os.path.getsize(os.path.join(self.game, e["path"]))
            except FileNotFoundError:
                continue
            if size != e["size"]:
                partial.append(e["path"])
        return partial

    def update_fresh_folder(self):
        """Runs the launcher on an empty folder to Ready and closes it again."""
        launcher = self.start_launcher()
        state = self.wait_for_ready()
        self.click(state["buttons"]["btn-close"])
        self.assertEqual(launcher.wait(15), 0)
        self.assert_folder_matches()

    # ---- the road ----------------------------------------------------------------------------

    def test_fresh_folder_updates_by_itself_and_plays(self):
        self.make_content()
        self.start_server()
        launcher = self.start_launcher()
        self.shot("janela-aberta")
        state = self.wait_for_ready()
        self.assertIn("arquivos atualizados · versão demo-1.0", state["texts"].get("p-sub", ""))
        self.assert_ready_on_screen(state)
        self.assert_folder_matches()

        self.click(state["button"])
        splash = wait_until(lambda: [w for w in self.visible_windows("^Murven$")
                                     if (w[1], w[2]) == (520, 420)], 30, 0.1)
        self.assertTrue(splash, "no splash window")
        # The splash page takes a moment to draw; the picture is taken once it has (or
        # once the game's window has come, which ends the splash).
        probe = os.path.join(self.dir, "probe.png")

        def splash_drawn():
            subprocess.run(["import", "-window", "root", probe], env=self.env, check=False)
            return (self.colours_in(probe, *splash[0][1:]) >= 16 or
                    self.visible_windows(CLIENT_TITLE))
        wait_until(splash_drawn, 10, 0.2)
        self.shot("abrindo")
        self.assertFalse([w for w in self.visible_windows("^Murven$") if w[1] == 1080],
                         "the main window is still shown")
        game_window = wait_until(lambda: self.visible_windows(CLIENT_TITLE), 30)
        self.assertTrue(game_window, "the game's window did not appear")
        self.shot("jogo")
        client_pid = int(self.tool(["xdotool", "getwindowpid", game_window[0][0]]))
        with open(f"/proc/{client_pid}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")[:-1]
        self.assertEqual(argv, [os.path.join(self.game, "otclient.exe").encode(),
                                b"--from-launcher"])
        self.assertEqual(os.readlink(f"/proc/{client_pid}/cwd"), self.game)

        self.assertEqual(launcher.wait(30), 0)
        self.assertTrue(os.path.exists(f"/proc/{client_pid}"), "the client ended with the launcher")
        self.shot("jogo-sem-launcher")

    def test_second_start_on_unchanged_folder_fetches_only_the_documents(self):
        self.make_content()
        self.start_server()
        self.update_fresh_folder()

        # The second start downloads nothing. It verifies the files that the first one
        # fetched (a run caches what it verified, not what it downloaded) and caches them.
        open(os.path.join(self.nginx, "access.log"), "w").close()
        launcher = self.start_launcher()
        state = self.wait_for_ready()
        self.assertEqual(state["texts"].get("p-sub"), "client atualizado · versão demo-1.0")
        self.assert_ready_on_screen(state, "pronto-segunda")
        self.assertEqual({path for _, path, _ in self.requests()}, DOCUMENTS)
        self.click(state["buttons"]["btn-close"])
        self.assertEqual(launcher.wait(30), 0)
        self.assert_folder_matches(all_cached=True)

        # From then on the cache serves: a start opens no file of the folder but the cache.
        open(os.path.join(self.nginx, "access.log"), "w").close()
        cache = os.path.join(self.game, "launcher-cache.json")
        watch = FolderWatch(self.game)
        self.addCleanup(watch.close)
        self.start_launcher()
        state = self.wait_for_ready()
        self.assertEqual(state["texts"].get("p-sub"), "client atualizado · versão demo-1.0")
        self.assert_ready_on_screen(state, "pronto-terceira")
        self.assertEqual({path for _, path, _ in self.requests()}, DOCUMENTS)
        read = [p for p in watch.opened() if not p.startswith(cache)]
        self.assertEqual(read, [], "files of the game folder were opened")

    def test_server_down_then_retry_completes(self):
        self.make_content()
        self.start_launcher()
        state = self.wait_for_button({"TENTAR DE NOVO"}, 90)
        self.assertTrue(state["button"]["enabled"])
        self.assertTrue(state["texts"].get("p-sub", "").startswith(
            "servidor de atualização indisponível: "), state["texts"])
        if "p-label" in state["texts"]:
            self.assertEqual(state["texts"]["p-label"], "Não foi possível atualizar")
        picture = self.shot("falhou")
        self.assertNotEqual(self.button_colour(state, picture), ACCENT)

        self.start_server()
        self.click(state["button"])
        state = self.wait_for_button({"JOGAR"})
        self.assert_ready_on_screen(state)
        self.assert_folder_matches()

    def test_closing_mid_download_ends_at_once_and_leaves_no_partial_file(self):
        # Two large files of about 19 MiB at 512 KiB/s each keep the update busy for more
        # than half a minute.
        self.make_content(files=40, size=96 << 20)
        self.start_server(limit_rate="512k")
        launcher = self.start_launcher()
        part = wait_until(lambda: [n for f, _, names in os.walk(self.game) for n in names
                                   if n.endswith(".part")], 90, 0.1)
        self.assertTrue(part, "no download started")
        state = self.page()
        self.assertEqual((state.get("button") or {}).get("label"), "ATUALIZANDO", state)
        self.shot("baixando")
        self.assertEqual(self.partial_targets(), [])
        self.click(state["buttons"]["btn-close"])
        # It does not wait for the downloads: it ends long before they could finish, with
        # files still missing.
        self.assertEqual(launcher.wait(15), 0)
        missing = [e["path"] for e in self.manifest_entries()
                   if not os.path.exists(os.path.join(self.game, e["path"]))]
        self.assertTrue(missing, "the update had finished before the window was closed")
        self.assertEqual(self.partial_targets(), [])

        self.stop_server()
        self.start_server()
        launcher = self.start_launcher()
        partial_seen = []
        while launcher.poll() is None:
            partial_seen += self.partial_targets()
            state = self.page()
            if (state.get("button") or {}).get("label") in ("JOGAR", "TENTAR DE NOVO"):
                break
            time.sleep(0.2)
        self.assertEqual(partial_seen, [])
        state = self.wait_for_ready(10)
        self.assert_ready_on_screen(state)
        self.assert_folder_matches()

    def test_file_corrupted_on_server_fails_both_attempts_and_keeps_the_rest(self):
        self.make_content()
        entries = self.manifest_entries()
        bad = next(e for e in entries if e["size"] > 4096 and "/" in e["path"])
        with open(os.path.join(self.site, "client", "updater", bad["path"]), "r+b") as f:
            f.seek(bad["size"] // 2)
            f.write(b"\xff" * 64)
        self.start_server()
        self.start_launcher()
        state = self.wait_for_button({"TENTAR DE NOVO", "JOGAR"})
        self.assertEqual(state["button"]["label"], "TENTAR DE NOVO")
        self.assertEqual(state["texts"].get("p-sub"), "arquivo corrompido no download: " +
                         bad["path"])
        self.shot("corrompido")
        fetched = [row for row in self.requests()
                   if row[1] == "/client/updater/" + bad["path"]]
        self.assertEqual(len(fetched), 2, self.requests())
        self.assertFalse(os.path.exists(os.path.join(self.game, bad["path"])))
        for e in entries:
            if e is bad:
                continue
            path = os.path.join(self.game, e["path"])
            self.assertTrue(os.path.exists(path), e["path"])
            self.assertEqual(sha256_of(path), e["sha256"], e["path"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
