// The live panel in Debian's chromium, as a pilot uses it: the page loads and keeps drawing, a
// click on the gear lever is logged and changes the gear window, the carb heat knob drags to HOT,
// power on makes the gear travel, the autopilot lamp lights, the rpm slider moves the needle, and
// the canvas the page composes matches the server's own picture of the same state.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, openPage, pageNeeds, skipReason, startServer } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const skip = skipReason([
  ...pageNeeds(),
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
  const s = await state();
  return { x: box.x + x * box.width / s.width, y: box.y + y * box.height / s.height };
}

// The canvas pixels inside a gauge's box, as one string to compare.
function gaugePixels(gauge) {
  return page.evaluate(g => {
    const k = Number(document.getElementById("panel").dataset.scale);
    const data = document.getElementById("panel").getContext("2d")
      .getImageData(Math.floor(g.x * k), Math.floor(g.y * k), Math.ceil(g.width * k), Math.ceil(g.height * k)).data;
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
  assert.equal(await page.locator("#panel").getAttribute("width"),
               String(Math.round(s.width * Number(await page.locator("#panel").getAttribute("data-scale")))));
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

// The page draws the panel itself; the server's picture of the same state is the reference. Over
// a table of states, at one canvas pixel a panel pixel: pixels that differ by more than kFar in a
// channel are at most kMostFar of those compared, and the mean difference at most kMostMean, away
// from the edges of needles (a band of 2 pixels each side of a needle's outline, where the
// browser's bilinear turn and the renderer's own needle sampler blend edge pixels differently).
const kFar = 48, kMostFar = 0.001, kMostMean = 0.5;

async function compareWithServer(other) {
  return other.evaluate(async kFar => {
    const reference = await createImageBitmap(await (await fetch("/api/frame.png")).blob());
    const w = canvas.width, h = canvas.height;
    const scratch = new OffscreenCanvas(w, h).getContext("2d");
    scratch.drawImage(reference, 0, 0);
    const want = scratch.getImageData(0, 0, w, h).data;
    const have = context.getImageData(0, 0, w, h).data;
    // Where needles are: each needle's picture laid as the page lays it, opaque wherever it reaches.
    const needles = new OffscreenCanvas(w, h).getContext("2d");
    scene.gauges.forEach((g, i) => {
      const [bx, by, bw, bh] = g.box, [sw, sh] = g.size;
      const [sx, sy] = gaugeScale(g);
      needles.save();
      needles.translate(bx, by);
      needles.scale(bw / sw, bh / sh);
      for (const s of g.steps.filter(s => s[0] === 1)) {
        const p = picture(i, s[1], sx, sy);
        needles.save();
        needles.translate(s[2] + 0.5, s[3] + 0.5);
        needles.rotate(s[4] * Math.PI / 180);
        needles.drawImage(p.image, -(s[5] + 0.5), -(s[6] + 0.5), p.width, p.height);
        needles.restore();
      }
      needles.restore();
    });
    const ink = needles.getImageData(0, 0, w, h).data;
    const inNeedle = (x, y) => x >= 0 && y >= 0 && x < w && y < h && ink[(y * w + x) * 4 + 3] > 0;
    const nearEdge = (x, y) => {
      const here = inNeedle(x, y);
      for (let dy = -2; dy <= 2; ++dy)
        for (let dx = -2; dx <= 2; ++dx) if (inNeedle(x + dx, y + dy) !== here) return true;
      return false;
    };
    let compared = 0, far = 0, sum = 0;
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const i = (y * w + x) * 4;
        let most = 0;
        for (let c = 0; c < 4; ++c) most = Math.max(most, Math.abs(want[i + c] - have[i + c]));
        if (most === 0) { ++compared; continue; }
        if (nearEdge(x, y)) continue;
        ++compared;
        sum += most;
        if (most > kFar) ++far;
      }
    }
    return { far: far / compared, mean: sum / compared };
  }, kFar);
}

test("the canvas the page draws matches the server's picture over a table of states", { skip }, async () => {
  const { child, address } = await startServer(panelhost, panelCfg, gaugesDir, []);
  try {
    const other = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    await other.goto(address + "?scale=1");
    await other.waitForFunction(() => window.panelStats.framesDrawn >= 1);
    const post = (path, body) => other.evaluate(([path, body]) =>
      fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
        .then(async r => ({ ok: r.ok, body: await r.json() })), [path, body]);
    await post("/api/control", { paused: true });
    const s = await other.evaluate(() => fetch("/api/state").then(r => r.json()));
    assert.equal(await other.locator("#panel").getAttribute("width"), String(s.width), "one canvas pixel a panel pixel");
    const settable = s.readings.filter(r => r.settable);
    const set = (name, value) => ["/api/set", { name, value }];
    const states = [
      ["on the ramp", []],
      ["the engine started and running", [set("electrical_power", 1), set("fuel_f", 38), set("fuel_c", 31), set("fuel_r", 19),
        set("rpm", 2450), set("manifold_pressure", 24), set("oil_temperature", 80), set("oil_pressure", 60)]],
      ...settable.flatMap(r => [[`${r.name} at ${r.min}`, [set(r.name, r.min)]], [`${r.name} at ${r.max}`, [set(r.name, r.max)]]]),
      ...s.failures.map(f => [`failure ${f.name}`, [["/api/failure", { key: f.key, active: true }]]]),
      ["every failure off again", s.failures.map(f => ["/api/failure", { key: f.key, active: false }])],
      ["the autopilot lamp hidden without power", [set("autopilot_master", 1), set("electrical_power", 0)]],
    ];
    const worst = { far: 0, mean: 0 };
    for (const [what, changes] of states) {
      let frame = 0;
      for (const [path, body] of changes) {
        const answer = await post(path, body);
        assert.ok(answer.ok, `${what}: ${JSON.stringify(body)}: ${JSON.stringify(answer.body)}`);
        frame = Math.max(frame, answer.body.frame ?? 0);
      }
      await other.waitForFunction(f => window.panelStats.lastFrame >= f, frame);
      const { far, mean } = await compareWithServer(other);
      worst.far = Math.max(worst.far, far);
      worst.mean = Math.max(worst.mean, mean);
      assert.ok(far <= kMostFar, `${what}: ${(far * 100).toFixed(3)} % of the pixels differ by more than ${kFar}`);
      assert.ok(mean <= kMostMean, `${what}: the pixels differ by ${mean.toFixed(2)} on average`);
    }
    test.diagnostic?.(`worst over ${states.length} states: ${(worst.far * 100).toFixed(3)} % far, mean ${worst.mean.toFixed(2)}`);
    console.log(`# worst over ${states.length} states: ${(worst.far * 100).toFixed(3)} % of pixels far, mean difference ${worst.mean.toFixed(2)}`);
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
