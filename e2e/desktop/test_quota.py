#!/usr/bin/env python3
"""End-to-end test of quota at a glance in the real desktop window, against the sandbox cloud.

On a private D-Bus session bus this test runs a small notification server that records what it is
sent and a StatusNotifier watcher that learns where the tray icon exports its menu. Signed in to the
sandbox, it reads the tray menu (the figures of the default plan), drives the sandbox scenarios
(window below 20 %, spent, reset, plan ending) and checks that each alert arrives once, chooses
another plan in the tray's submenu and sees the page's default plan change, clicks a notification,
and starts the program a second time: that start ends and one process remains.

Usage: test_quota.py <path to vornic-ai>
"""
import os
import subprocess
import sys

try:
    import gi
except ImportError:  # Debian's python3 carries PyGObject; another interpreter first in PATH may not
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import threading  # noqa: E402
import time  # noqa: E402

import harness  # noqa: E402
from harness import ARTIFACTS, check, quiet_sandbox, run_test, sandbox_call, sign_in  # noqa: E402

NOTIFY_XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


class Desktop:
    """The notification service and the tray's watcher on a private session bus."""

    def __init__(self, address):
        self.notes = []
        self.items = []  # (bus name, object path) of registered tray icons
        self.lock = threading.Lock()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        for xml, path, handler, getter in ((NOTIFY_XML, "/org/freedesktop/Notifications", self._notify_call, None),
                                           (WATCHER_XML, "/StatusNotifierWatcher", self._watcher_call, self._watcher_get)):
            info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
            self.bus.register_object(path, info, handler, getter, None)
        for name in ("org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"):
            self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                               GLib.Variant("(su)", (name, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
        self.loop = GLib.MainLoop()
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def _notify_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            with self.lock:
                note_id = replaces or len(self.notes) + 1
                self.notes.append({"id": note_id, "summary": summary, "body": body, "actions": actions})
            invocation.return_value(GLib.Variant("(u)", (note_id,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e", "vornic", "1", "1.2")))
        else:
            invocation.return_value(None)

    def _watcher_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (item,) = params.unpack()
            with self.lock:
                self.items.append((sender, item if item.startswith("/") else "/StatusNotifierItem"))
        invocation.return_value(None)

    def _watcher_get(self, conn, sender, path, iface, prop):
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return GLib.Variant("as", [])

    def invoke_action(self, note_id, action):
        self.bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                             "ActionInvoked", GLib.Variant("(us)", (note_id, action)))

    def summaries(self):
        with self.lock:
            return [n["summary"] for n in self.notes]

    # --- the tray's menu through dbusmenu --------------------------------------------------
    def menu(self):
        """(bus name, menu path) of the registered tray icon."""
        with self.lock:
            if not self.items:
                return None
            name, path = self.items[-1]
        answer = self.bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                    GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), None,
                                    Gio.DBusCallFlags.NONE, 5000, None)
        return name, answer.unpack()[0]

    def menu_items(self):
        """Every item of the menu as (id, label, depth), depth-first."""
        name, path = self.menu()
        answer = self.bus.call_sync(name, path, "com.canonical.dbusmenu", "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
        out = []

        def walk(node, depth):
            item_id, props, children = node
            if depth > 0:
                out.append((item_id, props.get("label", ""), depth))
            for child in children:
                walk(child, depth + 1)

        walk(answer.unpack()[1], 0)
        return out

    def click(self, item_id):
        name, path = self.menu()
        self.bus.call_sync(name, path, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)


def processes_of(app):
    """Ids of the running processes of this executable (or of the window program it starts in its place)."""
    targets = {os.path.realpath(app), os.path.realpath(os.path.join(os.path.dirname(app), "vornic-ai-desktop"))}
    out = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath("/proc/%s/exe" % pid) in targets:
                out.append(pid)
        except OSError:
            pass
    return out


def runs_with(pid, variable):
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            return variable in f.read().decode(errors="replace").split("\0")
    except OSError:
        return False


def until(probe, seconds, what):
    """harness.until, a D-Bus error counting as no answer yet."""
    return harness.until(probe, seconds, what, ignore=(GLib.Error,))


def quota(run, app):
    runtime = os.path.join(run.work, "run")
    os.makedirs(runtime, mode=0o700)

    _, api, _ = run.start_sandbox()
    bus = run.own(subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
                                   stdout=subprocess.PIPE, text=True))
    address = bus.stdout.readline().strip()
    desktop = Desktop(address)
    run.cleanups.append(desktop.loop.quit)
    run.on_failure.append(lambda: print("notifications: %s" % desktop.notes))

    def reload_plans():
        wd.execute("window.__appStore.loadUserSubscriptions(undefined, true); return 1;")

    def scenario(name, **params):
        return sandbox_call(api, "/__sandbox/scenario", {"name": name, "params": params})

    def alert_once(summary, what):
        """Waits for a notification with `summary` about the default plan; two more reloads must not repeat it."""
        def about_plan():
            with desktop.lock:
                return [n for n in desktop.notes if n["summary"] == summary and n["body"].startswith(default_name)]
        reload_plans()
        until(about_plan, 30, what)
        for _ in range(2):
            reload_plans()
            time.sleep(1.5)
        count = len(about_plan())
        check(count == 1, "%s: notified once (%d)" % (what, count))
        return about_plan()[0]

    quiet_sandbox(api)
    wd = run.start_app(app, {"XDG_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": address})
    env = run.env
    sign_in(wd, api)
    state = wd.execute("const s = window.__appStore; const p = s.plans.find((x) => x.id === s.defaultPlanId);"
                       "return [p.id, p.planName, p.sliding5hQuota.percent];")
    default_id, default_name, percent = state

    # The tray's menu carries the default plan's figures.
    labels = until(lambda: [l for _, l, _ in desktop.menu_items() if default_name in l] and
                   [l for _, l, _ in desktop.menu_items()], 30, "the tray menu with the plan")
    check("默认套餐: %s" % default_name in labels, "the menu names the default plan: %s" % labels)
    check(any(l.startswith("5 小时额度: 剩余 %s%%" % percent) for l in labels),
          "the menu shows the 5-hour figure the page shows (%s%%): %s" % (percent, labels))
    check(any(l.startswith("剩余 ") and l.endswith(" 天") for l in labels) or "长期有效" in labels, "days left")

    # Each alert of the scenarios, once.
    scenario("quota-window", subscriptionId=default_id, remainingPercent=15)
    alert_once("5 小时额度低于 20%", "window below 20 %")
    until(lambda: any("剩余 15%" in l for _, l, _ in desktop.menu_items()), 20, "the tray at 15 %")
    scenario("quota-window", subscriptionId=default_id, remainingPercent=0)
    spent = alert_once("5 小时额度已用完", "window spent")
    check("make-default" in spent["actions"], "the spent alert offers another plan: %s" % spent["body"])
    scenario("quota-window-reset", subscriptionId=default_id)
    alert_once("5 小时额度已恢复", "window reset")
    scenario("plan-ending", subscriptionId=default_id, days=3)
    alert_once("套餐即将到期", "plan ending")

    # Clicking a notification shows the window on its plan.
    wd.execute("window.__appStore.setActiveTab('settings'); return 1;")
    desktop.invoke_action(spent["id"], "default")
    until(lambda: wd.execute("return window.__appStore.activeTab === 'plans';"), 10, "the plans view after a click")

    # Another plan chosen in the tray's submenu becomes the page's default plan.
    items = desktop.menu_items()
    others = [(i, l) for i, l, depth in items if depth == 2 and l != default_name]
    check(others, "the submenu lists other plans: %s" % items)
    other_id, other_name = others[0]
    desktop.click(other_id)
    chosen = until(lambda: wd.execute("const s = window.__appStore; return s.defaultPlanId !== arguments[0] &&"
                                      " s.plans.find((p) => p.id === s.defaultPlanId).planName;", default_id),
                   15, "the default plan chosen in the tray")
    check(chosen == other_name, "the tray's choice is the page's default plan (%s)" % chosen)
    until(lambda: any(l == "默认套餐: %s" % other_name for _, l, _ in desktop.menu_items()), 15,
          "the tray names the new default")
    wd.screenshot(os.path.join(ARTIFACTS, "quota-desktop.png"))

    # A second start shows the first window and ends; one process remains.
    wd.execute("window.__VORNIC__.invoke('close_window', {}); return 1;")
    second = subprocess.run([app], env=env, capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    check(second.returncode == 0, "the second start ends with 0 (%d: %s)" % (second.returncode, second.stderr[-300:]))
    mine = [pid for pid in processes_of(app) if runs_with(pid, "XDG_RUNTIME_DIR=%s" % runtime)]
    check(len(mine) == 1, "one process of this program runs: %s" % mine)
    until(lambda: wd.execute("return document.visibilityState === 'visible';"), 10, "the first window shown again")


def main():
    return run_test("quota", __doc__, "vornic-e2e-quota-", quota, tools=("Xvfb", "WebKitWebDriver", "dbus-daemon"))


if __name__ == "__main__":
    sys.exit(main())
