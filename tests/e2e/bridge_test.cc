// The bridge as the page sees it: window.tolviDesktop, window.ipc, request
// ids and replies, in the real web view.

#include "tolvi_test.h"

namespace e2e {
namespace {

using Bridge = TolviTest;

// Checks the bridge in three steps: what the page reported about it on loading, the type of each
// member, and one request that makes the whole way to the shell and back.
TEST_F(Bridge, PageSeesTheLinuxBridgeWithItsVersionAndMembers) {
  start_tolvi();
  const PageDocument page = wait_for_document();

  EXPECT_EQ(app_url(), page.hello["href"]);
  EXPECT_EQ("object", page.hello["bridge"]);
  EXPECT_EQ("linux", page.hello["platform"]);
  EXPECT_EQ("0.3.0", page.hello["version"]);
  // JSON arrays compare element by element, so the order of the members counts as well as their
  // names.
  EXPECT_EQ(json::parse(R"(["platform", "version", "permission", "requestPermission", "notify",
                            "state", "updateState", "update", "reply", "startAtLogin",
                            "setStartAtLogin"])"),
            page.hello["members"]);

  // Object.keys yields the bridge's own enumerable members, so one that is added shows up here
  // without being asked for by name.
  const json shapes = eval(page, R"(
    const desktop = window.tolviDesktop;
    const shape = {};
    for (const name of Object.keys(desktop)) shape[name] = typeof desktop[name];
    return { shape, frozen: Object.isFrozen(desktop) };
  )");
  // Objects compare without regard to member order, unlike the array above. The bridge object
  // itself is expected not to be frozen, in contrast to window.ipc.
  EXPECT_EQ(json::parse(R"({"shape": {"platform": "string", "version": "string",
      "permission": "function", "requestPermission": "function", "notify": "function",
      "state": "function", "updateState": "function", "update": "function", "reply": "function",
      "startAtLogin": "function", "setStartAtLogin": "function"},
      "frozen": false})"),
            shapes);

  EXPECT_EQ(json(nullptr), eval(page, "return await window.tolviDesktop.updateState();"));
  quit_and_expect_clean_exit(page);
}

// Tries five ways to replace or alter window.ipc, notes which of them throw, then sends a request
// through the bridge to show that the channel still works.
TEST_F(Bridge, IpcIsAFrozenReadOnlyObjectThatSurvivesTampering) {
  start_tolvi();
  const PageDocument page = wait_for_document();

  // Outside strict mode a write to a read-only property, or a delete of a fixed one, fails
  // silently, and the attempt would be noted as not throwing; hence "use strict" in those
  // functions. Object.defineProperty throws in either mode and needs none.
  const json tampering = eval(page, R"(
    const original = window.ipc;
    const descriptor = Object.getOwnPropertyDescriptor(window, "ipc");
    const attempts = {
      assign: () => { "use strict"; window.ipc = { postMessage() {} }; },
      redefine: () => Object.defineProperty(window, "ipc", { value: {} }),
      remove: () => { "use strict"; delete window.ipc; },
      replaceMethod: () => { "use strict"; original.postMessage = () => {}; },
      addMember: () => { "use strict"; original.extra = 1; },
    };
    const threw = {};
    for (const [name, attempt] of Object.entries(attempts)) {
      try { attempt(); threw[name] = false; } catch (error) { threw[name] = true; }
    }
    return {
      type: typeof original,
      postMessage: typeof original.postMessage,
      frozen: Object.isFrozen(original),
      writable: descriptor.writable,
      configurable: descriptor.configurable,
      same: window.ipc === original,
      methodKept: window.ipc.postMessage === original.postMessage,
      threw,
    };
  )");
  // Both descriptor flags matter: a property that is not writable but still configurable could be
  // replaced through defineProperty. Freezing covers the other side, the object's own members.
  EXPECT_EQ(json::parse(R"({"type": "object", "postMessage": "function", "frozen": true,
      "writable": false, "configurable": false, "same": true, "methodKept": true,
      "threw": {"assign": true, "redefine": true, "remove": true, "replaceMethod": true,
                "addMember": true}})"),
            tampering);

  // The channel still carries requests after all that.
  EXPECT_EQ(json(nullptr), eval(page, "return await window.tolviDesktop.updateState();"));
  quit_and_expect_clean_exit(page);
}

// Subtracts the frame's window property names from those of the top window. The frame is still
// attached while the names are read, which gives the top window an index property such as "0"; the
// filter drops such numeric names.
TEST_F(Bridge, OnlyTheBridgeAndIpcBecomeGlobal) {
  start_tolvi();
  const PageDocument page = wait_for_document();

  // A same-origin frame gets no bridge, so what its window lacks and the top
  // window has is what the shell added (the driver defines no globals).
  const json added = eval(page, R"(
    const frame = document.createElement("iframe");
    frame.src = "frame.html";
    await new Promise((resolve) => {
      frame.addEventListener("load", resolve, { once: true });
      document.body.append(frame);
    });
    const plain = new Set(Object.getOwnPropertyNames(frame.contentWindow));
    const added = Object.getOwnPropertyNames(window)
        .filter((name) => !plain.has(name) && !/^[0-9]+$/.test(name))
        .sort();
    frame.remove();
    return added;
  )");
  // The page sorts the names, so the comparison does not depend on the order in which the globals
  // were defined.
  EXPECT_EQ(json::parse(R"(["ipc", "tolviDesktop"])"), added);
  quit_and_expect_clean_exit(page);
}

