// tolvi bridge: the page's whole interface to the desktop shell.
// Runs at the start of every top-level document, before the page's own
// scripts. The shell fills in __PLATFORM__ and __VERSION__ at start-up, and
// what it prepared for the documents to come whenever that changes.
(() => {
  if (window.tolviDesktop) {
    return;
  }

  let lastRequestId = 0;
  const pending = new Map();

  const post = (message) => {
    window.ipc.postMessage(JSON.stringify(message));
  };

  // What the shell knew when this document started: the notification
  // service's answer (with the wall-clock time it was asked) and the update
  // offer. The shell fills it in; null where it has nothing to give.
  const prepared = /* prepared answers */ null;
  // Kept as text, so that every answer is an object of its own.
  let preparedUpdate =
    prepared !== null && "update" in prepared ? JSON.stringify(prepared.update) : undefined;
  if (preparedUpdate !== undefined) {
    window.addEventListener("tolvi:update", (event) => {
      preparedUpdate = JSON.stringify(event.detail);
    });
  }
  const PREPARED_PERMISSION_LIFETIME_MS = 10000;
  // Taken now: a page may replace Date (fake clocks in its own tests).
  const wallClock = Date.now;

  // While the document is loading, its first calls would wait for the web
  // process to finish its own first work before the shell's reply could
  // run; they are answered at once from what the shell prepared instead. A
  // permission asked more than a few seconds ago is asked again.
  const preparedAnswer = (type) => {
    if (prepared === null || document.readyState === "complete") {
      return undefined;
    }
    if (type === "permission" || type === "request_permission") {
      const age = wallClock() - prepared.checkedAt;
      const isFresh = age >= 0 && age <= PREPARED_PERMISSION_LIFETIME_MS;
      return typeof prepared.permission === "string" && isFresh ? prepared.permission : undefined;
    }
    if (type === "update_state" && preparedUpdate !== undefined) {
      return JSON.parse(preparedUpdate);
    }
    return undefined;
  };

  // A request posted to the shell settles only through reply(); a message
  // the shell cannot decode is never answered, so there is deliberately no
  // time limit.
  const request = (type, fields) => {
    const answer = preparedAnswer(type);
    if (answer !== undefined) {
      return Promise.resolve(answer);
    }
    return new Promise((resolve) => {
      lastRequestId += 1;
      const id = lastRequestId;
      pending.set(id, resolve);
      post({ type, ...fields, id });
    });
  };

  window.tolviDesktop = {
    platform: "__PLATFORM__",
    version: "__VERSION__",
    permission: () => request("permission"),
    requestPermission: () => request("request_permission"),
    notify: (note) => {
      post({ type: "notify", ...note });
    },
    state: (state) => {
      post({ type: "state", ...state });
    },
    updateState: () => request("update_state"),
    update: () => {
      post({ type: "update" });
    },
    reply: (id, value) => {
      const resolve = pending.get(id);
      pending.delete(id);
      if (resolve) {
        resolve(value);
      }
    },
    // Added after the members above, which keep their order.
    startAtLogin: () => request("start_at_login"),
    // The shell takes only true or false; anything else counts as its truth.
    setStartAtLogin: (on) => request("set_start_at_login", { on: Boolean(on) }),
  };

  // The window has no application menu, so the two shortcuts live here.
  if (window.tolviDesktop.platform === "linux") {
    window.addEventListener("keydown", (event) => {
      if (!event.ctrlKey || event.altKey || event.metaKey) {
        return;
      }
      if (event.key === ",") {
        event.preventDefault();
        window.dispatchEvent(new CustomEvent("tolvi:open-settings", { detail: null }));
      } else if (event.key === "q" && !event.shiftKey) {
        event.preventDefault();
        post({ type: "quit" });
      }
    });
  }
})();
