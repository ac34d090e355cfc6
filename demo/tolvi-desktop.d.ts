// Types of the page interface that tolvi injects into every top-level
// document of its window: `window.tolviDesktop`, the messages it posts
// through `window.ipc`, and the events the shell raises on `window`.
// A global declaration file: list it in your tsconfig ("files" or
// "include"), or reference it with /// <reference path="tolvi-desktop.d.ts" />.

/** An answer about desktop notifications. tolvi itself only answers
 * "granted" (a notification service is running) or "unsupported"; the other
 * two exist so that code shared with the browser's Notification API fits. */
type TolviPermission = "granted" | "unsupported" | "denied" | "default";

/** One bot as the page reports it in `state()`. Every member is required. */
interface TolviBot {
  /** The bot's id; the tray menu and `tolvi:open-bot` carry it. */
  id: string;
  /** Display name in the tray menu. */
  name: string;
  /** Colour of the bot's mark in the tray menu, "#rrggbb"; anything else is grey. */
  color: string;
  /** The bot has unread messages (a flag, not a count). */
  unread: boolean;
  /** The bot is writing a reply. */
  running: boolean;
}

/** A desktop notification for one bot. Every member is required; an empty
 * `bot` is allowed. */
interface TolviNote {
  /** The notification's summary line. */
  title: string;
  /** The notification's body text. */
  body: string;
  /** The bot that a click on the notification opens (`tolvi:open-bot`). */
  bot: string;
}

/** The page's whole picture, sent with every `state()` call. */
interface TolviState {
  /** The bots in page order; becomes the tray menu. */
  bots: TolviBot[];
  /** The unread number: the tray label and, with `show_badge`, the launcher
   * count. A whole number from 0 to 4294967295; anything else is dropped. */
  badge: number;
  /** The user wants desktop notifications (the tray menu's check item). */
  notifications: boolean;
  /** The user wants the tray icon. */
  tray: boolean;
  /** The user wants the unread count on the launcher icon. */
  show_badge: boolean;
}

/** The state of an update offer. */
type TolviUpdateState = "available" | "installing" | "failed";

/** An offer of a newer release, as `updateState()` and `tolvi:update` give it. */
interface TolviUpdate {
  /** The offered release, e.g. "0.3.1". */
  version: string;
  /** true: `update()` installs it and restarts tolvi. false: `update()`
   * opens the download page (tolvi cannot replace itself here). */
  install: boolean;
  /** "available" until `update()`, then "installing"; "failed" when the
   * installation failed (calling `update()` again retries). */
  state: TolviUpdateState;
}

/** `window.tolviDesktop`: the page's whole interface to the desktop. */
interface TolviDesktop {
  /** The platform name: "linux". */
  readonly platform: "linux";
  /** The shell's version, e.g. "0.3.0". */
  readonly version: string;
  /** Whether desktop notifications are possible. Settles only when the shell
   * answers; there is no time limit. While the document is still loading
   * (before its `load` event) it settles at once, with the notification
   * service's answer asked as the document started (at most 10 s before);
   * afterwards the service is asked for each call. */
  permission(): Promise<TolviPermission>;
  /** The same check and answer as `permission()`; tolvi asks the user nothing. */
  requestPermission(): Promise<TolviPermission>;
  /** Shows a desktop notification; a click raises `tolvi:open-bot` with `note.bot`. */
  notify(note: TolviNote): void;
  /** Reports the bots, the unread number and the three switches. Each call
   * replaces the shell's copy. */
  state(state: TolviState): void;
  /** The current update offer, or null when there is none; settles at once
   * while the document is still loading. */
  updateState(): Promise<TolviUpdate | null>;
  /** Installs the offered update, or opens the download page where tolvi
   * cannot install it; changes arrive as `tolvi:update` events. */
  update(): void;
  /** Used by the shell to settle a request; the page never calls it. */
  reply(id: number, value: unknown): void;
  /** Whether tolvi starts at login (its autostart entry is there and the user
   * has not disabled it in the desktop's settings). Read anew each call. */
  startAtLogin(): Promise<boolean>;
  /** Turns the start at login on (tolvi then starts hidden in the tray, or
   * shown where the panel has no tray) or off. Resolves to the state that
   * results: false, with nothing changed, when the entry could not be
   * written. A value other than a boolean counts as its truth. */
  setStartAtLogin(on: boolean): Promise<boolean>;
}

