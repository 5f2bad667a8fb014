// The live page's picture in docs/live-panel.png: the example panel served with the engine started
// and run up (examples/scenarios/engine-start.txt), on a desktop browser window, the pointer over
// the tachometer. Writes the screenshot as the browser took it; scripts/page-screenshot makes it
// small.
//
//   PANELHOST=build/native/tools/panelhost PANEL_CFG=examples/panel/panel.cfg GAUGES_DIR=dist \
//     SCENARIO=examples/scenarios/engine-start.txt node tests/web/screenshot.mjs OUT.png
import { launchBrowser, openPage, startServer } from "./serve_page.mjs";

const out = process.argv[2];
const { PANELHOST, PANEL_CFG, GAUGES_DIR, SCENARIO } = process.env;
if (!out || !PANELHOST || !PANEL_CFG || !GAUGES_DIR || !SCENARIO) {
  console.error("usage: PANELHOST=... PANEL_CFG=... GAUGES_DIR=... SCENARIO=... node tests/web/screenshot.mjs OUT.png");
  process.exit(2);
}

const { child, address } = await startServer(PANELHOST, PANEL_CFG, GAUGES_DIR, ["--scenario", SCENARIO]);
const browser = await launchBrowser();
try {
  const page = await openPage(browser, address, { width: 1360, height: 860 });
  // The readings beside the panel settled, then the pointer on the tachometer, which the line
  // under the panel names in a pilot's words.
  await page.waitForFunction(() => document.querySelectorAll("#readings tr").length > 0);
  const rpm = await page.evaluate(() => {
    const g = window.panelView.gauges()[1];
    const box = document.getElementById("panel").getBoundingClientRect();
    const k = box.width / document.getElementById("panel").width * Number(document.getElementById("panel").dataset.scale);
    return { x: box.left + (g.x + g.width * 0.7) * k, y: box.top + (g.y + g.height * 0.75) * k };
  });
  await page.mouse.move(rpm.x, rpm.y);
  await page.locator("#hover", { hasText: "Tachometer" }).waitFor();
  await page.waitForTimeout(1500);
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  child.kill("SIGTERM");
}
