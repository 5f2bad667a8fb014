// The engine controls as a pilot knows them, under the panel: throttle, propeller and mixture
// levers, the magneto key switch, the master and boost pump switches, the fuel selector and the
// primer (the panel's primer knob moves only in the picture: this one pumps the strokes). Each
// appears only when the aircraft the server runs has its input, so the strip follows the names
// the server reports.
"use strict";

const ControlStrip = (() => {
  const levers = [
    { name: "throttle", label: "THROTTLE", top: "OPEN", bottom: "IDLE" },
    { name: "propeller", label: "PROP", top: "HIGH RPM", bottom: "LOW RPM" },
    { name: "mixture", label: "MIXTURE", top: "RICH", bottom: "CUT-OFF" },
  ];
  const switches = [
    { name: "master", label: "MASTER" },
    { name: "boost_pump", label: "BOOST PUMP" },
  ];
  // Position names when the server gives none, by the number of positions the input has.
  const magnetoNames = { 5: ["OFF", "R", "L", "BOTH", "START"], 2: ["OFF", "BOTH"] };
  const tankNames = ["OFF", "F", "C", "R"];
  const tankReadings = { F: "fuel_f", C: "fuel_c", R: "fuel_r", L: "fuel_l" };

  // name -> { show(value, readings) }; the names the strip took from the side column.
  const shown = new Map();
  let send = () => {};
  // A control the pilot is working is not moved by the readings until a second after.
  const busy = new Map();
  const hold = name => busy.set(name, performance.now());
  const held = name => performance.now() - (busy.get(name) ?? -Infinity) < 1000;

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function group(label, className = "") {
    const box = element("div", "group " + className);
    box.append(element("div", "name", label));
    return box;
  }

  const fraction = (r, value) => (r.max > r.min ? (value - r.min) / (r.max - r.min) : 0);
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const percent = (r, value) => `${Math.round(fraction(r, value) * 100)} %`;

  // ---- Levers -----------------------------------------------------------------------------------

  function lever(look, r) {
    const box = element("div", "lever");
    box.dataset.name = look.name;
    const travel = element("div", "travel");
    travel.setAttribute("role", "slider");
    travel.tabIndex = 0;
    travel.dataset.control = look.name;
    travel.setAttribute("aria-label", look.label.toLowerCase());
    travel.setAttribute("aria-orientation", "vertical");
    travel.setAttribute("aria-valuemin", String(r.min));
    travel.setAttribute("aria-valuemax", String(r.max));
    const knob = element("div", "knob");
    travel.append(element("div", "slot"), knob);
    const value = element("div", "value");
    box.append(element("div", "end", look.top), travel, element("div", "end", look.bottom),
               element("div", "name", look.label), value);

    let current = r.value ?? r.min;
    const place = v => {
      current = clamp(v, r.min, r.max);
      // The knob's centre runs half a knob inside the slot's ends, so it never covers the end names.
      knob.style.top = `calc(1em + ${(1 - fraction(r, current)).toFixed(4)} * (100% - 2em))`;
      travel.setAttribute("aria-valuenow", String(current));
      travel.setAttribute("aria-valuetext", percent(r, current));
      value.textContent = percent(r, current);
    };
    const move = v => {
      hold(look.name);
      place(v);
      send(look.name, current);
    };
    const fromPointer = event => {
      const box = travel.getBoundingClientRect();
      const inset = parseFloat(getComputedStyle(travel).fontSize);  // the 1em the knob keeps from each end
      return r.min + (1 - clamp((event.clientY - box.top - inset) / (box.height - 2 * inset), 0, 1)) * (r.max - r.min);
    };
    let dragging = null;
    travel.addEventListener("pointerdown", event => {
      if (dragging !== null || (event.pointerType === "mouse" && event.button !== 0)) return;
      dragging = event.pointerId;
      travel.setPointerCapture(event.pointerId);
      travel.focus();
      move(fromPointer(event));
      event.preventDefault();
    });
    travel.addEventListener("pointermove", event => { if (event.pointerId === dragging) move(fromPointer(event)); });
    const end = event => { if (event.pointerId === dragging) dragging = null; };
    travel.addEventListener("pointerup", end);
    travel.addEventListener("pointercancel", end);
    const small = (r.max - r.min) / 100, large = (r.max - r.min) / 10;
    const keys = { ArrowUp: small, ArrowRight: small, ArrowDown: -small, ArrowLeft: -small, PageUp: large, PageDown: -large };
    travel.addEventListener("keydown", event => {
      if (event.key in keys) move(current + keys[event.key]);
      else if (event.key === "Home") move(r.min);
      else if (event.key === "End") move(r.max);
      else return;
      event.preventDefault();
    });
    place(current);
    return { element: box, show: v => { if (dragging === null && !held(look.name)) place(v); } };
  }

  // ---- Switches ---------------------------------------------------------------------------------

  function toggle(look, r) {
    const button = element("button", "toggle");
    button.type = "button";
    button.setAttribute("role", "switch");
    button.dataset.control = look.name;
    const base = element("span", "base");
    base.append(element("span", "bat"));
    const state = element("span", "state");
    button.append(element("span", "name", look.label), base, state);
    let on = false;
    const place = v => {
      on = v >= 0.5;
      button.setAttribute("aria-checked", String(on));
      state.textContent = on ? "ON" : "OFF";
    };
    button.addEventListener("click", () => {
      hold(look.name);
      place(on ? r.min : r.max);
      send(look.name, on ? r.max : r.min);
    });
    place(r.value ?? 0);
    return { element: button, show: v => { if (!held(look.name)) place(v); } };
  }

  // ---- The magneto key switch ---------------------------------------------------------------------

  // The key's positions, each with what it sets; START springs back when let go.
  function keyPositions(magnetos, starter) {
    const count = Math.round(magnetos.max - magnetos.min) + 1;
    const names = magnetos.choices?.map(c => c.toUpperCase()) ?? magnetoNames[count];
    if (!names || names.length !== count) return null;
    const positions = names.map((label, i) => ({ label, settings: { magnetos: magnetos.min + i } }));
    const start = positions.find(p => p.label === "START");
    if (start) {
      start.springsTo = positions[positions.length - 2];
    } else if (starter) {
      // Ignition and starter as two inputs: START is both on, while held.
      const on = positions[positions.length - 1];
      positions.push({ label: "START", settings: { ...on.settings, starter: starter.max }, springsTo: on,
                       release: { starter: starter.min } });
    }
    return positions;
  }

  function keySwitch(magnetos, starter) {
    const positions = keyPositions(magnetos, starter);
    if (!positions) return null;
    const spread = 30;  // degrees between positions
    const angleOf = i => (i - (positions.length - 1) / 2) * spread;
    const key = element("div", "key");
    key.tabIndex = 0;
    key.dataset.control = "magnetos";
    key.setAttribute("role", "slider");
    key.setAttribute("aria-label", "magnetos");
    key.setAttribute("aria-valuemin", "0");
    key.setAttribute("aria-valuemax", String(positions.length - 1));
    const face = element("div", "face");
    const blade = element("div", "blade");
    face.append(blade);
    key.append(face);
    const marks = positions.map((p, i) => {
      // Placed in the key's own units (the label's smaller letters are inside), so that a mark
      // stands where a press on it turns the key to.
      const mark = element("span", "mark");
      mark.append(element("span", "", p.label));
      const a = angleOf(i) * Math.PI / 180;
      // About the face's middle (--key-centre) at --key-reach, which the page's layouts size.
      mark.style.left = `calc(50% + ${Math.sin(a).toFixed(4)} * var(--key-reach))`;
      mark.style.top = `calc(var(--key-centre) - ${Math.cos(a).toFixed(4)} * var(--key-reach))`;
      key.append(mark);
      return mark;
    });
    let at = 0;
    const place = i => {
      at = i;
      blade.style.transform = `rotate(${angleOf(i)}deg)`;
      marks.forEach((m, j) => m.classList.toggle("at", j === i));
      key.setAttribute("aria-valuenow", String(i));
      key.setAttribute("aria-valuetext", positions[i].label);
      key.dataset.position = positions[i].label;
    };
    const turn = i => {
      if (i === at) return;
      hold("magnetos");
      const leaving = positions[at];
      place(i);
      const settings = { ...(leaving.release || {}), ...positions[i].settings };
      for (const [name, value] of Object.entries(settings)) send(name, value);
    };
    const letGo = () => { if (positions[at].springsTo) turn(positions.indexOf(positions[at].springsTo)); };
    const fromPointer = event => {
      const box = face.getBoundingClientRect();
      const degrees = Math.atan2(event.clientX - (box.left + box.width / 2), (box.top + box.height / 2) - event.clientY) * 180 / Math.PI;
      return clamp(Math.round(degrees / spread + (positions.length - 1) / 2), 0, positions.length - 1);
    };
    let dragging = null;
    key.addEventListener("pointerdown", event => {
      if (dragging !== null || (event.pointerType === "mouse" && event.button !== 0)) return;
      dragging = event.pointerId;
      key.setPointerCapture(event.pointerId);
      key.focus();
      turn(fromPointer(event));
      event.preventDefault();
    });
    key.addEventListener("pointermove", event => { if (event.pointerId === dragging) turn(fromPointer(event)); });
    const end = event => {
      if (event.pointerId !== dragging) return;
      dragging = null;
      letGo();
    };
    key.addEventListener("pointerup", end);
    key.addEventListener("pointercancel", end);
    key.addEventListener("keydown", event => {
      const step = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 }[event.key];
      if (step === undefined) return;
      event.preventDefault();
      if (!event.repeat) turn(clamp(at + step, 0, positions.length - 1));
    });
    // Held on START by a key as by a finger: it springs back when the key is let go.
    key.addEventListener("keyup", event => { if (event.key in { ArrowRight: 1, ArrowUp: 1 }) letGo(); });
    key.addEventListener("blur", letGo);
    place(0);
    const box = group("MAGNETOS", "magnetos");
    box.append(key);
    return {
      element: box,
      show: (_, readings) => {
        if (dragging !== null || held("magnetos")) return;
        const value = name => readings.find(r => r.name === name)?.value;
        // The position whose settings are all what the aircraft has; START only while the pilot holds it.
        const i = positions.findIndex(p => !p.springsTo &&
          Object.entries(p.settings).every(([name, v]) => Math.round(value(name)) === v));
        if (i >= 0) place(i);
      },
    };
  }

  // ---- The fuel selector --------------------------------------------------------------------------

  function fuelSelector(r) {
    const count = Math.round(r.max - r.min) + 1;
    const names = r.choices?.map(c => c.toUpperCase()) ?? (count === tankNames.length ? tankNames : null);
    if (!names) return null;
    const box = group("FUEL", "fuel");
    const list = element("div", "selector");
    list.setAttribute("role", "radiogroup");
    list.setAttribute("aria-label", "fuel selector");
    const buttons = names.map((name, i) => {
      const b = element("button");
      b.type = "button";
      b.setAttribute("role", "radio");
      b.dataset.control = "fuel_selector";
      b.dataset.position = name;
      const fuel = element("small");
      b.append(name, fuel);
      b.addEventListener("click", () => {
        hold("fuel_selector");
        place(i);
        send("fuel_selector", r.min + i);
      });
      list.append(b);
      return { button: b, fuel, tank: tankReadings[name] };
    });
    const place = i => buttons.forEach((b, j) => b.button.setAttribute("aria-checked", String(i === j)));
    box.append(list);
    place(Math.round((r.value ?? r.min) - r.min));
    return {
      element: box,
      show: (v, readings) => {
        for (const b of buttons) {
          const tank = readings.find(x => x.name === b.tank);
          if (tank && Number.isFinite(tank.value)) b.fuel.textContent = `${tank.value.toFixed(1)} ${tank.unit}`;
        }
        if (!held("fuel_selector")) place(Math.round(v - r.min));
      },
    };
  }

  // ---- The primer ---------------------------------------------------------------------------------

  // One press, one stroke of fuel into the cylinders; the count goes back to 0 once the engine starts.
  function primer(r) {
    const box = group("PRIMER", "primer");
    const button = element("button", "prime", "PRIME");
    button.type = "button";
    button.dataset.control = "primer";
    button.title = "One stroke of the primer each press: a cold engine wants 2 to 6, more than about 10 floods " +
                   "it, a warm one none. (The panel's primer knob only moves in the picture.)";
    const count = element("div", "value");
    box.append(button, count);
    let strokes = r.value ?? r.min;
    const place = v => {
      strokes = v;
      count.textContent = `${Math.round(v)} stroke${Math.round(v) === 1 ? "" : "s"}`;
    };
    button.addEventListener("click", () => {
      if (strokes >= r.max) return;
      hold("primer");
      place(strokes + 1);
      send("primer", strokes);
    });
    place(strokes);
    return { element: box, show: v => { if (!held("primer")) place(v); } };
  }

  // ---- The strip --------------------------------------------------------------------------------

  // Builds the strip from the settable inputs; returns the names it shows.
  function build(container, settable, sendSetting) {
    send = sendSetting;
    shown.clear();
    container.replaceChildren();
    const byName = new Map(settable.map(r => [r.name, r]));
    const add = (names, control) => {
      if (!control) return;
      for (const name of names) shown.set(name, control);
      return control;
    };

    const leverBox = group("ENGINE", "levers");
    leverBox.replaceChildren();
    for (const look of levers) {
      const r = byName.get(look.name);
      if (r) leverBox.append(add([look.name], lever(look, r)).element);
    }
    if (leverBox.children.length) container.append(leverBox);

    const magnetos = byName.get("magnetos");
    if (magnetos) {
      const starter = byName.get("starter");
      const control = keySwitch(magnetos, starter);
      if (control) container.append(add(starter ? ["magnetos", "starter"] : ["magnetos"], control).element);
    }

    const switchBox = group("SWITCHES", "switches");
    switchBox.replaceChildren();
    for (const look of switches) {
      const r = byName.get(look.name);
      if (r && r.step === 1 && r.max - r.min === 1) switchBox.append(add([look.name], toggle(look, r)).element);
    }
    if (switchBox.children.length) container.append(switchBox);

    const selector = byName.get("fuel_selector");
    if (selector) {
      const control = fuelSelector(selector);
      if (control) container.append(add(["fuel_selector"], control).element);
    }

    const strokes = byName.get("primer");
    if (strokes) container.append(add(["primer"], primer(strokes)).element);
    return new Set(shown.keys());
  }

  // Shows the aircraft as it stands; controls the pilot is working stay where the pilot put them.
  function show(readings) {
    const done = new Set();
    for (const r of readings) {
      const control = shown.get(r.name);
      if (!control || done.has(control) || r.value === null) continue;
      done.add(control);
      control.show(r.value, readings);
    }
  }

  return { build, show };
})();
