// The page's event stream when the server cannot serve it: every slot taken (503, Retry-After),
// the server stopped (SIGSTOP: the connection stays open and says nothing), and the server ended
// and started again on its port. Each time the page says under the panel that it is not live,
// tries again after waits that grow, and draws frames again once the server has room. And a
// picture of the panel that did not come is asked for again.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { launchBrowser, openPage, pageNeeds, skipReason, startServer } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const skip = skipReason([
  ...pageNeeds(),
]);

const kSlots = 256;  // the server's event stream slots
let browser;
const servers = new Set();
const streams = [];

before(async () => {
  if (!skip) browser = await launchBrowser();
});

after(async () => {
  for (const s of streams) s.destroy();
  if (browser) await browser.close();
  for (const child of servers) {
    child.kill("SIGCONT");
    child.kill("SIGTERM");
  }
});

async function serve(args = []) {
  const served = await startServer(panelhost, panelCfg, gaugesDir, ["--engine", "native", ...args]);
  servers.add(served.child);
  served.child.on("exit", () => servers.delete(served.child));
  return served;
}

// An event stream held open and read, as a page that keeps up would; resolves with its status.
function holdStream(address) {
  return new Promise((resolve, reject) => {
    const request = http.get(new URL("/api/events", address), { agent: false }, response => {
      response.on("data", () => {});
      response.on("error", () => {});
      resolve({ status: response.statusCode, response });
    });
    request.on("error", reject);
    streams.push(request);
  });
}

const attempts = page => page.evaluate(() => window.panelStats.streamAttempts);
const live = page => page.locator("#connection").isHidden();

async function waitForAttempts(page, count, timeout) {
  await page.waitForFunction(n => window.panelStats.streamAttempts.length >= n, count, { timeout });
  return attempts(page);
}

// Each wait at least `ratio` times the one before, and each attempt made no sooner than the wait
// before it said.
function assertGrowing(tried, ratio) {
  for (let i = 1; i < tried.length; ++i) {
    assert.ok(tried[i].wait >= tried[i - 1].wait * ratio, `waits ${tried.map(t => Math.round(t.wait)).join(", ")} ms`);
    assert.ok(tried[i].at - tried[i - 1].at >= tried[i - 1].wait - 50,
              `attempt ${i} came ${Math.round(tried[i].at - tried[i - 1].at)} ms after the one before, ` +
              `which said ${Math.round(tried[i - 1].wait)} ms`);
  }
}

// Frames drawn after `since`, and the page saying nothing about its connection.
async function liveAgain(page, since, timeout) {
  await page.waitForFunction(n => window.panelStats.framesDrawn > n, since, { timeout });
  await page.locator("#connection").waitFor({ state: "hidden", timeout: 2000 });
  assert.equal(await page.evaluate(() => document.body.classList.contains("not-live")), false);
}

test("with every stream slot taken the page says so, waits longer each time, and comes in once one frees", { skip }, async () => {
  const { address } = await serve();
  const held = await Promise.all(Array.from({ length: kSlots }, () => holdStream(address)));
  assert.deepEqual([...new Set(held.map(h => h.status))], [200], "every slot taken");
  const extra = await holdStream(address);
  assert.equal(extra.status, 503, "a stream beyond the slots is refused");
  assert.ok(Number(extra.response.headers["retry-after"]) >= 1, "and told when to try again");
  extra.response.destroy();

  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(address);
  const tried = await waitForAttempts(page, 3, 20000);
  assert.ok(tried.every(t => t.status === 503), JSON.stringify(tried));
  // The server's Retry-After is the first wait, each one after about twice the one before (a
  // quarter either way so that pages refused together do not all come back together).
  assert.ok(tried[0].wait >= 0.75 * 1000 * Number(extra.response.headers["retry-after"]), JSON.stringify(tried));
  assertGrowing(tried.slice(0, 3), 1.2);
  assert.match(await page.textContent("#connection"), /^Not live: the panel server has no room for this page now; trying again in \d+\.\d s\.$/);
  assert.equal(await page.evaluate(() => window.panelStats.framesDrawn), 0);

  held[0].response.destroy();  // a page goes: its slot frees
  await liveAgain(page, 0, 20000);
  await page.close();
});

