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
async function request(path, body, extra = {}) {
  const options = body === undefined ? {} :
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  return fetch(path, { ...options, ...extra, credentials: "same-origin" });
}

// The frames wait for the pictures they name: one that never comes (a connection gone silent) is
// given up after this long, so that the frames after it are drawn.
const kPictureWait = 20000;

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

// ---- The panel, drawn here ----------------------------------------------------------------------
// The server sends the window's scene (each gauge's box and drawing steps) and then, frame by
// frame, what changed in it. The bitmaps the steps name are asked for once each, drawn by the
// server at the scale they are shown at here (the device's pixel ratio and the zoom included), and
// composed as the renderer composes them: the background, then each gauge in window order, its
// steps in order (parents before children), scaled from its own pixels into its box and clipped to
// it, a needle turned about its pivot, black transparent, and a stopped gauge crossed out in red.

const scene = { width: 0, height: 0, background: false, gauges: [], pictures: -1, seq: 0 };
const pictures = new Map();  // "gauge:resource:sx:sy" -> { ready, image, width, height, loading }
// Canvas pixels a panel pixel; ?scale=N holds it (the browser tests compare pixel for pixel).
const heldScale = Number(new URLSearchParams(location.search).get("scale")) || 0;
let scale = 1;
let zoom = 1;  // how much wider than its viewport the panel is shown (pinch, double tap, a tap)

// Layout mode and other overlays draw over the canvas through this: called after each compose with
// the 2D context set to panel pixels, and given the gauge boxes in panel pixels.
window.panelView = {
  overlays: [],
  gauges: () => scene.gauges.map(g => ({ x: g.box[0], y: g.box[1], width: g.box[2], height: g.box[3] })),
  toPanel: (clientX, clientY) => panelPoint({ clientX, clientY }),
  redraw: () => compose(null),
};

const millionth = v => Math.round(v * 1e6) / 1e6;
const roundAway = v => Math.sign(v) * Math.round(Math.abs(v));

// Canvas pixels a panel pixel: the device's pixels it is shown on, in quarters, within what a
// canvas of about 16 million pixels holds.
function wantedScale() {
  if (heldScale) return heldScale;
  const shown = canvas.getBoundingClientRect().width || scene.width;
  const k = (shown / Math.max(1, scene.width)) * (window.devicePixelRatio || 1);
  const most = Math.sqrt(16e6 / Math.max(1, scene.width * scene.height));
  return Math.min(most, Math.max(0.5, Math.ceil(k * 4) / 4));
}

// A picture of a bitmap at a scale, shifted right and down by quarters of a pixel.
function picture(gauge, resource, sx, sy, qx = 0, qy = 0) {
  sx = Math.min(8, Math.max(1 / 16, millionth(sx)));
  sy = Math.min(8, Math.max(1 / 16, millionth(sy)));
  const key = `${gauge}:${resource}:${sx}:${sy}:${qx}:${qy}`;
  let p = pictures.get(key);
  if (p) return p;
  p = { ready: false };
  pictures.set(key, p);
  const where = gauge < 0 ? "background=1" : `gauge=${gauge}&resource=${resource}`;
  const shift = qx || qy ? `&qx=${qx}&qy=${qy}` : "";
  p.loading = request(`/api/picture?${where}&sx=${sx}&sy=${sy}${shift}`, undefined,
                      { signal: AbortSignal.timeout(kPictureWait) }).then(async response => {
    if (!response.ok) throw new Error(await response.text());
    const [width, height] = (response.headers.get("X-Picture-Size") || "0 0").split(" ").map(Number);
    p.image = await createImageBitmap(await response.blob());
    Object.assign(p, { width, height, ready: true });
  }).catch(error => {
    p.failed = error.message;
    showError(`a picture of the panel is missing: ${error.message}`);
    // Asked for again a while later (not by every frame meanwhile), and the panel drawn whole
    // once it has come.
    setTimeout(() => {
      if (pictures.get(key) !== p) return;
      pictures.delete(key);
      const again = picture(gauge, resource, sx, sy, qx, qy);
      again.loading.then(() => { if (again.ready) drawing = drawing.then(() => compose(null)); });
    }, 5000);
  });
  return p;
}

