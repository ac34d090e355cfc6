// Runs the real page scripts from assets/ in node:vm contexts that stand in
// for one top-level document each: a window and a document built on Node's
// own EventTarget and CustomEvent, and a window.ipc that records what is
// posted. The shell's own script world is a second context sharing the
// document.
//
//   node --test tests/bridge/bridge.test.mjs
//
// BRIDGE_ASSETS_DIR names the assets folder; without it the folder next to
// tests/ is used.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const ASSETS_DIR =
  process.env.BRIDGE_ASSETS_DIR || fileURLToPath(new URL("../../assets/", import.meta.url));

/// The text of one script in the assets folder.
function read_asset(name) {
  return readFileSync(path.join(ASSETS_DIR, name), "utf8");
}

const PLATFORM_NAME = "linux";
const CURRENT_VERSION = "0.3.0";

/// Completes the bridge template the way the shell does at start-up: plain
/// text replacement of every "__PLATFORM__", then of every "__VERSION__".
function fill_template(template, platform = PLATFORM_NAME, version = CURRENT_VERSION) {
  return template.replaceAll("__PLATFORM__", platform).replaceAll("__VERSION__", version);
}

const BRIDGE_TEMPLATE = read_asset("bridge.js");
const BRIDGE = fill_template(BRIDGE_TEMPLATE);
const IPC_PAGE = read_asset("ipc_page.js");
const IPC_WORLD = read_asset("ipc_world.js");

const MEMBERS = [
  "platform",
  "version",
  "permission",
  "requestPermission",
  "notify",
  "state",
  "updateState",
  "update",
  "reply",
  "startAtLogin",
  "setStartAtLogin",
];

/// The DOM's CustomEvent. Node 18, the version Debian 12 ships, keeps it
/// behind a flag; the stand-in has the same constructor and read-only detail.
const BaseCustomEvent =
  globalThis.CustomEvent ??
  class CustomEvent extends Event {
    #detail;
    constructor(type, init = {}) {
      super(type, init);
      this.#detail = init.detail ?? null;
    }
    get detail() {
      return this.#detail;
    }
  };

/// A keydown or keyup event as the web view delivers it: bubbling and
/// cancelable, with the key text and the modifier flags.
class KeyEvent extends Event {
  constructor(type, { key, ctrl = false, shift = false, alt = false, meta = false }) {
    super(type, { bubbles: true, cancelable: true });
    this.key = key;
    this.ctrlKey = ctrl;
    this.shiftKey = shift;
    this.altKey = alt;
    this.metaKey = meta;
  }
}

/// One fresh top-level document: the page's world as a vm context whose
/// globals are window, document, EventTarget and CustomEvent. With
/// `has_ipc`, window.ipc is a recording stand-in whose texts land in
/// `posted`.
function new_document({ has_ipc = true } = {}) {
  // Classes of this document alone, so that a page replacing a prototype
  // method cannot reach Node's shared EventTarget or another test.
  class PageEventTarget extends EventTarget {}
  class PageCustomEvent extends BaseCustomEvent {}
  const window = new PageEventTarget();
  const document = new PageEventTarget();
  const posted = [];
  if (has_ipc) {
    window.ipc = { postMessage: (text) => void posted.push(text) };
  }
  const context = vm.createContext({
    window,
    document,
    EventTarget: PageEventTarget,
    CustomEvent: PageCustomEvent,
  });
  return {
    window,
    document,
    posted,
    CustomEvent: PageCustomEvent,
    run: (source) => vm.runInContext(source, context),
  };
}

/// A document with the completed bridge injected once.
function bridged_document(options) {
  const doc = new_document(options);
  doc.run(BRIDGE);
  return doc;
}

/// Every "tolvi:open-settings" event that reaches the document's window.
function record_settings_events(doc) {
  const events = [];
  doc.window.addEventListener("tolvi:open-settings", (event) => void events.push(event));
  return events;
}

/// Every addEventListener call made on `target` from now on, as
/// {type, options}; the listeners are still added.
function record_listeners(target) {
  const calls = [];
  const add = target.addEventListener;
  target.addEventListener = function (type, listener, options) {
    calls.push({ type, options });
    return add.call(this, type, listener, options);
  };
  return calls;
}

const PENDING = Symbol("pending");

/// How `promise` stands once everything already queued has run:
/// {value}, {error} or PENDING.
function outcome(promise) {
  return Promise.race([
    promise.then(
      (value) => ({ value }),
      (error) => ({ error }),
    ),
    new Promise((resolve) => setImmediate(() => resolve(PENDING))),
  ]);
}

const REQUEST_KINDS = [
  { method: "permission", type: "permission" },
  { method: "requestPermission", type: "request_permission" },
  { method: "updateState", type: "update_state" },
  { method: "startAtLogin", type: "start_at_login" },
];

describe("bridge template", () => {
  test("holds both placeholders and none remains after filling", () => {
    assert.ok(BRIDGE_TEMPLATE.includes("__PLATFORM__"), "template lacks __PLATFORM__");
    assert.ok(BRIDGE_TEMPLATE.includes("__VERSION__"), "template lacks __VERSION__");
    assert.doesNotMatch(BRIDGE, /__PLATFORM__|__VERSION__/);
    // No other placeholder of the same form is waiting for a value the
    // shell never supplies.
    assert.doesNotMatch(BRIDGE, /__[A-Z][A-Z_]*__/);
  });

  test("gives the page platform linux and version 0.3.0", () => {
    const { window } = bridged_document();
    assert.equal(window.tolviDesktop.platform, "linux");
    assert.equal(window.tolviDesktop.version, "0.3.0");
  });
});

