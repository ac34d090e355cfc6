#!/usr/bin/python3
"""Loopback HTTP server for the tolvi demo application.

Serves the demo page and its files from the www/ folder next to this file,
on 127.0.0.1 only, with a release manifest and a fake sign-in provider
(/provider/sign-in) that returns to tolvi through a tolvi:// link. Usage:

    server.py [PORT]        PORT 0 (the default) picks a free port

The first and only line on standard output is the server's URL, for example
"http://127.0.0.1:41234/", flushed at once so that a launcher can read it and
hand it to tolvi as TOLVI_SERVER_URL. Requests are not logged. SIGTERM and
SIGINT end the server quietly with status 0.

Only the Python standard library is used, so the system interpreter of a
fresh Debian 12 machine (/usr/bin/python3) runs it.
"""

from __future__ import annotations

import argparse
import html
import platform
import json
import http.server
import signal
import sys
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional

HOST = "127.0.0.1"
WWW_DIR = Path(__file__).resolve().parent / "www"

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".txt": "text/plain; charset=utf-8",
}

# The page loads nothing from elsewhere; the policy makes that visible in the
# browser's console should anyone add an external resource.
SECURITY_HEADERS = {
    "Content-Security-Policy": (
        "default-src 'self'; img-src 'self' data:; object-src 'none'; "
        "base-uri 'none'; frame-ancestors 'none'"
    ),
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
}


@dataclass
class Request:
    """What a route sees of a request."""

    path: str  # decoded, without the query
    query: Dict[str, List[str]]
    base_url: str  # the server's own URL, for absolute links in an answer


@dataclass
class Response:
    """One answer of a route: status, body and its media type."""

    status: int
    body: bytes
    content_type: str = "text/plain; charset=utf-8"
    headers: Dict[str, str] = field(default_factory=dict)


Route = Callable[[Request], Response]


class DemoServer(http.server.ThreadingHTTPServer):
    """HTTP server on the loopback address with routes and a static folder.

    Paths in `routes` are answered by code; every other GET or HEAD is looked
    up in `www_dir`. A route is added with `server.routes["/path"] = fn`.
    """

    daemon_threads = True
    # Rebinding a port that a previous run left in TIME_WAIT must work.
    allow_reuse_address = True

    def __init__(self, port: int, www_dir: Path, routes: Optional[Dict[str, Route]] = None):
        self.www_dir = www_dir.resolve()
        self.routes: Dict[str, Route] = dict(routes or {})
        super().__init__((HOST, port), DemoRequestHandler)

    @property
    def url(self) -> str:
        host, port = self.server_address[:2]
        return f"http://{host}:{port}/"

    def handle_error(self, request, client_address) -> None:
        # A client that goes away mid-answer is normal (the shell quits, a
        # reload cancels a request); nothing about it belongs on stderr.
        pass


class DemoRequestHandler(http.server.BaseHTTPRequestHandler):
    """Answers GET and HEAD from the server's routes, then from its folder."""

    server: DemoServer
    protocol_version = "HTTP/1.1"

    def do_GET(self) -> None:
        self._answer(send_body=True)

    def do_HEAD(self) -> None:
        self._answer(send_body=False)

    def version_string(self) -> str:
        return "tolvi-demo"

    def log_message(self, format: str, *args) -> None:
        # Standard output carries the URL line only, and stderr stays quiet.
        pass

    def _answer(self, send_body: bool) -> None:
        parts = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parts.path)
        route = self.server.routes.get(path)
        if route is None:
            response = self._static(path)
        else:
            request = Request(path, urllib.parse.parse_qs(parts.query), self.server.url)
            try:
                response = route(request)
            except Exception:  # a broken route answers 500 and keeps the server up
                response = Response(500, b"internal error\n")
        self._send(response, send_body)

    def _static(self, path: str) -> Response:
        if path.endswith("/"):
            path += "index.html"
        root = self.server.www_dir
        try:
            file = (root / path.lstrip("/")).resolve()
        except (OSError, ValueError):
            return not_found()
        # resolve() has followed "..", so anything outside the folder is refused.
        if root not in file.parents or not file.is_file():
            return not_found()
        try:
            body = file.read_bytes()
        except OSError:
            return not_found()
        content_type = CONTENT_TYPES.get(file.suffix.lower(), "application/octet-stream")
        return Response(200, body, content_type)

    def _send(self, response: Response, send_body: bool) -> None:
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Content-Length", str(len(response.body)))
        # The demo is edited while it runs; a reload always shows the files on disk.
        self.send_header("Cache-Control", "no-cache")
        for name, value in {**SECURITY_HEADERS, **response.headers}.items():
            self.send_header(name, value)
        self.end_headers()
        if send_body:
            self.wfile.write(response.body)


