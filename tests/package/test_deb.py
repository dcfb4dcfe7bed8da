#!/usr/bin/env python3
"""Installs the built Debian package with dpkg, uses it from its installed path, removes it.

Checks: the package installs (its dependencies are present); `vornic-ai invoke
detect_installed_clients '{}'` answers the five clients from /usr/bin; `vornic-ai` started
from /usr/bin under a private Xvfb shows its main window, drawn by the installed window
program, and ends with 0 on SIGTERM; `dpkg --purge` leaves none of the package's files or
folders behind. Needs root (dpkg); one run at a time on a machine (a lock file).

Usage: test_deb.py <vornic-ai_<version>_<arch>.deb>
"""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "desktop"))
from harness import start_xvfb  # noqa: E402  (the desktop e2e's Xvfb on a free display)

TITLE_PREFIX = "^Vornic AI - "
PACKAGE = "vornic-ai"
CLIENTS = ["codex", "claude", "opencode", "hermes", "clawbot", "claude-code"]
passed = 0
failed = 0


def check(condition, text):
    global passed, failed
    print(("  ok   " if condition else "  FAIL ") + text, flush=True)
    if condition:
        passed += 1
    else:
        failed += 1
    return condition


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def installed():
    out = run("dpkg-query", "-W", "-f=${Status}", PACKAGE)
    return out.returncode == 0 and "installed" in out.stdout.split()


def package_paths(deb):
    """Files and folders the package owns alone (not shared system folders)."""
    listing = run("dpkg-deb", "-c", deb, check=True).stdout.splitlines()
    files, dirs = [], []
    for line in listing:
        path = line.split(None, 5)[5].split(" -> ")[0].lstrip(".")
        if line.startswith("d"):
            dirs.append(path.rstrip("/"))
        else:
            files.append(path)
    own_dirs = [d for d in dirs if "vornic-ai" in d]
    return files, own_dirs


def check_command_line(home):
    env = dict(os.environ, HOME=home)
    out = run("/usr/bin/vornic-ai", "invoke", "detect_installed_clients", "{}", env=env, timeout=60)
    ok = check(out.returncode == 0, "vornic-ai invoke detect_installed_clients '{}' exits 0 (%s)" % out.stderr.strip())
    if ok:
        answer = json.loads(out.stdout)
        check([c.get("id") for c in answer] == CLIENTS, "it answers the six clients in order")
    maps = run("/usr/bin/vornic-ai", "--version", env=env)
    check(maps.returncode == 0 and maps.stdout.startswith("Vornic AI "), "vornic-ai --version: " + maps.stdout.strip())


def check_window(home):
    xvfb, display = start_xvfb()
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                              "XDG_CACHE_HOME", "VORNIC_DEV_URL", "VORNIC_AUTOMATION")}
    env.update(DISPLAY=display, HOME=home)
    app = subprocess.Popen(["vornic-ai"], env=dict(env, PATH="/usr/bin:/bin"), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, cwd=home)
    try:
        window = ""
        deadline = time.time() + 90
        while time.time() < deadline and app.poll() is None:
            found = run("xdotool", "search", "--onlyvisible", "--name", TITLE_PREFIX, env=env)
            window = found.stdout.split()[0] if found.stdout.split() else ""
            if window:
                break
            time.sleep(0.5)
        check(bool(window), "the installed program shows its main window under Xvfb")
        if window:
            pid = run("xdotool", "getwindowpid", window, env=env).stdout.strip()
            check(pid == str(app.pid), "the window belongs to the started process (pid %s)" % pid)
            exe = os.readlink("/proc/%d/exe" % app.pid)
            check(exe == "/usr/lib/vornic-ai/vornic-ai-desktop", "drawn by the installed window program (%s)" % exe)
        app.send_signal(signal.SIGTERM)
        try:
            code = app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            app.kill()
            code = app.wait()
        check(code == 0, "SIGTERM ends it with exit code 0 (got %s)" % code)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        xvfb.terminate()
        xvfb.wait()


def main():
    deb = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("test-package: skipped: installing a package needs root (CI runs as root)")
        return 0
    lock = open("/var/lock/vornic-ai-package-test.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if installed():
        print("test-package: a vornic-ai package is already installed on this machine; not replacing it")
        return 1
    files, own_dirs = package_paths(deb)
    home = tempfile.mkdtemp(prefix="vornic-pkg-home-")
    try:
        out = run("dpkg", "-i", deb, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if not check(out.returncode == 0, "dpkg -i installs the package (%s)" % out.stderr.strip()[-300:]):
            return 1
        check(all(os.path.exists(f) for f in files), "all %d packaged files are in place" % len(files))
        check(run("desktop-file-validate", "/usr/share/applications/vornic-ai.desktop").returncode == 0,
              "the installed desktop entry is valid")
        check_command_line(home)
        check_window(home)
    finally:
        if installed() or run("dpkg-query", "-W", PACKAGE).returncode == 0:
            out = run("dpkg", "--purge", PACKAGE)
            check(out.returncode == 0, "dpkg --purge removes the package (%s)" % out.stderr.strip()[-300:])
        shutil.rmtree(home, ignore_errors=True)
    left = [p for p in files + own_dirs if os.path.lexists(p)]
    check(not left, "nothing of the package is left after removal %s" % (left or ""))
    check(run("dpkg-query", "-W", PACKAGE).returncode != 0, "dpkg no longer knows the package")
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