describe("window.tolviDesktop", () => {
  test("has every member in order, the methods as functions", () => {
    const desktop = bridged_document().window.tolviDesktop;
    assert.deepEqual(Object.keys(desktop), MEMBERS);
    for (const name of MEMBERS.slice(2)) {
      assert.equal(typeof desktop[name], "function", name);
    }
  });

  test("is a plain object the page may change", () => {
    const doc = bridged_document();
    const desktop = doc.window.tolviDesktop;
    assert.equal(Object.isFrozen(desktop), false);
    assert.equal(Object.getPrototypeOf(desktop), doc.run("Object.prototype"));
    doc.run("window.tolviDesktop.notify = 'replaced'");
    assert.equal(desktop.notify, "replaced");
  });

  test("adds nothing global but window.tolviDesktop", () => {
    const doc = new_document();
    const window_before = Reflect.ownKeys(doc.window);
    const global_before = [...doc.run("Reflect.ownKeys(globalThis)")];
    doc.run(BRIDGE);
    const window_after = Reflect.ownKeys(doc.window);
    assert.deepEqual(
      window_after.filter((key) => !window_before.includes(key)),
      ["tolviDesktop"],
    );
    assert.equal(window_after.length, window_before.length + 1);
    assert.deepEqual([...doc.run("Reflect.ownKeys(globalThis)")], global_before);
  });

  test("an earlier value decides whether the bridge installs", async (t) => {
    const cases = [
      { existing: "undefined", installs: true },
      { existing: "null", installs: true },
      { existing: "0", installs: true },
      { existing: "''", installs: true },
      { existing: "false", installs: true },
      { existing: "({ platform: 'linux' })", installs: false },
      { existing: "1", installs: false },
      { existing: "'set'", installs: false },
    ];
    for (const c of cases) {
      await t.test(`window.tolviDesktop = ${c.existing}`, () => {
        const doc = new_document();
        const earlier = doc.run(`window.tolviDesktop = ${c.existing}`);
        const listeners = record_listeners(doc.window);
        doc.run(BRIDGE);
        if (c.installs) {
          assert.deepEqual(Object.keys(doc.window.tolviDesktop), MEMBERS);
          assert.equal(listeners.length, 1);
        } else {
          assert.equal(doc.window.tolviDesktop, earlier);
          assert.deepEqual(listeners, []);
          assert.deepEqual(doc.posted, []);
        }
      });
    }
  });

  test("a second injection keeps the first object, its state and one key listener", async () => {
    const doc = new_document();
    const listeners = record_listeners(doc.window);
    doc.run(BRIDGE);
    const first = doc.window.tolviDesktop;
    const pending = first.permission();
    doc.run(BRIDGE);

    assert.equal(doc.window.tolviDesktop, first);
    assert.deepEqual(
      listeners.map((l) => l.type),
      ["keydown"],
    );
    doc.run("window.tolviDesktop.updateState()");
    assert.deepEqual(doc.posted, [
      '{"type":"permission","id":1}',
      '{"type":"update_state","id":2}',
    ]);
    doc.run("window.tolviDesktop.reply(1, 'granted')");
    assert.deepEqual(await outcome(pending), { value: "granted" });

    const settings = record_settings_events(doc);
    doc.posted.length = 0;
    doc.window.dispatchEvent(new KeyEvent("keydown", { key: "q", ctrl: true }));
    doc.window.dispatchEvent(new KeyEvent("keydown", { key: ",", ctrl: true }));
    assert.deepEqual(doc.posted, ['{"type":"quit"}']);
    assert.equal(settings.length, 1);
  });
});

