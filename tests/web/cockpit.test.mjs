// The page as a pilot flies it: on a phone, a tablet and a desktop screen the panel shows and
// nothing overlaps, a finger drags the carb heat lever, the engine controls under the panel set the
// aircraft's inputs, the side column has its values from the first frame, repeats in the logs fold
// so that a click stays in sight, help ids and failure keys read by meaning, and the page loads
// without an error; a saved scenario plays back to the same panel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, openPage, pageNeeds, skipReason, startServer, touchDrag } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const skip = skipReason([
  ...pageNeeds(),
]);

let browser;

before(async () => {
  if (!skip) browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
});

// A server of its own for each test, so that what one test sets does not reach another.
async function withPanel(view, body) {
  const { child, address } = await startServer(panelhost, panelCfg, gaugesDir, []);
  let page;
  try {
    page = await openPage(browser, address, view);
    await body(page);
  } finally {
    if (page) await page.context().close();
    child.kill("SIGTERM");
  }
}

const state = page => page.evaluate(() => fetch("/api/state").then(r => r.json()));
const reading = async (page, name) => (await state(page)).readings.find(r => r.name === name)?.value;

async function waitFor(page, read, wanted, what) {
  let now;
  for (let i = 0; i < 100; ++i) {
    now = await read();
    if (wanted(now)) return now;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: still ${now}`);
}

// The centre of a gauge's mouse area in page coordinates.
async function areaCentre(page, gaugeName, area) {
  const s = await state(page);
  const g = s.gauges.find(g => g.gauge === gaugeName);
  const inspection = JSON.parse(execFileSync(panelhost, ["inspect", "--json", g.path]));
  const box = inspection.mouse_lists[0].entries.filter(e => e.kind === "area")[area].box;
  return panelToPage(page, s, g.x + (box.x + box.width / 2) * g.width / g.source_width,
                     g.y + (box.y + box.height / 2) * g.height / g.source_height);
}

async function panelToPage(page, s, x, y) {
  const box = await page.locator("#panel").boundingBox();
  return { x: box.x + x * box.width / s.width, y: box.y + y * box.height / s.height };
}

// ---- Screens -----------------------------------------------------------------------------------

const screens = [
  { what: "a phone", width: 390, height: 844, touch: true, column: "below" },
  { what: "a small tablet", width: 800, height: 600, touch: true, column: "below" },
  { what: "a desktop screen", width: 1600, height: 1000, touch: false, column: "beside" },
];

for (const screen of screens) {
  test(`on ${screen.what} (${screen.width} x ${screen.height}) the panel shows, nothing overlaps, and a drag moves the carb heat lever`,
       { skip }, async () => {
    await withPanel(screen, async page => {
      const boxes = await page.evaluate(() => Object.fromEntries(["#panel", "#strip", "aside", "#hover"].map(selector => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return [selector, { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }];
      })));
      const panel = boxes["#panel"];
      assert.ok(panel.width > 0 && panel.height > 0, `the panel is ${panel.width} x ${panel.height}`);
      assert.ok(panel.right <= screen.width + 0.5, `the panel fits the width (right edge at ${panel.right})`);
      const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(scrollWidth <= screen.width, `nothing reaches past the screen's width (${scrollWidth})`);
      const names = Object.keys(boxes);
      for (const a of names) {
        for (const b of names) {
          if (a >= b) continue;
          const p = boxes[a], q = boxes[b];
          const overlap = p.left < q.right - 0.5 && q.left < p.right - 0.5 && p.top < q.bottom - 0.5 && q.top < p.bottom - 0.5;
          assert.ok(!overlap, `${a} and ${b} overlap: ${JSON.stringify(p)} ${JSON.stringify(q)}`);
        }
      }
      if (screen.column === "below") assert.ok(boxes.aside.top >= boxes["#strip"].bottom, "the side column is below the panel");
      else assert.ok(boxes.aside.left >= panel.right, "the side column is beside the panel");

      // The carb heat lever takes a finger's drag down to HOT. On a touch screen where it is shown
      // too small to aim at, a tap zooms onto it first, until it is at least 44 CSS pixels across.
      const s = await state(page);
      const carb = s.gauges.find(g => g.gauge === "Pake_Carb_Heat");
      if (screen.touch) await zoomedOnto(page, s, carb);
      const from = await areaCentre(page, "Pake_Carb_Heat", 0);
      const to = await panelToPage(page, s, carb.x + carb.width / 2, carb.y + carb.height - 1);
      if (screen.touch) await touchDrag(page, from, to);
      else {
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 10 });
        await page.mouse.up();
      }
      await waitFor(page, () => reading(page, "carb_heat_lever"), v => v === 100, "the carb heat lever dragged to HOT");
    });
  });
}

