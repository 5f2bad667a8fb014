// The live page with the modules' own bytes in the 32-bit stand-in (--engine standin): it says
// so, and a click on the gear lever goes through the stand-in's gauge and is logged by name.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { hasQemu, launchBrowser, openPage, pageNeeds, skipReason, startServer } from "./serve_page.mjs";

const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR;
const standin = process.env.PANELHOST32;
const skip = skipReason([
  ...pageNeeds(),
  [!standin || !existsSync(standin), `the 32-bit stand-in (PANELHOST32=${standin})`],
  [!hasQemu, "qemu-i386"],
]);

let server, url, browser, page;

before(async () => {
  if (skip) return;
  ({ child: server, address: url } = await startServer(panelhost, panelCfg, gaugesDir, ["--engine", "standin"]));
  browser = await launchBrowser();
  page = await openPage(browser, url);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
});

test("the stand-in engine: named on the page, and the gear lever's click logged", { skip }, async () => {
  await page.locator("#engine", { hasText: /engine: standin/ }).waitFor();
  const state = await page.evaluate(() => fetch("/api/state").then(r => r.json()));
  assert.equal(state.engine, "standin");
  const gear = state.gauges.find(g => g.gauge === "Lumo_Alternate_Gearr");
  assert.ok(gear, "the panel has the gear lever");
  const inspection = JSON.parse(execFileSync(panelhost, ["inspect", "--json", gear.path]));
  const area = inspection.mouse_lists[0].entries.filter(e => e.kind === "area")[0].box;
  const box = await page.locator("#panel").boundingBox();
  const scale = box.width / state.width;
  await page.mouse.click(box.x + (gear.x + (area.x + area.width / 2) * gear.width / gear.source_width) * scale,
                         box.y + (gear.y + (area.y + area.height / 2) * gear.height / gear.source_height) * scale);
  await page.locator("#key-events li", { hasText: /gear/i }).first().waitFor();
});
