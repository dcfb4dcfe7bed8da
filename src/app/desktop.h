// The desktop app: the main window with the embedded page, the tray icon, the transport.
#pragma once

namespace app {

// Runs the desktop app until it ends. Exit codes: 0 for every normal end, 101 (with
// "运行 Vornic AI Desktop 失败" and the error on stderr) when the shell cannot start.
// SIGTERM, SIGINT and SIGHUP end it normally (0).
// Options: --automation (or VORNIC_AUTOMATION=1) lets WebKitWebDriver drive the window;
// VORNIC_DEV_URL=http://127.0.0.1:5173/ loads a local development server instead of the
// embedded page (loopback addresses only); VORNIC_REPORT_FIRST_PAINT=1 prints
// "vornic-first-paint <steady-clock ms>" on stderr once the page has painted (benchmarks).
int run_desktop(int argc, char** argv);

}  // namespace app
