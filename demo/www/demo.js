// tolvi bridge demo: calls every member of window.tolviDesktop and shows every
// event the shell raises. Plain JavaScript, no build step, nothing loaded from
// elsewhere. Read it top to bottom: the bridge calls are all in `invoke`,
// `ask`, `sendState`, `sendNote`, `quit` and the event handlers in `onEvent`.
"use strict";

// Types: demo/tolvi-desktop.d.ts (the bridge) and the JSDoc below (this page),
// checked with `tsc -p demo`.

/**
 * The members of window.tolviDesktop that are methods.
 * @typedef {Exclude<keyof TolviDesktop, "platform" | "version">} TolviMethod
 */
/**
 * One event as the log shows it: its name, its detail and when it came.
 * @typedef {{
 *   [N in keyof TolviEventMap]: { name: N, detail: TolviEventMap[N]["detail"], at: Date }
 * }[keyof TolviEventMap]} EventEntry
 */
/**
 * The elements of index.html by id, so that `$` gives each its type.
 * @typedef {{
 *   "add-bot": HTMLButtonElement, "ask-permission": HTMLButtonElement,
 *   "ask-update": HTMLButtonElement, "auto-send": HTMLInputElement,
 *   badge: HTMLInputElement, "badge-error": HTMLParagraphElement,
 *   "badge-from-bots": HTMLButtonElement, "bot-rows": HTMLTableSectionElement,
 *   "bot-warning": HTMLSpanElement, "bridge-status": HTMLSpanElement,
 *   "card-state": HTMLElement, "card-update": HTMLElement,
 *   "clear-log": HTMLButtonElement, counters: HTMLUListElement,
 *   "do-update": HTMLButtonElement, log: HTMLOListElement,
 *   "log-calls": HTMLInputElement, "member-rows": HTMLTableSectionElement,
 *   "no-bridge": HTMLDivElement, "note-body": HTMLInputElement,
 *   "note-bot": HTMLSelectElement, "note-title": HTMLInputElement,
 *   notifications: HTMLInputElement, "offer-text": HTMLParagraphElement,
 *   "permission-answer": HTMLOutputElement, platform: HTMLElement,
 *   quit: HTMLButtonElement, "request-permission": HTMLButtonElement,
 *   "send-note": HTMLButtonElement, "send-state": HTMLButtonElement,
 *   settings: HTMLDivElement, "state-preview": HTMLPreElement,
 *   "state-sent": HTMLSpanElement, tray: HTMLInputElement,
 *   "update-answer": HTMLOutputElement, version: HTMLElement,
 *   show_badge: HTMLInputElement, "start-at-login": HTMLInputElement,
 *   "login-answer": HTMLOutputElement, "sign-in": HTMLButtonElement,
 *   "signed-in": HTMLOutputElement, "received-links": HTMLOListElement,
 *   "no-links": HTMLParagraphElement, "card-login": HTMLElement,
 * }} DemoElements
 */