// The background, asked for at twice its own size at most: it is one bitmap, and beyond that the
// canvas scaling it up shows as much (a panel zoomed eight times on a phone would otherwise fetch
// a picture of some 16 million pixels for each zoom).
const kMostBackgroundScale = 2;
function backgroundPicture() {
  const k = Math.min(scale, kMostBackgroundScale);
  return picture(-1, 0, k, k);
}

function gaugeScale(g) {
  const [, , w, h] = g.box, [sw, sh] = g.size;
  return [scale * w / Math.max(1, sw), scale * h / Math.max(1, sh)];
}

// An image step is laid at whole canvas pixels, its picture shifted by the rest (in quarters), so
// that its samples fall where the renderer's, which scales the gauge's picture whole, fall.
function imagePlace(g, s) {
  const [sx, sy] = gaugeScale(g);
  const at = (origin, position, sc) => {
    const exact = origin * scale + roundAway(position) * sc;
    let whole = Math.floor(exact), quarters = Math.round((exact - whole) * 4);
    if (quarters === 4) whole += 1, quarters = 0;
    return [whole, quarters];
  };
  const [x, qx] = at(g.box[0], s[2], sx), [y, qy] = at(g.box[1], s[3], sy);
  return { x, y, qx, qy };
}

function stepPicture(index, g, s) {
  const [sx, sy] = gaugeScale(g);
  if (s[0] === 1) return picture(index, s[1], sx, sy);
  const { qx, qy } = imagePlace(g, s);
  return picture(index, s[1], sx, sy, qx, qy);
}

// The pictures a gauge's steps name, asked for when not yet here.
function picturesOf(index) {
  const g = scene.gauges[index];
  return g.steps.filter(s => s[0] !== 2).map(s => stepPicture(index, g, s));
}

const crossWidth = (w, h) => Math.max(1.5, Math.min(w, h) / 12);

function redCross(c, x, y, w, h) {
  c.save();
  c.strokeStyle = "rgba(230, 13, 13, 0.85)";
  c.lineWidth = crossWidth(w, h);
  c.beginPath();
  c.rect(x + 0.5, y + 0.5, w - 1, h - 1);
  c.moveTo(x, y);
  c.lineTo(x + w, y + h);
  c.moveTo(x + w, y);
  c.lineTo(x, y + h);
  c.stroke();
  c.restore();
}

function drawGauge(c, g, index) {
  const [bx, by, bw, bh] = g.box, [sw, sh] = g.size;
  if (bw <= 0 || bh <= 0) return;
  if (sw > 0 && sh > 0) {
    c.save();
    c.beginPath();
    c.rect(bx, by, bw, bh);
    c.clip();
    c.translate(bx, by);
    c.scale(bw / sw, bh / sh);
    for (const s of g.steps) {
      if (s[0] === 2) { redCross(c, s[1], s[2], s[3], s[4]); continue; }
      const p = stepPicture(index, g, s);
      if (!p.ready) continue;
      if (s[0] === 0) {
        // In canvas pixels, as drawn.
        const at = imagePlace(g, s);
        c.save();
        c.setTransform(1, 0, 0, 1, 0, 0);
        c.drawImage(p.image, at.x, at.y);
        c.restore();
      } else {
        c.save();
        c.translate(s[2] + 0.5, s[3] + 0.5);
        c.rotate(s[4] * Math.PI / 180);
        c.drawImage(p.image, -(s[5] + 0.5), -(s[6] + 0.5), p.width, p.height);
        c.restore();
      }
    }
    c.restore();
  }
  if (g.stopped) redCross(c, bx, by, bw, bh);
}

// The panel pixels a gauge can touch: its box, and the cross's lines past it when stopped.
function extentOf(g) {
  const [x, y, w, h] = g.box;
  if (!g.stopped) return { x, y, w, h };
  const m = Math.ceil(crossWidth(w, h) / 2) + 1;
  return { x: x - m, y: y - m, w: w + 2 * m, h: h + 2 * m };
}

