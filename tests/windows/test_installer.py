#!/usr/bin/env python3
"""Runs the Windows installer silently under Wine and checks what it installed, then uninstalls.

Checks: `Setup.exe /S` installs vornic-ai.exe and the uninstaller into the local programs
folder (%LOCALAPPDATA%\\Programs\\Vornic AI), a start-menu and a desktop shortcut pointing at
it, and the uninstall entry under HKCU with the version, publisher and a silent uninstall
command; the installed program answers a command from the command line; `uninstall.exe /S`
removes the files, the shortcuts and the entry. Runs in a Wine prefix of its own
(build-windows/wineprefix-installer, with its own home folder, so that the desktop shortcut never
lands in the real home folder that Wine links the desktop to).

Usage: test_installer.py <Vornic-AI-Setup-<version>.exe> <version> <company>
"""
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run.sh")
BUILD_WINDOWS = os.environ.get("BUILD_WINDOWS", os.path.join(ROOT, "build-windows"))
HOME = os.path.join(BUILD_WINDOWS, "installer-home")
os.makedirs(os.path.join(HOME, "Desktop"), exist_ok=True)
ENV = dict(os.environ, HOME=HOME, VORNIC_WINEPREFIX=os.path.join(BUILD_WINDOWS, "wineprefix-installer"))
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\dev.avezidor.uduzida"
passed = 0
failed = 0


def check(condition, text):
    global passed, failed
    print(("  ok   " if condition else "  FAIL ") + text, flush=True)
    passed, failed = passed + bool(condition), failed + (not condition)
    return condition


def wine(*args, timeout=180):
    return subprocess.run([WINE_RUN, *args], capture_output=True, timeout=timeout, env=ENV)


def unix_path(windows_path):
    """C:\\... inside the test prefix (drive C is the prefix's drive_c folder)."""
    drive, _, rest = windows_path.partition(":\\")
    if drive.upper() != "C":
        raise SystemExit("test-installer: unexpected folder " + windows_path)
    return os.path.join(ENV["VORNIC_WINEPREFIX"], "drive_c", *rest.split("\\"))


def env_folders(*names):
    """The values of Windows environment variables, asked in one start of cmd."""
    out = wine("cmd.exe", "/c", " & ".join("echo %" + name + "%" for name in names))
    values = [line.strip() for line in out.stdout.decode(errors="replace").splitlines() if line.strip()]
    if len(values) != len(names):
        raise SystemExit("test-installer: cannot read %s from cmd: %r" % (names, out.stdout))
    return values


def registry_values():
    out = wine("reg", "query", KEY)
    if out.returncode != 0:
        return None
    values = {}
    for line in out.stdout.decode("utf-8", errors="replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) > 2 else ""
    return values


def links_to(lnk, target_name):
    try:
        data = open(lnk, "rb").read()
    except OSError:
        return False
    return target_name.encode() in data or target_name.encode("utf-16-le") in data


def wait_until(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.5)
    return condition()


def main():
    setup, version, company = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    local, appdata, profile = env_folders("LOCALAPPDATA", "APPDATA", "USERPROFILE")
    install_dir = unix_path(local + r"\Programs\Vornic AI")
    exe = os.path.join(install_dir, "vornic-ai.exe")
    uninstaller = os.path.join(install_dir, "uninstall.exe")
    start_menu = unix_path(appdata + r"\Microsoft\Windows\Start Menu\Programs\Vornic AI.lnk")
    desktop = unix_path(profile + r"\Desktop\Vornic AI.lnk")
    if os.path.exists(exe) or registry_values() is not None:
        print("test-installer: removing an earlier installation left in the test prefix")
        if os.path.exists(uninstaller):
            wine(uninstaller, "/S")
            wait_until(lambda: not os.path.exists(exe), 30)

    out = wine(setup, "/S", timeout=300)
    check(out.returncode == 0, "Setup /S exits 0 (got %d)" % out.returncode)
    check(os.path.isfile(exe), "vornic-ai.exe installed in %LOCALAPPDATA%\\Programs\\Vornic AI")
    check(os.path.isfile(uninstaller), "the uninstaller is installed beside it")
    check(links_to(start_menu, "vornic-ai.exe"), "start-menu shortcut to vornic-ai.exe")
    check(links_to(desktop, "vornic-ai.exe"), "desktop shortcut to vornic-ai.exe")
    values = registry_values() or {}
    check(values.get("DisplayName") == "Vornic AI", "uninstall entry: DisplayName (%r)" % values.get("DisplayName"))
    check(values.get("DisplayVersion") == version, "uninstall entry: DisplayVersion %s" % version)
    check(values.get("Publisher") == company, "uninstall entry: Publisher %s" % company)
    check(values.get("QuietUninstallString", "").endswith("uninstall.exe\" /S"),
          "uninstall entry: QuietUninstallString (%r)" % values.get("QuietUninstallString"))

    answer = wine(exe, "invoke", "detect_installed_clients", "{}")
    try:
        ids = [c["id"] for c in json.loads(answer.stdout.decode())]
    except (ValueError, KeyError, TypeError):
        ids = []
    check(answer.returncode == 0 and ids == ["codex", "claude", "opencode", "hermes", "clawbot", "claude-code"],
          "the installed GUI program prints a command's answer on redirected output")

    wine(uninstaller, "/S")  # it copies itself to the temporary folder and returns at once
    gone = wait_until(lambda: not any(os.path.lexists(p) for p in (exe, uninstaller, start_menu, desktop)), 60)
    check(gone, "uninstall.exe /S removes the program, the uninstaller and both shortcuts")
    check(wait_until(lambda: not os.path.exists(install_dir), 10), "the install folder is removed")
    check(registry_values() is None, "the uninstall entry is removed")
    subprocess.run(["wineserver", "-k"], env=dict(ENV, WINEPREFIX=ENV["VORNIC_WINEPREFIX"]), capture_output=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
