// Laying the panel out on the page (`serve --edit`) in Debian's chromium: drag, resize, nudge,
// snap, undo, save, and the save refused when the file changed on disk. Each test lays out a copy
// of the example panel in a folder of its own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { launchBrowser, openPage, pageNeeds, skipReason, startServer, touchDrag } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const skip = skipReason([
  ...pageNeeds(),
]);

let browser;
const servers = [];
const folders = [];

before(async () => {
  if (!skip) browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const child of servers) child.kill("SIGTERM");
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

// A copy of the example panel, served with --edit, and the page in layout mode (`view` as
// openPage takes it).
async function layoutPage(view = {}) {
  const folder = mkdtempSync(join(tmpdir(), "layout-page-"));
  folders.push(folder);
  const cfg = join(folder, "panel.cfg");
  copyFileSync(panelCfg, cfg);
  copyFileSync(join(dirname(panelCfg), "panel_background.bmp"), join(folder, "panel_background.bmp"));
  const { child, address } = await startServer(panelhost, cfg, gaugesDir, ["--edit", "--engine", "native"]);
  servers.push(child);
  const said = { text: "" };
  child.stderr.on("data", chunk => { said.text += chunk; });
  const page = await openPage(browser, address, view);
  await page.waitForSelector("#layout:not([hidden])");
  await page.click("#layout-toggle");
  await page.waitForSelector(".layout-box");
  return { page, cfg, said, original: readFileSync(cfg, "latin1") };
}

const gauge = (page, key) => page.evaluate(k => window.layoutMode.layout.windows[0].gauges.find(g => g.key === k), key);
const settled = page => page.evaluate(() => window.layoutMode.busy);
const lineOf = (text, number) => text.split(/\r?\n/)[number - 1];

// The page's CSS pixels per panel.cfg unit, across.
async function cssPerUnit(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("panel");
    const size = window.layoutMode.layout.windows[0].size_mm;
    return canvas.getBoundingClientRect().width / size[0];
  });
}