// Draws the panel within `areas` (panel pixels), or whole.
function compose(areas) {
  const c = context;
  c.save();
  c.setTransform(1, 0, 0, 1, 0, 0);
  if (areas) {
    c.beginPath();
    for (const a of areas) {
      const x0 = Math.floor(a.x * scale), y0 = Math.floor(a.y * scale);
      c.rect(x0, y0, Math.ceil((a.x + a.w) * scale) - x0, Math.ceil((a.y + a.h) * scale) - y0);
    }
    c.clip();
  }
  c.clearRect(0, 0, canvas.width, canvas.height);
  c.setTransform(scale, 0, 0, scale, 0, 0);
  c.imageSmoothingEnabled = true;
  c.imageSmoothingQuality = "low";
  if (scene.background) {
    const p = backgroundPicture();
    if (p.ready) c.drawImage(p.image, 0, 0, p.width, p.height);
  }
  scene.gauges.forEach((g, i) => drawGauge(c, g, i));
  for (const overlay of window.panelView.overlays) overlay(c, window.panelView.gauges());
  c.restore();
}

// Sizes the canvas for the scale wanted now; the pictures of other scales go, but those in `keep`.
function fitCanvas(keep = null) {
  const k = wantedScale();
  const width = Math.round(scene.width * k), height = Math.round(scene.height * k);
  if (k === scale && canvas.width === width && canvas.height === height) return false;
  scale = k;
  for (const [key, p] of pictures) if (!keep || !keep.has(p)) pictures.delete(key);
  canvas.width = width;
  canvas.height = height;
  canvas.dataset.scale = String(k);
  return true;
}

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

// Takes a frame of the stream into the scene and returns the areas it changed (null: everything).
function takeFrame(frame) {
  if (frame.full) {
    if (frame.pictures !== scene.pictures) pictures.clear();
    Object.assign(scene, { width: frame.width, height: frame.height, background: frame.background,
                           gauges: frame.gauges, pictures: frame.pictures });
    document.documentElement.style.setProperty("--panel-aspect", String(frame.width / Math.max(1, frame.height)));
    fitCanvas();
    return null;
  }
  const areas = [];
  for (const [index, change] of frame.gauges) {
    const g = scene.gauges[index];
    if (!g) return null;
    areas.push(extentOf(g));
    if (Array.isArray(change)) {
      for (const [step, value] of change) {
        if (Array.isArray(value)) g.steps[step] = value;
        else g.steps[step][4] = value;  // a needle that turned
      }
    } else {
      scene.gauges[index] = change;
      areas.push(extentOf(change));
    }
  }
  return areas;
}

function paintFrame(frame) {
  drawing = drawing.then(async () => {
    const areas = takeFrame(frame);
    const touched = areas ? [...new Set(frame.gauges.map(([i]) => i))] : scene.gauges.map((_, i) => i);
    const wanted = touched.flatMap(picturesOf);
    if (!areas && scene.background) wanted.push(backgroundPicture());
    await Promise.all(wanted.filter(p => !p.ready).map(p => p.loading));
    compose(areas);
    window.panelStats.framesDrawn += 1;
    window.panelStats.lastFrame = frame.seq;
    scene.seq = frame.seq;
    document.body.dataset.frame = String(frame.seq);
    drawnAt.set(frame.seq, performance.now());
    if (drawnAt.size > 64) drawnAt.delete(drawnAt.keys().next().value);
    settleClicks();
  }).catch(error => showError("a frame could not be drawn: " + error.message));
}

// A new size on the page (the window turned, zoomed): pictures at the new scale, drawn whole. The
// canvas keeps showing the panel (stretched) until they have come, rather than going black.
let refitting = null;
function refit() {
  if (refitting) clearTimeout(refitting);
  refitting = setTimeout(() => {
    refitting = null;
    drawing = drawing.then(async () => {
      if (!scene.width) return;
      const was = scale;
      scale = wantedScale();
      const wanted = scene.gauges.flatMap((_, i) => picturesOf(i));
      if (scene.background) wanted.push(backgroundPicture());
      scale = was;
      await Promise.all(wanted.map(p => p.loading));
      if (fitCanvas(new Set(wanted))) compose(null);
    });
  }, 150);
}
window.addEventListener("resize", refit);

// ---- Pointer input -----------------------------------------------------------------------------

