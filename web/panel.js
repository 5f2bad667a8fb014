// The live panel: frames from the server painted on a canvas, pointer input sent back to the
// gauges' mouse areas, and the aircraft's inputs, readings, failures and logs beside it.
"use strict";

const canvas = document.getElementById("panel");
const context = canvas.getContext("2d");
const statusLine = document.getElementById("status");
const cursorStyles = { none: "default", up: "n-resize", down: "s-resize", left: "w-resize", right: "e-resize", hand: "pointer" };

// What the page measures, read by the browser tests and the benchmark.
window.panelStats = { framesDrawn: 0, lastFrame: 0, clickToFrameMs: [] };

function showError(text) { statusLine.textContent = text; }

// Served beyond this machine, the panel asks for the key printed in its address (#key=...). It is
// kept as this port's cookie, which every request and the event stream then carry, and taken out
// of the address bar.
(function keepKey() {
  const key = new URLSearchParams(location.hash.slice(1)).get("key");
  if (!key) return;
  document.cookie = `panelhost_key_${location.port || 80}=${encodeURIComponent(key)}; path=/; SameSite=Strict`;
  history.replaceState(null, "", location.pathname + location.search);
})();

// Every request of the page goes through here: the panel's own server only, JSON both ways.
async function request(path, body) {
  const options = body === undefined ? {} :
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  return fetch(path, { ...options, credentials: "same-origin" });
}

async function api(path, body) {
  const response = await request(path, body);
  const text = await response.text();
  let data = null;
  try { data = JSON.parse(text); } catch { data = { text }; }
  if (!response.ok) {
    if (data.restart) showEngineGone(data.error);  // the engine has stopped: the page offers a restart
    throw Object.assign(new Error(data.error || text || response.statusText), { status: response.status });
  }
  showError("");
  return data;
}

// Settings go one at a time per name, the latest value winning: a lever dragged fast sends what it
// can and always ends where it was let go.
const settings = new Map();  // name -> { sending, next }
function sendSetting(name, value) {
  let entry = settings.get(name);
  if (!entry) settings.set(name, entry = { sending: false, next: undefined });
  entry.next = value;
  if (entry.sending) return;
  entry.sending = true;
  (async () => {
    while (entry.next !== undefined) {
      const v = entry.next;
      entry.next = undefined;
      await api("/api/set", { name, value: v }).catch(error => showError(error.message));
    }
    entry.sending = false;
  })();
}

// ---- Frames ------------------------------------------------------------------------------------

let drawing = Promise.resolve();
const pendingClicks = [];  // { frame, started }: clicks whose effect is awaited
const drawnAt = new Map();  // frame number -> when it was drawn, for the last few frames