(() => {
  /// The six events the shell raises on window; the value is in event.detail.
  /** @type {(keyof TolviEventMap)[]} */
  const EVENTS = [
    "tolvi:open-bot",
    "tolvi:open-settings",
    "tolvi:notifications",
    "tolvi:tick",
    "tolvi:update",
    "tolvi:open-url",
  ];

  /// Members of window.tolviDesktop, in the order the bridge creates them.
  /** @type {[keyof TolviDesktop, string, string][]} */
  const MEMBERS = [
    ["platform", "string", "the platform name, \"linux\""],
    ["version", "string", "the shell's version"],
    ["permission", "() → Promise", "\"granted\" or \"unsupported\""],
    ["requestPermission", "() → Promise", "the same check and answer"],
    ["notify", "({title, body, bot})", "shows a desktop notification"],
    ["state", "({bots, badge, notifications, tray, show_badge})", "reports bots, unread number and switches"],
    ["updateState", "() → Promise", "the update offer or null"],
    ["update", "()", "installs the offer, or opens the download page"],
    ["reply", "(id, value)", "the shell settles requests with it; the page never calls it"],
    ["startAtLogin", "() → Promise", "true or false: whether tolvi starts at login"],
    ["setStartAtLogin", "(on) → Promise", "turns it on or off; the state that results"],
  ];

  const BADGE_MAX = 4294967295;
  const PALETTE = ["#4f6bed", "#1f9d6a", "#e0833a", "#c2417b", "#0e8fb3", "#8a5cf6", "#d4a20b"];
  const LOG_LIMIT = 400;

  // The shell injects the bridge before any script of the page runs, so it is
  // either here now or not at all (an ordinary browser).
  const bridge =
    window.tolviDesktop !== null && typeof window.tolviDesktop === "object"
      ? window.tolviDesktop
      : null;
  const has = (/** @type {keyof TolviDesktop} */ member) =>
    bridge !== null && typeof bridge[member] === "function";
  const hasIpc = () => !!window.ipc && typeof window.ipc.postMessage === "function";

  // Listen at once: the shell may raise an event (an update offer, say) before
  // the document has finished loading. Such events wait here for the page.
  /** @type {EventEntry[]} */
  const early = [];
  /** @type {ReturnType<typeof createUi> | null} */
  let ui = null;
  for (const name of EVENTS) {
    window.addEventListener(name, (event) => {
      const entry = /** @type {EventEntry} */ ({ name, detail: event.detail, at: new Date() });
      if (ui) {
        ui.onEvent(entry);
      } else {
        early.push(entry);
      }
    });
  }

  document.addEventListener("DOMContentLoaded", () => {
    ui = createUi();
    for (const entry of early.splice(0)) {
      ui.onEvent(entry);
    }
    ui.start();
  });

  function createUi() {
    /**
     * @template {keyof DemoElements} K
     * @param {K} id
     * @returns {DemoElements[K]}
     */
    const $ = (id) => /** @type {DemoElements[K]} */ (document.getElementById(id));

    /** @type {{ bots: TolviBot[], openedBotId: string | null, offer: TolviUpdate | null | undefined, signInState: string | null }} */
    const model = {
      bots: [
        { id: "ada", name: "Ada", color: "#4f6bed", unread: true, running: false },
        { id: "brix", name: "Brix", color: "#1f9d6a", unread: false, running: true },
        { id: "cleo", name: "Cleo", color: "#e0833a", unread: true, running: false },
      ],
      openedBotId: null,
      offer: undefined, // undefined: not known yet; null: the shell has none
      signInState: null, // the state of the sign-in under way, if any
    };
    const counts = Object.fromEntries(EVENTS.map((name) => [name, 0]));
    let sendTimer = 0;

    // ---- the bridge ----------------------------------------------------------

    /// Calls one member and logs the call; a throwing bridge is logged, not fatal.
    /**
     * @template {TolviMethod} M
     * @param {M} member
     * @param {Parameters<TolviDesktop[M]>} args
     * @returns {ReturnType<TolviDesktop[M]> | undefined}
     */
    function invoke(member, ...args) {
      const shown = args.length ? args.map((arg) => JSON.stringify(arg)).join(", ") : "";
      addLog("call", `${member}(${shown ? "…" : ""})`, shown);
      try {
        return /** @type {(...values: Parameters<TolviDesktop[M]>) => ReturnType<TolviDesktop[M]>} */ (
          /** @type {TolviDesktop} */ (bridge)[member]
        )(...args);
      } catch (error) {
        addLog("error", `${member} threw`, String(error));
        return undefined;
      }
    }

    /// Calls a request member and shows what its promise resolves to. The
    /// promise has no time limit: a request the shell drops stays pending.
    /**
     * @param {"permission" | "requestPermission" | "updateState" | "startAtLogin"} member
     * @param {HTMLOutputElement} output
     */
    function ask(member, output) {
      const started = performance.now();
      output.textContent = "waiting for the reply…";
      output.dataset.state = "pending";
      Promise.resolve(/** @type {Promise<unknown> | undefined} */ (invoke(member))).then(
        (value) => {
          const ms = Math.round(performance.now() - started);
          const text = value === undefined ? "undefined" : JSON.stringify(value);
          output.textContent = text;
          output.dataset.state = "done";
          output.title = `resolved after ${ms} ms`;
          addLog("reply", `${member}() resolved`, `${text}  (${ms} ms)`);
          if (member === "updateState") {
            model.offer = /** @type {TolviUpdate | null} */ (value);
            renderOffer();
          }
          if (member === "startAtLogin") {
            $("start-at-login").checked = value === true;
          }
        },
        (error) => {
          output.textContent = `rejected: ${error}`;
          output.dataset.state = "error";
          addLog("error", `${member}() rejected`, String(error));
        },
      );
    }

    /// The argument of state(): the page's whole picture, sent every time.
    function currentState() {
      return {
        bots: model.bots.map(({ id, name, color, unread, running }) => ({
          id,
          name,
          color,
          unread,
          running,
        })),
        badge: Number($("badge").value),
        notifications: $("notifications").checked,
        tray: $("tray").checked,
        show_badge: $("show_badge").checked,
      };
    }

    function badgeIsValid() {
      const text = $("badge").value.trim();
      return /^\d+$/.test(text) && Number(text) <= BADGE_MAX;
    }

    function sendState() {
      clearTimeout(sendTimer);
      if (!has("state")) {
        return;
      }
      // The shell accepts only a whole number in range and ignores anything
      // else without an answer, so check here where the user can see it.
      if (!badgeIsValid()) {
        $("badge-error").hidden = false;
        return;
      }
      invoke("state", currentState());
      $("state-sent").textContent = `sent ${clock(new Date()).slice(0, 8)}`;
    }

    function sendNote() {
      invoke("notify", {
        title: $("note-title").value,
        body: $("note-body").value,
        bot: $("note-bot").value,
      });
    }

    function quit() {
      // The bridge has no quit member; this is the message Ctrl+Q posts.
      const text = JSON.stringify({ type: "quit" });
      addLog("call", "ipc.postMessage(…)", JSON.stringify(text));
      /** @type {TolviIpc} */ (window.ipc).postMessage(text);
    }

    /// Turns the start at login on or off; the switch then shows what the
    /// shell reports, which is the old state when the entry could not be
    /// written.
    function setStartAtLogin() {
      const wanted = $("start-at-login").checked;
      $("login-answer").textContent = "waiting for the reply…";
      Promise.resolve(invoke("setStartAtLogin", wanted)).then((value) => {
        $("start-at-login").checked = value === true;
        $("login-answer").textContent =
          value === wanted ? JSON.stringify(value) : `${JSON.stringify(value)} (not written)`;
        addLog("reply", "setStartAtLogin() resolved", JSON.stringify(value));
      });
    }

    /// Signs in the way an application must where the provider refuses
    /// embedded web views: the provider's page opens in the system browser
    /// (tolvi hands window.open to it), and the provider's redirect to
    /// tolvi://signed-in comes back as "tolvi:open-url". The state ties the
    /// answer to this request.
    function signIn() {
      model.signInState = Math.random().toString(36).slice(2);
      const url = new URL("provider/sign-in", location.href);
      url.searchParams.set("state", model.signInState);
      addLog("call", "window.open(…)", url.href);
      window.open(url.href, "_blank", "noopener");
      $("signed-in").textContent = "waiting for the browser…";
    }

    /** @param {string} link */
    function receiveLink(link) {
      $("no-links").hidden = true;
      $("received-links").prepend(el("li", {}, el("code", {}, link)));
      flash($("card-login"));
      // What a link means is the application's business; this one finishes
      // a sign-in when it answers the request made above.
      let url;
      try {
        url = new URL(link);
      } catch {
        return;
      }
      if (url.host === "signed-in" && model.signInState !== null) {
        const matches = url.searchParams.get("state") === model.signInState;
        $("signed-in").textContent = matches
          ? `signed in (code ${url.searchParams.get("code")})`
          : "refused: the answer belongs to another sign-in";
        if (matches) {
          model.signInState = null;
        }
      }
    }

    // ---- events from the shell -----------------------------------------------

    /** @param {EventEntry} entry */
    function onEvent({ name, detail, at }) {
      counts[name] += 1;
      renderCounters(name);
      addLog("event", name, detail === undefined ? "undefined" : JSON.stringify(detail), at);

      switch (name) {
        case "tolvi:open-bot":
          openBot(detail);
          break;
        case "tolvi:open-settings":
          // A real application opens its settings; here the switches light up.
          flash($("settings"));
          $("card-state").scrollIntoView({ block: "nearest", behavior: "smooth" });
          break;
        case "tolvi:notifications":
          // The user toggled the tray item. Take the value over; with
          // auto-send on, the next state() reports it back as the page's own.
          if (typeof detail === "boolean") {
            $("notifications").checked = detail;
            flash($("notifications").closest(".switch"));
            changed();
          }
          break;
        case "tolvi:tick":
          // Raised only while the window is hidden: a good moment for quiet
          // background work such as polling for news.
          break;
        case "tolvi:update":
          model.offer = detail;
          renderOffer();
          flash($("card-update"));
          break;
        case "tolvi:open-url":
          receiveLink(detail);
          break;
      }
    }

    /** @param {unknown} id */
    function openBot(id) {
      model.openedBotId = String(id);
      const index = model.bots.findIndex((bot) => bot.id === model.openedBotId);
      renderOpened();
      if (index < 0) {
        addLog("note", "no such bot", `the list has no bot with id ${JSON.stringify(id)}`);
        return;
      }
      const row = $("bot-rows").rows[index];
      flash(row);
      row.scrollIntoView({ block: "nearest", behavior: "smooth" });
    }

    // ---- bots and state ------------------------------------------------------

    /// Something in the state editor changed: refresh what depends on it and,
    /// with auto-send on, report the new state shortly (typing is coalesced).
    function changed() {
      $("badge-error").hidden = badgeIsValid();
      renderPreview();
      renderBotSelect();
      renderBotWarning();
      if ($("auto-send").checked) {
        clearTimeout(sendTimer);
        sendTimer = setTimeout(sendState, 250);
      }
    }

    function renderBots() {
      const body = $("bot-rows");
      body.replaceChildren(...model.bots.map(botRow));
      renderOpened();
    }

    /** @param {TolviBot} bot */
    function botRow(bot) {
      const row = el("tr");
      /**
       * @template {keyof TolviBot} K
       * @param {HTMLInputElement} input
       * @param {K} key
       * @param {(input: HTMLInputElement) => TolviBot[K]} read
       */
      const edit = (input, key, read) => {
        input.addEventListener("input", () => {
          bot[key] = read(input);
          if (key === "id") {
            renderOpened();
          }
          changed();
        });
        return input;
      };
      const text = (/** @type {"id" | "name"} */ key, /** @type {string} */ label) =>
        edit(el("input", { type: "text", value: bot[key], "aria-label": label, spellcheck: "false" }), key, (i) => i.value);
      const flag = (/** @type {"unread" | "running"} */ key) =>
        edit(el("input", { type: "checkbox", checked: bot[key], "aria-label": key }), key, (i) => i.checked);
      const remove = el("button", { type: "button", class: "icon", title: "Remove this bot", "aria-label": "Remove" }, "×");
      remove.addEventListener("click", () => {
        model.bots.splice(model.bots.indexOf(bot), 1);
        renderBots();
        changed();
      });

      row.append(
        el("td", { class: "col-color" }, edit(el("input", { type: "color", value: bot.color, "aria-label": "colour" }), "color", (i) => i.value)),
        el("td", {}, text("id", "id")),
        el("td", {}, text("name", "name")),
        el("td", { class: "col-flag" }, flag("unread")),
        el("td", { class: "col-flag" }, flag("running")),
        el("td", { class: "col-remove" }, remove),
      );
      return row;
    }

    function addBot() {
      let n = model.bots.length + 1;
      while (model.bots.some((bot) => bot.id === `bot-${n}`)) {
        n += 1;
      }
      model.bots.push({
        id: `bot-${n}`,
        name: `Bot ${n}`,
        color: PALETTE[(n - 1) % PALETTE.length],
        unread: false,
        running: false,
      });
      renderBots();
      changed();
      const rows = $("bot-rows").rows;
      /** @type {HTMLInputElement} */ (rows[rows.length - 1].querySelector('input[type="text"]')).focus();
    }

    function renderOpened() {
      [...$("bot-rows").rows].forEach((row, index) => {
        const bot = model.bots[index];
        row.classList.toggle("is-opened", !!bot && bot.id === model.openedBotId);
      });
    }

    function renderBotWarning() {
      const ids = model.bots.map((bot) => bot.id);
      const twice = ids.find((id, index) => ids.indexOf(id) !== index);
      const warning = $("bot-warning");
      warning.hidden = twice === undefined;
      warning.textContent =
        twice === undefined ? "" : `Two bots share the id "${twice}": the tray menu tells bots apart by id.`;
    }

    function renderBotSelect() {
      const select = $("note-bot");
      // Keep the user's choice while it exists; at first, take the first bot.
      const chosen = select.options.length ? select.value : model.bots[0]?.id;
      const options = model.bots.map((bot) =>
        el("option", { value: bot.id }, bot.name ? `${bot.name} (${bot.id})` : bot.id),
      );
      options.push(el("option", { value: "" }, "no bot (empty id)"));
      select.replaceChildren(...options);
      if ([...select.options].some((option) => option.value === chosen)) {
        select.value = chosen;
      }
    }

    /// The posted text with a line break after each member and each bot,
    /// which JSON allows; the bridge itself sends it on one line.
    function renderPreview() {
      const message = { type: "state", ...currentState() };
      const members = Object.entries(message).map(([key, value]) =>
        key === "bots"
          ? `"bots":[${/** @type {TolviBot[]} */ (value).map((bot) => JSON.stringify(bot)).join(",\n  ")}]`
          : `${JSON.stringify(key)}:${JSON.stringify(value)}`,
      );
      $("state-preview").textContent = `{${members.join(",\n ")}}`;
    }

    function renderOffer() {
      const text = $("offer-text");
      const offer = model.offer;
      if (offer === undefined) {
        return;
      }
      if (offer === null || typeof offer !== "object") {
        text.replaceChildren("No offer: this is the newest release, or no check has finished yet.");
        return;
      }
      const how = offer.install ? "Update installs it and restarts tolvi." : "Update opens the download page.";
      text.replaceChildren(
        "Version ",
        el("strong", {}, String(offer.version)),
        " ",
        el("span", { class: `pill state-${offer.state}` }, String(offer.state)),
        ` ${how}`,
      );
    }

    // ---- the log ---------------------------------------------------------------

    /** @param {string} [changedName] */
    function renderCounters(changedName) {
      const list = $("counters");
      if (!list.children.length) {
        list.replaceChildren(
          ...EVENTS.map((name) =>
            el("li", { "data-name": name }, el("span", {}, name.slice("tolvi:".length)), el("b", {}, "0")),
          ),
        );
      }
      for (const item of /** @type {HTMLCollectionOf<HTMLLIElement>} */ (list.children)) {
        const name = /** @type {string} */ (item.dataset.name);
        /** @type {HTMLElement} */ (item.querySelector("b")).textContent = String(counts[name]);
        item.classList.toggle("seen", counts[name] > 0);
        if (name === changedName) {
          flash(item);
        }
      }
    }

    /// Adds one line on top of the log: kind is event, call, reply, note or error.
    /**
     * @param {"event" | "call" | "reply" | "note" | "error"} kind
     * @param {string} title
     * @param {string} detail
     * @param {Date} [at]
     */
    function addLog(kind, title, detail, at = new Date()) {
      const arrows = { event: "←", call: "→", reply: "⇠", note: "·", error: "!" };
      const entry = el(
        "li",
        { class: `entry kind-${kind}` },
        el("time", { datetime: at.toISOString() }, clock(at)),
        el("span", { class: "dir", "aria-hidden": "true" }, arrows[kind]),
        el("span", { class: "name" }, title),
      );
      if (detail !== "") {
        entry.append(el("code", { class: "detail", title: detail }, detail));
      }
      const log = $("log");
      log.prepend(entry);
      while (log.children.length > LOG_LIMIT) {
        /** @type {Element} */ (log.lastElementChild).remove();
      }
    }

    // ---- start -------------------------------------------------------------

    function renderBridge() {
      $("platform").textContent = bridge ? String(bridge.platform) : "–";
      $("version").textContent = bridge ? String(bridge.version) : "–";
      const status = $("bridge-status");
      status.textContent = bridge ? "injected" : "missing";
      status.classList.add(bridge ? "ok" : "bad");
      $("no-bridge").hidden = bridge !== null;

      for (const fieldset of /** @type {NodeListOf<HTMLFieldSetElement>} */ (
        document.querySelectorAll(".needs-bridge")
      )) {
        fieldset.disabled = fieldset.dataset.needs === "ipc" ? !hasIpc() : bridge === null;
      }
      for (const control of /** @type {NodeListOf<HTMLButtonElement | HTMLFieldSetElement>} */ (
        document.querySelectorAll("[data-member]")
      )) {
        control.disabled = !has(/** @type {keyof TolviDesktop} */ (control.dataset.member));
      }

      $("member-rows").replaceChildren(
        ...MEMBERS.map(([name, signature, text]) => {
          const present =
            bridge !== null &&
            (signature === "string" ? typeof bridge[name] === "string" : typeof bridge[name] === "function");
          return el(
            "tr",
            {},
            el("td", {}, el("code", {}, name), el("div", { class: "muted mono" }, signature)),
            el("td", {}, text),
            el("td", { class: present ? "yes" : "no" }, present ? "✓" : "✗"),
          );
        }),
      );
    }

    function start() {
      renderBridge();
      renderBots();
      renderCounters();
      renderPreview();
      renderBotSelect();

      $("add-bot").addEventListener("click", addBot);
      $("send-state").addEventListener("click", sendState);
      for (const id of /** @type {const} */ (["badge", "notifications", "tray", "show_badge"])) {
        $(id).addEventListener("input", changed);
      }
      $("badge-from-bots").addEventListener("click", () => {
        $("badge").value = String(model.bots.filter((bot) => bot.unread).length);
        changed();
      });
      $("auto-send").addEventListener("change", () => {
        if ($("auto-send").checked) {
          sendState();
        }
      });
      $("send-note").addEventListener("click", sendNote);
      $("ask-permission").addEventListener("click", () => ask("permission", $("permission-answer")));
      $("request-permission").addEventListener("click", () =>
        ask("requestPermission", $("permission-answer")),
      );
      $("ask-update").addEventListener("click", () => ask("updateState", $("update-answer")));
      $("do-update").addEventListener("click", () => invoke("update"));
      $("quit").addEventListener("click", quit);
      $("start-at-login").addEventListener("change", setStartAtLogin);
      $("sign-in").addEventListener("click", signIn);
      $("clear-log").addEventListener("click", () => $("log").replaceChildren());
      $("log-calls").addEventListener("change", () => {
        $("log").classList.toggle("events-only", !$("log-calls").checked);
      });

      // What a real application does once it has loaded: report its state,
      // and ask for what it needs to know.
      if (bridge) {
        sendState();
        if (has("permission")) {
          ask("permission", $("permission-answer"));
        }
        if (has("updateState")) {
          ask("updateState", $("update-answer"));
        }
        if (has("startAtLogin")) {
          ask("startAtLogin", $("login-answer"));
        }
      }
    }

    return { onEvent, start };
  }

  // ---- small helpers -------------------------------------------------------

  /// Creates an element; attributes that are DOM properties (value, checked)
  /// are set as properties, the rest as attributes.
  /**
   * @template {keyof HTMLElementTagNameMap} K
   * @param {K} tag
   * @param {Record<string, string | boolean>} [attributes]
   * @param {...(Node | string)} children
   * @returns {HTMLElementTagNameMap[K]}
   */
  function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
      if (key === "value" || key === "checked") {
        /** @type {any} */ (node)[key] = value;
      } else {
        node.setAttribute(key, /** @type {string} */ (value));
      }
    }
    node.append(...children);
    return node;
  }

  /** @param {Date} date */
  function clock(date) {
    const two = (/** @type {number} */ n) => String(n).padStart(2, "0");
    const ms = String(date.getMilliseconds()).padStart(3, "0");
    return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.${ms}`;
  }

  /// Restarts a short highlight animation on an element.
  /** @param {HTMLElement | null} element */
  function flash(element) {
    if (!element) {
      return;
    }
    element.classList.remove("flash");
    void element.offsetWidth; // forces a style flush so the animation restarts
    element.classList.add("flash");
  }
})();