function panelPoint(event) {
  const box = canvas.getBoundingClientRect();
  return {
    x: Math.floor((event.clientX - box.left) * scene.width / box.width),
    y: Math.floor((event.clientY - box.top) * scene.height / box.height),
  };
}

// ---- Zoom: pinch, double tap, and a tap on a gauge too small to aim at -------------------------
// The canvas sits in a viewport that scrolls; zoomed, it is that many times as wide as the
// viewport, and the pictures are asked for again at the new scale so the gauges stay sharp.

const viewport = document.getElementById("viewport");
const wholeButton = document.getElementById("whole-panel");
const kMostZoom = 8;
const kAim = 44;  // CSS pixels a finger needs to aim at

function zoomTo(z, centreX, centreY) {
  z = Math.min(kMostZoom, Math.max(1, z));
  const before = canvas.getBoundingClientRect();
  const view = viewport.getBoundingClientRect();
  // The panel point under (centreX, centreY) stays under it, or comes to the middle when asked.
  const px = (centreX - before.left) / before.width, py = (centreY - before.top) / before.height;
  zoom = z;
  document.body.classList.toggle("zoomed", z > 1);
  canvas.style.width = `${z * 100}%`;
  viewport.style.height = z > 1 ? `${Math.min(view.width * z * scene.height / scene.width, innerHeight * 0.8)}px` : "";
  const after = canvas.getBoundingClientRect();
  viewport.scrollLeft = px * after.width - (centreX - view.left);
  viewport.scrollTop = py * after.height - (centreY - viewport.getBoundingClientRect().top);
  wholeButton.hidden = z <= 1;
  refit();
}

// The zoom at which a gauge fills most of the viewport.
function zoomFor(g) {
  const view = viewport.getBoundingClientRect();
  const perPanel = view.width / scene.width;  // CSS pixels a panel pixel at no zoom (the viewport keeps its width)
  const room = Math.min(innerHeight * 0.8, view.width * kMostZoom * scene.height / scene.width);
  return Math.min(kMostZoom, Math.min(view.width / (g.box[2] * perPanel), room / (g.box[3] * perPanel)) * 0.85);
}

// Zooms so the gauge fills most of the viewport, its middle in the middle.
function zoomOnto(g) {
  const view = viewport.getBoundingClientRect();
  zoomTo(zoomFor(g), view.left, view.top);
  const box = canvas.getBoundingClientRect();
  const k = box.width / scene.width;
  viewport.scrollLeft = (g.box[0] + g.box[2] / 2) * k - viewport.clientWidth / 2;
  viewport.scrollTop = (g.box[1] + g.box[3] / 2) * k - viewport.clientHeight / 2;
}

function gaugeAt(point) {
  for (let i = scene.gauges.length - 1; i >= 0; --i) {
    const [x, y, w, h] = scene.gauges[i].box;
    if (point.x >= x && point.y >= y && point.x < x + w && point.y < y + h) return scene.gauges[i];
  }
  return null;
}

// Whether a gauge is shown too small for a finger to aim at its areas, and zooming would help.
function tooSmall(g) {
  const k = canvas.getBoundingClientRect().width / scene.width;
  return Math.min(g.box[2], g.box[3]) * k < 2 * kAim && zoom < zoomFor(g) * 0.95;
}

wholeButton.addEventListener("click", () => zoomTo(1, 0, 0));
viewport.addEventListener("wheel", event => {
  if (!event.ctrlKey) return;  // a touchpad's pinch, or ctrl and the wheel
  event.preventDefault();
  zoomTo(zoom * Math.exp(-event.deltaY / 200), event.clientX, event.clientY);
}, { passive: false });

// Mouse, touch and pen alike, one pointer at a time: press, drag and release go to the gauges'
// mouse areas. Two fingers pinch and pan the panel instead; a double tap zooms in and out; a tap
// on a gauge shown too small to aim at zooms onto it first.
let pressedBy = null;
let moveQueued = null;
const touches = new Map();  // pointerId -> { x, y } of the fingers on the canvas
let pinch = null;           // { distance, zoom, x, y } when two fingers are down
let lastTap = { at: 0, x: 0, y: 0 };
let heldPress = null;       // { pointerId, point, timer }: a finger's press not sent yet
const kPinchWait = 60;      // ms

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