def not_found() -> Response:
    return Response(404, b"not found\n")


DEMO_RELEASE_VERSION = "0.3.1"


def make_routes() -> Dict[str, Route]:
    """Routes answered by code rather than from www/.

    Each is an exact path mapped to a function from Request to Response.
    The release manifest offers a newer version than the shell's own, so the
    page sees an update offer; run.sh points TOLVI_UPDATE_URL at /releases.
    A shell started from the build tree cannot replace itself, so "Update"
    opens the download page; the archive itself is not served.
    """

    def manifest(request: Request) -> Response:
        body = json.dumps({
            "version": DEMO_RELEASE_VERSION,
            "url": request.base_url + "releases/tolvi-" + DEMO_RELEASE_VERSION + "-linux.tar.gz",
            "sha256": "0" * 64,
        }).encode()
        return Response(200, body, "application/json")

    def provider_sign_in(request: Request) -> Response:
        # The page a sign-in provider shows in the system browser. The demo
        # page opened it with window.open, which tolvi hands to the browser.
        state = request.query.get("state", [""])[0]
        allow = "allow?" + urllib.parse.urlencode({"state": state})
        body = PROVIDER_PAGE.format(allow=html.escape(allow, quote=True)).encode()
        return Response(200, body, "text/html; charset=utf-8")

    def provider_allow(request: Request) -> Response:
        # The provider sends the browser back to the application: a redirect
        # to the tolvi:// link, which the desktop hands to tolvi, whose page
        # gets it as the detail of "tolvi:open-url".
        state = request.query.get("state", [""])[0]
        link = "tolvi://signed-in?" + urllib.parse.urlencode({"code": "demo-code", "state": state})
        return Response(302, b"", headers={"Location": link})

    return {
        "/releases/desktop-linux-" + platform.machine() + ".json": manifest,
        "/provider/sign-in": provider_sign_in,
        "/provider/allow": provider_allow,
    }


# A fake sign-in provider's page: no script, one button that says yes.
PROVIDER_PAGE = """<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Demo provider: sign in</title>
<link rel="stylesheet" href="/demo.css"></head>
<body><main class="provider">
<h1>Demo provider</h1>
<p>This page stands for a sign-in provider (one that refuses to sign in
inside an embedded web view). It runs in your browser, not in tolvi.</p>
<p><a class="primary" href="{allow}">Sign in as Demo User and return to tolvi</a></p>
<p class="hint">The link answers with a redirect to <code>tolvi://signed-in?...</code>;
the desktop hands it to tolvi, and the page receives it as
<code>tolvi:open-url</code>.</p>
</main></body>
</html>
"""


def port_number(text: str) -> int:
    port = int(text)
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"port out of range: {text}")
    return port


def main(argv: Optional[list] = None) -> int:
    parser = argparse.ArgumentParser(description="Serve the tolvi demo application on 127.0.0.1.")
    parser.add_argument("port", nargs="?", type=port_number, default=0,
                        help="TCP port; 0 (the default) picks a free one")
    args = parser.parse_args(argv)

    try:
        server = DemoServer(args.port, WWW_DIR, make_routes())
    except OSError as error:
        print(f"server.py: cannot listen on {HOST}:{args.port}: {error.strerror}", file=sys.stderr)
        return 1

    # SIGTERM from the launcher ends serve_forever() through SystemExit, so the
    # socket is closed by the finally below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(server.url, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