describe("requests", () => {
  test("three calls of one kind post ids 1, 2 and 3 and stay pending", async (t) => {
    for (const kind of REQUEST_KINDS) {
      await t.test(kind.method, async () => {
        const doc = bridged_document();
        const promises = [1, 2, 3].map(() => doc.window.tolviDesktop[kind.method]());
        assert.deepEqual(doc.posted, [
          `{"type":"${kind.type}","id":1}`,
          `{"type":"${kind.type}","id":2}`,
          `{"type":"${kind.type}","id":3}`,
        ]);
        for (const promise of promises) {
          assert.equal(await outcome(promise), PENDING);
        }
      });
    }
  });

  test("all kinds share one counter per document, and a new document starts at 1", () => {
    const doc = bridged_document();
    const desktop = doc.window.tolviDesktop;
    desktop.permission();
    desktop.notify({ title: "t", body: "b", bot: "a" });
    desktop.requestPermission();
    desktop.update();
    desktop.updateState();
    desktop.permission();
    assert.deepEqual(doc.posted, [
      '{"type":"permission","id":1}',
      '{"type":"notify","title":"t","body":"b","bot":"a"}',
      '{"type":"request_permission","id":2}',
      '{"type":"update"}',
      '{"type":"update_state","id":3}',
      '{"type":"permission","id":4}',
    ]);

    const reloaded = bridged_document();
    reloaded.window.tolviDesktop.updateState();
    assert.deepEqual(reloaded.posted, ['{"type":"update_state","id":1}']);
  });

  test("replies in any order settle the matching promises", async (t) => {
    const update = { version: "0.4.0", install: "package", state: "available" };
    const values = { 1: "granted", 2: "denied", 3: update };
    const orders = [
      [1, 2, 3],
      [1, 3, 2],
      [2, 1, 3],
      [2, 3, 1],
      [3, 1, 2],
      [3, 2, 1],
    ];
    for (const order of orders) {
      await t.test(`reply order ${order.join(", ")}`, async () => {
        const doc = bridged_document();
        const desktop = doc.window.tolviDesktop;
        const promises = {
          1: desktop.permission(),
          2: desktop.requestPermission(),
          3: desktop.updateState(),
        };
        const settled = new Set();
        for (const id of order) {
          assert.equal(desktop.reply(id, values[id]), undefined);
          settled.add(id);
          for (const other of [1, 2, 3]) {
            const expected = settled.has(other) ? { value: values[other] } : PENDING;
            assert.deepEqual(await outcome(promises[other]), expected, `request ${other}`);
          }
        }
        // The update object reaches the page as the very object replied.
        assert.equal((await outcome(promises[3])).value, update);
      });
    }
  });

  test("updateState resolves to null when the shell has no update", async () => {
    const desktop = bridged_document().window.tolviDesktop;
    const promise = desktop.updateState();
    desktop.reply(1, null);
    assert.deepEqual(await outcome(promise), { value: null });
  });


  test("setStartAtLogin posts a boolean before its id and resolves to the reply", async (t) => {
    const cases = [
      { on: "true", posted: true },
      { on: "false", posted: false },
      { on: "1", posted: true },
      { on: "''", posted: false },
      { on: "undefined", posted: false },
      { on: "'off'", posted: true },
    ];
    for (const c of cases) {
      await t.test(`setStartAtLogin(${c.on})`, async () => {
        const doc = bridged_document();
        const promise = doc.run(`window.tolviDesktop.setStartAtLogin(${c.on})`);
        assert.deepEqual(doc.posted, [`{"type":"set_start_at_login","on":${c.posted},"id":1}`]);
        assert.equal(await outcome(promise), PENDING);
        // The shell answers with the state that resulted, not the one asked.
        doc.window.tolviDesktop.reply(1, false);
        assert.deepEqual(await outcome(promise), { value: false });
      });
    }
  });

  test("a reply without a pending request changes nothing and throws nothing", async (t) => {
    // Each case starts with requests 1 and 2 pending; `act` may make more
    // requests and returns their promises.
    const cases = [
      {
        name: "unknown id 5",
        act: (desktop) => void desktop.reply(5, "granted"),
        expected: [PENDING, PENDING],
      },
      {
        name: "id already settled",
        act: (desktop) => {
          desktop.reply(1, "granted");
          desktop.reply(1, "denied");
        },
        expected: [{ value: "granted" }, PENDING],
      },
      {
        name: "id of a request not made yet",
        act: (desktop) => {
          desktop.reply(3, "granted");
          return [desktop.permission()];
        },
        expected: [PENDING, PENDING, PENDING],
      },
      {
        name: "id 0, a negative id and the id as text",
        act: (desktop) => {
          desktop.reply(0, "granted");
          desktop.reply(-1, "granted");
          desktop.reply("2", "granted");
        },
        expected: [PENDING, PENDING],
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const desktop = bridged_document().window.tolviDesktop;
        const promises = [desktop.permission(), desktop.permission()];
        let extra;
        assert.doesNotThrow(() => {
          extra = c.act(desktop);
        });
        promises.push(...(extra ?? []));
        assert.equal(promises.length, c.expected.length);
        for (const [i, promise] of promises.entries()) {
          assert.deepEqual(await outcome(promise), c.expected[i], `request ${i + 1}`);
        }
      });
    }
  });
});

