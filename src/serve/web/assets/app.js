// The fleet page's script: live updates, and a question before every switch. The page reads
// without it; controller text is always set as text, never as markup.
"use strict";
(function () {
  const token = (document.querySelector('meta[name="zvk-token"]') || {}).content || "";
  const body = document.body;
  if (!document.getElementById("fleet")) return;  // the sign-in form
  let version = Number(body.dataset.version || 0);
  const maySwitch = body.dataset.switch === "1";
  const live = document.getElementById("live");
  let shownAt = new Date();

  function el(tag, attributes, text) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(action, label, what, data) {
    const b = el("button", Object.assign({ type: "button", "data-action": action,
                                            "aria-label": what }, data), label);
    return b;
  }

  function outletName(o) { return o.name || "Outlet " + o.outlet; }

  function card(c) {
    const section = el("section", { class: "card" + (c.ok ? "" : " down"),
                                    "data-controller": c.controller,
                                    "aria-labelledby": "h-" + c.controller });
    section.append(el("h2", { id: "h-" + c.controller }, c.controller));
    const meta = el("p", { class: "meta" });
    if (!c.lastRead) {
      meta.textContent = "Not read yet.";
    } else if (c.ok) {
      meta.append(c.model + " \u00b7 answered at ", el("time", { datetime: c.lastRead }, c.lastRead));
    } else {
      meta.append(el("strong", {}, "Does not answer:"), " " + c.error.message +
                  " \u00b7 last tried at ", el("time", { datetime: c.lastRead }, c.lastRead));
    }
    section.append(meta, el("p", { class: "outcome", role: "status" }));
    if (maySwitch && c.switchesAll) {
      const all = el("p", { class: "all" });
      const data = { "data-controller": c.controller, "data-outlets": "all" };
      all.append(button("on", "All on", "All outlets of " + c.controller + ", on", data),
                 button("off", "All off", "All outlets of " + c.controller + ", off", data));
      section.append(all);
    }
    if (!c.ok) return section;
    const table = el("table");
    const head = el("tr");
    for (const title of ["#", "Name", "State"].concat(maySwitch ? ["Switch"] : [])) {
      head.append(el("th", { scope: "col" }, title));
    }
    table.append(el("thead"), el("tbody"));
    table.tHead.append(head);
    for (const o of c.outlets) {
      const row = el("tr");
      row.append(el("td", {}, String(o.outlet)), el("td", {}, outletName(o)),
                 el("td", { class: "state " + (o.on ? "on" : "off") },
                    (o.on ? "on" : "off") + (o.locked ? ", locked" : "")));
      if (maySwitch) {
        const cell = el("td");
        const buttons = el("div", { class: "buttons" });
        cell.append(buttons);
        if (!o.locked) {
          const label = "Outlet " + o.outlet + ", " + outletName(o);
          const data = { "data-controller": c.controller, "data-outlets": String(o.outlet),
                         "data-name": outletName(o) };
          buttons.append(button("on", "On", label + ", on", data),
                      button("off", "Off", label + ", off", data),
                      button("cycle", "Cycle", label + ", cycle", data));
        }
        row.append(cell);
      }
      table.tBodies[0].append(row);
    }
    section.append(table);
    return section;
  }

  function show(state) {
    const fleet = document.getElementById("fleet");
    for (const c of state.controllers) {
      const old = fleet.querySelector('section[data-controller="' + CSS.escape(c.controller) + '"]');
      const fresh = card(c);
      const said = old && old.querySelector(".outcome");
      if (said) fresh.querySelector(".outcome").textContent = said.textContent;
      if (old) old.replaceWith(fresh); else fleet.append(fresh);
    }
    version = state.version;
    shownAt = new Date();
    live.textContent = "Live: updated " + shownAt.toLocaleTimeString() + ".";
    live.classList.remove("stale");
  }

  function stale(why) {
    live.textContent = "Stale: showing the state of " + shownAt.toLocaleTimeString() +
      "; " + why + " Trying again.";
    live.classList.add("stale");
  }

  // Each answer comes when something changed (or after a while with nothing new); where the
  // wait breaks, a plain read every two seconds until zvkd answers again.
  async function follow() {
    for (;;) {
      try {
        const reply = await fetch("/api/v1/state?after=" + version,
                                  { credentials: "same-origin", cache: "no-store" });
        if (reply.status === 401 || reply.status === 403) {
          stale("the sign-in has ended: reload the page to sign in again.");
          return;
        }
        if (!reply.ok) throw new Error("zvkd answered " + reply.status + ".");
        show(await reply.json());
      } catch (e) {
        stale("zvkd does not answer.");
        await new Promise(r => setTimeout(r, 2000));
      }
    }
  }

  function question(b) {
    const action = b.dataset.action;
    const verb = action === "cycle" ? "Cycle" : "Switch " + action;
    if (b.dataset.group) return verb + " group " + b.dataset.group + " (" + b.dataset.members + ")?";
    if (b.dataset.outlets === "all") return verb + " all outlets of " + b.dataset.controller + "?";
    return verb + " outlet " + b.dataset.outlets + ", " + b.dataset.name + ", on " +
      b.dataset.controller + "?";
  }

  function outcomeOf(result) {
    if (result.error) return result.controller + ": " + result.error.message;
    if (result.note) return result.controller + ": " + result.note;
    return result.controller + ": done.";
  }

  // The card may have been drawn anew while the switch went on: its line is looked up when
  // there is something to say.
  function say(b, text) {
    const card = b.dataset.group ? document.querySelector("section.groups")
      : document.querySelector('section[data-controller="' + CSS.escape(b.dataset.controller) + '"]');
    if (card) card.querySelector(".outcome").textContent = text;
  }

  async function press(b) {
    if (!window.confirm(question(b))) return;
    say(b, "Switching\u2026");
    const order = { outlets: b.dataset.outlets, action: b.dataset.action };
    if (b.dataset.controller) order.controller = b.dataset.controller;
    try {
      const reply = await fetch("/api/v1/switch", {
        method: "POST", credentials: "same-origin",
        headers: { "Content-Type": "application/json", "X-ZVK-Token": token },
        body: JSON.stringify(order) });
      const answer = await reply.json();
      if (answer.results) {
        say(b, answer.results.map(outcomeOf).join(" "));
      } else {
        say(b, answer.error ? answer.error.message : "zvkd answered " + reply.status + ".");
      }
    } catch (e) {
      say(b, "zvkd did not answer; the switch may not have happened.");
    }
  }

  live.textContent = "Live: updated " + shownAt.toLocaleTimeString() + ".";
  document.getElementById("fleet").addEventListener("click", event => {
    const b = event.target.closest("button[data-action]");
    if (b) press(b);
  });
  follow();
})();
