// Runs in the shell's own script world of the top frame. It alone can reach
// the native "ipc" message handler; the page reaches it through window.ipc.
(() => {
  const handler = window.webkit.messageHandlers.ipc;
  document.addEventListener(
    "tolvi-ipc-message",
    (event) => {
      if (typeof event.detail === "string") {
        handler.postMessage(event.detail);
      }
    },
    true,
  );
})();