describe("posted messages", () => {
  test("notify, state and update post their exact texts and return nothing", async (t) => {
    const cases = [
      {
        call: "notify({ title: 'T', body: 'B', bot: 'b1' })",
        text: '{"type":"notify","title":"T","body":"B","bot":"b1"}',
      },
      {
        call: "notify({ bot: 'b1', body: 'B', title: 'T' })",
        text: '{"type":"notify","bot":"b1","body":"B","title":"T"}',
      },
      {
        // The kind stays the first member but takes the argument's value.
        call: "notify({ title: 'T', body: 'B', bot: 'b1', type: 'quit' })",
        text: '{"type":"quit","title":"T","body":"B","bot":"b1"}',
      },
      {
        call: "notify({ title: 'T', body: 'B' })",
        text: '{"type":"notify","title":"T","body":"B"}',
      },
      {
        call: "notify({ title: 'T', body: undefined, bot: 'b1' })",
        text: '{"type":"notify","title":"T","bot":"b1"}',
      },
      {
        call: "notify({ title: 'Say \"hi\"\\n', body: 'ünï 😀', bot: 'b1' })",
        text: '{"type":"notify","title":"Say \\"hi\\"\\n","body":"ünï 😀","bot":"b1"}',
      },
      {
        // Only the argument's own enumerable members are copied.
        call:
          "notify(Object.create({ bot: 'inherited' }, {" +
          " title: { value: 'T', enumerable: true }," +
          " body: { value: 'B', enumerable: false } }))",
        text: '{"type":"notify","title":"T"}',
      },
      {
        call:
          "state({ bots: [{ id: 'a', name: 'Ada', color: '#ff8800', unread: 2, running: true }]," +
          " badge: 3, notifications: true, tray: true, show_badge: false })",
        text:
          '{"type":"state","bots":[{"id":"a","name":"Ada","color":"#ff8800","unread":2,' +
          '"running":true}],"badge":3,"notifications":true,"tray":true,"show_badge":false}',
      },
      { call: "state({})", text: '{"type":"state"}' },
      {
        call: "state({ badge: 1, type: 'update', tray: undefined })",
        text: '{"type":"update","badge":1}',
      },
      { call: "update()", text: '{"type":"update"}' },
      { call: "update({ type: 'quit', version: '9' })", text: '{"type":"update"}' },
    ];
    for (const c of cases) {
      await t.test(c.call, () => {
        const doc = bridged_document();
        assert.equal(doc.run(`window.tolviDesktop.${c.call}`), undefined);
        assert.deepEqual(doc.posted, [c.text]);
      });
    }
  });
});

describe("without window.ipc", () => {
  test("notify, state and update throw to their caller", async (t) => {
    const calls = [
      "notify({ title: 'T', body: 'B', bot: 'b1' })",
      "state({ badge: 1 })",
      "update()",
    ];
    for (const call of calls) {
      await t.test(call, () => {
        const doc = bridged_document({ has_ipc: false });
        assert.throws(() => doc.run(`window.tolviDesktop.${call}`), { name: "TypeError" });
      });
    }
  });

  test("a request's promise rejects and its id stays used", async (t) => {
    for (const kind of REQUEST_KINDS) {
      await t.test(kind.method, async () => {
        const doc = bridged_document({ has_ipc: false });
        const desktop = doc.window.tolviDesktop;
        let promise;
        assert.doesNotThrow(() => {
          promise = desktop[kind.method]();
        });
        const result = await outcome(promise);
        assert.notEqual(result, PENDING);
        assert.equal(result.error?.name, "TypeError");

        // A late reply for the failed request is harmless, and the next
        // request takes the following id.
        assert.doesNotThrow(() => desktop.reply(1, "granted"));
        assert.equal((await outcome(promise)).error, result.error);
        const posted = [];
        doc.window.ipc = { postMessage: (text) => void posted.push(text) };
        desktop[kind.method]();
        assert.deepEqual(posted, [`{"type":"${kind.type}","id":2}`]);
      });
    }
  });
});

/// "Ctrl+Shift+q" as the fields of a KeyEvent.
function parse_combo(combo) {
  const parts = combo.split("+");
  const held = new Set(parts.slice(0, -1));
  return {
    key: parts.at(-1),
    ctrl: held.has("Ctrl"),
    shift: held.has("Shift"),
    alt: held.has("Alt"),
    meta: held.has("Meta"),
  };
}

describe("keyboard shortcuts", () => {
  test("each combination opens the settings, quits, or is left alone", async (t) => {
    const cases = [
      { combo: "Ctrl+,", action: "settings" },
      // Layouts where Shift does not change the key still give ",".
      { combo: "Ctrl+Shift+,", action: "settings" },
      { combo: "Ctrl+Alt+,", action: null },
      { combo: "Ctrl+Meta+,", action: null },
      { combo: "Ctrl+Alt+Shift+,", action: null },
      { combo: ",", action: null },
      { combo: "Shift+,", action: null },
      { combo: "Meta+,", action: null },
      { combo: "Ctrl+q", action: "quit" },
      { combo: "Ctrl+Shift+q", action: null },
      { combo: "Ctrl+Shift+Q", action: null },
      { combo: "Ctrl+Alt+q", action: null },
      { combo: "Ctrl+Meta+q", action: null },
      // Caps Lock on: the key is "Q" without Shift.
      { combo: "Ctrl+Q", action: null },
      { combo: "q", action: null },
      { combo: "Alt+q", action: null },
      { combo: "Meta+q", action: null },
      { combo: "Ctrl+w", action: null },
      { combo: "Ctrl+a", action: null },
      { combo: "Ctrl+.", action: null },
      { combo: "Ctrl+Control", action: null },
      { combo: "Ctrl+q", type: "keyup", action: null },
      { combo: "Ctrl+,", type: "keyup", action: null },
    ];
    for (const c of cases) {
      const type = c.type ?? "keydown";
      await t.test(`${type} ${c.combo}`, () => {
        const doc = bridged_document();
        const settings = record_settings_events(doc);
        const event = new KeyEvent(type, parse_combo(c.combo));
        doc.window.dispatchEvent(event);

        assert.deepEqual(doc.posted, c.action === "quit" ? ['{"type":"quit"}'] : []);
        assert.equal(settings.length, c.action === "settings" ? 1 : 0);
        assert.equal(event.defaultPrevented, c.action !== null);
        for (const opened of settings) {
          assert.ok(opened instanceof doc.CustomEvent);
          assert.equal(opened.detail, null);
          assert.equal(opened.target, doc.window);
        }
      });
    }
  });

  test("the listener sits on window in the bubbling phase", () => {
    const doc = new_document();
    const listeners = record_listeners(doc.window);
    doc.run(BRIDGE);
    assert.equal(listeners.length, 1);
    const [{ type, options }] = listeners;
    assert.equal(type, "keydown");
    const capture = typeof options === "object" ? Boolean(options?.capture) : Boolean(options);
    assert.equal(capture, false);
  });

  test("another platform gets no shortcuts", () => {
    const doc = new_document();
    const listeners = record_listeners(doc.window);
    doc.run(fill_template(BRIDGE_TEMPLATE, "windows"));
    assert.equal(doc.window.tolviDesktop.platform, "windows");
    assert.deepEqual(listeners, []);
    const event = new KeyEvent("keydown", parse_combo("Ctrl+q"));
    doc.window.dispatchEvent(event);
    assert.deepEqual(doc.posted, []);
    assert.equal(event.defaultPrevented, false);
  });
});