// A tap on a gauge shown too small for a finger zooms onto it; the gauge then takes the taps.
async function zoomedOnto(page, s, gauge) {
  const shown = async () => {
    const box = await page.locator("#panel").boundingBox();
    return Math.min(gauge.width, gauge.height) * box.width / s.width;
  };
  if (await shown() >= 88) return;
  const centre = await panelToPage(page, s, gauge.x + gauge.width / 2, gauge.y + gauge.height / 2);
  await page.touchscreen.tap(centre.x, centre.y);
  await page.waitForFunction(() => document.body.classList.contains("zoomed"));
  await page.waitForTimeout(300);
  assert.ok(await shown() >= 44, `${gauge.gauge} zoomed to ${(await shown()).toFixed(0)} CSS pixels across`);
}

test("a tap on a touch screen clicks the gear lever and says what was touched", { skip }, async () => {
  await withPanel({ width: 390, height: 844, touch: true }, async page => {
    const handle = await reading(page, "gear_handle");
    const s = await state(page);
    await zoomedOnto(page, s, s.gauges.find(g => g.gauge === "Lumo_Alternate_Gearr"));
    assert.equal(await reading(page, "gear_handle"), handle, "the tap that zoomed did not move the handle");
    const at = await areaCentre(page, "Lumo_Alternate_Gearr", 0);
    await page.touchscreen.tap(at.x, at.y);
    await waitFor(page, () => reading(page, "gear_handle"), v => v !== handle, "the gear handle");
    await page.locator("#hover", { hasText: "Landing gear" }).waitFor();
  });
});

// Two fingers pinch the panel larger, a double tap away from the gauges zooms in and out, and the
// pictures are asked for again at the new scale, so the canvas holds more pixels.
test("pinch and double tap zoom the panel, with sharper pictures", { skip }, async () => {
  await withPanel({ width: 390, height: 844, touch: true }, async page => {
    const canvasPixels = () => page.evaluate(() => document.getElementById("panel").width);
    const before = await canvasPixels();
    const presses = [], backgrounds = [];
    page.on("request", r => {
      if (r.url().endsWith("/api/mouse")) presses.push(r.postData());
      if (r.url().includes("/api/picture?background=1")) backgrounds.push(Number(new URL(r.url()).searchParams.get("sx")));
    });
    // The middle of the canvas, looked at every frame: it never goes blank while the pictures for
    // the new zoom are on their way.
    await page.evaluate(() => {
      const c = document.getElementById("panel"), g = c.getContext("2d", { willReadFrequently: true });
      window.blankFrames = 0;
      const look = () => {
        if (g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data[3] === 0) ++window.blankFrames;
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    const box = await page.locator("#panel").boundingBox();
    const cdp = await page.context().newCDPSession(page);
    const mid = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const fingers = d => [{ x: mid.x - d, y: mid.y, id: 1 }, { x: mid.x + d, y: mid.y, id: 2 }];
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: fingers(20) });
    for (let d = 25; d <= 120; d += 5) {
      await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: fingers(d) });
      await page.waitForTimeout(10);
    }
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await cdp.detach();
    await page.waitForFunction(() => document.body.classList.contains("zoomed"));
    const pinched = await page.locator("#panel").boundingBox();
    assert.ok(pinched.width > 3 * box.width, `the pinch spread the panel from ${box.width} to ${pinched.width} CSS pixels`);
    await page.waitForFunction(was => document.getElementById("panel").width > was, before);
    assert.deepEqual(presses, [], "the pinch pressed nothing");
    assert.equal(await page.evaluate(() => window.blankFrames), 0, "the panel stayed in sight while zooming");
    assert.ok(backgrounds.length >= 1 && Math.max(...backgrounds) <= 2,
              `the background asked for at twice its size at most, the canvas scaling it beyond: ${backgrounds}`);

    await page.locator("#whole-panel").tap();
    await page.waitForFunction(() => !document.body.classList.contains("zoomed"));
    // The panel's top left corner is background, no gauge's.
    const corner = { x: box.x + 4, y: box.y + 4 };
    await page.touchscreen.tap(corner.x, corner.y);
    await page.touchscreen.tap(corner.x, corner.y);
    await page.waitForFunction(() => document.body.classList.contains("zoomed"));
    await page.waitForTimeout(350);
    await page.touchscreen.tap(corner.x, corner.y);
    await page.touchscreen.tap(corner.x, corner.y);
    await page.waitForFunction(() => !document.body.classList.contains("zoomed"));
  });
});

