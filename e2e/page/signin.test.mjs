// The built page in Chromium against the sandbox cloud: signing in through the modal.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { DEMO, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

test('signs in with the demo account: plan count, VIP badge and wallet in the frame', async () => {
  await h.resetSandbox();
  const page = await h.newPage();
  await h.screenshot(page, 'signed-out-zh-CN-light');
  await h.signIn(page);
  await page.waitForSelector('[data-testid="plan-count"]');
  assert.equal(await page.textContent('[data-testid="plan-count"]'), '5');
  assert.equal(await page.textContent('[data-testid="membership-badge"]'), 'VIP');
  assert.match(await page.textContent('[data-testid="wallet"]'), /\$128\.50/);
  assert.match(await page.textContent('[data-testid="account"]'), /demo@vornic\.local/);
  assert.equal(await page.locator('[role="dialog"]').count(), 0, 'the modal closed');
  assert.equal(await page.evaluate(() => localStorage.getItem('halvex_default_plan_id')), 'sub_demo_month');
  await h.screenshot(page, 'signed-in-zh-CN-light');
  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

test('a wrong password shows the service message in the modal', async () => {
  const page = await h.newPage();
  await page.click('[data-testid="sign-in-button"]');
  await page.fill('input[name="email"]', DEMO.email);
  await page.fill('input[name="password"]', 'not-the-password');
  await page.click('form button[type="submit"]');
  await page.waitForSelector('[data-testid="auth-error"]');
  assert.equal(await page.textContent('[data-testid="auth-error"]'), '邮箱或密码错误');
  assert.equal(await page.locator('[data-testid="account"]').count(), 0);
  await page.context().close();
});

test('register checks in order: e-mail, password, length, agreement', async () => {
  const page = await h.newPage();
  await page.click('[data-testid="sign-in-button"]');
  await page.click('[role="tab"]:has-text("新用户注册")');
  const submit = 'form button[type="submit"]';
  const error = () => page.textContent('[data-testid="auth-error"]');
  await page.fill('input[name="email"]', '   ');
  await page.click(submit);
  assert.equal(await error(), '请输入您的电子邮箱地址');
  await page.fill('input[name="email"]', 'fresh@example.test');
  await page.click(submit);
  assert.equal(await error(), '请输入登录密码');
  await page.fill('input[name="password"]', '12345');
  await page.click(submit);
  assert.equal(await error(), '密码长度不能少于 6 位');
  await page.fill('input[name="password"]', '123456');
  await page.uncheck('input[name="agree"]');
  assert.equal(await page.isDisabled(submit), true, 'no agreement: the button is disabled');
  await page.check('input[name="agree"]');
  assert.equal(await page.locator('[data-testid="auth-error"]').count(), 0, 'ticking the box clears the error');
  await page.click(submit);
  await page.waitForSelector('[data-testid="account"]');
  assert.equal(await page.textContent('[data-testid="membership-badge"]'), 'FREE');
  await page.context().close();
});