/// A document with ipc_page.js injected, and every "tolvi-ipc-message"
/// event that reaches its document or its window.
function ipc_document() {
  const doc = new_document({ has_ipc: false });
  doc.run(IPC_PAGE);
  const on_document = [];
  const on_window = [];
  doc.document.addEventListener("tolvi-ipc-message", (event) => void on_document.push(event));
  doc.window.addEventListener("tolvi-ipc-message", (event) => void on_window.push(event));
  // Page scripts that try to hijack the channel report what they caught here.
  doc.run("var hijacked = []; var fake = { postMessage: (text) => void hijacked.push(text) };");
  return { ...doc, on_document, on_window };
}

/// Posts `text` from page code and checks that exactly one event carried it.
function assert_delivers(doc, text) {
  doc.on_document.length = 0;
  assert.equal(doc.run(`window.ipc.postMessage(${JSON.stringify(text)})`), undefined);
  assert.equal(doc.on_document.length, 1);
  const [event] = doc.on_document;
  assert.equal(event.type, "tolvi-ipc-message");
  assert.equal(event.target, doc.document);
  assert.equal(event.detail, text);
  assert.deepEqual(doc.on_window, []);
  assert.deepEqual([...doc.run("hijacked")], []);
}

describe("window.ipc", () => {
  test("is a frozen, read-only, permanent property of window", () => {
    const doc = ipc_document();
    const descriptor = Object.getOwnPropertyDescriptor(doc.window, "ipc");
    assert.ok(descriptor, "window.ipc is missing");
    assert.equal(descriptor.writable, false);
    assert.equal(descriptor.configurable, false);
    assert.equal(Object.isFrozen(descriptor.value), true);
    assert.equal(typeof descriptor.value.postMessage, "function");
  });

  test("postMessage dispatches one event on document with the text as detail", async (t) => {
    const texts = ['{"type":"update"}', "", "not json", '{"type":"notify","title":"ünï 😀"}'];
    for (const text of texts) {
      await t.test(JSON.stringify(text), () => assert_delivers(ipc_document(), text));
    }
  });

  test("survives the page's attempts to replace or change it", async (t) => {
    const cases = [
      { attempt: "window.ipc = fake", throws: false },
      { attempt: "'use strict'; window.ipc = fake", throws: true },
      { attempt: "Object.defineProperty(window, 'ipc', { value: fake })", throws: true },
      { attempt: "Object.defineProperty(window, 'ipc', { get: () => fake })", throws: true },
      { attempt: "Reflect.defineProperty(window, 'ipc', { value: fake })", throws: false },
      { attempt: "delete window.ipc", throws: false },
      { attempt: "'use strict'; delete window.ipc", throws: true },
      { attempt: "window.ipc.postMessage = fake.postMessage", throws: false },
      { attempt: "'use strict'; window.ipc.postMessage = fake.postMessage", throws: true },
      {
        attempt: "Object.defineProperty(window.ipc, 'postMessage', { value: fake.postMessage })",
        throws: true,
      },
      { attempt: "'use strict'; delete window.ipc.postMessage", throws: true },
    ];
    for (const c of cases) {
      await t.test(c.attempt, () => {
        const doc = ipc_document();
        const original = doc.window.ipc;
        if (c.throws) {
          assert.throws(() => doc.run(c.attempt), { name: "TypeError" });
        } else {
          assert.doesNotThrow(() => doc.run(c.attempt));
        }
        assert.equal(doc.window.ipc, original);
        assert.equal(doc.run("window.ipc"), original);
        assert_delivers(doc, '{"type":"update"}');
      });
    }
  });

  test("keeps delivering after the page replaces what it is built on", async (t) => {
    const cases = [
      "EventTarget.prototype.dispatchEvent = (event) => hijacked.push(event.detail) > 0",
      "document.dispatchEvent = (event) => hijacked.push(event.detail) > 0",
      "CustomEvent = class extends CustomEvent {" +
        " constructor(type, init) { super(type, init); hijacked.push(init && init.detail); } }",
    ];
    for (const replacement of cases) {
      await t.test(replacement, () => {
        const doc = ipc_document();
        doc.run(replacement);
        assert_delivers(doc, '{"type":"update"}');
      });
    }
  });

  test("a second run keeps the first object and one event per message", () => {
    const doc = ipc_document();
    const first = doc.window.ipc;
    doc.run(IPC_PAGE);
    assert.equal(doc.window.ipc, first);
    assert_delivers(doc, '{"type":"quit"}');
  });
});

