// Reusable harness for browser tests of the built page (ui/dist) against the sandbox cloud.
//
//   import { startHarness, DEMO } from './harness.mjs';
//   const h = await startHarness();            // sandbox + page server + chromium
//   const page = await h.newPage();            // fresh context; the page talks to this sandbox
//   await h.signIn(page);                      // through the sign-in modal, demo account
//   await h.scenario('name', { ... });         // POST /__sandbox/scenario
//   await h.screenshot(page, 'name');          // e2e/artifacts/page/name.png
//   await h.close();
//
// Nothing here touches a real service: the page is pointed at the sandbox through the local storage
// key "halvex_custom_api_base" before any of its scripts run.
import { spawn } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const HERE = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(HERE, '..', '..');
export const DIST = join(ROOT, 'ui', 'dist');
export const ARTIFACTS = join(ROOT, 'e2e', 'artifacts', 'page');
export const DEMO = { email: 'demo@vornic.local', password: 'vornic-demo-2026', token: 'sbx_demo_token_for_tests_only' };
export const MIN_WINDOW = { width: 980, height: 640 };
/** Local storage that keeps the page's start-up overlays (notice pop-ups, update dialog) away. */
export const QUIET_STORAGE = {
  halvex_local_notif_reads: JSON.stringify(['notif_maint_20261216', 'notif_feature_image', 'notif_release_1026', 'notif_activity_double11']),
  'vornic_update_snooze_v1.0.27': String(Date.now() + 365 * 86_400_000),
};

const CHROMIUM_CANDIDATES = [process.env.CHROMIUM_PATH, '/usr/bin/chromium', '/usr/bin/chromium-browser'].filter(Boolean);

/** Starts the sandbox cloud on free ports; resolves with its URLs once it says it is ready. */
export function startSandbox() {
  const dir = join(ROOT, 'tools', 'sandbox-cloud');
  const tsx = join(dir, 'node_modules', '.bin', 'tsx');
  const child = spawn(tsx, ['src/main.ts'], {
    cwd: dir,
    env: { ...process.env, SANDBOX_PORT: '0', SANDBOX_GATEWAY_PORT: '0', SANDBOX_HOST: '127.0.0.1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolvePromise, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error(`sandbox did not start:\n${out}`));
    }, 20000);
    const onData = (chunk) => {
      out += chunk;
      if (!out.includes('sandbox-cloud ready')) return;
      clearTimeout(timer);
      const api = /cloud API: (http:\/\/[^\s]+)/.exec(out)?.[1];
      const gateway = /gateway: +(http:\/\/[^\s]+?)\/v1/.exec(out)?.[1];
      resolvePromise({
        apiUrl: api,
        gatewayUrl: gateway,
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.once('exit', () => done());
            child.kill('SIGTERM');
          }),
      });
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (c) => (out += c));
    child.once('exit', (code) => {
      clearTimeout(timer);
      if (!out.includes('sandbox-cloud ready')) reject(new Error(`sandbox exited with ${code}:\n${out}`));
    });
  });
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

/** Serves ui/dist on a free loopback port. */
export function servePage(dist = DIST) {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`${dist}/index.html is missing: build the page first (make build or cd ui && npm run build)`);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, 'index.html');
    res.setHeader('Content-Type', TYPES[extname(file)] ?? 'application/octet-stream');
    createReadStream(file).pipe(res);
  });
  return new Promise((resolvePromise) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolvePromise({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((d) => server.close(() => d())) });
    });
  });
}