// Posts three requests at once, without waiting in between, then reloads: replies 1, 2 and 3 come
// back in order, and the new document starts at 1 again.
TEST_F(Bridge, RequestIdsCountFromOneInEachDocument) {
  start_tolvi();
  const PageDocument first = wait_for_document();

  // driver.js records every reply the shell sends before the bridge settles
  // the matching promise, so the ids the shell echoes are the ids posted.
  EXPECT_EQ(json::parse(R"({"values": [null, null, null],
      "replies": [{"id": 1, "value": null}, {"id": 2, "value": null}, {"id": 3, "value": null}]})"),
            eval(first, R"(
              const desktop = window.tolviDesktop;
              const values = await Promise.all(
                  [desktop.updateState(), desktop.updateState(), desktop.updateState()]);
              return { values, replies: page.replies };
            )"));

  // The script ends the document it runs in, so there is no value to return; the next
  // wait_for_document() picks up the document that replaces it.
  run(first, "location.reload();");
  const PageDocument second = wait_for_document();
  EXPECT_EQ(app_url(), second.hello["href"]);
  // A count kept across the reload would give id 4 here. The address is the same as before, so it
  // is the document and not the address that the count belongs to.
  EXPECT_EQ(json::parse(R"({"value": null, "replies": [{"id": 1, "value": null}]})"),
            eval(second, R"(
    const value = await window.tolviDesktop.updateState();
    return { value, replies: page.replies };
  )"));
  quit_and_expect_clean_exit(second);
}

TEST_F(Bridge, MalformedRequestsGetNoReplyWhileWellFormedOnesDo) {
  struct Case {
    const char* why;
    // Posted as it stands through window.ipc, because the bridge would build a request with an id
    // of its own.
    const char* text;
  };
  // Each malformed text carries an id of its own, so a reply to it would
  // name it.
  const Case malformed[] = {
      {"id as a string", R"({"type":"update_state","id":"101"})"},
      {"id with a fraction", R"({"type":"update_state","id":102.5})"},
      {"id with a zero fraction", R"({"type":"update_state","id":103.0})"},
      {"id with an exponent", R"({"type":"update_state","id":104e0})"},
      {"negative id", R"({"type":"update_state","id":-105})"},
      {"id beyond 64 bits", R"({"type":"update_state","id":18446744073709551616})"},
      {"id null", R"({"type":"update_state","id":null})"},
      {"id missing", R"({"type":"update_state"})"},
      {"id twice", R"({"type":"update_state","id":108,"id":108})"},
      {"type twice", R"({"type":"update_state","type":"update_state","id":109})"},
      {"type in other case", R"({"type":"Update_State","id":110})"},
      {"text after the value", R"({"type":"update_state","id":111}x)"},
      {"array form with a field too many", R"(["update_state",112,113])"},
      {"array form without its field", R"(["update_state"])"},
      {"not JSON", "update_state 114"},
      {"JSON but not an object", R"("update_state")"},
  };
  // The ids start at 4294967296, which is 2 to the power of 32: cut down to 32 bits they would
  // come back as 0, 1 and 2. They also occur in none of the malformed texts, which the search at
  // the end relies on.
  const Case well_formed[] = {
      {"object form beyond 32 bits", R"({"type":"update_state","id":4294967296})"},
      {"array form", R"(["update_state",4294967297])"},
      {"members in another order, unknown member and trailing line feed",
       "{\"id\":4294967298,\"extra\":[1,{\"a\":null}],\"type\":\"update_state\"}\n"},
  };

  start_tolvi();
  const PageDocument page = wait_for_document();

  // Dumped as a JSON array, the texts form a JavaScript literal with quotes and line feeds already
  // escaped, so each string reaches postMessage unchanged.
  json texts = json::array();
  for (const Case& c : malformed) texts.push_back(c.text);
  // Must come after the malformed ones, since the replies to these mark the point where all the
  // others have been handled.
  for (const Case& c : well_formed) texts.push_back(c.text);
  // Messages are handled in the order they are posted, so once the last
  // well-formed request has its reply every malformed one has been handled.
  EXPECT_EQ(json::parse(R"([{"id": 4294967296, "value": null}, {"id": 4294967297, "value": null},
                            {"id": 4294967298, "value": null}])"),
            eval(page, "const texts = " + texts.dump() + R"(;
              for (const text of texts) window.ipc.postMessage(text);
              while (page.replies.length < 3) await new Promise((r) => setTimeout(r, 20));
              return page.replies;
            )"));

  // Leaves time for a late reply that the page's loop, which stops at three, would not have waited
  // for.
  std::this_thread::sleep_for(SETTLE_TIME);
  const json replies = eval(page, "return page.replies;");
  // The count also covers texts without an id, such as the one where it is missing, which a search
  // by id could not trace.
  EXPECT_EQ(3u, replies.size()) << replies.dump();
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.why);
    // Looks for the reply's id as digits within the text, so a reply with id 108 would be found in
    // the text that gives its id twice. A short id matches too easily: 1, the first id the bridge
    // hands out, occurs in "101", so this test must not send requests through window.tolviDesktop
    // before this point.
    EXPECT_TRUE(reports_where([&](const json& report) {
                  return report.value("kind", "") == "reply" &&
                         std::string(c.text).find(report["id"].dump()) != std::string::npos;
                }).empty());
  }
  // Malformed input must be dropped without ending the program.
  EXPECT_TRUE(tolvi().is_running());
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