// A click's effect is on screen once a frame at or after the one its answer names is drawn; that
// frame often arrives on the event stream before the answer itself.
function settleClicks() {
  while (pendingClicks.length && pendingClicks[0].frame !== undefined &&
         pendingClicks[0].frame <= window.panelStats.lastFrame) {
    const click = pendingClicks.shift();
    let shown = performance.now();
    for (const [seq, at] of drawnAt) if (seq >= click.frame && at < shown) shown = at;
    window.panelStats.clickToFrameMs.push(Math.max(0, shown - click.started));
  }
}

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8ClampedArray(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// A tile as something drawImage or putImageData takes: raw pixels at once, a PNG once decoded.
function decodeTile(tile) {
  if (tile.rgba !== undefined) return new ImageData(bytesOf(tile.rgba), tile.w, tile.h);
  return createImageBitmap(new Blob([bytesOf(tile.png)], { type: "image/png" }));
}

function paintFrame(frame) {
  drawing = drawing.then(async () => {
    if (frame.full && (canvas.width !== frame.width || canvas.height !== frame.height)) {
      canvas.width = frame.width;
      canvas.height = frame.height;
    }
    const pictures = await Promise.all(frame.tiles.map(decodeTile));
    frame.tiles.forEach((tile, i) => {
      if (pictures[i] instanceof ImageData) context.putImageData(pictures[i], tile.x, tile.y);
      else context.drawImage(pictures[i], tile.x, tile.y);
    });
    window.panelStats.framesDrawn += 1;
    window.panelStats.lastFrame = frame.seq;
    document.body.dataset.frame = String(frame.seq);
    drawnAt.set(frame.seq, performance.now());
    if (drawnAt.size > 64) drawnAt.delete(drawnAt.keys().next().value);
    settleClicks();
  }).catch(error => showError("a frame could not be drawn: " + error.message));
}

// ---- Pointer input -----------------------------------------------------------------------------

function panelPoint(event) {
  const box = canvas.getBoundingClientRect();
  return {
    x: Math.floor((event.clientX - box.left) * canvas.width / box.width),
    y: Math.floor((event.clientY - box.top) * canvas.height / box.height),
  };
}

// Mouse, touch and pen alike, one pointer at a time: press, drag and release go to the gauges'
// mouse areas. A second finger (a pinch) is the browser's.
let pressedBy = null;
let moveQueued = null;

async function sendMouse(action, point) {
  const pending = action === "press" ? { started: performance.now() } : null;
  if (pending) pendingClicks.push(pending);
  try {
    const outcome = await api("/api/mouse", { action, x: point.x, y: point.y });
    if (pending) {
      pending.frame = outcome.frame;
      settleClicks();
    }
  } catch (error) {
    if (pending) pendingClicks.splice(pendingClicks.indexOf(pending), 1);
    showError(error.message);
  }
}

canvas.addEventListener("pointerdown", event => {
  if (pressedBy !== null || !event.isPrimary || (event.pointerType === "mouse" && event.button !== 0)) return;
  pressedBy = event.pointerId;
  canvas.setPointerCapture(event.pointerId);
  const point = panelPoint(event);
  sendMouse("press", point);
  if (event.pointerType !== "mouse") hoverAt(point);  // no hover on a touch screen: say what was touched
});

canvas.addEventListener("pointermove", event => {
  const point = panelPoint(event);
  if (pressedBy === event.pointerId) {
    if (!moveQueued) requestAnimationFrame(() => { sendMouse("move", moveQueued); moveQueued = null; });
    moveQueued = point;
  } else if (pressedBy === null && event.pointerType === "mouse") {
    hoverAt(point);
  }
});

function releasePointer(event) {
  if (pressedBy !== event.pointerId) return;
  pressedBy = null;
  sendMouse("release", panelPoint(event));
}
canvas.addEventListener("pointerup", releasePointer);
canvas.addEventListener("pointercancel", releasePointer);

let hoverBusy = false;
async function hoverAt(point) {
  if (hoverBusy) return;
  hoverBusy = true;
  try {
    const h = await api(`/api/hover?x=${point.x}&y=${point.y}`);
    canvas.style.cursor = cursorStyles[h.cursor] || "default";
    const where = h.gauge ? `${h.gauge}${h.area >= 0 ? ", area " + h.area : ""}` : "";
    document.getElementById("hover").textContent = [h.help, where].filter(Boolean).join(" · ") || "\u00a0";
  } catch (error) {
    showError(error.message);
  } finally {
    hoverBusy = false;
  }
}

// ---- The aircraft, failures and logs -----------------------------------------------------------

const inputs = new Map();  // name -> { input, output, edited }

function formatValue(value, step) {
  if (!Number.isFinite(value)) return String(value);
  const digits = step >= 1 ? 0 : Math.min(3, Math.ceil(-Math.log10(step)));
  return value.toFixed(digits);
}

function buildInputs(readings) {
  const box = document.getElementById("inputs");
  box.replaceChildren();
  for (const r of readings) {
    const label = document.createElement("label");
    label.title = r.description || "";
    const name = document.createElement("span");
    name.textContent = r.unit ? `${r.name} (${r.unit})` : r.name;
    const input = document.createElement("input");
    const output = document.createElement("output");
    const isSwitch = r.min === 0 && r.max === 1 && r.step === 1;
    input.type = isSwitch ? "checkbox" : "range";
    input.name = r.name;
    input.dataset.reading = r.name;
    if (!isSwitch) Object.assign(input, { min: r.min, max: r.max, step: r.step });
    // The value from the first frame: a range input without one stands in its middle, or at its end.
    if (Number.isFinite(r.value)) {
      if (isSwitch) input.checked = r.value >= 0.5;
      else input.value = r.value;
      output.textContent = formatValue(r.value, r.step);
    }
    const entry = { input, output, isSwitch, step: r.step, edited: -Infinity };
    const send = () => {
      const value = isSwitch ? (input.checked ? 1 : 0) : Number(input.value);
      entry.edited = performance.now();
      output.textContent = formatValue(value, r.step);
      sendSetting(r.name, value);
    };
    input.addEventListener(isSwitch ? "change" : "input", send);
    label.append(name, input, output);
    box.append(label);
    inputs.set(r.name, entry);
  }
}

function showReadings(readings) {
  const table = document.getElementById("readings");
  const rows = readings.map(r => {
    const row = document.createElement("tr");
    row.dataset.reading = r.name;
    for (const text of [r.name, formatValue(r.value, r.step), r.unit]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    return row;
  });
  table.replaceChildren(...rows);
  const now = performance.now();
  for (const r of readings) {
    const entry = inputs.get(r.name);
    if (!entry || now - entry.edited < 1000 || document.activeElement === entry.input) continue;
    if (entry.isSwitch) entry.input.checked = r.value >= 0.5;
    else entry.input.value = r.value;
    entry.output.textContent = formatValue(r.value, r.step);
  }
}

function showFailures(failures) {
  const box = document.getElementById("failures");
  if (box.children.length !== failures.length) {
    box.replaceChildren(...failures.map(f => {
      const label = document.createElement("label");
      const input = document.createElement("input");
      input.type = "checkbox";
      input.dataset.failure = String(f.key);
      input.addEventListener("change", () =>
        api("/api/failure", { key: f.key, active: input.checked }).catch(error => showError(error.message)));
      label.append(input, ` ${f.name} (key ${f.key})`);
      return label;
    }));
  }
  failures.forEach((f, i) => { box.children[i].querySelector("input").checked = f.active; });
}

function showLog(id, lines) {
  const list = document.getElementById(id);
  list.replaceChildren(...lines.slice().reverse().map(text => {
    const item = document.createElement("li");
    item.textContent = text;
    return item;
  }));
}

// While the engine that runs the window is gone (its worker died or was stopped), the page says
// why under the panel and offers to open the window again.
function showEngineGone(why) {
  document.getElementById("engine-gone-why").textContent = why ? `The gauge engine has stopped: ${why}.` : "";
  document.getElementById("engine-gone").hidden = !why;
}

let paused = false;
function showState(state) {
  const restarts = state.restarts ? ` · restarted ${state.restarts === 1 ? "once" : state.restarts + " times"}` : "";
  document.getElementById("engine").textContent =
    `engine: ${state.engine} · aircraft: ${state.aircraft} · ${state.rate} frames a second · frame ${state.frame}${restarts}`;
  document.getElementById("window-title").textContent = state.title ? `· ${state.title}` : "";
  paused = state.paused;
  document.getElementById("pause").textContent = paused ? "Run" : "Pause";
  document.getElementById("step").disabled = !paused;
  document.getElementById("speed").value = String(state.speed);
  showReadings(state.readings);
  ControlStrip.show(state.readings);
  showFailures(state.failures);
  showLog("key-events", state.key_events);
  showLog("calls", state.calls);
  for (const problem of state.problems || []) showError(problem);
  document.getElementById("restart").hidden = !state.restartable;
  showEngineGone(state.engine_failure);
}

document.getElementById("pause").addEventListener("click", () =>
  api("/api/control", { paused: !paused }).then(showState).catch(error => showError(error.message)));
document.getElementById("step").addEventListener("click", () =>
  api("/api/control", { step: 1 }).then(showState).catch(error => showError(error.message)));
document.getElementById("speed").addEventListener("change", event =>
  api("/api/control", { speed: Number(event.target.value) }).then(showState).catch(error => showError(error.message)));
let restarting = false;
for (const button of document.querySelectorAll(".restart")) {
  button.addEventListener("click", async () => {
    if (restarting) return;
    restarting = true;
    for (const b of document.querySelectorAll(".restart")) b.disabled = true;
    try {
      showState(await api("/api/restart", {}));
    } catch (error) {
      showError(error.message);
    } finally {
      restarting = false;
      for (const b of document.querySelectorAll(".restart")) b.disabled = false;
    }
  });
}
document.getElementById("save").addEventListener("click", async () => {
  try {
    const response = await request("/api/scenario");
    if (!response.ok) throw new Error(await response.text());
    const link = document.createElement("a");
    link.href = URL.createObjectURL(await response.blob());
    link.download = "panel-state.scenario";
    link.click();
    URL.revokeObjectURL(link.href);
  } catch (error) {
    showError(error.message);
  }
});

// ---- Start -------------------------------------------------------------------------------------

async function start() {
  try {
    const state = await api("/api/state");
    const settable = state.readings.filter(r => r.settable);
    const inStrip = ControlStrip.build(document.getElementById("strip"), settable, sendSetting);
    buildInputs(settable.filter(r => !inStrip.has(r.name)));
    showState(state);
  } catch (error) {
    showError((error.status ? "the panel server refused the page: " : "the panel server does not answer: ") + error.message);
    if (error.status === 403) return;  // without its key the page can show nothing
  }
  const events = new EventSource("/api/events");
  events.addEventListener("frame", event => paintFrame(JSON.parse(event.data)));
  events.addEventListener("state", event => showState(JSON.parse(event.data)));
  events.onerror = () => showError("the connection to the panel server was lost; retrying...");
  events.onopen = () => showError("");
}

start();