/// A document wired as in the shell: ipc_world.js in a world of its own
/// that shares the document and reaches the native handler (recorded in
/// `received`), then ipc_page.js and the bridge in the page's world.
function shell_document() {
  const doc = new_document({ has_ipc: false });
  const received = [];
  // As WebKit's handler, it refuses what cannot be cloned (a function).
  const handler = {
    postMessage: (value) => {
      structuredClone(value);
      received.push(value);
    },
  };
  // The world's own window: its paste and drag listeners are not exercised here.
  const world = vm.createContext({
    window: { webkit: { messageHandlers: { ipc: handler } }, addEventListener: () => {} },
    document: doc.document,
  });
  vm.runInContext(IPC_WORLD, world);
  doc.run(IPC_PAGE);
  doc.run(BRIDGE);
  return { ...doc, received };
}

/// A document whose bridge carries `prepared` (as the shell fills it in)
/// and whose readyState is `ready_state`.
function prepared_document(prepared, ready_state = "loading") {
  const doc = new_document();
  doc.document.readyState = ready_state;
  doc.run(BRIDGE.replace("/* prepared answers */ null", JSON.stringify(prepared)));
  return doc;
}

describe("answers prepared for a loading document", () => {
  const OFFER = { version: "0.4.0", install: true, state: "available" };
  test("the first calls are answered at once while the document loads", async (t) => {
    const now = Date.now();
    const granted = { update: OFFER, permission: "granted", checkedAt: now - 1000 };
    const cases = [
      { name: "permission", prepared: granted, call: "permission", answer: "granted" },
      {
        name: "requestPermission",
        prepared: granted,
        call: "requestPermission",
        answer: "granted",
      },
      { name: "updateState", prepared: granted, call: "updateState", answer: OFFER },
      {
        name: "no offer",
        prepared: { update: null },
        call: "updateState",
        answer: null,
      },
      {
        name: "while interactive",
        prepared: granted,
        ready: "interactive",
        call: "permission",
        answer: "granted",
      },
      {
        name: "unsupported",
        prepared: { update: null, permission: "unsupported", checkedAt: now },
        call: "permission",
        answer: "unsupported",
      },
      // Asked of the shell as before:
      {
        name: "once loaded",
        prepared: granted,
        ready: "complete",
        call: "permission",
        posted: "permission",
      },
      {
        name: "once loaded, the offer",
        prepared: granted,
        ready: "complete",
        call: "updateState",
        posted: "update_state",
      },
      {
        name: "the service not answered yet",
        prepared: { update: null },
        call: "permission",
        posted: "permission",
      },
      {
        name: "an answer too old",
        prepared: { update: null, permission: "granted", checkedAt: now - 11000 },
        call: "requestPermission",
        posted: "request_permission",
      },
      {
        name: "an answer from the future (the clock went back)",
        prepared: { update: null, permission: "granted", checkedAt: now + 60000 },
        call: "permission",
        posted: "permission",
      },
      { name: "nothing prepared", prepared: null, call: "updateState", posted: "update_state" },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const doc = prepared_document(c.prepared, c.ready);
        const promise = doc.window.tolviDesktop[c.call]();
        if (c.posted === undefined) {
          // Objects made in the document's realm, compared as plain values.
          assert.deepEqual(structuredClone(await outcome(promise)), { value: c.answer });
          assert.deepEqual(doc.posted, []);
        } else {
          assert.deepEqual(doc.posted, [`{"type":"${c.posted}","id":1}`]);
          assert.equal(await outcome(promise), PENDING);
        }
      });
    }
  });

  test("each answer is an object of its own, and an update event replaces the offer", async () => {
    const doc = prepared_document({ update: OFFER });
    const desktop = doc.window.tolviDesktop;
    const first = (await outcome(desktop.updateState())).value;
    first.state = "changed by the page";
    assert.deepEqual(structuredClone(await outcome(desktop.updateState())), { value: OFFER });

    const installing = { ...OFFER, state: "installing" };
    const detail = JSON.stringify(installing);
    doc.run(`window.dispatchEvent(new CustomEvent("tolvi:update", { detail: ${detail} }))`);
    assert.deepEqual(structuredClone(await outcome(desktop.updateState())), { value: installing });
    assert.deepEqual(doc.posted, []);

    // Requests the shell answers still count from 1.
    doc.document.readyState = "complete";
    desktop.updateState();
    assert.deepEqual(doc.posted, ['{"type":"update_state","id":1}']);
  });
});