test("on a phone held sideways the panel and the engine controls are in view together", { skip }, async () => {
  await withPanel({ width: 844, height: 390, touch: true }, async page => {
    const boxes = await page.evaluate(() => Object.fromEntries(
      ["#panel", '[data-control="throttle"]', '[data-control="mixture"]', '[data-control="magnetos"]', '[data-control="master"]']
        .map(selector => {
          const e = document.querySelector(selector);
          if (!e) return [selector, null];
          const r = e.getBoundingClientRect();
          return [selector, { left: r.left, top: r.top, right: r.right, bottom: r.bottom }];
        })));
    for (const [selector, r] of Object.entries(boxes)) {
      assert.ok(r, `${selector} is on the page`);
      assert.ok(r.top >= 0 && r.left >= 0 && r.bottom <= 390.5 && r.right <= 844.5, `${selector} in view: ${JSON.stringify(r)}`);
    }
  });
});

// ---- The engine controls -----------------------------------------------------------------------

test("the engine controls are the strip's, one control for each input, and not in the side column too", { skip }, async () => {
  await withPanel({}, async page => {
    const settable = (await state(page)).readings.filter(r => r.settable).map(r => r.name);
    for (const name of ["throttle", "propeller", "mixture", "magnetos", "boost_pump", "master", "fuel_selector"]) {
      const inStrip = await page.locator(`#strip [data-control="${name}"]`).count();
      const inColumn = await page.locator(`#inputs [data-reading="${name}"]`).count();
      if (!settable.includes(name)) {
        assert.equal(inStrip + inColumn, 0, `${name} is not an input of this aircraft`);
        continue;
      }
      assert.ok(inStrip > 0, `${name} is in the strip`);
      assert.equal(inColumn, 0, `${name} is only in the strip`);
    }
  });
});

test("the levers follow a drag and the arrow keys", { skip }, async () => {
  await withPanel({}, async page => {
    const levers = (await state(page)).readings.filter(r => ["throttle", "propeller", "mixture"].includes(r.name));
    assert.ok(levers.length > 0, "the aircraft has engine levers");
    for (const r of levers) {
      const travel = page.locator(`#strip [data-control="${r.name}"]`);
      const box = await travel.boundingBox();
      // Dragged from the bottom to the top of its travel: the input goes to its top end.
      await page.mouse.move(box.x + box.width / 2, box.y + box.height - 1);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
      await page.mouse.move(box.x + box.width / 2, box.y - 20, { steps: 5 });
      await page.mouse.up();
      await waitFor(page, () => reading(page, r.name), v => v === r.max, `${r.name} dragged to the top`);
      await travel.focus();
      for (let i = 0; i < 10; ++i) await page.keyboard.press("ArrowDown");
      const wanted = r.max - (r.max - r.min) / 10;
      await waitFor(page, () => reading(page, r.name), v => Math.abs(v - wanted) < 1e-9, `${r.name} ten hundredths down`);
      assert.equal(await travel.getAttribute("aria-valuetext"), "90 %");
    }
  });
});

