// Defines window.ipc in the page's world: a frozen, read-only object whose
// postMessage hands one text to the shell. The text travels as the detail of
// a DOM event to a listener in a script world of the shell's own, the only
// world that can reach the native message handler. Frames never get either
// script, so only the top document can talk to the shell.
(() => {
  if (Object.getOwnPropertyDescriptor(window, "ipc")) {
    return;
  }
  // Captured (and bound) before any page script runs, so that replacing
  // dispatchEvent, Function.prototype.call, String or CustomEvent later
  // cannot reroute or read the messages.
  const dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  const CustomEventCtor = CustomEvent;
  const toText = String;
  const target = document;
  const ipc = Object.freeze({
    postMessage(text) {
      dispatch(target, new CustomEventCtor("tolvi-ipc-message", { __proto__: null, detail: toText(text) }));
    },
  });
  Object.defineProperty(window, "ipc", {
    value: ipc,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
