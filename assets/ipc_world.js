// Runs in the shell's own script world of the top frame. It alone can reach
// the native "ipc" message handler; the page reaches it through window.ipc.
(() => {
  const handler = window.webkit.messageHandlers.ipc;
  // The channel's first message costs the web process a few milliseconds,
  // most of them spent before the message is sent. A value WebKit cannot
  // send (a function) pays for that now, before the page's own scripts run,
  // so that the page's first call does not; WebKit refuses it, and were it
  // ever sent, the shell takes only text.
  try {
    handler.postMessage(() => {});
  } catch {
    // Refused, as expected.
  }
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

// Completes the user's pastes: WebKit gives a paste of a picture nothing at
// all, and hides the plain text that comes with a picture (while its
// default action would still insert it). Listening on the window before any
// of the page's scripts can, this holds back every real paste that carries
// nothing (no type, no item, no file) before the page sees it, and asks the
// shell what the clipboard holds. The shell answers through
// tolviPastedText (the clipboard's text, which then goes where the page
// lets it, as WebKit would have put it) or tolviPastedImage (its picture as
// a PNG, which tolviPastedPart brought in pieces, or nothing), and the page then gets that paste once, on the
// element that took it: one event per press, as in a browser. A paste that
// carries anything (text, HTML, files) is left exactly as WebKit made it.
// Presses are answered in their order. This world's globals are out of the
// page's reach.
(() => {
  const handler = window.webkit.messageHandlers.tolviPaste;
  let pastes = 0;
  // Held pastes by number, in the order of the presses.
  const held = new Map();
  const carriesNothing = (data) =>
    data === null || (data.types.length === 0 && data.items.length === 0 && data.files.length === 0);
  window.addEventListener(
    "paste",
    (event) => {
      // The page's own events, and the ones made below, are not the user's.
      if (!event.isTrusted || !carriesNothing(event.clipboardData)) {
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      const id = ++pastes;
      held.set(id, { target: event.target, answer: null });
      handler.postMessage({ id });
    },
    true,
  );
  const dispatch = ({ target, answer }) => {
    const event = new ClipboardEvent("paste", {
      bubbles: true,
      cancelable: true,
      composed: true,
      clipboardData: answer.data,
    });
    const receiver = target instanceof Node && target.isConnected ? target : document.activeElement;
    (receiver || document).dispatchEvent(event);
    // WebKit's own default action, for the text it hid: only into the
    // editable element that still has the keyboard.
    const active = document.activeElement;
    if (
      answer.text !== null &&
      !event.defaultPrevented &&
      receiver instanceof Node &&
      active !== null &&
      active.contains(receiver) &&
      (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active.isContentEditable)
    ) {
      document.execCommand("insertText", false, answer.text);
    }
  };
  const answer = (id, value) => {
    const paste = held.get(id);
    if (paste === undefined || paste.answer !== null) {
      return;
    }
    paste.answer = value;
    // An earlier press still waiting keeps this one waiting too.
    for (const [number, ready] of held) {
      if (ready.answer === null) {
        break;
      }
      held.delete(number);
      dispatch(ready);
    }
  };
  const decode = (base64) => {
    if (typeof Uint8Array.fromBase64 === "function") {
      return Uint8Array.fromBase64(base64);
    }
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
      bytes[i] = text.charCodeAt(i);
    }
    return bytes;
  };
  // A picture comes in pieces, then its name; no name, no picture.
  Object.defineProperty(window, "tolviPastedPart", {
    value: (id, base64) => {
      const paste = held.get(id);
      if (paste !== undefined && paste.answer === null) {
        (paste.parts ??= []).push(decode(base64));
      }
    },
  });
  Object.defineProperty(window, "tolviPastedImage", {
    value: (id, name) => {
      const paste = held.get(id);
      const data = new DataTransfer();
      if (paste !== undefined && paste.parts !== undefined && name !== "") {
        data.items.add(new File(paste.parts, name, { type: "image/png" }));
      }
      answer(id, { data, text: null });
    },
  });
  Object.defineProperty(window, "tolviPastedText", {
    value: (id, text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      answer(id, { data, text });
    },
  });
})();

// A link or file dragged onto the page where the page takes no drop would
// make WebKit open it in the page's place. Once the page has had its say on
// a dragover (this listener is added for the end of the window's list, after
// the page's own), a drag of addresses or files it left alone is turned into
// a drop that does nothing, unless it is over a text field, which takes the
// address as text.
//
// It also completes drops of files from other programs: WebKit gives a
// page's drop no files (it withholds the contents of every dropped file and
// reads their addresses back as empty). Such a drop onto a page that took
// the drag (cancelled the last dragover itself) is held back from the page
// and the shell is asked for the files; the shell answers through
// tolviDroppedFiles, and the page gets one drop carrying them, on the
// element it was aimed at. The shell reads only what another program
// dropped, never addresses a drag of the page's own or of another browser's
// page carries. Each drop is answered on its own, in the order they came.
(() => {
  const handler = window.webkit.messageHandlers.tolviDrop;
  const isEditable = (node) =>
    node instanceof HTMLInputElement ||
    node instanceof HTMLTextAreaElement ||
    (node instanceof HTMLElement && node.isContentEditable);
  // The user's last dragenter or dragover, and those cancelled here rather
  // than by the page.
  let lastDrag = null;
  const refused = new WeakSet();
  const refuseIfLeft = (event) => {
    if (event.defaultPrevented || isEditable(event.target)) {
      return;
    }
    const types = Array.from(event.dataTransfer ? event.dataTransfer.types : []);
    if (types.includes("Files") || types.includes("text/uri-list")) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "none";
      refused.add(event);
    }
  };
  for (const name of ["dragenter", "dragover"]) {
    window.addEventListener(
      name,
      (event) => {
        if (event.isTrusted) {
          lastDrag = event;
        }
        window.addEventListener(name, refuseIfLeft, { once: true });
      },
      true,
    );
  }

  // Drops held back, by number: a second drop while the first is read waits
  // its turn and gets its own answer.
  let drops = 0;
  const waiting = new Map();
  window.addEventListener(
    "drop",
    (event) => {
      if (!event.isTrusted) {
        return;
      }
      const pageTook = lastDrag !== null && lastDrag.defaultPrevented && !refused.has(lastDrag);
      lastDrag = null;
      const data = event.dataTransfer;
      if (!pageTook || data === null || data.files.length > 0) {
        return;
      }
      const types = Array.from(data.types);
      if (!types.includes("text/uri-list") || data.getData("text/uri-list") !== "") {
        return;
      }
      // The page sees this drop only as the shell completes it.
      event.preventDefault();
      event.stopImmediatePropagation();
      const id = ++drops;
      waiting.set(id, {
        target: event.target,
        parts: [],
        strings: types.filter((type) => type !== "text/uri-list").map((type) => [type, data.getData(type)]),
        init: {
          clientX: event.clientX,
          clientY: event.clientY,
          screenX: event.screenX,
          screenY: event.screenY,
          ctrlKey: event.ctrlKey,
          shiftKey: event.shiftKey,
          altKey: event.altKey,
          metaKey: event.metaKey,
        },
      });
      handler.postMessage({ id });
    },
    true,
  );
  // The files' contents come first, in parts of base64 that each decode
  // alone, then the call that hands them over.
  Object.defineProperty(window, "tolviDroppedPart", {
    value: (id, base64) => {
      const held = waiting.get(id);
      if (held === undefined) {
        return;
      }
      const text = atob(base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) {
        bytes[i] = text.charCodeAt(i);
      }
      held.parts.push(bytes);
    },
  });
  Object.defineProperty(window, "tolviDroppedFiles", {
    value: (id, files) => {
      const held = waiting.get(id);
      if (held === undefined) {
        return;
      }
      waiting.delete(id);
      const { target, strings, init, parts } = held;
      const data = new DataTransfer();
      let next = 0;
      for (const file of files) {
        const pieces = parts.slice(next, next + file.parts);
        next += file.parts;
        data.items.add(new File(pieces, file.name, { type: file.type }));
      }
      // Without files the page gets what WebKit gave it.
      if (files.length === 0) {
        for (const [type, value] of strings) {
          data.setData(type, value);
        }
      }
      const event = new DragEvent("drop", {
        bubbles: true,
        cancelable: true,
        composed: true,
        dataTransfer: data,
        ...init,
      });
      const receiver =
        target instanceof Node && target.isConnected ? target : document.elementFromPoint(init.clientX, init.clientY);
      (receiver || document).dispatchEvent(event);
    },
  });
})();