test("the magneto key turns, cranks while held on START and springs back when let go", { skip }, async () => {
  await withPanel({}, async page => {
    const key = page.locator('#strip [data-control="magnetos"]');
    const magnetos = (await state(page)).readings.find(r => r.name === "magnetos");
    const fiveWay = magnetos.max - magnetos.min === 4;
    const mark = label => page.locator('#strip .key .mark', { hasText: new RegExp(`^${label}$`) });
    // Pressed on START and held: the starter cranks (or the key stands on START) until let go.
    const start = await mark("START").boundingBox();
    await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
    await page.mouse.down();
    const cranking = fiveWay ? () => reading(page, "magnetos") : () => reading(page, "starter");
    await waitFor(page, cranking, v => v === (fiveWay ? magnetos.max : 1), "cranking while START is held");
    assert.equal(await key.getAttribute("data-position"), "START");
    await page.mouse.up();
    await waitFor(page, () => key.getAttribute("data-position"), v => v === "BOTH", "the key back on BOTH");
    await waitFor(page, cranking, v => v === (fiveWay ? magnetos.max - 1 : 0), "the starter let go");
    assert.equal(await reading(page, "magnetos"), fiveWay ? magnetos.max - 1 : 1, "the magnetos on BOTH");
    // The arrow keys turn it back to OFF, one position at a time.
    await key.focus();
    for (let i = 0; i < 5; ++i) await page.keyboard.press("ArrowLeft");
    await waitFor(page, () => reading(page, "magnetos"), v => v === magnetos.min, "the magnetos OFF");
    assert.equal(await key.getAttribute("data-position"), "OFF");
  });
});

test("the switches and the fuel selector set their inputs", { skip }, async () => {
  await withPanel({}, async page => {
    const s = await state(page);
    for (const name of ["master", "boost_pump"]) {
      const r = s.readings.find(r => r.name === name && r.settable);
      if (!r) continue;
      await page.locator(`#strip [data-control="${name}"]`).click();
      await waitFor(page, () => reading(page, name), v => v === (r.value ? 0 : 1), `${name} switched`);
      assert.equal(await page.locator(`#strip [data-control="${name}"]`).getAttribute("aria-checked"), String(!r.value));
    }
    const selector = s.readings.find(r => r.name === "fuel_selector");
    const positions = page.locator('#strip [data-control="fuel_selector"]');
    assert.equal(await positions.count(), selector.max - selector.min + 1);
    for (const [label, value] of [["C", 2], ["OFF", 0], ["R", 3]]) {
      await page.locator(`#strip [data-control="fuel_selector"][data-position="${label}"]`).click();
      await waitFor(page, () => reading(page, "fuel_selector"), v => v === value, `the selector on ${label}`);
    }
    // Each tank's button says how much fuel it holds.
    const fuelC = (await state(page)).readings.find(r => r.name === "fuel_c");
    await page.locator('#strip [data-position="C"] small', { hasText: fuelC.value.toFixed(1) }).waitFor();
  });
});

// The panel's primer knob only moves in the picture: its hover says so, and the strip's PRIMER
// button pumps the strokes the engine needs.
test("the primer button primes, and the primer knob says what it is", { skip }, async () => {
  await withPanel({}, async page => {
    const prime = page.locator('#strip [data-control="primer"]');
    assert.match(await prime.getAttribute("title"), /stroke/);
    for (let strokes = 1; strokes <= 3; ++strokes) {
      await prime.click();
      await waitFor(page, () => reading(page, "primer"), v => v === strokes, `${strokes} strokes`);
    }
    await page.locator("#strip .primer .value", { hasText: "3 strokes" }).waitFor();
    const at = await areaCentre(page, "Lumo_Engine_Primer", 0);
    await page.mouse.move(at.x, at.y);
    await page.locator("#hover", { hasText: /Engine primer: the knob only moves.*PRIMER button/ }).waitFor();
  });
});

// The tanks' sliders reach what each tank holds, and the ramp's load shows on them.
test("the fuel sliders reach each tank's capacity", { skip }, async () => {
  await withPanel({}, async page => {
    const readings = (await state(page)).readings;
    for (const [name, capacity, ramp] of [["fuel_f", 65, 40], ["fuel_c", 65, 40], ["fuel_r", 48, 30]]) {
      const r = readings.find(r => r.name === name);
      assert.equal(r.max, capacity, name);
      assert.equal(r.value, ramp, `${name} on the ramp`);
      assert.equal(Number(await page.locator(`#inputs input[data-reading="${name}"]`).getAttribute("max")), capacity, name);
    }
  });
});