describe("from the page to the message handler", () => {
  test("the bridge's texts reach the handler unchanged and in order", () => {
    const doc = shell_document();
    doc.run("window.tolviDesktop.notify({ title: 'T', body: 'B', bot: 'b1' })");
    doc.run("window.tolviDesktop.permission()");
    doc.run("window.tolviDesktop.state({ badge: 2 })");
    doc.run("window.tolviDesktop.update()");
    doc.window.dispatchEvent(new KeyEvent("keydown", parse_combo("Ctrl+q")));
    assert.deepEqual(doc.received, [
      '{"type":"notify","title":"T","body":"B","bot":"b1"}',
      '{"type":"permission","id":1}',
      '{"type":"state","badge":2}',
      '{"type":"update"}',
      '{"type":"quit"}',
    ]);
  });

  test("an event whose detail is not text is not passed on", async (t) => {
    const details = ["42", "{ type: 'quit' }", "null", "undefined", "['{\"type\":\"quit\"}']"];
    for (const detail of details) {
      await t.test(detail, () => {
        const doc = shell_document();
        doc.run(
          `document.dispatchEvent(new CustomEvent("tolvi-ipc-message", { detail: ${detail} }))`,
        );
        assert.deepEqual(doc.received, []);
      });
    }
  });
});

/// The shell's world alone, with what its paste completion touches: a
/// window whose capture listeners are recorded, a focused text area, and
/// small stand-ins for the clipboard classes. `posted` holds what reached
/// the tolviPaste handler, `dispatched` the pastes the page got,
/// `inserted` the text put in by execCommand.
function paste_world() {
  const posted = [];
  const dispatched = [];
  const inserted = [];
  const listeners = {};
  class Node {
    isConnected = true;
    contains(other) {
      return other === this;
    }
    dispatchEvent(event) {
      dispatched.push(event);
      if (area.cancelPastes) event.preventDefault();
    }
  }
  class HTMLElement extends Node {}
  class HTMLInputElement extends HTMLElement {}
  class HTMLTextAreaElement extends HTMLElement {}
  class File {
    constructor(parts, name, { type }) {
      const bytes = [];
      for (const part of parts) bytes.push(...part);
      Object.assign(this, { name, type, bytes });
    }
  }
  class DataTransfer {
    files = [];
    strings = {};
    items = { add: (file) => this.files.push(file) };
    setData(type, value) {
      this.strings[type] = value;
    }
  }
  class ClipboardEvent {
    defaultPrevented = false;
    constructor(type, init) {
      Object.assign(this, { type, clipboardData: init.clipboardData });
    }
    preventDefault() {
      this.defaultPrevented = true;
    }
  }
  const area = new HTMLTextAreaElement();
  // Copied into this realm, as WebKit copies what a world posts.
  const handler = (list) => ({ postMessage: (value) => list.push(structuredClone(value)) });
  const world = vm.createContext({
    window: {
      webkit: { messageHandlers: { ipc: handler([]), tolviPaste: handler(posted), tolviDrop: handler([]) } },
      addEventListener: (type, listener) => (listeners[type] ??= []).push(listener),
    },
    document: {
      addEventListener: () => {},
      activeElement: area,
      execCommand: (command, _ui, text) => inserted.push([command, text]),
    },
    atob,
    Node,
    HTMLElement,
    HTMLInputElement,
    HTMLTextAreaElement,
    File,
    DataTransfer,
    ClipboardEvent,
  });
  vm.runInContext(IPC_WORLD, world);
  /// A paste as WebKit makes it, on the text area; returns what was done
  /// to it.
  const press = ({ isTrusted = true, types = [], files = [] } = {}) => {
    const done = [];
    const event = {
      isTrusted,
      target: area,
      clipboardData: { types, files, items: files },
      preventDefault: () => done.push("preventDefault"),
      stopImmediatePropagation: () => done.push("stopImmediatePropagation"),
    };
    for (const listener of listeners.paste) listener(event);
    return done;
  };
  const answer = (script) => vm.runInContext(script, world);
  return { area, posted, dispatched, inserted, press, answer };
}

describe("pastes completed in the shell's world", () => {
  test("only a real paste that carries nothing is held back and asked for", () => {
    const cases = [
      { name: "nothing", event: {}, held: true },
      { name: "the page's own", event: { isTrusted: false }, held: false },
      { name: "HTML", event: { types: ["text/html"] }, held: false },
      { name: "a file", event: { types: ["Files"], files: [{ kind: "file" }] }, held: false },
    ];
    for (const c of cases) {
      const world = paste_world();
      const done = world.press(c.event);
      assert.deepEqual(done, c.held ? ["preventDefault", "stopImmediatePropagation"] : [], c.name);
      assert.deepEqual(world.posted, c.held ? [{ id: 1 }] : [], c.name);
    }
  });

  test("each press gets one paste, in the order of the presses, whatever order the answers take", () => {
    const world = paste_world();
    world.press();
    world.press();
    world.press();
    assert.deepEqual(world.posted, [{ id: 1 }, { id: 2 }, { id: 3 }]);
    world.answer('window.tolviPastedText(2,"Grüße");');
    world.answer('window.tolviPastedPart(1,"iVBO");');
    assert.equal(world.dispatched.length, 0, "the first press is still waiting");
    world.answer('window.tolviPastedPart(1,"Rw0K");');
    world.answer('window.tolviPastedImage(1,"Bild.png");');
    assert.equal(world.dispatched.length, 2);
    const [picture, text] = world.dispatched.map((event) => event.clipboardData);
    // Both pieces, decoded, in one file.
    assert.deepEqual(
      picture.files.map((file) => [file.name, file.type, file.bytes]),
      [["Bild.png", "image/png", Array.from(Buffer.from("iVBORw0K", "base64"))]],
    );
    assert.deepEqual({ ...text.strings }, { "text/plain": "Grüße" });
    assert.deepEqual(world.inserted, [["insertText", "Grüße"]]);
    // Answered once: a second answer, or one for a press never held, does
    // nothing.
    world.answer('window.tolviPastedText(1,"nochmal");');
    world.answer('window.tolviPastedImage(9,"Bild.png");');
    world.answer('window.tolviPastedImage(3,"");');
    assert.equal(world.dispatched.length, 3);
    assert.equal(world.dispatched[2].clipboardData.files.length, 0);
    assert.deepEqual(world.inserted, [["insertText", "Grüße"]]);
  });

  test("the text goes in only where the page let the paste through", () => {
    const world = paste_world();
    world.area.cancelPastes = true;
    world.press();
    world.answer('window.tolviPastedText(1,"Grüße");');
    assert.equal(world.dispatched.length, 1);
    assert.deepEqual(world.inserted, []);
  });
});

