// Measures the live server's streams and memory (not a test): bytes a second to one page with the
// engine running and with nothing moving, many pages at once at the window's rate with the
// server's CPU and memory, /api/frame.png fetched by many at once beside the clicks, and memory
// after restarts and pages coming and going.
//   PANELHOST=build/native/tools/panelhost PANEL_CFG=examples/panel/panel.cfg GAUGES_DIR=dist \
//     node tests/web/stream_bench.mjs [--engine native|standin] [--seconds N] [--clients N]
import http from "node:http";
import { readFileSync } from "node:fs";
import { startServer } from "./serve_page.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const engine = option("--engine", "native");
const seconds = Number(option("--seconds", "10"));
const clients = Number(option("--clients", "200"));
const panelhost = process.env.PANELHOST;
const panelCfg = process.env.PANEL_CFG;
const gaugesDir = process.env.GAUGES_DIR || "dist";
const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

function call(base, path, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const started = performance.now();
    const req = http.request(new URL(path, base), {
      method: data ? "POST" : "GET", agent,
      headers: data ? { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(data) } : {},
    }, res => {
      const chunks = [];
      res.on("data", c => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks), ms: performance.now() - started }));
    });
    req.on("error", reject);
    req.end(data);
  });
}

// An event stream that counts what it is sent.
function openStream(base) {
  const stream = { bytes: 0, frames: 0, beats: 0, status: 0, close: () => {} };
  const req = http.get(new URL("/api/events", base), res => {
    stream.status = res.statusCode;
    res.on("data", chunk => {
      stream.bytes += chunk.length;
      const text = chunk.toString();
      stream.frames += text.split("event: frame\n").length - 1;
      stream.beats += text.split("event: beat\n").length - 1;
    });
    res.on("error", () => {});
  });
  req.on("error", () => {});
  stream.close = () => req.destroy();
  return stream;
}

// The server's CPU seconds and resident memory, from /proc.
function usage(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  const ticks = Number(stat[11]) + Number(stat[12]);
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = field => Number(status.match(new RegExp(`${field}:\\s+(\\d+)`))[1]);
  return { cpu: ticks / 100, rssMb: kb("VmRSS") / 1024, peakMb: kb("VmHWM") / 1024 };
}

async function measure(pid, ms, during = async () => {}) {
  const before = usage(pid), t0 = performance.now();
  await during();
  await sleep(Math.max(0, ms - (performance.now() - t0)));
  const after = usage(pid), elapsed = (performance.now() - t0) / 1000;
  return { cpuPercent: 100 * (after.cpu - before.cpu) / elapsed, rssMb: after.rssMb, elapsed };
}

async function startEngine(base) {
  const set = (name, value) => call(base, "/api/set", { name, value });
  for (const [name, value] of [["fuel_f", 40], ["fuel_c", 40], ["fuel_r", 30], ["master", 1], ["boost_pump", 1],
                               ["primer", 3], ["throttle", 0.1], ["mixture", 1], ["propeller", 1], ["magnetos", 4]])
    await set(name, value);
  await sleep(2000);
  await set("magnetos", 3);
  await set("throttle", 0.3);
  await sleep(3000);
  return JSON.parse((await call(base, "/api/state")).body).readings.find(r => r.name === "rpm").value;
}

const quantile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

const results = [];
const say = line => { console.log(line); results.push(line); };

// Nothing moving: a fresh panel with the engine off.
{
  const { child, address } = await startServer(panelhost, panelCfg, gaugesDir, ["--engine", engine]);
  try {
    await sleep(1000);
    const one = openStream(address);
    await sleep(2000);  // the first scene and state
    const start = one.bytes;
    await sleep(seconds * 1000);
    say(`${engine}: nothing moving: ${((one.bytes - start) / seconds).toFixed(0)} bytes a second to one page ` +
        `(${one.frames} frames, ${one.beats} heartbeats in ${seconds + 2} s)`);
    one.close();

    const rpm = await startEngine(address);
    const running = openStream(address);
    await sleep(2000);
    const from = running.bytes, framesFrom = running.frames;
    await sleep(seconds * 1000);
    say(`${engine}: engine running at ${rpm.toFixed(0)} rpm: ${((running.bytes - from) / seconds / 1024).toFixed(2)} KB a second ` +
        `to one page, ${((running.frames - framesFrom) / seconds).toFixed(1)} frames a second`);
    running.close();

    // Many pages at once, the engine running.
    const idle = usage(child.pid);
    const streams = Array.from({ length: clients }, () => openStream(address));
    await sleep(3000);
    const counts = streams.map(s => s.frames);
    const m = await measure(child.pid, seconds * 1000);
    const rates = streams.map((s, i) => (s.frames - counts[i]) / m.elapsed);
    const refused = streams.filter(s => s.status !== 200).length;
    say(`${engine}: ${clients} pages at once: the server at ${m.cpuPercent.toFixed(1)} % of a core, ` +
        `${idle.rssMb.toFixed(0)} MB before and ${m.rssMb.toFixed(0)} MB with them; frames a second to each page ` +
        `${quantile(rates, 0.05).toFixed(1)} (5th percentile) to ${quantile(rates, 0.95).toFixed(1)}; ${refused} refused`);
    for (const s of streams) s.close();

    // The window's picture fetched by 32 at once while a click is sent every 50 ms.
    let fetching = true, fetched = 0;
    const fetchers = Array.from({ length: 32 }, async () => {
      while (fetching) {
        const r = await call(address, "/api/frame.png");
        if (r.status === 200) ++fetched;
      }
    });
    const clicks = [];
    const lamp = JSON.parse((await call(address, "/api/state")).body).gauges.find(g => g.gauge === "Lumo_AP_Ind");
    const loaded = await measure(child.pid, seconds * 1000, async () => {
      const until = performance.now() + seconds * 1000;
      while (performance.now() < until) {
        clicks.push((await call(address, "/api/mouse", { x: lamp.x + lamp.width / 2, y: lamp.y + lamp.height / 2 })).ms);
        await sleep(50);
      }
    });
    fetching = false;
    await Promise.all(fetchers);
    say(`${engine}: /api/frame.png fetched by 32 at once: ${(fetched / loaded.elapsed).toFixed(0)} a second, the server at ` +
        `${loaded.cpuPercent.toFixed(0)} % of a core; a click answered in ${quantile(clicks, 0.5).toFixed(1)} ms median, ` +
        `${quantile(clicks, 0.99).toFixed(1)} ms 99th percentile; the server's memory at most ${usage(child.pid).peakMb.toFixed(0)} MB so far`);

    // Restarts and pages coming and going.
    const base = usage(child.pid).rssMb;
    for (let i = 0; i < 100; ++i) await call(address, "/api/restart", {});
    await sleep(1000);
    const afterRestarts = usage(child.pid).rssMb;
    for (let cycle = 0; cycle < 110; ++cycle) {
      const pages = Array.from({ length: 16 }, () => openStream(address));
      await sleep(100);
      for (const p of pages) p.close();
    }
    await sleep(1000);
    say(`${engine}: memory ${base.toFixed(0)} MB, after 100 restarts ${afterRestarts.toFixed(0)} MB, after 110 cycles ` +
        `of 16 pages ${usage(child.pid).rssMb.toFixed(0)} MB (at most ${usage(child.pid).peakMb.toFixed(0)} MB)`);
  } finally {
    child.kill("SIGTERM");
    agent.destroy();
  }
}