// ---- The side column ---------------------------------------------------------------------------

test("every slider and switch shows the aircraft's value from the first frame", { skip }, async () => {
  await withPanel({}, async page => {
    const shown = await page.evaluate(() => [...document.querySelectorAll("#inputs input")].map(input => ({
      name: input.dataset.reading, type: input.type, value: Number(input.value), checked: input.checked,
      output: input.parentElement.querySelector("output").textContent,
    })));
    assert.ok(shown.length > 0);
    const readings = (await state(page)).readings;
    for (const input of shown) {
      const r = readings.find(r => r.name === input.name);
      assert.notEqual(input.output, "", `${input.name} shows its value`);
      if (input.type === "checkbox") assert.equal(input.checked, r.value >= 0.5, input.name);
      else assert.ok(Math.abs(input.value - Math.min(r.max, Math.max(r.min, r.value))) <= r.step, `${input.name}: ${input.value}, the aircraft ${r.value}`);
    }
  });
});

test("repeats in the key event log fold, so that a click stays in sight", { skip }, async () => {
  await withPanel({}, async page => {
    const at = await areaCentre(page, "Lumo_Alternate_Gearr", 0);
    await page.mouse.click(at.x, at.y);
    // Three hundred frames more of the carb heat lever's event at every update.
    await page.evaluate(async () => {
      const post = body => fetch("/api/control", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
      await post({ paused: true });
      await post({ step: 300 });
    });
    const lines = await waitFor(page, () => page.locator("#key-events li").allTextContents(),
                                lines => lines.some(l => /carb_heat_off.*× ?(\d+)/.test(l) && Number(l.match(/× ?(\d+)/)[1]) >= 300),
                                "the carb heat events folded");
    assert.ok(lines.some(l => /gear/i.test(l)), `the gear click is still listed: ${lines.join(" | ")}`);
    assert.ok(lines.length < 20, `${lines.length} lines`);
  });
});

test("help ids and failure keys read by meaning, with their numbers", { skip }, async () => {
  await withPanel({}, async page => {
    const at = await areaCentre(page, "Lumo_Alternate_Gearr", 0);
    await page.mouse.move(at.x, at.y);
    await page.locator("#hover", { hasText: /Landing gear \(help id 0xab30\)/ }).waitFor();
    const failures = await page.locator("#failures label").allTextContents();
    assert.ok(failures.length > 0);
    for (const f of failures) assert.match(f, /^ ?[A-Z][a-z].* \(key \d+\)$/, f);
    assert.ok(failures.some(f => /Electrical system \(key 20\)/.test(f)), failures.join(" | "));
  });
});

test("the page loads with a favicon and no error in the console", { skip }, async () => {
  const { child, address } = await startServer(panelhost, panelCfg, gaugesDir, []);
  const page = await browser.newPage();
  try {
    const problems = [];
    page.on("console", m => { if (m.type() === "error") problems.push(m.text()); });
    page.on("response", r => { if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`); });
    await page.goto(address);
    await page.waitForFunction(() => window.panelStats.framesDrawn >= 1);
    const icon = await page.evaluate(async () => {
      const r = await fetch(document.querySelector('link[rel="icon"]').href);
      const ico = await fetch("/favicon.ico");
      return { status: r.status, type: r.headers.get("content-type"), body: await r.text(), ico: ico.status };
    });
    assert.equal(icon.status, 200);
    assert.match(icon.type, /^image\/svg\+xml/);
    assert.match(icon.body, /<svg/);
    assert.equal(icon.ico, 200, "/favicon.ico, which browsers ask for by themselves");
    await page.waitForTimeout(500);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    child.kill("SIGTERM");
  }
});

// ---- Save as scenario --------------------------------------------------------------------------

test("a saved scenario holds the whole state in shortest numbers and plays back to the same panel", { skip }, async () => {
  const workDir = mkdtempSync(join(tmpdir(), "pistonpanel-save-"));
  try {
    await withPanel({}, async page => {
      const set = (name, value) => page.evaluate(([name, value]) => fetch("/api/set", {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ name, value }) }), [name, value]);
      // Power on and the gear lever moved: the gear travels to the lever's end.
      await page.locator('#inputs [data-reading="electrical_power"]').setChecked(true);
      const handle = await reading(page, "gear_handle");
      const lever = await areaCentre(page, "Lumo_Alternate_Gearr", 0);
      await page.mouse.click(lever.x, lever.y);
      await waitFor(page, () => reading(page, "gear_handle"), v => v !== handle, "the gear handle");
      // Numbers with no short binary form, and the carb heat lever halfway.
      await set("elevator_trim", 37.3);
      await set("rudder_trim", -12.1);
      await set("fuel_c", 17.7);
      await set("manifold_pressure", 29.92);
      await set("carb_heat_lever", 40);
      await page.locator('#strip [data-control="fuel_selector"][data-position="C"]').click();
      await waitFor(page, async () => Math.abs(await reading(page, "gear_position") - 50) === 50, v => v, "the gear at its end");
      // Rate-limited needles (the fuel dials) take a while to reach what was set; a replay's first
      // update puts them straight on their values.
      await page.waitForTimeout(4000);
      await page.locator("#pause").click();
      const paused = await waitFor(page, () => state(page), s => s.paused, "paused");
      await page.waitForFunction(shown => window.panelStats.lastFrame >= shown, paused.shown_frame);

      const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#save").click()]);
      const saved = join(workDir, "saved.scenario");
      await download.saveAs(saved);
      const text = readFileSync(saved, "utf8");
      const values = new Map([...text.matchAll(/^set ([a-z_0-9]+)=(\S+)$/gm)].map(m => [m[1], m[2]]));
      // The bus and the fuel pressure are the model's own work (from the master switch and the
      // battery, from the oil pressure's token): what they come from is saved instead.
      assert.ok(!values.has("electrical_power") && values.get("master") === "1", text);
      for (const r of paused.readings.filter(r => !["fuel_pressure", "electrical_power"].includes(r.name) && r.value !== null)) {
        assert.ok(values.has(r.name), `${r.name} is saved:\n${text}`);
        assert.equal(Number(values.get(r.name)), r.value, `${r.name} as the page had it`);
        assert.ok(values.get(r.name).length <= String(r.value).length, `${r.name}=${values.get(r.name)} in its shortest form`);
      }
      assert.equal(Number(values.get("gear_handle")), paused.readings.find(r => r.name === "gear_handle").value);

      // Played from the saved state, the panel's first picture is the live panel's (whose picture the
      // page's canvas matches: live_panel.test.mjs).
      const frames = join(workDir, "frames");
      execFileSync(panelhost, ["play", panelCfg, saved, "--gauges", gaugesDir, "--frames", frames,
                               "-o", join(workDir, "replay.gif")], { stdio: ["ignore", "ignore", "pipe"] });
      const differing = await page.evaluate(async png => {
        const bytes = Uint8Array.from(atob(png), c => c.charCodeAt(0));
        const reference = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
        const live = await createImageBitmap(await (await fetch("/api/frame.png")).blob());
        const canvas = { width: live.width, height: live.height };
        const read = picture => {
          const scratch = new OffscreenCanvas(canvas.width, canvas.height).getContext("2d");
          scratch.drawImage(picture, 0, 0);
          return scratch.getImageData(0, 0, canvas.width, canvas.height).data;
        };
        const want = read(reference), have = read(live);
        let count = 0, x0 = 1e9, y0 = 1e9, x1 = -1, y1 = -1;
        for (let i = 0; i < want.length; ++i) if (Math.abs(want[i] - have[i]) > 1) {
          ++count; const p = i >> 2, x = p % canvas.width, y = Math.floor(p / canvas.width);
          x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
        }
        return count ? `${count} in ${x0},${y0}-${x1},${y1}` : 0;
      }, readFileSync(join(frames, "frame-0000.png")).toString("base64"));
      assert.equal(differing, 0, "pixels that differ between the live panel and the replay's first frame");
    });
  } finally {
    rmSync(workDir, { recursive: true, force: true });
  }
});