/** `window.ipc`: a frozen object whose one method hands a text to the shell.
 * Only the top document of the application's own address can post. */
interface TolviIpc {
  /** Posts one JSON text (one of `TolviMessage` or `TolviMessageArray`). A
   * text that does not decode strictly is dropped without an answer. */
  readonly postMessage: (text: string) => void;
}

/** A bot in the array form: its members in `TolviBot`'s order. */
type TolviBotArray = [id: string, name: string, color: string, unread: boolean, running: boolean];

/** The messages the page posts, as JSON texts, through `window.ipc`. The
 * bridge builds them; `quit` is what Ctrl+Q posts. Each bot of a `state`
 * may be written as an object or as a `TolviBotArray`. In an object other
 * members are ignored, but each listed one must be there exactly once. */
type TolviMessage =
  | { type: "permission"; id: number }
  | { type: "request_permission"; id: number }
  | ({ type: "notify" } & TolviNote)
  | ({ type: "state" } & Omit<TolviState, "bots"> & { bots: (TolviBot | TolviBotArray)[] })
  | { type: "quit" }
  | { type: "update_state"; id: number }
  | { type: "update" }
  | { type: "start_at_login"; id: number }
  | { type: "set_start_at_login"; on: boolean; id: number };

/** The same messages in the array form, which the shell accepts as well:
 * the type first, then exactly the members in the order listed in
 * `TolviMessage` (`["quit"]`, `["permission", 7]`,
 * `["notify", "title", "body", "bot"]`), nothing more. */
type TolviMessageArray =
  | [type: "permission", id: number]
  | [type: "request_permission", id: number]
  | [type: "notify", title: string, body: string, bot: string]
  | [
      type: "state",
      bots: (TolviBot | TolviBotArray)[],
      badge: number,
      notifications: boolean,
      tray: boolean,
      show_badge: boolean,
    ]
  | [type: "quit"]
  | [type: "update_state", id: number]
  | [type: "update"]
  | [type: "start_at_login", id: number]
  | [type: "set_start_at_login", on: boolean, id: number];

/** The events the shell raises on `window`, each a `CustomEvent`. */
interface TolviEventMap {
  /** Open a bot: the user picked it in the tray menu or clicked its notification. */
  "tolvi:open-bot": CustomEvent<string>;
  /** Open the settings: the tray menu's settings item, or Ctrl+, in the page. */
  "tolvi:open-settings": CustomEvent<null>;
  /** The user toggled notifications in the tray menu; the new value. */
  "tolvi:notifications": CustomEvent<boolean>;
  /** Every 15 seconds while the window is hidden: time for background work. */
  "tolvi:tick": CustomEvent<null>;
  /** The update offer changed. */
  "tolvi:update": CustomEvent<TolviUpdate>;
  /** A `tolvi://` link was opened on the desktop (a link in a mail, a sign-in
   * provider's redirect): the link exactly as given, at most 8192 bytes. The
   * window is shown first; what the link means is the page's business. A
   * link that starts tolvi arrives once the page has loaded, and only once. */
  "tolvi:open-url": CustomEvent<string>;
}

interface WindowEventMap extends TolviEventMap {}

interface Window {
  /** Present inside tolvi, missing in an ordinary browser. */
  readonly tolviDesktop?: TolviDesktop;
  /** Present inside tolvi, missing in an ordinary browser. */
  readonly ipc?: TolviIpc;
}
