// Layout mode of the live page (`panelhost serve --edit`): each gauge's box and panel.cfg line over
// the running panel; drag to move, corner handles to resize (aspect kept unless Shift), arrow keys
// nudge by one unit (Shift: ten), snapping to a grid and to other gauges' edges; add, remove
// (Delete) and reorder gauges, a window's size_mm and background; undo, redo and save. Every step
// is a request to the server, which keeps the file and its history and runs the panel with the new
// layout, so the gauges go on running. Numbers are the panel.cfg's own units (size_mm), never
// screen pixels.
"use strict";

(function layoutMode() {
  const canvas = document.getElementById("panel");
  if (!canvas) return;

  let layout = null;   // the server's answer: windows and their gauge lines
  let state = null;    // the panel's state: its size in pixels and each gauge's box
  let on = false;
  let selected = null; // a gauge key
  let busy = Promise.resolve();
  const snapDistance = 4;  // units

  // ---- The page's parts -------------------------------------------------------------------------

  const overlay = document.createElement("div");
  overlay.id = "layout-overlay";
  overlay.className = "layout-overlay";
  overlay.hidden = true;
  overlay.tabIndex = 0;
  canvas.insertAdjacentElement("afterend", overlay);
  canvas.parentElement.style.position = "relative";

  const panelBox = document.createElement("section");
  panelBox.id = "layout";
  panelBox.hidden = true;
  panelBox.innerHTML = `
    <h2>Layout</h2>
    <div class="controls">
      <button id="layout-toggle" type="button">Lay out</button>
      <label><input id="layout-snap" type="checkbox" checked> Snap</label>
      <label>Grid <input id="layout-grid" type="number" min="1" max="100" value="2" size="3"></label>
      <button id="layout-undo" type="button" title="Ctrl+Z">Undo</button>
      <button id="layout-redo" type="button" title="Ctrl+Y">Redo</button>
      <button id="layout-save" type="button">Save panel.cfg</button>
      <button id="layout-reload" type="button" hidden>Reload from disk</button>
    </div>
    <p id="layout-readout" class="layout-readout">&nbsp;</p>
    <p id="layout-message" class="status" role="alert"></p>
    <div class="controls">
      <button id="layout-forward" type="button" title="draw it later, over the others">Bring forward</button>
      <button id="layout-back" type="button" title="draw it earlier, under the others">Send back</button>
      <button id="layout-remove" type="button">Remove</button>
    </div>
    <div class="controls">
      <button id="layout-add" type="button" disabled>Add gauge</button>
      <span class="layout-hint">pick one below, or drag it onto the panel</span>
    </div>
    <div id="layout-gallery" class="layout-gallery" role="listbox" aria-label="gauges to add"></div>
    <div class="controls">
      <label>size_mm <input id="layout-width" type="number" min="1" size="5"> ×
        <input id="layout-height" type="number" min="1" size="5"></label>
      <label>file <input id="layout-file" type="text" size="16"></label>
      <button id="layout-window" type="button">Apply</button>
    </div>
    <ul id="layout-warnings" class="layout-warnings"></ul>`;
  const aside = document.querySelector("aside");
  (aside || document.body).prepend(panelBox);
  const $ = id => document.getElementById(id);

  const style = document.createElement("style");
  style.textContent = `
    .layout-overlay { position: absolute; outline: none; touch-action: none; }
    .layout-box { position: absolute; border: 1px dashed #f0b429; background: rgba(240,180,41,0.06); cursor: move; }
    .layout-box.selected { border: 2px solid #4fc3f7; background: rgba(79,195,247,0.12); }
    .layout-box.warned { border-color: #ff8a80; }
    .layout-box span { position: absolute; left: 0; top: 0; font: 11px/1.2 "DejaVu Sans Mono", monospace;
      background: rgba(0,0,0,0.7); color: #fff; padding: 0 2px; pointer-events: none; white-space: nowrap; }
    .layout-handle { position: absolute; width: 12px; height: 12px; background: #4fc3f7; border: 1px solid #000; }
    .layout-handle.nw { left: -6px; top: -6px; cursor: nwse-resize; } .layout-handle.se { right: -6px; bottom: -6px; cursor: nwse-resize; }
    .layout-handle.ne { right: -6px; top: -6px; cursor: nesw-resize; } .layout-handle.sw { left: -6px; bottom: -6px; cursor: nesw-resize; }
    @media (pointer: coarse) {  /* a finger aims at a handle of 28 pixels, its middle on the corner */
      .layout-handle { width: 28px; height: 28px; border-radius: 50%; }
      .layout-handle.nw { left: -14px; top: -14px; } .layout-handle.se { right: -14px; bottom: -14px; }
      .layout-handle.ne { right: -14px; top: -14px; } .layout-handle.sw { left: -14px; bottom: -14px; }
    }
    #layout input[type=number] { width: 5em; } #layout-file { width: 11em; }
    .layout-hint { color: #9aa0a6; font-size: 12px; }
    .layout-gallery { display: grid; grid-template-columns: repeat(auto-fill, minmax(7.2em, 1fr)); gap: 0.3em;
      max-height: 19em; overflow-y: auto; margin: 0.3em 0; padding: 1px; }
    .layout-pick { display: flex; flex-direction: column; align-items: center; gap: 0.15em; padding: 0.3em 0.2em;
      min-width: 0; cursor: grab; }
    .layout-pick[aria-selected="true"] { border-color: #4fc3f7; background: #17313d; }
    .layout-pick .picture { width: 72px; height: 72px; display: flex; align-items: center; justify-content: center; }
    .layout-pick img { max-width: 72px; max-height: 72px; }
    .layout-pick .missing { color: #9aa0a6; font-size: 11px; text-align: center; }
    .layout-pick .name { font: 11px/1.2 "DejaVu Sans Mono", monospace; overflow-wrap: anywhere; text-align: center; }
    .layout-pick .where { color: #9aa0a6; font-size: 10px; }
    .layout-readout { font: 12px/1.3 "DejaVu Sans Mono", monospace; margin: 0.3em 0; }
    .layout-warnings { color: #ffcc80; margin: 0.3em 0; padding-left: 1.2em; }`;
  document.head.append(style);

  // ---- Requests ---------------------------------------------------------------------------------

  async function call(path, body) {
    const options = body === undefined ? {} :
      { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
    const response = await fetch(path, { ...options, credentials: "same-origin" });
    let data = {};
    try { data = await response.json(); } catch { data = {}; }
    if (!response.ok) throw Object.assign(new Error(data.error || response.statusText), { status: response.status, data });
    return data;
  }

  function say(text) { $("layout-message").textContent = text || ""; }

  // One request at a time, in the order asked: each is a step the next builds on.
  function step(path, body) {
    busy = busy.then(async () => {
      try {
        const answer = await call(path, body);
        if (answer.windows) layout = answer;
        say(answer.problem || "");
        if (path === "/api/layout/save") say(`saved ${answer.saved}`);
        $("layout-reload").hidden = true;
        await refreshState();
      } catch (error) {
        say(error.message);
        if (error.data && error.data.conflict) $("layout-reload").hidden = false;
      }
      draw();
    });
    return busy;
  }

  async function refreshState() {
    try { state = await call("/api/state"); } catch (error) { say(error.message); }
  }

  // ---- Units and boxes --------------------------------------------------------------------------

  function served() { return layout.windows.find(w => w.index === layout.served) || layout.windows[0]; }

  // Panel pixels per unit, across and down, as the host scales size_mm to the background.
  function scale() {
    const size = served().size_mm;
    if (!size || !state) return { x: 1, y: 1 };
    const x = state.width / size[0];
    return { x, y: size.length > 1 ? state.height / size[1] : x };
  }

  // A gauge's box in units: its line's numbers, and for sizes the line leaves out, the drawn box.
  function unitsBox(gauge) {
    const s = scale();
    const drawn = state && state.gauges.find(g => g.line === gauge.line);
    const w = gauge.w ?? (drawn ? Math.round(drawn.width / s.x) : 10);
    const h = gauge.h ?? (gauge.w && drawn && drawn.width ? Math.round(gauge.w * drawn.height / drawn.width)
                                                          : drawn ? Math.round(drawn.height / s.y) : 10);
    return { x: gauge.x, y: gauge.y, w, h };
  }

  // CSS pixels of the canvas per unit.
  function cssPerUnit() {
    const s = scale();
    const rect = canvas.getBoundingClientRect();
    // The canvas may hold more pixels than the panel (device pixel ratio, zoom): panel pixels count.
    const w = state ? state.width : canvas.width, h = state ? state.height : canvas.height;
    return { x: s.x * rect.width / w, y: s.y * rect.height / h };
  }

  function place(element, box) {
    const k = cssPerUnit();
    element.style.left = `${box.x * k.x}px`;
    element.style.top = `${box.y * k.y}px`;
    element.style.width = `${box.w * k.x}px`;
    element.style.height = `${box.h * k.y}px`;
  }

  function fitOverlay() {
    overlay.style.left = `${canvas.offsetLeft}px`;
    overlay.style.top = `${canvas.offsetTop}px`;
    overlay.style.width = `${canvas.offsetWidth}px`;
    overlay.style.height = `${canvas.offsetHeight}px`;
  }

  function readout(gauge, box) {
    $("layout-readout").textContent = gauge
      ? `${gauge.key} (line ${gauge.line}) ${gauge.module}${gauge.named ? "!" + gauge.gauge : ""}: ` +
        `x ${box.x}, y ${box.y}, w ${box.w}, h ${box.h} (size_mm units)`
      : "\u00a0";
  }

  // ---- Warnings: the running panel's, as panel, play and serve say them --------------------------

  // "line 22: the gauge's box overlaps ..." -> the gauge of that line and its sentence.
  function warnings() {
    return ((state && state.warnings) || []).map(text => {
      const found = /^line (\d+): (.*)$/s.exec(text);
      const line = found ? Number(found[1]) : 0;
      const gauge = layout && served().gauges.find(g => g.line === line);
      return { key: gauge ? gauge.key : null, text: gauge ? `${gauge.key} (line ${line}): ${found[2]}` : text };
    });
  }

  // ---- Drawing ----------------------------------------------------------------------------------

  function draw() {
    if (!layout) return;
    const window = served();
    $("layout-undo").disabled = !layout.undo;
    $("layout-redo").disabled = !layout.redo;
    $("layout-save").textContent = layout.unsaved ? "Save panel.cfg *" : "Save panel.cfg";
    if (document.activeElement !== $("layout-width")) $("layout-width").value = window.size_mm ? window.size_mm[0] : "";
    if (document.activeElement !== $("layout-height")) $("layout-height").value = window.size_mm && window.size_mm[1] ? window.size_mm[1] : "";
    if (document.activeElement !== $("layout-file")) $("layout-file").value = window.file || "";
    const warned = warnings();
    const list = $("layout-warnings");
    list.replaceChildren(...[...warned, ...(layout.messages || []).map(text => ({ text }))].map(w => {
      const item = document.createElement("li");
      item.textContent = w.text;
      return item;
    }));
    overlay.hidden = !on;
    if (!on) return;
    fitOverlay();
    overlay.replaceChildren();
    for (const gauge of window.gauges) {
      const box = document.createElement("div");
      box.className = "layout-box" + (gauge.key === selected ? " selected" : "") +
                      (warned.some(w => w.key === gauge.key) ? " warned" : "");
      box.dataset.key = gauge.key;
      const label = document.createElement("span");
      label.textContent = `${gauge.key} · line ${gauge.line}`;
      box.append(label);
      if (gauge.key === selected) {
        for (const corner of ["nw", "ne", "sw", "se"]) {
          const handle = document.createElement("div");
          handle.className = `layout-handle ${corner}`;
          handle.dataset.corner = corner;
          box.append(handle);
        }
      }
      place(box, unitsBox(gauge));
      overlay.append(box);
    }
    const chosen = window.gauges.find(g => g.key === selected);
    readout(chosen, chosen ? unitsBox(chosen) : null);
  }

  // ---- Snapping ---------------------------------------------------------------------------------

  function snapped(value, edges) {
    if (!$("layout-snap").checked) return Math.round(value);
    for (const edge of edges) if (Math.abs(value - edge) <= snapDistance) return edge;
    const grid = Math.max(1, Number($("layout-grid").value) || 1);
    return Math.round(value / grid) * grid;
  }

  function otherEdges(key) {
    const xs = [], ys = [];
    for (const g of served().gauges) {
      if (g.key === key) continue;
      const b = unitsBox(g);
      xs.push(b.x, b.x + b.w);
      ys.push(b.y, b.y + b.h);
    }
    return { xs, ys };
  }

  // A box moved so that its left or right edge, and its top or bottom, meet what they snap to.
  function snapMove(box, key) {
    const { xs, ys } = otherEdges(key);
    const fit = (start, size, edges) => {
      const a = snapped(start, edges);
      const b = snapped(start + size, edges) - size;
      if (!$("layout-snap").checked) return a;
      const aEdge = edges.includes(a), bEdge = edges.includes(b + size);
      if (bEdge && !aEdge) return b;
      return a;
    };
    return { ...box, x: fit(box.x, box.w, xs), y: fit(box.y, box.h, ys) };
  }

  // ---- Pointer: drag to move, handles to resize --------------------------------------------------

  let dragging = null;

  overlay.addEventListener("pointerdown", event => {
    const target = event.target.closest(".layout-box");
    if (!target) {
      selected = null;
      draw();
      return;
    }
    event.preventDefault();
    overlay.focus();
    const key = target.dataset.key;
    const gauge = served().gauges.find(g => g.key === key);
    if (selected !== key) {
      selected = key;
      draw();
    }
    const element = overlay.querySelector(`.layout-box[data-key="${key}"]`);
    dragging = { key, gauge, element, start: unitsBox(gauge), from: { x: event.clientX, y: event.clientY },
                 corner: event.target.dataset.corner || null, box: unitsBox(gauge) };
    overlay.setPointerCapture(event.pointerId);
  });

  overlay.addEventListener("pointermove", event => {
    if (!dragging) return;
    const k = cssPerUnit();
    const dx = (event.clientX - dragging.from.x) / k.x, dy = (event.clientY - dragging.from.y) / k.y;
    const s = dragging.start;
    let box;
    if (!dragging.corner) {
      box = snapMove({ ...s, x: s.x + dx, y: s.y + dy }, dragging.key);
    } else {
      const c = dragging.corner;
      let w = Math.max(1, s.w + (c.includes("e") ? dx : -dx));
      let h = Math.max(1, s.h + (c.includes("s") ? dy : -dy));
      const { xs, ys } = otherEdges(dragging.key);
      if (!event.shiftKey) {
        // The aspect kept: the side that moved more leads.
        const aspect = s.w / s.h;
        if (Math.abs(w - s.w) / s.w >= Math.abs(h - s.h) / s.h) h = w / aspect;
        else w = h * aspect;
        w = Math.max(1, Math.round(w));
        h = Math.max(1, Math.round(h));
      } else {
        if (c.includes("e")) w = snapped(s.x + w, xs) - s.x; else w = s.x + s.w - snapped(s.x + s.w - w, xs);
        if (c.includes("s")) h = snapped(s.y + h, ys) - s.y; else h = s.y + s.h - snapped(s.y + s.h - h, ys);
        w = Math.max(1, w);
        h = Math.max(1, h);
      }
      box = { x: c.includes("w") ? s.x + s.w - w : s.x, y: c.includes("n") ? s.y + s.h - h : s.y, w, h };
    }
    dragging.box = box;
    place(dragging.element, box);
    readout(dragging.gauge, box);
  });

  function endDrag(event) {
    if (!dragging) return;
    const { key, start, box, corner } = dragging;
    dragging = null;
    if (event.type === "pointercancel") return draw();
    const change = { window: served().index, key };
    if (box.x !== start.x) change.x = box.x;
    if (box.y !== start.y) change.y = box.y;
    if (corner && (box.w !== start.w || box.h !== start.h)) Object.assign(change, { w: box.w, h: box.h });
    if (Object.keys(change).length > 2) step("/api/layout", change);
    else draw();
  }
  overlay.addEventListener("pointerup", endDrag);
  overlay.addEventListener("pointercancel", endDrag);

  // ---- Keys: nudge, undo, redo ------------------------------------------------------------------

  document.addEventListener("keydown", event => {
    if (!on || event.target.closest("input, select, textarea")) return;
    const ctrl = event.ctrlKey || event.metaKey;
    if (ctrl && event.key.toLowerCase() === "z") {
      event.preventDefault();
      return step(event.shiftKey ? "/api/layout/redo" : "/api/layout/undo", {});
    }
    if (ctrl && event.key.toLowerCase() === "y") {
      event.preventDefault();
      return step("/api/layout/redo", {});
    }
    // Delete (or Backspace) removes the gauge chosen on the panel, Escape lets it go.
    const onPanel = document.activeElement === overlay || document.activeElement === document.body;
    if ((event.key === "Delete" || event.key === "Backspace") && selected && onPanel) {
      event.preventDefault();
      return $("layout-remove").click();
    }
    if (event.key === "Escape" && selected) {
      selected = null;
      return draw();
    }
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (!moves[event.key] || !selected) return;
    event.preventDefault();
    const gauge = served().gauges.find(g => g.key === selected);
    if (!gauge) return;
    const by = event.shiftKey ? 10 : 1;
    const [dx, dy] = moves[event.key];
    const change = { window: served().index, key: selected };
    if (dx) change.x = gauge.x + dx * by;
    if (dy) change.y = gauge.y + dy * by;
    // The next key press builds on this one even before the answer comes.
    gauge.x += dx * by;
    gauge.y += dy * by;
    draw();
    step("/api/layout", change);
  });

  // ---- Buttons ----------------------------------------------------------------------------------

  $("layout-toggle").addEventListener("click", async () => {
    on = !on;
    $("layout-toggle").textContent = on ? "Done laying out" : "Lay out";
    document.body.classList.toggle("laying-out", on);
    if (on) await refreshState();
    draw();
    if (on) overlay.focus();
  });
  $("layout-snap").addEventListener("change", draw);
  $("layout-undo").addEventListener("click", () => step("/api/layout/undo", {}));
  $("layout-redo").addEventListener("click", () => step("/api/layout/redo", {}));
  $("layout-save").addEventListener("click", () => step("/api/layout/save", {}));
  $("layout-reload").addEventListener("click", () => step("/api/layout/reload", {}));
  $("layout-remove").addEventListener("click", () => {
    if (!selected) return say("select a gauge first");
    const key = selected;
    selected = null;
    step("/api/layout", { window: served().index, remove: key });
  });
  const reorder = by => {
    const gauge = served().gauges.find(g => g.key === selected);
    if (!gauge) return say("select a gauge first");
    const at = served().gauges.indexOf(gauge);
    const to = Math.max(0, Math.min(served().gauges.length - 1, at + by));
    if (to === at) return;
    selected = `gauge${String(to).padStart(2, "0")}`;
    step("/api/layout", { window: served().index, key: gauge.key, order: to });
  };
  $("layout-forward").addEventListener("click", () => reorder(1));
  $("layout-back").addEventListener("click", () => reorder(-1));
  // Adds the gauge picked, with its middle at `at` (units), or in the middle of the window.
  function addGauge(pick, at) {
    if (!pick) return say("pick a gauge to add first");
    const window = served();
    const s = scale();
    const size = pick.size ? { w: Math.round(pick.size[0] / s.x), h: Math.round(pick.size[1] / s.y) } : { w: 0, h: 0 };
    const middle = at || { x: state ? state.width / s.x / 2 : 0, y: state ? state.height / s.y / 2 : 0 };
    const add = { module: pick.module, x: Math.max(0, Math.round(middle.x - size.w / 2)),
                  y: Math.max(0, Math.round(middle.y - size.h / 2)) };
    if (pick.gauge) add.gauge = pick.gauge;
    selected = `gauge${String(window.gauges.length).padStart(2, "0")}`;
    step("/api/layout", { window: window.index, add });
  }
  $("layout-add").addEventListener("click", () => addGauge(picked));

  // ---- The gauges to add: each module's declared gauges, with a picture of each drawn by the
  // server as it runs. Pictures are asked for one at a time as they come into view.

  let picked = null;  // { module, gauge, size: [w, h] in panel pixels once its picture came }
  const picks = [];   // { element, module, gauge, size, state: "waiting" | "drawn" | "failed" }
  const queue = [];
  let fetching = false;

  function choose(pick) {
    picked = pick;
    for (const p of picks) p.element.setAttribute("aria-selected", String(p === pick));
    $("layout-add").disabled = !pick;
    $("layout-add").textContent = pick ? `Add ${pick.label}` : "Add gauge";
  }

  async function fetchPictures() {
    if (fetching) return;
    fetching = true;
    while (queue.length) {
      const pick = queue.shift();
      const size = Math.min(512, Math.max(16, Math.round(72 * (window.devicePixelRatio || 1))));
      const query = new URLSearchParams({ module: pick.module, gauge: pick.gauge, size: String(size) });
      try {
        const response = await fetch(`/api/layout/picture?${query}`, { credentials: "same-origin" });
        if (response.status === 503) {  // another one is being drawn: this one's turn comes again
          queue.unshift(pick);
          await new Promise(resolve => setTimeout(resolve, 500));
          continue;
        }
        if (!response.ok) throw new Error((await response.json().catch(() => ({}))).error || response.statusText);
        pick.size = (response.headers.get("X-Gauge-Size") || "").split(" ").map(Number);
        const image = document.createElement("img");
        image.src = URL.createObjectURL(await response.blob());
        image.alt = `${pick.label} as it runs`;
        image.draggable = false;
        pick.element.querySelector(".picture").replaceChildren(image);
        pick.element.querySelector(".where").textContent += ` · ${pick.size[0]}×${pick.size[1]} px`;
        pick.state = "drawn";
      } catch (error) {
        const missing = document.createElement("span");
        missing.className = "missing";
        missing.textContent = "no picture";
        pick.element.querySelector(".picture").replaceChildren(missing);
        pick.element.title = error.message;
        pick.state = "failed";
      }
    }
    fetching = false;
  }

  const inView = new IntersectionObserver(entries => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      inView.unobserve(entry.target);
      const pick = picks.find(p => p.element === entry.target);
      if (pick && pick.state === "waiting" && !queue.includes(pick)) queue.push(pick);
    }
    fetchPictures();
  }, { root: $("layout-gallery"), rootMargin: "100px" });

  function showModules(modules) {
    picks.length = 0;
    $("layout-gallery").replaceChildren(...modules.flatMap(m => {
      const names = m.gauges.length ? m.gauges : [""];
      return names.map(name => {
        const element = document.createElement("button");
        element.type = "button";
        element.className = "layout-pick";
        element.setAttribute("role", "option");
        element.setAttribute("aria-selected", "false");
        element.draggable = true;
        // As the line added names it: module!gauge, the gauge's declared name filled in.
        const label = name ? `${m.module}!${name}` : m.module;
        element.innerHTML = '<span class="picture"></span><span class="name"></span><span class="where"></span>';
        element.querySelector(".name").textContent = label;
        element.querySelector(".where").textContent = `${m.folder} folder`;
        const pick = { element, module: m.module, gauge: name, label, size: null, state: "waiting" };
        if (m.error) {
          pick.state = "failed";
          element.title = m.error;
          element.querySelector(".picture").textContent = "unreadable";
        }
        element.dataset.module = m.module;
        element.dataset.gauge = name;
        element.addEventListener("click", () => choose(pick));
        element.addEventListener("dblclick", () => {
          choose(pick);
          addGauge(pick);
        });
        element.addEventListener("dragstart", event => {
          choose(pick);
          event.dataTransfer.setData("text/plain", label);
          event.dataTransfer.effectAllowed = "copy";
        });
        picks.push(pick);
        return element;
      });
    }));
    for (const pick of picks) inView.observe(pick.element);
  }

  // A gauge dragged from the list onto the panel goes where it is let go.
  const dropZone = canvas.parentElement;
  dropZone.addEventListener("dragover", event => {
    if (!picked || !layout) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  });
  dropZone.addEventListener("drop", event => {
    if (!picked || !layout) return;
    event.preventDefault();
    const rect = canvas.getBoundingClientRect();
    const k = cssPerUnit();
    addGauge(picked, { x: (event.clientX - rect.left) / k.x, y: (event.clientY - rect.top) / k.y });
  });
  $("layout-window").addEventListener("click", () => {
    const window = served();
    const change = { window: window.index };
    const w = Number($("layout-width").value), h = Number($("layout-height").value);
    if (w) change.size_mm = h ? [w, h] : [w];
    const file = $("layout-file").value.trim();
    if (file && file !== window.file) change.file = file;
    if (Object.keys(change).length === 1) return say("say a size_mm width, or a background file");
    step("/api/layout", change);
  });

  new ResizeObserver(() => { if (on) draw(); }).observe(canvas);

  // ---- Start: only a server started with --edit answers -----------------------------------------

  async function start() {
    try {
      layout = await call("/api/layout");
    } catch {
      layout = null;
    }
    if (!layout || !layout.editable) {
      layout = null;
      return;  // not laid out here: started without --edit
    }
    panelBox.hidden = false;
    try {
      showModules((await call("/api/layout/modules")).modules);
    } catch (error) {
      say(error.message);
    }
    await refreshState();
    draw();
  }
  // What the browser tests read.
  window.layoutMode = { get layout() { return layout; }, get busy() { return busy; }, warnings: () => layout ? warnings() : [],
                        picks: () => picks.map(p => ({ label: p.label, module: p.module, gauge: p.gauge, size: p.size, state: p.state })) };
  start();
})();
