// tolvi bridge: the page's whole interface to the desktop shell.
// Runs at the start of every top-level document, before the page's own
// scripts. The shell fills in __PLATFORM__ and __VERSION__ at start-up.
(() => {
  if (window.tolviDesktop) {
    return;
  }

  let lastRequestId = 0;
  const pending = new Map();

  const post = (message) => {
    window.ipc.postMessage(JSON.stringify(message));
  };

  // The promise settles only through reply(); a message the shell cannot
  // decode is never answered, so there is deliberately no time limit.
  const request = (type, fields) =>
    new Promise((resolve) => {
      lastRequestId += 1;
      const id = lastRequestId;
      pending.set(id, resolve);
      post({ type, ...fields, id });
    });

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
