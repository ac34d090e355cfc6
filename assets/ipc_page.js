// Defines window.ipc in the page's world: a frozen, read-only object whose
// postMessage hands one text to the shell. The text travels as the detail of
// a DOM event to a listener in a script world of the shell's own, the only
// world that can reach the native message handler. Frames never get either
// script, so only the top document can talk to the shell.
(() => {
  if (Object.getOwnPropertyDescriptor(window, "ipc")) {
    return;
  }
  // Captured before any page script runs, so the page cannot reroute them.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventCtor = CustomEvent;
  const target = document;
  const ipc = Object.freeze({
    postMessage(text) {
      dispatch.call(target, new CustomEventCtor("tolvi-ipc-message", { detail: String(text) }));
    },
  });
  Object.defineProperty(window, "ipc", {
    value: ipc,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
