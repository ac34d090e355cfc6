// Which documents may talk to the shell: only the top document of the server
// address. Every negative here is checked after a positive control has shown
// that the same message from an admitted document does arrive.

#include "tolvi_test.h"

namespace e2e {
namespace {

using Admission = TolviTest;

TEST_F(Admission, TopDocumentOfAnotherAddressIsNotAdmitted) {
  start_tolvi();
  const PageDocument server_page = wait_for_document();
  EXPECT_EQ(json(nullptr), eval(server_page, "return await window.tolviDesktop.updateState();"));

  // A blob: document made by the server's page: same origin, yet its address
  // is not under the server address. It gets the bridge like every top
  // document, and the shell must drop what it posts.
  run(server_page, R"(
    const html = `<!doctype html><title>blob document</title>` +
        `<script src="${new URL("driver.js", location.href)}"></scr` + `ipt>`;
    location.href = URL.createObjectURL(new Blob([html], { type: "text/html" }));
  )");
  const PageDocument blob_page = wait_for_document();
  ASSERT_TRUE(blob_page.hello["href"].get<std::string>().starts_with("blob:" + server_.origin()))
      << blob_page.hello.dump();
  ASSERT_EQ("object", blob_page.hello["ipc"]) << "the blob document must be able to post";

  run(blob_page, R"(
    window.ipc.postMessage('{"type":"update_state","id":424242}');
    window.ipc.postMessage('{"type":"quit"}');
    location.href = new URL("/app/", page.base).href;
  )");

  // Messages are handled in order: when the next server page gets its reply,
  // the blob document's messages have been handled (and must have been
  // dropped).
  const PageDocument back = wait_for_document();
  EXPECT_EQ(app_url(), back.hello["href"]);
  EXPECT_EQ(json(nullptr), eval(back, "return await window.tolviDesktop.updateState();"));
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_TRUE(tolvi().is_running()) << "the blob document's quit was admitted";
  EXPECT_TRUE(reports_where([](const json& report) {
                return report.value("kind", "") == "reply" && report["id"] == 424242;
              }).empty())
      << "the blob document's request was answered";
  quit_and_expect_clean_exit(back);
}

TEST_F(Admission, FramesCannotReachTheShell) {
  start_tolvi();
  const PageDocument page = wait_for_document();

  // A cross-origin frame (data: address) looks for every way to the shell and
  // posts a quit through whatever it finds.
  const json cross_origin = eval(page, R"(
    const probe = `<script>
      const quit = '{"type":"quit"}';
      const found = {
        ipc: typeof window.ipc,
        bridge: typeof window.tolviDesktop,
        handler: Boolean(window.webkit && window.webkit.messageHandlers &&
                         window.webkit.messageHandlers.ipc),
      };
      try { window.ipc.postMessage(quit); } catch (error) {}
      try { window.webkit.messageHandlers.ipc.postMessage(quit); } catch (error) {}
      parent.postMessage(found, "*");
    </scr` + `ipt>`;
    const frame = document.createElement("iframe");
    frame.src = "data:text/html," + encodeURIComponent(probe);
    return await new Promise((resolve) => {
      window.addEventListener("message", (event) => {
        if (event.source === frame.contentWindow) resolve(event.data);
      });
      document.body.append(frame);
    });
  )");
  EXPECT_EQ(json::parse(R"({"ipc": "undefined", "bridge": "undefined", "handler": false})"),
            cross_origin);

  // A frame of the server itself gets no bridge of its own either.
  const json same_origin = eval(page, R"(
    const frame = document.createElement("iframe");
    frame.src = "frame.html";
    await new Promise((resolve) => {
      frame.addEventListener("load", resolve, { once: true });
      document.body.append(frame);
    });
    const inner = frame.contentWindow;
    const found = {
      href: inner.location.href,
      ipc: typeof inner.ipc,
      bridge: typeof inner.tolviDesktop,
      handler: Boolean(inner.webkit && inner.webkit.messageHandlers &&
                       inner.webkit.messageHandlers.ipc),
    };
    try { inner.webkit.messageHandlers.ipc.postMessage('{"type":"quit"}'); } catch (error) {}
    return found;
  )");
  EXPECT_EQ(json({{"href", app_url() + "frame.html"},
                  {"ipc", "undefined"},
                  {"bridge", "undefined"},
                  {"handler", false}}),
            same_origin);

  // Positive control: the top document's request, posted after the frames'
  // attempts, is answered, and the frames' quits did not end tolvi.
  EXPECT_EQ(json(nullptr), eval(page, "return await window.tolviDesktop.updateState();"));
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_TRUE(tolvi().is_running()) << "a frame's quit reached the shell";
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
