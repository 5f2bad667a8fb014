// The live panel behind a key (--key-file): the page opened from the printed address, with its
// #key=, draws and acts; the same page without the key gets nothing but the refusal; a restart
// with the same key file asks for the same key.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, openPage, pageNeeds, skipReason, startServer } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const skip = skipReason([
  ...pageNeeds(),
]);

let server, url, key, browser, workDir, keyFile;

before(async () => {
  if (skip) return;
  workDir = mkdtempSync(join(tmpdir(), "pistonpanel-key-"));
  keyFile = join(workDir, "panel.key");
  ({ child: server, address: url, key } = await startServer(panelhost, panelCfg, gaugesDir, ["--key-file", keyFile]));
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

const pause = paused => fetch("/api/control", {
  method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ paused }),
}).then(r => r.status);

test("the page opened with its key draws the panel and acts on it", { skip }, async () => {
  assert.match(key, /^[0-9a-f]{64}$/, "the address printed carries the key");
  const page = await openPage(browser, `${url}#key=${key}`);
  assert.equal(await page.evaluate(() => location.hash), "", "the key is taken out of the address bar");
  assert.equal(await page.evaluate(pause, true), 200);
  assert.equal(await page.evaluate(() => fetch("/api/state").then(r => r.json()).then(s => s.paused)), true);
  await page.reload();  // the key stays with the page's own port
  await page.waitForFunction(() => window.panelStats.framesDrawn >= 1);
  assert.equal(await page.evaluate(pause, false), 200);
  await page.close();
});

test("without the key the page gets nothing but the refusal", { skip }, async () => {
  const context = await browser.newContext();  // no cookie from the test above
  const page = await context.newPage();
  await page.goto(url);
  assert.equal(await page.evaluate(() => fetch("/api/state").then(r => r.status)), 403);
  assert.equal(await page.evaluate(pause, true), 403);
  await page.locator("#status", { hasText: /key/ }).waitFor();
  assert.equal(await page.evaluate(() => window.panelStats.framesDrawn), 0);
  await context.close();
});

test("a restart with the same key file asks for the same key", { skip }, async () => {
  const again = await startServer(panelhost, panelCfg, gaugesDir, ["--key-file", keyFile]);
  try {
    assert.equal(again.key, key);
  } finally {
    again.child.kill("SIGTERM");
  }
});