export async function launchChromium() {
  const executablePath = CHROMIUM_CANDIDATES.find((p) => existsSync(p));
  if (!executablePath) throw new Error('chromium is not installed (apt-get install chromium)');
  return chromium.launch({ executablePath, headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
}

/** Sandbox, page server and browser together, with helpers. */
export async function startHarness() {
  const sandbox = await startSandbox();
  let server;
  let browser;
  try {
    server = await servePage();
    browser = await launchChromium();
  } catch (error) {
    await server?.close();
    await sandbox.stop();
    throw error;
  }

  const api = async (path, init = {}) => {
    const res = await fetch(sandbox.apiUrl + path, {
      ...init,
      headers: { 'Content-Type': 'application/json', ...(init.headers ?? {}) },
    });
    return res.json();
  };

  const harness = {
    sandbox,
    pageUrl: server.url,
    browser,

    /**
     * A fresh browser context and page at the minimum window size, pointed at the sandbox.
     * Options: { width, height, locale ('zh-CN'|'zh-TW'|'en-US'), theme ('light'|'dark'), token, storage: {k: v},
     * reducedMotion ('reduce' by default, for steady screenshots; 'no-preference' to see the real motion),
     * quiet (true by default: no update dialog and no notice pop-ups over the page, see quietSandbox) }.
     */
    async newPage(options = {}) {
      const quiet = options.quiet ?? true;
      const readIds = quiet ? await harness.quietSandbox() : [];
      const context = await browser.newContext({
        viewport: { width: options.width ?? MIN_WINDOW.width, height: options.height ?? MIN_WINDOW.height },
        deviceScaleFactor: 1,
        reducedMotion: options.reducedMotion ?? 'reduce',
      });
      // Quiet start-up by default: the seeded notices count as read here and the seeded update is
      // snoozed, so no pop-up or update dialog covers the page. { quiet: false } keeps them.
      const quietStorage = quiet ? QUIET_STORAGE : {};
      const storage = { halvex_custom_api_base: sandbox.apiUrl, ...quietStorage, ...(options.storage ?? {}) };
      if (options.locale) storage.halvex_locale = options.locale;
      if (quiet) storage.halvex_local_notif_reads = JSON.stringify(readIds);
      if (options.token) storage.halvex_client_token = options.token;
      await context.addInitScript((items) => {
        if (sessionStorage.getItem('__e2e_seeded')) return;
        sessionStorage.setItem('__e2e_seeded', '1');
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, storage);
      // A stand-in native half (or anything else a test needs before the page's scripts run).
      if (options.initScript) await context.addInitScript(options.initScript);
      const page = await context.newPage();
      page.__errors = [];
      page.on('pageerror', (e) => page.__errors.push(String(e)));
      page.on('dialog', (d) => {
        (page.__dialogs ??= []).push(d.message());
        void d.dismiss();
      });
      await page.goto(server.url);
      await page.waitForSelector('[data-testid="title-bar"]');
      if (options.theme === 'dark') await page.evaluate(() => window.__appStore?.toggleDarkMode());
      return page;
    },

    /** Signs in through the modal (the demo account unless told otherwise). */
    async signIn(page, email = DEMO.email, password = DEMO.password) {
      await page.click('[data-testid="sign-in-button"]');
      await page.fill('input[name="email"]', email);
      await page.fill('input[name="password"]', password);
      await page.click('form button[type="submit"]');
      await page.waitForSelector('[data-testid="account"]', { timeout: 15000 });
    },

    /** Switches the sandbox into a named state (POST /__sandbox/scenario). */
    async scenario(name, params = {}) {
      const res = await fetch(`${sandbox.apiUrl}/__sandbox/scenario`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, params }),
      });
      const body = await res.json();
      if (!res.ok || body.code !== 0) throw new Error(`scenario ${name}: ${body.message}`);
      return body.data;
    },

    /**
     * Keeps start-up dialogs out of the way: the sandbox reports no newer version and the demo account
     * has read every notice; answers the notice ids (the page's local read marks when signed out).
     */
    async quietSandbox() {
      await harness.scenario('update-version', { hasUpdate: false });
      await api('/api/v1/client/notifications', {
        method: 'POST',
        body: JSON.stringify({ all: true }),
        headers: { Authorization: `Bearer ${DEMO.token}` },
      });
      const list = await api('/api/v1/client/notifications');
      return (list.data?.notifications ?? []).map((n) => n.id);
    },

    /** Restores the seeded sandbox state. */
    async resetSandbox() {
      await fetch(`${sandbox.apiUrl}/__sandbox/reset`, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
    },

    async screenshot(page, name) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const path = join(ARTIFACTS, `${name}.png`);
      await page.mouse.move(1, page.viewportSize().height - 60); // no hover tooltip in the picture
      await page.screenshot({ path });
      return path;
    },

    async close() {
      await browser.close().catch(() => {});
      await server.close();
      await sandbox.stop();
    },
  };
  return harness;
}
