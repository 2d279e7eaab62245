// A user of the program's main page, for the GTK program's tests: finds fields by their labels,
// buttons by their names and parts of the page by their aria-labels, as a person reads them; types,
// clicks and waits for texts. Installed once per page as window.__user; every notice shown from
// then on is kept in order, since each stays on screen for a few seconds only.
(() => {
  if (window.__user) return;

  const norm = (s) => (s || "").replace(/\s+/g, " ").trim();
  const shown = (el) => el.getClientRects().length > 0;
  const fail = (text) => {
    throw new Error(text);
  };

  const notices = [];
  const watched = new Map(); // selector -> every distinct text seen there, in order
  const look = () => {
    for (const n of document.querySelectorAll(".notice")) {
      if (n.__seen) continue;
      n.__seen = true;
      notices.push(norm(n.textContent));
    }
    for (const [selector, texts] of watched) {
      for (const el of document.querySelectorAll(selector)) {
        const t = norm(el.textContent);
        if (t && texts[texts.length - 1] !== t) texts.push(t);
      }
    }
  };
  new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });

  // A part of the page by its aria-label (a card, a task row, a room card), else the page.
  const part = (name) => {
    if (!name) return document.body;
    const found = [...document.querySelectorAll("[aria-label]")].filter(
      (e) => e.getAttribute("aria-label") === name && !e.matches("button, input, select, textarea") && shown(e),
    );
    return found[0] || fail(`no part of the page named "${name}"`);
  };

  const nameOf = (el) => norm(el.getAttribute("aria-label") || el.textContent);

  const button = (name, within) =>
    [...part(within).querySelectorAll("button")].find((b) => nameOf(b) === name && shown(b)) ||
    fail(`no button "${name}"${within ? ` in "${within}"` : ""}`);

  const field = (label, within) => {
    const root = part(within);
    for (const l of root.querySelectorAll("label")) {
      if (norm(l.textContent) !== label) continue;
      const c = l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input, select, textarea");
      if (c) return c;
    }
    return (
      [...root.querySelectorAll("input, select, textarea")].find((e) => e.getAttribute("aria-label") === label) ||
      fail(`no field "${label}"`)
    );
  };

  const until = async (what, test, ms = 20000) => {
    const end = Date.now() + ms;
    for (;;) {
      const v = test();
      if (v) return v;
      if (Date.now() > end) {
        const name = typeof what === "function" ? what() : what;
        fail(`waited ${ms} ms for ${name}; the page reads: ${norm(document.body.innerText)}`);
      }
      await new Promise((done) => setTimeout(done, 30));
    }
  };

  // Looks again until `find` stops throwing: a click's effect reaches the page a render later.
  const soon = async (find, ms = 10000) => {
    const end = Date.now() + ms;
    for (;;) {
      try {
        return find();
      } catch (e) {
        if (Date.now() > end) throw e;
      }
      await new Promise((done) => setTimeout(done, 20));
    }
  };
  const settled = () => new Promise((done) => setTimeout(done, 0));

  window.__user = {
    notices,
    // The distinct texts an element matching `selector` shows from now on.
    watch(selector) {
      const texts = [];
      watched.set(selector, texts);
      look();
      return texts;
    },
    seen(selector) {
      return watched.get(selector) || [];
    },
    async view(name) {
      const nav = [...document.querySelectorAll(".nav-item")];
      (nav.find((b) => norm(b.querySelector(".nav-name").textContent) === name) || fail(`no view "${name}"`)).click();
      await settled();
    },
    async click(name, within) {
      const b = await soon(() => {
        const b = button(name, within);
        return b.disabled ? fail(`button "${name}" is disabled`) : b;
      });
      b.click();
      await settled();
    },
    enabled(name, within) {
      return !button(name, within).disabled;
    },
    has(name, within) {
      return [...part(within).querySelectorAll("button")].some((b) => nameOf(b) === name && shown(b));
    },
    async type(label, text, within) {
      const c = await soon(() => field(label, within));
      c.focus();
      c.value = text;
      c.dispatchEvent(new Event("input", { bubbles: true }));
      await settled();
    },
    // Enter in a field.
    async enter(label, within) {
      (await soon(() => field(label, within))).dispatchEvent(
        new KeyboardEvent("keydown", { key: "Enter", bubbles: true }),
      );
      await settled();
    },
    value(label, within) {
      return field(label, within).value;
    },
    // Picks the entry of a choice list by the text it shows.
    async choose(label, shownText, within) {
      const c = await soon(() => field(label, within));
      const o = [...c.options].find((x) => norm(x.textContent) === shownText) || fail(`no "${shownText}" in "${label}"`);
      c.value = o.value;
      c.dispatchEvent(new Event("change", { bubbles: true }));
      await settled();
    },
    options(label, within) {
      return [...field(label, within).options].map((o) => norm(o.textContent));
    },
    checked(label, within) {
      return field(label, within).checked;
    },
    async check(label, on, within) {
      const c = await soon(() => field(label, within));
      if (c.checked !== on) c.click();
      await settled();
    },
    text(within) {
      return norm(part(within).innerText);
    },
    exists(within) {
      return [...document.querySelectorAll("[aria-label]")].some((e) => e.getAttribute("aria-label") === within);
    },
    until,
    async waitText(text, within, ms) {
      return until(`"${text}"${within ? ` in "${within}"` : ""}`, () => {
        try {
          return norm(part(within).innerText).includes(text);
        } catch {
          return false;
        }
      }, ms);
    },
    async waitNotice(text, ms) {
      await until(() => `the notice "${text}" (seen: ${JSON.stringify(notices)})`, () => notices.includes(text), ms);
    },
  };
})();
