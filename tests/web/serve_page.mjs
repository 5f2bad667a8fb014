// What the page tests and the benchmark share: `panelhost serve` started on a free port, and
// Debian's chromium started headless with nothing fetched in the background.
import { execFileSync, spawn } from "node:child_process";
import { existsSync } from "node:fs";

export const browserPath = process.env.CHROMIUM || "/usr/bin/chromium";

export const hasQemu = (() => {
  try {
    execFileSync("sh", ["-c", "command -v qemu-i386"]);
    return true;
  } catch {
    return false;
  }
})();

// What every page test needs, as [absent, what] pairs for skipReason: playwright-core, panelhost
// (PANELHOST), the example panel (PANEL_CFG) and chromium.
export function pageNeeds() {
  const { PANELHOST: panelhost, PANEL_CFG: panelCfg } = process.env;
  return [
    [!existsSync(new URL("./node_modules/playwright-core", import.meta.url)), "playwright-core (npm ci --prefix tests/web)"],
    [!panelhost || !existsSync(panelhost), `panelhost (PANELHOST=${panelhost})`],
    [!panelCfg || !existsSync(panelCfg), `the example panel (PANEL_CFG=${panelCfg})`],
    [!existsSync(browserPath), `chromium (${browserPath}; apt-get install chromium)`],
  ];
}

// A test's skip reason from [absent, what] pairs: "needs X, Y" for what is absent, else false.
export function skipReason(checks) {
  const missing = checks.filter(([absent]) => absent).map(([, what]) => what);
  return missing.length ? `needs ${missing.join(", ")}` : false;
}

// Starts `panelhost serve PANEL --gauges DIR --port 0 ARGS...` (ARGS may name the port); resolves
// once it prints its address (and the key in it, when it asks for one).
export async function startServer(panelhost, panelCfg, gaugesDir, args, stderr = "pipe") {
  const port = args.includes("--port") ? [] : ["--port", "0"];
  const child = spawn(panelhost, ["serve", panelCfg, "--gauges", gaugesDir, ...port, ...args],
                      { stdio: ["ignore", "pipe", stderr] });
  let errors = "";
  if (child.stderr) child.stderr.on("data", chunk => { errors += chunk; });
  let out = "";
  const address = await new Promise((resolve, reject) => {
    child.stdout.on("data", chunk => {
      out += chunk;
      const found = out.match(/http:\/\/[^ ]+\//);
      if (found) resolve(found[0]);
    });
    child.on("exit", status => reject(new Error(`panelhost serve ended with ${status}: ${errors}`)));
  });
  const key = out.match(/#key=([\w-]+)/)?.[1];
  return { child, address, key };
}

export async function launchBrowser() {
  const { chromium } = await import("playwright-core");
  return chromium.launch({
    executablePath: browserPath,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// A page of the live panel, once it has drawn its first frame. `touch` makes it a phone or tablet:
// a touch screen, and the page laid out to its viewport meta tag.
export async function openPage(browser, url, { width = 1600, height = 1000, touch = false } = {}) {
  const page = touch
    ? await (await browser.newContext({ viewport: { width, height }, hasTouch: true, isMobile: true })).newPage()
    : await browser.newPage({ viewport: { width, height } });
  await page.goto(url);
  await page.waitForFunction(() => window.panelStats.framesDrawn >= 1);
  return page;
}

// A one-finger drag from `from` to `to` (page coordinates) in `steps` moves, as a touch screen sends it.
export async function touchDrag(page, from, to, steps = 10) {
  const cdp = await page.context().newCDPSession(page);
  const point = t => ({ x: from.x + (to.x - from.x) * t, y: from.y + (to.y - from.y) * t });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point(0)] });
  for (let i = 1; i <= steps; ++i) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [point(i / steps)] });
    await page.waitForTimeout(20);
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await cdp.detach();
}
