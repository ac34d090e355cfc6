// Runs in the shell's own script world of the top frame. It alone can reach
// the native "ipc" message handler; the page reaches it through window.ipc.
(() => {
  const handler = window.webkit.messageHandlers.ipc;
  // The channel's first message costs a few milliseconds in both processes;
  // an empty one, which the shell drops, pays for it now, before the page's
  // own scripts run, so that the page's first call does not.
  handler.postMessage("");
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

// Completes the user's pastes: WebKit gives a paste of a picture no file.
// Every real paste is told to the shell once the page has handled it (with
// whether it carried a file and whether the page cancelled it); when the
// shell finds a picture to add, it calls tolviPastedImage, which gives the
// page a second paste event with the picture as a PNG file, on the element
// that took the first. This world's globals are out of the page's reach.
(() => {
  const handler = window.webkit.messageHandlers.tolviPaste;
  let pastes = 0;
  let waiting = null;
  document.addEventListener(
    "paste",
    (event) => {
      // The page's own events, and the one made below, are not the user's.
      if (!event.isTrusted) {
        return;
      }
      const data = event.clipboardData;
      const hasFile =
        data !== null &&
        (data.files.length > 0 || Array.prototype.some.call(data.items, (item) => item.kind === "file"));
      const id = ++pastes;
      waiting = { id, target: event.target };
      // Whether the page cancelled is known once every handler has run.
      setTimeout(() => {
        handler.postMessage({ id, hasFile, cancelled: event.defaultPrevented });
      }, 0);
    },
    true,
  );
  Object.defineProperty(window, "tolviPastedImage", {
    value: (id, base64, name) => {
      if (waiting === null || waiting.id !== id) {
        return;
      }
      const { target } = waiting;
      waiting = null;
      const text = atob(base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) {
        bytes[i] = text.charCodeAt(i);
      }
      const data = new DataTransfer();
      data.items.add(new File([bytes], name, { type: "image/png" }));
      const event = new ClipboardEvent("paste", {
        bubbles: true,
        cancelable: true,
        composed: true,
        clipboardData: data,
      });
      const receiver = target instanceof Node && target.isConnected ? target : document.activeElement;
      (receiver || document).dispatchEvent(event);
    },
  });
})();

// A link or file dragged onto the page where the page takes no drop would
// make WebKit open it in the page's place. Once the page has had its say on
// a dragover (this listener is added for the end of the window's list, after
// the page's own), a drag of addresses or files it left alone is turned into
// a drop that does nothing, unless it is over a text field, which takes the
// address as text.
(() => {
  const isEditable = (node) =>
    node instanceof HTMLInputElement ||
    node instanceof HTMLTextAreaElement ||
    (node instanceof HTMLElement && node.isContentEditable);
  const refuseIfLeft = (event) => {
    if (event.defaultPrevented || isEditable(event.target)) {
      return;
    }
    const types = Array.from(event.dataTransfer ? event.dataTransfer.types : []);
    if (types.includes("Files") || types.includes("text/uri-list")) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "none";
    }
  };
  for (const name of ["dragenter", "dragover"]) {
    window.addEventListener(
      name,
      () => {
        window.addEventListener(name, refuseIfLeft, { once: true });
      },
      true,
    );
  }
})();