function startPinch() {
  const [a, b] = [...touches.values()];
  pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y), zoom, x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

canvas.addEventListener("pointerdown", event => {
  if (event.pointerType === "touch") {
    touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (touches.size === 2) {
      // A second finger: the first one's press, held back for this, is dropped, and the fingers
      // zoom. One that began too long ago to be held back is let go where it began.
      if (heldPress) {
        clearTimeout(heldPress.timer);
        heldPress = null;
      } else if (pressedBy !== null) {
        const first = touches.values().next().value;
        releasePointer({ pointerId: pressedBy, clientX: first.x, clientY: first.y });
      }
      startPinch();
      return;
    }
    if (touches.size > 2) return;
    const now = performance.now();
    const double = now - lastTap.at < 300 && Math.hypot(event.clientX - lastTap.x, event.clientY - lastTap.y) < 30;
    lastTap = { at: now, x: event.clientX, y: event.clientY };
    const point = panelPoint(event);
    const g = gaugeAt(point);
    if (double && !g) {
      zoomTo(zoom > 1 ? 1 : 3, event.clientX, event.clientY);
      return;
    }
    if (g && tooSmall(g)) {
      hoverAt(point);
      zoomOnto(g);
      return;
    }
  }
  if (pressedBy !== null || heldPress || !event.isPrimary || (event.pointerType === "mouse" && event.button !== 0)) return;
  canvas.setPointerCapture(event.pointerId);
  const point = panelPoint(event);
  if (event.pointerType === "mouse") return press(event.pointerId, point);
  // A finger's press waits a moment for a second finger, which would make it a pinch.
  heldPress = { pointerId: event.pointerId, point, timer: setTimeout(() => {
    const held = heldPress;
    heldPress = null;
    press(held.pointerId, held.point);
  }, kPinchWait) };
  hoverAt(point);  // no hover on a touch screen: say what was touched
});

function press(pointerId, point) {
  pressedBy = pointerId;
  sendMouse("press", point);
}

canvas.addEventListener("pointermove", event => {
  if (touches.has(event.pointerId)) {
    touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (pinch && touches.size === 2) {
      const [a, b] = [...touches.values()];
      const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      viewport.scrollLeft -= mid.x - pinch.x;
      viewport.scrollTop -= mid.y - pinch.y;
      pinch.x = mid.x;
      pinch.y = mid.y;
      const z = pinch.zoom * Math.hypot(a.x - b.x, a.y - b.y) / Math.max(1, pinch.distance);
      if (Math.abs(z - zoom) > 0.02) zoomTo(z, mid.x, mid.y);
      return;
    }
  }
  const point = panelPoint(event);
  if (pressedBy === event.pointerId) {
    if (!moveQueued) requestAnimationFrame(() => { sendMouse("move", moveQueued); moveQueued = null; });
    moveQueued = point;
  } else if (pressedBy === null && event.pointerType === "mouse") {
    hoverAt(point);
  }
});

function releasePointer(event) {
  if (heldPress && heldPress.pointerId === event.pointerId) {  // a quick tap: pressed and let go now
    clearTimeout(heldPress.timer);
    press(heldPress.pointerId, heldPress.point);
    heldPress = null;
  }
  if (pressedBy !== event.pointerId) return;
  pressedBy = null;
  sendMouse("release", panelPoint(event));
}
function liftFinger(event) {
  touches.delete(event.pointerId);
  if (touches.size < 2) pinch = null;
  releasePointer(event);
}
canvas.addEventListener("pointerup", liftFinger);
canvas.addEventListener("pointercancel", liftFinger);

// What the pointer is over, in a pilot's words: the instrument, then what the area does (the
// host's help text), then the help id and the area's number.
const gaugeMeanings = {
  "Lumo_Alternate_Gearr": "Alternate gear lever and gear window",
  "Lumo_Engine_Primer": "Engine primer knob",
  "Pake_Carb_Heat": "Carburettor heat lever",
  "Lumo_Trim_Elevator": "Elevator trim",
  "Lumo_Trim_Rudder": "Rudder trim",
  "Lumo_AP_Ind": "Autopilot annunciator",
  "sarn.oil": "Engine gauge: oil temperature, oil pressure, fuel pressure",
  "quen.fuel.quantity": "Fuel quantity, three tanks",
  "sarn.rpm": "Tachometer",
  "sarn.mp": "Manifold pressure",
};