async function dragBy(page, selector, dx, dy, { shift = false } = {}) {
  const box = await page.locator(selector).boundingBox();
  const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  if (selector.includes("handle")) Object.assign(from, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  if (shift) await page.keyboard.down("Shift");
  for (let i = 1; i <= 8; ++i) await page.mouse.move(from.x + dx * i / 8, from.y + dy * i / 8);
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
  await settled(page);
}

test("a dragged gauge moves in panel.cfg units, only its own line changes, and undo brings it back", { skip }, async () => {
  const { page, cfg, original } = await layoutPage();
  await page.uncheck("#layout-snap");
  const before = await gauge(page, "gauge03");
  const k = await cssPerUnit(page);
  await dragBy(page, '.layout-box[data-key="gauge03"]', -40 * k, 25 * k);
  const after = await gauge(page, "gauge03");
  assert.ok(Math.abs(after.x - (before.x - 40)) <= 1, `x ${before.x} -> ${after.x}`);
  assert.ok(Math.abs(after.y - (before.y + 25)) <= 1, `y ${before.y} -> ${after.y}`);
  assert.equal(after.w, before.w);
  assert.match(await page.textContent("#layout-readout"), new RegExp(`gauge03 .*x ${after.x}, y ${after.y}`));
  assert.equal(readFileSync(cfg, "latin1"), original, "nothing is written before Save");

  // The running panel has it where it was put, and goes on running.
  const state = await page.evaluate(() => fetch("/api/state").then(r => r.json()));
  const drawn = state.gauges.find(g => g.line === after.line);
  assert.ok(drawn && Math.abs(drawn.x - after.x) <= 1, JSON.stringify(drawn));
  await page.waitForFunction(n => fetch("/api/state").then(r => r.json()).then(s => s.frame > n), state.frame);

  await page.click("#layout-undo");
  await settled(page);
  assert.deepEqual(await gauge(page, "gauge03"), before);
});

test("a handle resizes keeping the aspect, Shift lets it go; arrows nudge by one and ten", { skip }, async () => {
  const { page } = await layoutPage();
  await page.uncheck("#layout-snap");
  const k = await cssPerUnit(page);
  await page.click('.layout-box[data-key="gauge00"]');
  const start = await gauge(page, "gauge00");
  await dragBy(page, '.layout-box[data-key="gauge00"] .layout-handle.se', 30 * k, 5 * k);
  const kept = await gauge(page, "gauge00");
  assert.ok(kept.w > start.w + 20, `w ${start.w} -> ${kept.w}`);
  assert.ok(Math.abs(kept.w / kept.h - start.w / start.h) < 0.02, `${kept.w}x${kept.h}`);
  assert.equal(kept.x, start.x);

  await dragBy(page, '.layout-box[data-key="gauge00"] .layout-handle.se', 0, -20 * k, { shift: true });
  const free = await gauge(page, "gauge00");
  assert.equal(free.w, kept.w);
  assert.ok(free.h < kept.h - 10, `h ${kept.h} -> ${free.h}`);

  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowDown");
  await settled(page);
  const nudged = await gauge(page, "gauge00");
  assert.equal(nudged.x, free.x + 1);
  assert.equal(nudged.y, free.y + 10);

  // Every step undoes, back to where it started.
  for (let i = 0; i < 4; ++i) await page.keyboard.press("Control+z");
  await settled(page);
  assert.deepEqual(await gauge(page, "gauge00"), start);
  await page.keyboard.press("Control+y");
  await settled(page);
  assert.equal((await gauge(page, "gauge00")).w, kept.w);
});

test("a gauge let go near another's edge snaps to it, and to the grid elsewhere", { skip }, async () => {
  const { page } = await layoutPage();
  const k = await cssPerUnit(page);
  const rpm = await gauge(page, "gauge01");
  const mp = await gauge(page, "gauge00");
  // The tachometer's left edge dropped 2 units right of the manifold gauge's right edge.
  const target = mp.x + mp.w + 2;
  await dragBy(page, '.layout-box[data-key="gauge01"]', (target - rpm.x) * k, 0);
  assert.equal((await gauge(page, "gauge01")).x, mp.x + mp.w);

  await page.fill("#layout-grid", "10");
  await dragBy(page, '.layout-box[data-key="gauge01"]', 0, 107 * k);
  const moved = await gauge(page, "gauge01");
  assert.equal(moved.y % 10, 0, `y ${moved.y}`);

  // With snapping off the box goes where it is let go.
  await page.uncheck("#layout-snap");
  await dragBy(page, '.layout-box[data-key="gauge01"]', 0, -3 * k);
  assert.ok(Math.abs((await gauge(page, "gauge01")).y - (moved.y - 3)) <= 1);
});

test("Save writes panel.cfg with the previous one kept; a file changed on disk is not overwritten", { skip }, async () => {
  const { page, cfg, original } = await layoutPage();
  await page.click('.layout-box[data-key="gauge02"]');
  const before = await gauge(page, "gauge02");
  await page.keyboard.press("ArrowLeft");
  await settled(page);
  await page.click("#layout-save");
  await settled(page);
  assert.match(await page.textContent("#layout-message"), /saved/);
  const saved = readFileSync(cfg, "latin1");
  assert.equal(readFileSync(cfg + ".bak", "latin1"), original);
  const a = original.split("\n"), b = saved.split("\n");
  assert.equal(a.length, b.length);
  const changed = a.map((line, i) => (line === b[i] ? null : i + 1)).filter(n => n !== null);
  assert.deepEqual(changed, [before.line]);
  assert.match(lineOf(saved, before.line), new RegExp(`^gauge02=Sarn\\.Oil!sarn\\.oil,\\s+${before.x - 1},`));

  // Someone edits the file meanwhile: the page says so and offers to reload.
  writeFileSync(cfg, saved + "; edited by hand\r\n", "latin1");
  await page.keyboard.press("ArrowLeft");
  await settled(page);
  await page.click("#layout-save");
  await settled(page);
  assert.match(await page.textContent("#layout-message"), /changed on disk/);
  assert.equal(readFileSync(cfg, "latin1"), saved + "; edited by hand\r\n");
  assert.equal(await page.isVisible("#layout-reload"), true);
  await page.click("#layout-reload");
  await settled(page);
  assert.equal((await gauge(page, "gauge02")).x, before.x - 1);
  assert.equal(await page.isVisible("#layout-reload"), false);
});

test("a gauge put over another or partly off the window is warned of on the page and where serve runs", { skip }, async () => {
  const { page, said } = await layoutPage();
  assert.deepEqual(await page.evaluate(() => window.layoutMode.warnings()), [], "the example panel has no warning");
  await page.uncheck("#layout-snap");
  const k = await cssPerUnit(page);
  await dragBy(page, '.layout-box[data-key="gauge01"]', -100 * k, 0);
  await dragBy(page, '.layout-box[data-key="gauge04"]', -60 * k, 0);
  const listed = await page.$$eval("#layout-warnings li", items => items.map(i => i.textContent));
  assert.ok(listed.some(t => /^gauge01 \(line 22\): the gauge's box overlaps the one of line 21 \(sarn\.mp\)/.test(t)),
            listed.join("\n"));
  assert.ok(listed.some(t => /^gauge04 \(line 28\): the gauge lies partly off the background/.test(t)), listed.join("\n"));
  assert.equal(await page.getAttribute('.layout-box[data-key="gauge01"]', "class"), "layout-box warned");
  assert.match(said.text, /panel\.cfg:22: warning: the gauge's box overlaps the one of line 21/);
});

// A window with no background takes its size from size_mm: a new size_mm runs at once, over HTTP
// as from the page, with the gauges where their lines put them in the window's new size.
test("size_mm of a window without a background is applied to the running panel at once, over HTTP and on the page", { skip }, async () => {
  const folder = mkdtempSync(join(tmpdir(), "layout-bare-"));
  folders.push(folder);
  const cfg = join(folder, "panel.cfg");
  writeFileSync(cfg, "[Window Titles]\nWindow00=Bare\n\n[Window00]\nsize_mm=400,200\n" +
                     "gauge00=SARN.RPM!sarn.rpm, 10, 10, 150, 150\ngauge01=Lumo_AP_Ind, 200, 20, 64, 64\n");
  const { child, address } = await startServer(panelhost, cfg, gaugesDir, ["--edit", "--engine", "native"]);
  servers.push(child);
  const said = { text: "" };
  child.stderr.on("data", chunk => { said.text += chunk; });
  const post = (path, body) => fetch(new URL(path, address), {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  const served = async () => (await fetch(new URL("/api/state", address))).json();
  const pngSize = async () => {
    const bytes = Buffer.from(await (await fetch(new URL("/api/frame.png", address))).arrayBuffer());
    return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  };
  assert.deepEqual([(await served()).width, (await served()).height], [400, 200]);

  const answer = await post("/api/layout", { window: 0, size_mm: [500, 260] });
  const body = await answer.json();
  assert.equal(answer.status, 200, JSON.stringify(body));
  assert.equal(body.applied, true, body.problem);
  assert.deepEqual(body.windows[0].size_mm, [500, 260]);
  const state = await served();
  assert.deepEqual([state.width, state.height], [500, 260]);
  assert.deepEqual(state.gauges.map(g => [g.x, g.y, g.width, g.height]), [[10, 10, 150, 150], [200, 20, 64, 64]]);
  assert.deepEqual(await pngSize(), [500, 260]);
  assert.equal((await post("/api/layout/undo", {})).status, 200);
  assert.deepEqual([(await served()).width, (await served()).height], [400, 200]);

  // On the page: the canvas takes the new shape, the boxes follow it, and the gauges run on.
  const page = await openPage(browser, address);
  await page.waitForSelector("#layout:not([hidden])");
  await page.click("#layout-toggle");
  await page.waitForSelector(".layout-box");
  await page.fill("#layout-width", "600");
  await page.fill("#layout-height", "200");
  await page.click("#layout-window");
  await settled(page);
  assert.equal(await page.textContent("#layout-message"), "");
  await page.waitForFunction(() => {
    const c = document.getElementById("panel");
    return c.width / c.height === 3;
  });
  assert.deepEqual([(await served()).width, (await served()).height], [600, 200]);
  const place = await page.evaluate(() => {
    const canvas = document.getElementById("panel").getBoundingClientRect();
    const box = document.querySelector('.layout-box[data-key="gauge01"]').getBoundingClientRect();
    return { left: (box.left - canvas.left) / canvas.width, width: box.width / canvas.width };
  });
  assert.ok(Math.abs(place.left - 200 / 600) < 0.01 && Math.abs(place.width - 64 / 600) < 0.01, JSON.stringify(place));
  const frames = await page.evaluate(() => window.panelStats.framesDrawn);
  await page.click('.layout-box[data-key="gauge01"]');
  await page.keyboard.press("Shift+ArrowRight");
  await settled(page);
  await page.waitForFunction(n => window.panelStats.framesDrawn > n, frames);
  assert.doesNotMatch(said.text, /could not be opened again|serve again/);
  await page.close();
});

// The gauges to add: each module's declared gauges with a picture of each, drawn by the server as
// the gauge runs; picked and added, or dragged onto the panel, the line names the declared gauge.
test("the gauges to add show a picture of each; one is added by its declared name, or where it is dropped", { skip }, async () => {
  const { page, cfg } = await layoutPage();
  writeFileSync(join(dirname(cfg), "Broken.gau"), "MZ but nothing after it");
  const address = page.url();
  const picture = query => fetch(new URL(`/api/layout/picture?${query}`, address));

  // Over HTTP: the picture, its gauge's own size, and a message naming what is wrong.
  const rpm = await picture("module=SARN.RPM&gauge=sarn.rpm&size=100");
  assert.equal(rpm.status, 200);
  assert.equal(rpm.headers.get("content-type"), "image/png");
  assert.equal(rpm.headers.get("x-gauge-size"), "302 302");
  const png = Buffer.from(await rpm.arrayBuffer());
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [100, 100], "fitted to the size asked");
  for (const [query, status, says] of [
    ["module=SARN.RPM&gauge=sarn.mp", 422, /declares the gauge "sarn\.rpm", not "sarn\.mp"/],
    ["module=Nowhere", 404, /Nowhere\.gau/],
    ["module=..%2Fpanel", 404, /not a file name/],
    ["module=SARN.RPM&gauge=sarn.rpm%0Agauge99%3Dx", 400, /gauge/],
    ["module=SARN.RPM&size=4000", 400, /"size"/],
    ["gauge=sarn.rpm", 400, /"module" is missing/],
    ["module=SARN.RPM&colour=red", 400, /"colour"/],
    ["module=Broken", 422, /cannot be drawn/],
  ]) {
    const answer = await picture(query);
    assert.equal(answer.status, status, query);
    assert.match((await answer.json()).error, says, query);
  }

  // On the page: every gauge of the example's modules, each with a picture that is not blank.
  await page.reload();
  await page.waitForSelector("#layout:not([hidden])");
  await page.click("#layout-toggle");
  await page.waitForFunction(() => window.layoutMode.picks().length >= 10);
  await page.$eval("#layout-gallery", g => { g.scrollTop = g.scrollHeight; });
  await page.waitForFunction(() => window.layoutMode.picks().every(p => p.state !== "waiting"), null, { timeout: 20000 });
  const picks = await page.evaluate(() => window.layoutMode.picks());
  assert.deepEqual(picks.filter(p => p.state === "failed").map(p => p.module), ["Broken"]);
  assert.ok(picks.some(p => p.label === "SARN.RPM!sarn.rpm" && p.size.join("x") === "302x302"), JSON.stringify(picks));
  const drawn = await page.$$eval(".layout-pick img", images => images.map(image => {
    const c = document.createElement("canvas");
    [c.width, c.height] = [image.naturalWidth, image.naturalHeight];
    const g = c.getContext("2d");
    g.drawImage(image, 0, 0);
    const pixels = g.getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 60) ++lit;
    return { alt: image.alt, lit: lit / (c.width * c.height) };
  }));
  assert.equal(drawn.length, 10);
  for (const d of drawn) assert.ok(d.lit > 0.05, `${d.alt}: ${(d.lit * 100).toFixed(1)} % of it lit`);
  assert.match(await page.getAttribute('.layout-pick[data-module="Broken"]', "title"), /not a gauge module|DLL|MZ/i);

  // Picked and added: the line names the gauge it declares, and the running panel draws it.
  await page.click('.layout-pick[data-module="SARN.RPM"]');
  assert.equal(await page.textContent("#layout-add"), "Add SARN.RPM!sarn.rpm");
  await page.click("#layout-add");
  await settled(page);
  const added = await gauge(page, "gauge10");
  assert.deepEqual([added.module, added.gauge, added.named], ["SARN.RPM", "sarn.rpm", true]);
  assert.ok(Math.abs(added.x + 151 - 512) <= 1 && Math.abs(added.y + 151 - 230) <= 1, `centred: ${added.x}, ${added.y}`);
  const running = await page.evaluate(() => fetch("/api/state").then(r => r.json()));
  assert.equal(running.gauges.length, 11);

  // Dragged onto the panel: its middle where it was let go.
  const panel = await page.locator("#panel").boundingBox();
  const k = await cssPerUnit(page);
  await page.dragAndDrop('.layout-pick[data-module="Lumo_AP_Ind"]', "#layout-overlay",
                         { targetPosition: { x: 300 * k, y: 120 * k } });
  await settled(page);
  const dropped = await gauge(page, "gauge11");
  assert.equal(dropped.module, "Lumo_AP_Ind");
  assert.ok(Math.abs(dropped.x - (300 - 32)) <= 2 && Math.abs(dropped.y - (120 - 32)) <= 2,
            `dropped at ${dropped.x}, ${dropped.y} (panel ${panel.width} px wide)`);

  // Chosen on the panel, Delete removes it; Escape lets a gauge go without removing it.
  const count = () => page.evaluate(() => window.layoutMode.layout.windows[0].gauges.length);
  await page.click('.layout-box[data-key="gauge10"]');
  await page.keyboard.press("Escape");
  await page.keyboard.press("Delete");
  await settled(page);
  assert.equal(await count(), 12, "nothing chosen, nothing removed");
  await page.click('.layout-box[data-key="gauge11"]');
  await page.keyboard.press("Delete");
  await settled(page);
  assert.equal(await count(), 11);
  assert.equal((await gauge(page, "gauge10")).module, "SARN.RPM", "the other one stays");
});

// On a tablet the handles are big enough for a finger, and a finger's drag resizes as the mouse's.
test("on a touch screen a finger resizes a gauge by a handle it can aim at", { skip }, async () => {
  const { page } = await layoutPage({ width: 1024, height: 768, touch: true });
  await page.uncheck("#layout-snap");
  await page.locator('.layout-box[data-key="gauge00"]').scrollIntoViewIfNeeded();
  const box = await page.locator('.layout-box[data-key="gauge00"]').boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  const handle = await page.locator('.layout-box[data-key="gauge00"] .layout-handle.se').boundingBox();
  assert.ok(handle.width >= 28 && handle.height >= 28, `a handle of ${handle.width}x${handle.height} CSS pixels`);
  const start = await gauge(page, "gauge00");
  const k = await cssPerUnit(page);
  const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
  await touchDrag(page, from, { x: from.x + 30 * k, y: from.y + 5 * k });
  await settled(page);
  const grown = await gauge(page, "gauge00");
  assert.ok(grown.w > start.w + 20, `w ${start.w} -> ${grown.w}`);
  assert.ok(Math.abs(grown.w / grown.h - start.w / start.h) < 0.02, `${grown.w}x${grown.h}`);
  assert.deepEqual([grown.x, grown.y], [start.x, start.y]);
});