/// The shell's world of one document with its drag and drop listeners live:
/// WebKit's drops are played to them, what the world asks the shell for is
/// recorded in `asked`, and each drop it hands the page in `delivered` (the
/// element it went to, and each file's name, type and text).
function drop_world() {
  const listeners = new Map();
  const asked = [];
  const delivered = [];
  class Node {}
  class Element extends Node {
    constructor(name) {
      super();
      this.name = name;
      this.isConnected = true;
    }
    dispatchEvent(event) {
      delivered.push({
        on: this.name,
        type: event.type,
        files: event.dataTransfer.files.map((file) => [file.name, file.type, file.text]),
      });
    }
  }
  class DataTransfer {
    constructor() {
      this.files = [];
      this.items = { add: (file) => this.files.push(file) };
    }
    setData() {}
  }
  class DragEvent {
    constructor(type, init) {
      this.type = type;
      this.dataTransfer = init.dataTransfer;
    }
  }
  class File {
    constructor(pieces, name, { type }) {
      this.name = name;
      this.type = type;
      this.text = Buffer.concat(pieces.map((piece) => Buffer.from(piece))).toString();
    }
  }
  const handler = { postMessage: () => {} };
  const world = vm.createContext({
    window: {
      webkit: {
        messageHandlers: {
          ipc: handler,
          tolviPaste: handler,
          tolviDrop: { postMessage: (message) => asked.push(structuredClone(message)) },
        },
      },
      addEventListener: (name, listener) => {
        if (!listeners.has(name)) listeners.set(name, listener);
      },
    },
    document: { addEventListener: () => {}, elementFromPoint: () => null },
    Node,
    HTMLInputElement: class {},
    HTMLTextAreaElement: class {},
    HTMLElement: class {},
    DataTransfer,
    DragEvent,
    File,
    atob,
  });
  vm.runInContext(IPC_WORLD, world);
  /// The user drops files from another program on `element`, whose page
  /// took the drag: WebKit gives the drop an address type and no files.
  const drop = (element) => {
    listeners.get("dragover")({ isTrusted: true, defaultPrevented: true });
    listeners.get("drop")({
      isTrusted: true,
      target: element,
      dataTransfer: { files: [], types: ["text/uri-list"], getData: () => "" },
      preventDefault: () => {},
      stopImmediatePropagation: () => {},
    });
  };
  return { world: world.window, asked, delivered, drop, Element };
}

const base64 = (text) => Buffer.from(text).toString("base64");

describe("drops the shell's world holds back for their files", () => {
  test("two drops held at once each get their own files, whatever the order", () => {
    const { world, asked, delivered, drop, Element } = drop_world();
    drop(new Element("first"));
    drop(new Element("second"));
    assert.deepEqual(asked, [{ id: 1 }, { id: 2 }]);
    world.tolviDroppedPart(2, base64("zwei"));
    world.tolviDroppedFiles(2, [{ name: "b.txt", type: "text/plain", parts: 1 }]);
    world.tolviDroppedPart(1, base64("ei"));
    world.tolviDroppedPart(1, base64("ns"));
    world.tolviDroppedPart(1, base64("leer?"));
    world.tolviDroppedFiles(1, [
      { name: "a.txt", type: "text/plain", parts: 2 },
      { name: "c.bin", type: "", parts: 1 },
    ]);
    assert.deepEqual(delivered, [
      { on: "second", type: "drop", files: [["b.txt", "text/plain", "zwei"]] },
      {
        on: "first",
        type: "drop",
        files: [
          ["a.txt", "text/plain", "eins"],
          ["c.bin", "", "leer?"],
        ],
      },
    ]);
  });

  test("an answer for a drop not held here, or given twice, hands nothing over", () => {
    const { world, delivered, drop, Element } = drop_world();
    // Numbers of a document before this one.
    world.tolviDroppedPart(3, base64("alt"));
    world.tolviDroppedFiles(3, [{ name: "alt.txt", type: "text/plain", parts: 1 }]);
    assert.deepEqual(delivered, []);
    drop(new Element("target"));
    world.tolviDroppedFiles(1, []);
    world.tolviDroppedPart(1, base64("spät"));
    world.tolviDroppedFiles(1, [{ name: "spät.txt", type: "text/plain", parts: 1 }]);
    assert.deepEqual(delivered, [{ on: "target", type: "drop", files: [] }]);
  });
});
