// Pieces shared by the administrator portal's browser tests: signing in
// through the page, opening a screen, and the accessibility check.
import assert from 'node:assert/strict';
import { ADMIN_PASSWORD, WCAG_TAGS, axeViolations } from './harness.mjs';


/** Signs in through the login form of admin.html. */
export async function loginThroughPage(page, baseUrl, username = 'admin', password = ADMIN_PASSWORD) {
  await page.goto(`${baseUrl}/admin.html`);
  await page.getByRole('heading', { name: 'Masuk Admin / Proktor' }).waitFor();
  await page.getByLabel('Username').fill(` ${username} `);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Masuk', exact: true }).click();
}

/** Signs in and waits for the panel; a refused login fails with the page's message. */
export async function loginToPanel(page, baseUrl, username = 'admin', password = ADMIN_PASSWORD) {
  await loginThroughPage(page, baseUrl, username, password);
  const panel = page.locator('#panel-view');
  const error = page.locator('#login-error');
  await Promise.race([panel.waitFor(), error.waitFor()]);
  if (await error.isVisible()) throw new Error(`login refused: ${await error.textContent()}`);
}

/** Opens a screen through the sidebar (through the menu button on a narrow page). */
export async function openScreen(page, label) {
  const toggle = page.locator('#menu-toggle');
  if (await toggle.isVisible()) await toggle.click();
  await page.getByRole('navigation', { name: 'Menu administrator' }).getByRole('link', { name: label, exact: true }).click();
  await page.getByRole('heading', { level: 1, name: label, exact: true }).waitFor();
}

/** Runs axe-core on the page and fails on any serious or critical violation of WCAG 2.2 A and AA. */
export async function expectAccessible(page, where) {
  const violations = (await axeViolations(page, { tags: WCAG_TAGS })).map(
    (v) => `${v.id} (${v.impact}): ${v.targets.slice(0, 3).join(' | ')}`,
  );
  assert.deepEqual(violations, [], `axe on ${where}`);
}
