// The live panel in Debian's chromium, as a pilot uses it: the page loads and keeps drawing, a
// click on the gear lever is logged and changes the gear window, the carb heat knob drags to HOT,
// power on makes the gear travel, the autopilot lamp lights, the rpm slider moves the needle, and
// the canvas shows the same pixels as `panelhost panel` renders for the same state.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPath, launchBrowser, openPage, skipReason, startServer } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const playwrightInstalled = existsSync(new URL("./node_modules/playwright-core", import.meta.url));
const skip = skipReason([
  [!playwrightInstalled, "playwright-core (npm ci --prefix tests/web)"],
  [!panelhost || !existsSync(panelhost), `panelhost (PANELHOST=${panelhost})`],
  [!panelCfg || !existsSync(panelCfg), `the example panel (PANEL_CFG=${panelCfg})`],
  [!existsSync(browserPath), `chromium (${browserPath}; apt-get install chromium)`],
]);

let server, url, browser, page, workDir;

before(async () => {
  if (skip) return;
  workDir = mkdtempSync(join(tmpdir(), "pistonpanel-web-"));
  ({ child: server, address: url } = await startServer(panelhost, panelCfg, gaugesDir, []));
  browser = await launchBrowser();
  page = await openPage(browser, url);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

// ---- Helpers -----------------------------------------------------------------------------------

const state = () => page.evaluate(() => fetch("/api/state").then(r => r.json()));

async function gaugeNamed(name) {
  const g = (await state()).gauges.find(g => g.gauge === name);
  assert.ok(g, `the panel has ${name}`);
  return g;
}

// The centre of a mouse area of a gauge, in page coordinates.
async function areaCentre(gauge, area) {
  const inspection = JSON.parse(execFileSync(panelhost, ["inspect", "--json", gauge.path]));
  const areas = inspection.mouse_lists[0].entries.filter(e => e.kind === "area");
  const box = areas[area].box;
  return panelToPage(gauge.x + (box.x + box.width / 2) * gauge.width / gauge.source_width,
                     gauge.y + (box.y + box.height / 2) * gauge.height / gauge.source_height);
}

async function panelToPage(x, y) {
  const box = await page.locator("#panel").boundingBox();
  const size = await page.evaluate(() => [document.getElementById("panel").width, document.getElementById("panel").height]);
  return { x: box.x + x * box.width / size[0], y: box.y + y * box.height / size[1] };
}

// The canvas pixels inside a gauge's box, as one string to compare.
function gaugePixels(gauge) {
  return page.evaluate(g => {
    const data = document.getElementById("panel").getContext("2d").getImageData(g.x, g.y, g.width, g.height).data;
    let hash = 0;
    for (let i = 0; i < data.length; ++i) hash = (hash * 31 + data[i]) >>> 0;
    return hash;
  }, gauge);
}

async function waitForChange(read, before, what) {
  for (let i = 0; i < 100; ++i) {
    const now = await read();
    if (now !== before) return now;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what} did not change`);
}

async function waitUntil(holds, what) {
  for (let i = 0; i < 100; ++i) {
    if (await holds()) return;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what} did not come`);
}

const reading = async name => (await state()).readings.find(r => r.name === name).value;

async function setInput(name, value) {
  const input = page.locator(`#inputs input[data-reading="${name}"]`);
  if (await input.getAttribute("type") === "checkbox") await input.setChecked(Boolean(value));
  else await input.fill(String(value));
}

// ---- The page ----------------------------------------------------------------------------------

test("the page shows the panel, says which engine runs, and keeps running", { skip }, async () => {
  const s = await state();
  assert.equal(await page.locator("#panel").getAttribute("width"), String(s.width));
  assert.match(await page.locator("#engine").textContent(), /engine: native · aircraft: built-in model ·/);
  const frameShown = async () => Number((await page.locator("#engine").textContent()).match(/frame (\d+)/)[1]);
  await waitForChange(frameShown, await frameShown(), "the frame count beside the panel");
});

test("a click on the gear lever is logged by name and changes the gear window", { skip }, async () => {
  const gear = await gaugeNamed("Lumo_Alternate_Gearr");
  const before = await gaugePixels(gear);
  const at = await areaCentre(gear, 0);
  await page.mouse.click(at.x, at.y);
  await page.locator("#key-events li", { hasText: /gear/i }).first().waitFor();
  await waitForChange(() => gaugePixels(gear), before, "the gear gauge");
});

test("the carb heat knob drags down to HOT", { skip }, async () => {
  const carb = await gaugeNamed("Pake_Carb_Heat");
  const from = await areaCentre(carb, 0);
  const bottom = await panelToPage(carb.x + carb.width / 2, carb.y + carb.height - 1);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(bottom.x, bottom.y, { steps: 10 });
  await page.mouse.up();
  // The lever's reading is in percent toward HOT: 0 at COLD, where the gauge puts it at install.
  await waitForChange(() => reading("carb_heat_lever"), 0, "the carb heat lever");
  assert.equal(await reading("carb_heat_lever"), 100);
  await page.locator("#key-events li", { hasText: "carb_heat_on" }).first().waitFor();
});

test("with power on the gear travels after the lever moves", { skip }, async () => {
  const gear = await gaugeNamed("Lumo_Alternate_Gearr");
  const at = await areaCentre(gear, 0);
  // An earlier click may have left the handle up, and with power on and off the ground the gear
  // would start up on its own: the handle goes down first, while the gear cannot move.
  if (await reading("gear_handle") === 0) {
    await page.mouse.click(at.x, at.y);
    await waitForChange(() => reading("gear_handle"), 0, "the gear handle");
  }
  await setInput("electrical_power", 1);
  await setInput("on_ground", 0);  // on jacks: on the ground the squat switch keeps the gear down
  await waitUntil(async () => await reading("electrical_power") === 1 && await reading("on_ground") === 0,
                  "power on and off the ground");
  const start = await reading("gear_position");
  assert.equal(start, 100, "the gear is down before the lever moves");
  await page.mouse.click(at.x, at.y);
  const moving = await waitForChange(() => reading("gear_position"), start, "the gear position");
  assert.ok(moving > 0 && moving < 100, `the gear is between its ends for a while (${moving} % down)`);
});

test("the autopilot master lights the lamp", { skip }, async () => {
  const lamp = await gaugeNamed("Lumo_AP_Ind");
  const before = await gaugePixels(lamp);
  const at = await areaCentre(lamp, 0);
  await page.mouse.click(at.x, at.y);
  await waitForChange(() => reading("autopilot_master"), 0, "the autopilot master");
  await waitForChange(() => gaugePixels(lamp), before, "the lamp");
});

test("the rpm slider moves the tachometer's needle", { skip }, async () => {
  const tach = await gaugeNamed("sarn.rpm");
  const before = await gaugePixels(tach);
  await setInput("rpm", 2500);
  await waitForChange(() => gaugePixels(tach), before, "the tachometer");
});

test("the canvas shows what panelhost panel renders for the same state", { skip }, async () => {
  // A fresh server, paused at once: its first frames match a render after the same few updates.
  const { child, address } = await startServer(panelhost, panelCfg, gaugesDir, []);
  try {
    const other = await browser.newPage();
    await other.goto(address);
    await other.waitForFunction(() => window.panelStats.framesDrawn >= 1);
    const s = await other.evaluate(() => fetch("/api/control", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"paused": true}' }).then(r => r.json()));
    await other.waitForFunction(shown => window.panelStats.lastFrame >= shown, s.shown_frame);
    const rendered = join(workDir, "panel.png");
    execFileSync(panelhost, ["panel", panelCfg, "--gauges", gaugesDir, "--updates", String(s.frame), "-o", rendered]);
    const same = await other.evaluate(async png => {
      const bytes = Uint8Array.from(atob(png), c => c.charCodeAt(0));
      const reference = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = document.getElementById("panel");
      const scratch = new OffscreenCanvas(canvas.width, canvas.height).getContext("2d");
      scratch.drawImage(reference, 0, 0);
      const want = scratch.getImageData(0, 0, canvas.width, canvas.height).data;
      const have = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let differing = 0;
      for (let i = 0; i < want.length; ++i) if (Math.abs(want[i] - have[i]) > 1) ++differing;
      return differing;
    }, readFileSync(rendered).toString("base64"));
    assert.equal(same, 0, "pixels that differ between the page and panelhost panel");
    await other.close();
  } finally {
    child.kill("SIGTERM");
  }
});

test("bad requests are answered, not obeyed", { skip }, async () => {
  const answers = await page.evaluate(async () => {
    const post = (path, body, type = "application/json") =>
      fetch(path, { method: "POST", headers: { "Content-Type": type }, body }).then(r => r.status);
    return {
      unknownPath: await fetch("/nothing-here").then(r => r.status),
      notJson: await post("/api/set", "{rpm"),
      unknownName: await post("/api/set", '{"name": "rpmm", "value": 1}'),
      outOfPanel: await post("/api/mouse", '{"x": -5, "y": 10, "action": "press"}'),
      badAction: await post("/api/mouse", '{"x": 5, "y": 10, "action": "kick"}'),
      tooBig: await post("/api/set", JSON.stringify({ name: "x".repeat(10000), value: 1 })),
      textPlain: await post("/api/set", '{"name": "rpm", "value": 1}', "text/plain"),
      wrongMethod: await fetch("/api/set", { method: "PUT" }).then(r => r.status),
    };
  });
  assert.deepEqual(answers, { unknownPath: 404, notJson: 400, unknownName: 400, outOfPanel: 400, badAction: 400, tooBig: 413,
                              textPlain: 415, wrongMethod: 405 });
});
