// Restarting the gauge engine: the stand-in's worker killed by its pid makes the page say why, and
// the server brings the panel back by itself with the throttle and the failure as they were; the
// page's button opens the in-process engine's window again the same way.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { hasQemu, launchBrowser, openPage, pageNeeds, skipReason, startServer } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const standin = process.env.PANELHOST32;
const common = [
  ...pageNeeds(),
];
const skipNative = skipReason(common);
const skipStandin = skipReason([...common, [!standin || !existsSync(standin), `the 32-bit stand-in (PANELHOST32=${standin})`],
                                 [!hasQemu, "qemu-i386"]]);

let browser;
const servers = [];

before(async () => {
  if (!skipNative) browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const child of servers) child.kill("SIGTERM");
});

async function servedPage(args) {
  const { child, address } = await startServer(panelhost, panelCfg, gaugesDir, args);
  servers.push(child);
  return { child, page: await openPage(browser, address) };
}

// The processes whose parent is `pid`, from /proc.
function childrenOf(pid) {
  const children = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(parent) === pid && state !== "Z") children.push(Number(entry));
    } catch {
      // it ended while the list was read
    }
  }
  return children;
}

const state = page => page.evaluate(() => fetch("/api/state").then(r => r.json()));
const post = (page, path, body) => page.evaluate(([p, b]) =>
  fetch(p, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(b) })
    .then(r => r.status), [path, body]);

// Sets the throttle and switches the first failure on, as a pilot would before the engine goes.
async function setUp(page) {
  const failure = (await state(page)).failures[0];
  assert.ok(failure, "the example panel declares a failure");
  assert.equal(await post(page, "/api/set", { name: "throttle", value: 0.3 }), 200);
  assert.equal(await post(page, "/api/failure", { key: failure.key, active: true }), 200);
  return failure.key;
}

async function expectSetBack(page, failureKey) {
  await page.locator("#engine", { hasText: /restarted once/ }).waitFor();
  await page.locator("#status", { hasText: /opened again in a fresh/ }).waitFor();
  const s = await state(page);
  assert.equal(s.engine_failure, "");
  assert.equal(s.restarts, 1);
  assert.equal(s.readings.find(r => r.name === "throttle").value, 0.3, "the throttle as it was");
  assert.equal(s.failures.find(f => f.key === failureKey).active, true, "the failure still on");
}

test("a killed stand-in worker is named on the page and the server brings the panel back by itself", { skip: skipStandin }, async () => {
  const { child, page } = await servedPage(["--engine", "standin"]);
  const failureKey = await setUp(page);
  const [worker] = childrenOf(child.pid);
  assert.ok(worker, "panelhost serve runs its worker as a child");
  process.kill(worker, "SIGKILL");

  // The new worker may be open before a page has seen the old one gone: the page says both.
  await page.locator("#status", { hasText: /by the panel itself\) after: .*stopped with signal 9/ }).waitFor({ timeout: 40000 });
  await expectSetBack(page, failureKey);
  assert.equal(await page.locator("#engine-gone").isVisible(), false);
  const problems = (await state(page)).problems;
  assert.ok(problems.some(p => /restart 1, by the panel itself\) after: .*stopped with signal 9/.test(p)), problems.join("\n"));
  const [fresh] = childrenOf(child.pid);
  assert.ok(fresh && fresh !== worker, "a new worker runs the window");

  // The gauges answer the mouse again, and the lever moved is drawn.
  const s = await state(page);
  const gear = s.gauges.find(g => g.gauge === "Lumo_Alternate_Gearr");
  const area = JSON.parse(execFileSync(panelhost, ["inspect", "--json", gear.path]))
    .mouse_lists[0].entries.filter(e => e.kind === "area")[0].box;
  const box = await page.locator("#panel").boundingBox();
  const scale = box.width / s.width;
  const framesBefore = await page.evaluate(() => window.panelStats.framesDrawn);
  await page.mouse.click(box.x + (gear.x + (area.x + area.width / 2) * gear.width / gear.source_width) * scale,
                         box.y + (gear.y + (area.y + area.height / 2) * gear.height / gear.source_height) * scale);
  await page.locator("#key-events li", { hasText: /gear/i }).first().waitFor();
  await page.waitForFunction(n => window.panelStats.framesDrawn > n, framesBefore);
});

// A worker stopped in its tracks holds no request: the state and a change are answered at once,
// the page says the engine does not answer, and past the time limit the server opens it again.
test("a stopped stand-in worker holds no request and is opened again by the server", { skip: skipStandin }, async () => {
  const { child, page } = await servedPage(["--engine", "standin", "--time-limit", "1"]);
  const failureKey = await setUp(page);
  const [worker] = childrenOf(child.pid);
  assert.ok(worker, "panelhost serve runs its worker as a child");
  process.kill(worker, "SIGSTOP");
  try {
    await page.locator("#engine-gone", { hasText: /has not answered for/ }).waitFor();
    const asked = Date.now();
    const s = await state(page);
    assert.equal(await post(page, "/api/set", { name: "throttle", value: 0.9 }), 503);
    assert.ok(Date.now() - asked < 1500, `answered in ${Date.now() - asked} ms`);
    assert.match(s.engine_failure, /has not answered for/);
    assert.equal(s.readings.find(r => r.name === "throttle").value, 0.3, "the last state");
    await page.locator("#engine-gone").waitFor({ state: "hidden", timeout: 40000 });
    await expectSetBack(page, failureKey);
    assert.ok(!childrenOf(child.pid).includes(worker), "the stopped worker was ended");
  } finally {
    try { process.kill(worker, "SIGKILL"); } catch { /* ended by the server */ }
  }
});

test("the in-process engine opens the window again from the same button", { skip: skipNative }, async () => {
  const { page } = await servedPage([]);
  assert.match(await page.locator("#engine").textContent(), /engine: native/);
  const failureKey = await setUp(page);
  assert.equal(await page.locator("#engine-gone").isVisible(), false);
  await page.locator("#restart").click();
  await expectSetBack(page, failureKey);
});