test("a server that stops answering is noticed, tried again with growing waits, and followed when it goes on", { skip }, async () => {
  const { child, address } = await serve();
  const page = await openPage(browser, address);
  assert.equal(await live(page), true);
  child.kill("SIGSTOP");
  try {
    await page.locator("#connection", { hasText: /^Not live: the connection to the panel server was lost \(it has said nothing for 5 s\); trying again/ })
      .waitFor({ timeout: 10000 });
    assert.equal(await page.evaluate(() => document.body.classList.contains("not-live")), true);
    // The stream opened again meets a server that still says nothing, and the page waits longer.
    const tried = await waitForAttempts(page, 2, 20000);
    assertGrowing(tried, 1.2);
  } finally {
    child.kill("SIGCONT");
  }
  const drawn = await page.evaluate(() => window.panelStats.framesDrawn);
  await liveAgain(page, drawn, 20000);
  await page.close();
});

test("a server ended and started again on its port is found again by the page, the waits growing meanwhile", { skip }, async () => {
  const first = await serve();
  const port = new URL(first.address).port;
  const page = await openPage(browser, first.address);
  await new Promise(resolve => {
    first.child.on("exit", resolve);
    first.child.kill("SIGTERM");
  });
  await page.locator("#connection", { hasText: /lost|does not answer/ }).waitFor({ timeout: 5000 });
  const tried = await waitForAttempts(page, 4, 20000);
  assert.ok(tried[0].wait < 1000, `the first try after a lost stream comes soon: ${Math.round(tried[0].wait)} ms`);
  assertGrowing(tried, 1.2);

  const drawn = await page.evaluate(() => window.panelStats.framesDrawn);
  await serve(["--port", port]);
  await liveAgain(page, drawn, 20000);
  await page.close();
});

// A picture of the panel that did not come (its connection gave way) is asked for again a few
// seconds later and drawn, so the gauge does not stay missing until the next zoom.
test("a picture that failed is asked for again and the gauge drawn", { skip }, async () => {
  const { address } = await serve();
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  const asked = [];
  let failed = false;
  // The tachometer's (gauge 1) face, the first time it is asked for, is cut off.
  await page.route(/\/api\/picture\?gauge=1&resource=4096&/, route => {
    asked.push({ at: Date.now(), url: route.request().url() });
    if (failed) return route.continue();
    failed = true;
    return route.abort("connectionreset");
  });
  await page.goto(address + "?scale=1");
  await page.waitForFunction(() => window.panelStats.framesDrawn >= 1);
  const face = () => page.evaluate(() => {
    const g = window.panelView.gauges()[1];
    const pixels = document.getElementById("panel").getContext("2d")
      .getImageData(g.x + g.width / 4, g.y + g.height / 4, g.width / 2, g.height / 2).data;
    let sum = 0;
    for (let i = 0; i < pixels.length; i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return sum / (pixels.length / 4);
  });
  await page.locator("#status", { hasText: /a picture of the panel is missing/ }).waitFor();
  const without = await face();
  await page.waitForResponse(r => r.url().includes("/api/picture?gauge=1&resource=4096&") && r.ok(), { timeout: 10000 });
  await page.waitForTimeout(300);
  const drawn = await face();
  assert.equal(asked.length, 2, JSON.stringify(asked));
  assert.equal(asked[1].url, asked[0].url);
  assert.ok(asked[1].at - asked[0].at >= 4000, `asked again after ${asked[1].at - asked[0].at} ms`);
  assert.ok(Math.abs(drawn - without) > 20, `the face drawn over what was there: ${without.toFixed(1)} -> ${drawn.toFixed(1)}`);
  await page.close();
});