let hoverBusy = false;
async function hoverAt(point) {
  if (hoverBusy) return;
  hoverBusy = true;
  try {
    const h = await api(`/api/hover?x=${point.x}&y=${point.y}`);
    canvas.style.cursor = cursorStyles[h.cursor] || "default";
    const meaning = h.gauge ? gaugeMeanings[h.gauge] || h.gauge : "";
    const where = h.gauge ? (h.area >= 0 ? `area ${h.area} of ${h.gauge}` : h.gauge) : "";
    // A help text that only says the instrument's name again is said once.
    const help = h.help && meaning.toLowerCase() !== h.help.replace(/ \(help id [^)]*\)$/, "").toLowerCase() ? h.help : "";
    const id = !help && h.help ? h.help.match(/\((help id [^)]*)\)$/) : null;
    document.getElementById("hover").textContent =
      [[meaning, help].filter(Boolean).join(": "), id ? id[1] : "", where].filter(Boolean).join(" · ") || "\u00a0";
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

// A key event's line in a pilot's words first ("Carb heat off"), then as the host logs it
// ("#12-354 0x101ee carb_heat_off 0 × 343": frames, event number and name, value, repeats).
function inWords(line) {
  const name = line.match(/^#\S+ (?:0x[0-9a-f]+ )?([a-z][a-z0-9_]*) /i);
  if (!name) return line;
  const words = name[1].replace(/_/g, " ");
  return `${words[0].toUpperCase()}${words.slice(1)} \u2014 ${line}`;
}

function showLog(id, lines) {
  const list = document.getElementById(id);
  const words = id === "key-events" ? inWords : line => line;
  list.replaceChildren(...lines.slice().reverse().map(text => {
    const item = document.createElement("li");
    item.textContent = words(text);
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
function showFrameCount(state) {
  const restarts = state.restarts ? ` · restarted ${state.restarts === 1 ? "once" : state.restarts + " times"}` : "";
  document.getElementById("engine").textContent =
    `engine: ${state.engine} · aircraft: ${state.aircraft} · ${state.rate} frames a second · frame ${state.frame}${restarts}`;
}

function showState(state) {
  showFrameCount(state);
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
  listen();
}

// The state as the stream sends it: whole, or as a patch of the one before (the same form as the
// server's json_patch).
let streamState = null;
function applyPatch(value, patch) {
  if (patch === null || patch === undefined) return value;
  if ("=" in patch) return patch["="];
  if ("{" in patch) {
    const out = value && typeof value === "object" && !Array.isArray(value) ? value : {};
    for (const [key, p] of Object.entries(patch["{"])) out[key] = applyPatch(out[key], p);
    for (const key of patch["-"] || []) delete out[key];
    return out;
  }
  if ("[" in patch) {
    const out = (Array.isArray(value) ? value : []).slice(patch.drop || 0);
    out.length = patch.length;
    for (let i = 0; i < out.length; ++i) if (out[i] === undefined) out[i] = null;
    for (const [i, p] of patch["["]) out[i] = applyPatch(out[i], p);
    return out;
  }
  return value;
}

function takeState(message) {
  if (message.state) streamState = message.state;
  else if (streamState) streamState = applyPatch(streamState, message.patch);
  else return;
  showState(streamState);
}

// ---- The event stream --------------------------------------------------------------------------
// Read with fetch rather than EventSource, so that the page knows why a stream was refused (every
// slot taken: 503 with Retry-After; no key: 403) and notices a connection that went silent (the
// server stopped, a tablet's network gone): the server says something at least every second. A
// stream that ends, is refused or goes silent is opened again after a wait that starts at half a
// second (or the server's Retry-After), doubles up to 15 s, and differs a little from page to
// page so that they do not all come back at once. While the panel is not live the page says so
// under it, and the gauges are dimmed.
const kSilentStream = 5000;   // ms without a byte: the connection is taken for lost
const kFirstRetry = 500, kLastRetry = 15000;
let retryDelay = kFirstRetry;
window.panelStats.streamAttempts = [];  // { at, status, wait } for each stream refused or lost

function showConnection(text) {
  const line = document.getElementById("connection");
  document.getElementById("connection-why").textContent = text;
  line.hidden = !text;
  document.body.classList.toggle("not-live", Boolean(text));
}

// The server's blocks of "event: NAME" and "data: TEXT" lines, one blank line after each.
function takeEvent(block, handlers) {
  let name = "message";
  const data = [];
  for (const line of block.split(/\r?\n/)) {
    if (line.startsWith(":")) continue;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    const value = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
    if (field === "event") name = value;
    else if (field === "data") data.push(value);
  }
  if (data.length && handlers[name]) handlers[name](JSON.parse(data.join("\n")));
}

const streamHandlers = {
  frame: frame => paintFrame(frame),
  state: message => takeState(message),
  beat: beat => {
    if (!streamState) return;
    streamState.frame = beat.frame;
    showFrameCount(streamState);
  },
};

// One stream, read until it ends; resolves with what ended it: { status, why, retryAfter, heard }.
async function readStream() {
  const stop = new AbortController();
  let heard = performance.now(), anything = false;
  const watch = setInterval(() => {
    if (performance.now() - heard > kSilentStream) stop.abort();
  }, 1000);
  try {
    const response = await fetch("/api/events", { credentials: "same-origin", cache: "no-store", signal: stop.signal,
                                                  headers: { Accept: "text/event-stream" } });
    heard = performance.now();
    if (!response.ok) {
      let why = response.statusText;
      try { why = JSON.parse(await response.text()).error || why; } catch { /* the status says it */ }
      return { status: response.status, why, retryAfter: Number(response.headers.get("Retry-After")) * 1000 || 0 };
    }
    // A new server (one started again) may show another panel: its pictures are asked for anew.
    scene.pictures = -1;
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let text = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return { status: 0, why: "the panel server ended the stream", heard: anything };
      heard = performance.now();
      if (!anything) {
        anything = true;
        retryDelay = kFirstRetry;
        showConnection("");
      }
      text += value;
      let end;
      while ((end = text.search(/\r?\n\r?\n/)) >= 0) {
        const block = text.slice(0, end);
        text = text.slice(end).replace(/^\r?\n\r?\n/, "");
        try {
          takeEvent(block, streamHandlers);
        } catch (error) {
          showError(`an event from the panel server could not be read: ${error.message}`);
        }
      }
      if (text.length > (4 << 20)) return { status: 0, why: "the panel server sent an event too long to take" };
    }
  } catch (error) {
    const silent = stop.signal.aborted;
    return { status: 0, heard: anything,
             why: silent ? `${anything ? "it" : "the panel server"} has said nothing for ${kSilentStream / 1000} s`
                         : "the panel server does not answer" };
  } finally {
    clearInterval(watch);
    stop.abort();
  }
}

async function listen() {
  for (;;) {
    const ended = await readStream();
    if (ended.status === 403) {  // without its key the page can show nothing: say so, and stop
      showConnection(`Not live: the panel server refused the page (${ended.why}); open the address panelhost serve printed`);
      return;
    }
    retryDelay = Math.max(retryDelay, ended.retryAfter || 0);
    const wait = retryDelay * (0.75 + Math.random() / 2);
    retryDelay = Math.min(kLastRetry, retryDelay * 2);
    window.panelStats.streamAttempts.push({ at: performance.now(), status: ended.status, wait });
    const why = ended.status === 503 ? "the panel server has no room for this page now"
              : ended.heard ? `the connection to the panel server was lost (${ended.why})`
              : ended.status ? `the panel server refused the stream: ${ended.why}` : ended.why;
    showConnection(`Not live: ${why}; trying again in ${(wait / 1000).toFixed(1)} s.`);
    await new Promise(resolve => setTimeout(resolve, wait));
    showConnection(`Not live: ${why}; trying again now...`);
  }
}

start();
