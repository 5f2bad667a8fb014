// Measures the live page (not a test): the time from a click to the first frame drawn with its
// effect, and the update rate the panel holds, and the frames the page draws, while every gauge of the
// panel moves.
//   PANELHOST=build/native/tools/panelhost PANEL_CFG=examples/panel/panel.cfg GAUGES_DIR=dist \
//     node tests/web/bench.mjs [--engine native|standin] [--seconds N]
import { loadavg } from "node:os";
import { launchBrowser, openPage, startServer } from "./serve_page.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const engine = option("--engine", "native");
const seconds = Number(option("--seconds", "10"));
const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR || "dist";

const { child: server, address: url } = await startServer(panelhost, panelCfg, gaugesDir, ["--engine", engine],
                                                           "inherit");
const browser = await launchBrowser();
try {
  const page = await openPage(browser, url);
  const state = await page.evaluate(() => fetch("/api/state").then(r => r.json()));

  const post = (path, body) => page.evaluate(([path, body]) => fetch(path, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then(a => a.ok), [path, body]);
  // Click to frame: with the master on, the autopilot lamp toggles on every click, so every click
  // changes the scene.
  await post("/api/set", { name: "master", value: 1 });
  await page.waitForTimeout(500);
  const lamp = state.gauges.find(g => g.gauge === "Lumo_AP_Ind");
  const box = await page.locator("#panel").boundingBox();
  const scale = box.width / state.width;
  for (let i = 0; i < 100; ++i) {
    await page.mouse.click(box.x + (lamp.x + lamp.width / 2) * scale, box.y + (lamp.y + lamp.height / 2) * scale);
    await page.waitForTimeout(120);
  }
  const latencies = (await page.evaluate(() => window.panelStats.clickToFrameMs)).sort((a, b) => a - b);
  const at = p => latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))].toFixed(1);

  // Frame rate with every gauge moving: the engine run up and down, trims and levers swept.
  const settable = state.readings.filter(r => r.settable);
  // Each setting runs a frame of its own; the panel's own updates are the frames run less those.
  const framesRun = async () => (await page.evaluate(() => fetch("/api/state").then(r => r.json()))).frame;
  const start = await page.evaluate(() => window.panelStats.framesDrawn);
  const startRun = await framesRun();
  let settings = 0;
  const began = Date.now();
  for (let t = 0; Date.now() - began < seconds * 1000; ++t) {
    const phase = (Math.sin(t / 5) + 1) / 2;
    const answers = await Promise.all(settable.map(r => post("/api/set", { name: r.name, value: r.min + phase * (r.max - r.min) })));
    settings += answers.filter(Boolean).length;
    await page.waitForTimeout(50);
  }
  const elapsed = (Date.now() - began) / 1000;
  const frames = (await page.evaluate(() => window.panelStats.framesDrawn)) - start;
  const fps = frames / elapsed;
  const updates = ((await framesRun()) - startRun - settings) / elapsed;

  console.log(`engine: ${engine}`);
  console.log(`click to frame: median ${at(0.5)} ms, 90th percentile ${at(0.9)} ms, 99th percentile ${at(0.99)} ms ` +
              `over ${latencies.length} clicks (load average ${loadavg().map(l => l.toFixed(1)).join(" ")})`);
  console.log(`with every gauge moving: the panel updated ${updates.toFixed(1)} times a second (it runs at ` +
              `${state.rate}), and the page drew ${fps.toFixed(1)} frames a second (each of the ` +
              `${(settings / elapsed).toFixed(0)} settings a second draws one too)`);
} finally {
  await browser.close();
  server.kill("SIGTERM");
}
