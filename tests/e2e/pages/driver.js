// Lets a test drive this page from outside: the page reports what it sees to
// the test server (POST report) and runs the snippets that the test queues
// (GET next?doc=ID, long-polled). Each document picks its own id, so a test
// always knows which document it is talking to. Nothing becomes global.
(() => {
  const base = new URL(document.currentScript.src);
  const doc = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

  const report = (message) =>
    fetch(new URL("report", base), {
      method: "POST",
      body: JSON.stringify({ doc, ...message }),
      cache: "no-store",
      keepalive: true,
    }).catch(() => {});

  // Replies the shell sends, recorded before the bridge settles its promise,
  // and reported too unless a snippet turns that off (page.reportReplies) for
  // a burst of thousands, whose reports would queue ahead of its result.
  const replies = [];
  const events = [];
  const bridge = window.tolviDesktop;
  if (bridge && typeof bridge.reply === "function") {
    const reply = bridge.reply;
    bridge.reply = (id, value) => {
      replies.push({ id, value });
      if (page.reportReplies) report({ kind: "reply", id, value });
      reply(id, value);
    };
  }
  for (const name of [
    "tolvi:open-bot",
    "tolvi:open-settings",
    "tolvi:notifications",
    "tolvi:tick",
    "tolvi:update",
    "tolvi:open-url",
  ]) {
    window.addEventListener(name, (event) => {
      events.push({ name, detail: event.detail });
      // How far the document had loaded when the event came.
      report({ kind: "event", name, detail: event.detail, ready: document.readyState });
    });
  }
  window.addEventListener("pagehide", () => report({ kind: "unload" }));

  // A control covering the whole view, so that a real click anywhere in the
  // window activates it (a click with a user gesture, unlike element.click()).
  let overlay = null;
  const arm = (element) => {
    if (overlay) overlay.remove();
    overlay = element;
    element.textContent = "click me";
    element.style.cssText =
      "position:fixed;left:0;top:0;width:100vw;height:100vh;margin:0;border:0;" +
      "z-index:2147483647;display:block;background:#ccd;font-size:40px";
    element.addEventListener("click", () => report({ kind: "clicked" }));
    document.documentElement.append(element);
  };
  const page = {
    doc,
    base: base.origin,
    report,
    replies,
    reportReplies: true,
    events,
    armLink: (href, target) => {
      const link = document.createElement("a");
      link.href = href;
      if (target) link.target = target;
      arm(link);
    },
    armButton: (onClick) => {
      const button = document.createElement("button");
      button.addEventListener("click", onClick);
      arm(button);
    },
    disarm: () => {
      if (overlay) overlay.remove();
      overlay = null;
    },
  };

  const AsyncFunction = (async () => {}).constructor;
  const run = async (seq, code) => {
    try {
      const value = await new AsyncFunction("page", code)(page);
      report({ kind: "result", seq, ok: true, value: value === undefined ? null : value });
    } catch (error) {
      report({ kind: "result", seq, ok: false, error: String((error && error.stack) || error) });
    }
  };
  // Counting what arrived lets the server send a snippet again when a poll
  // was cancelled (a navigation that the shell refused cancels the page's
  // loads) after the server had answered it.
  let received = 0;
  const poll = async () => {
    for (;;) {
      try {
        const response = await fetch(new URL(`next?doc=${doc}&received=${received}`, base), {
          cache: "no-store",
        });
        if (response.status === 200) {
          const { seq, code } = await response.json();
          received += 1;
          // Not awaited: a snippet may wait for something that never comes.
          run(seq, code);
        }
      } catch (error) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  };

  report({
    kind: "hello",
    href: location.href,
    title: document.title,
    bridge: typeof window.tolviDesktop,
    platform: bridge ? bridge.platform : null,
    version: bridge ? bridge.version : null,
    members: bridge ? Object.keys(bridge) : [],
    ipc: typeof window.ipc,
  });
  poll();
})();
