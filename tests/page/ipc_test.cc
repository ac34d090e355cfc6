/*
 * Checks decode_ipc, which turns one JSON text into an Ipc value or into nothing. One table pairs
 * texts with the exact message they must give; another lists texts that must give an empty
 * optional; a last test pins the nesting limit from both sides. A message comes as an object, with
 * its fields by name in any order, or as an array, with the kind first and the fields by position.
 * Names that the kind does not know are passed over in an object, while an array must have exactly
 * the right length.
 */
#include "page/ipc.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

// Opens and closes the given number of arrays around nothing: 3 gives [[[]]]. The depth must not
// be negative, as the cast would turn it into a huge length.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// The braces fill TrayBot by position, so two strings or the two bools in the wrong order would
// still compile.
TrayBot bot(std::string id, std::string name, std::string color, bool unread, bool running) {
  return {std::move(id), std::move(name), std::move(color), unread, running};
}

// The numbers sit on the edges of their ranges: an id may be 18446744073709551615, which is
// 2^64-1, and a badge 4294967295, which is 2^32-1. An id of -0 is taken as 0, though -3 is refused
// further down. One list of bots may mix both forms, an object for one bot and an array for the
// next.
TEST(DecodeIpc, AcceptsEveryKindInObjectAndArrayForm) {
  struct Case {
    std::string text;
    // Compared as a whole, so a message of the right kind with one wrong field fails too.
    Ipc expected;
  };
  const Case cases[] = {
      {R"({"type":"permission","id":1})", ipc::Permission{1}},
      {R"({"id":1,"type":"permission","extra":[1,{"a":null}]})", ipc::Permission{1}},
      {R"({"type":"request_permission","id":18446744073709551615})",
       ipc::RequestPermission{18446744073709551615ull}},
      {R"({"type":"update_state","id":0})", ipc::UpdateOfferRequest{0}},
      {R"({"type":"update_state","id":-0})", ipc::UpdateOfferRequest{0}},
      {R"({"type":"notify","title":"T","body":"B","bot":""})", ipc::Notify{"T", "B", ""}},
      {R"({"bot":"x","body":"","title":"\u00e9\ud83d\ude00\n","type":"notify"})",
       ipc::Notify{"\xc3\xa9\xf0\x9f\x98\x80\n", "", "x"}},
      {R"({"type":"quit"})", ipc::Quit{}},
      {R"({"type":"quit","reason":"x","type2":1})", ipc::Quit{}},
      {R"({"type":"update","id":"anything","bots":7})", ipc::Update{}},
      {"\t\r\n {\"type\":\"quit\"}\n ", ipc::Quit{}},
      {R"(["quit"])", ipc::Quit{}},
      {R"(["update"])", ipc::Update{}},
      {R"(["permission",7])", ipc::Permission{7}},
      {R"(["notify","T","B","b"])", ipc::Notify{"T", "B", "b"}},
      {R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":true,"show_badge":true})",
       ipc::AssistantReport{{}, 0, true, true, true}},
      {R"({"type":"state","bots":[{"id":"a","name":"Ada","color":"#ff0000","unread":true,"running":false,"x":{}},["b","Bo","",false,true]],"badge":4294967295,"notifications":false,"tray":false,"show_badge":true})",
       ipc::AssistantReport{
           {bot("a", "Ada", "#ff0000", true, false), bot("b", "Bo", "", false, true)},
           4294967295u,
           false,
           false,
           true}},
      {R"(["state",[],3,true,false,false])", ipc::AssistantReport{{}, 3, true, false, false}},
      // Two members with the same name that is no field of the kind are fine.
      {R"({"type":"permission","id":2,"x":1,"x":2})", ipc::Permission{2}},
      // Fields of other kinds are just other names.
      {R"({"type":"permission","id":2,"title":5,"title":6})", ipc::Permission{2}},
      {"{\"type\":\"permission\",\"id\":1,\"deep\":" + nested_arrays(126) + "}",
       ipc::Permission{1}},
      {R"({"type":"start_at_login","id":4})", ipc::StartAtLoginRequest{4}},
      {R"(["start_at_login",4])", ipc::StartAtLoginRequest{4}},
      {R"({"type":"set_start_at_login","on":true,"id":5})", ipc::SetStartAtLogin{true, 5}},
      {R"({"id":6,"on":false,"type":"set_start_at_login","x":1})", ipc::SetStartAtLogin{false, 6}},
      {R"(["set_start_at_login",true,7])", ipc::SetStartAtLogin{true, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Ipc> decoded = decode_ipc(c.text);
    // An assertion that ends the test, because the next line reads the optional's value, which is
    // undefined when there is none.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(c.expected, *decoded);
  }
}

// Holds the strict side of the rules. A number must be written as a plain integer, so 1.0 and 1e0
// are refused though their value is whole, and 18446744073709551616 and 4294967296 are each one
// above their range. A field of the kind given twice is refused even if both values agree, as is a
// second type, whereas the table above lets unknown names repeat. An empty string is a value, but
// null or a missing field is not.
TEST(DecodeIpc, RefusesEverythingElse) {
  // Texts with a NUL need an explicit length, as a string made from the bare literal ends at the
  // first NUL. The quit message has 15 characters, so 16 takes in the NUL after it and 23 the
  // seven letters of garbage as well. A byte order mark in front or a form feed behind is refused
  // too, since neither is JSON whitespace.
  const std::string refused[] = {
      // Missing, mistyped or out-of-range fields.
      R"({"type":"permission"})",
      R"({"type":"permission","id":1.5})",
      R"({"type":"permission","id":1.0})",
      R"({"type":"permission","id":1e0})",
      R"({"type":"permission","id":-3})",
      R"({"type":"permission","id":"1"})",
      R"({"type":"permission","id":null})",
      R"({"type":"permission","id":true})",
      R"({"type":"permission","id":18446744073709551616})",
      R"({"type":"notify","title":"A","body":"B"})",
      R"({"type":"notify","title":"A","body":"B","bot":null})",
      R"({"type":"notify","title":"A","title":"A","body":"B","bot":""})",
      R"({"type":"state","bots":[],"badge":4294967296,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[],"badge":-1,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[],"badge":0,"notifications":1,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[],"badge":0,"notifications":"true","tray":true,"show_badge":true})",
      R"({"type":"state","bots":{},"badge":0,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":true})",
      R"({"type":"state","bots":[{"id":"a","name":"A","color":"","unread":2,"running":false}],"badge":0,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[{"id":"a","name":"A","color":"","unread":false}],"badge":0,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[{"id":"a","id":"a","name":"A","color":"","unread":false,"running":false}],"badge":0,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[["a","A","",false]],"badge":0,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":[["a","A","",false,false,1]],"badge":0,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"state","bots":["a"],"badge":0,"notifications":true,"tray":true,"show_badge":true})",
      R"({"type":"start_at_login"})",
      R"({"type":"start_at_login","id":-1})",
      R"({"type":"set_start_at_login","id":1})",
      R"({"type":"set_start_at_login","on":1,"id":1})",
      R"({"type":"set_start_at_login","on":"true","id":1})",
      R"({"type":"set_start_at_login","on":null,"id":1})",
      R"({"type":"set_start_at_login","on":true})",
      R"({"type":"set_start_at_login","on":true,"on":true,"id":1})",
      R"(["set_start_at_login",1,true])",
      R"(["set_start_at_login",true])",
      // The kind.
      R"({"type":"Permission","id":1})",
      R"({"type":"unknown"})",
      R"({"type":1})",
      R"({"type":null})",
      R"({"id":1})",
      R"({"type":"quit","type":"quit"})",
      R"({"type":"quit","type":"update"})",
      // Array form.
      R"(["quit",1])",
      R"(["update",null])",
      R"(["permission"])",
      R"(["permission",1,2])",
      R"([])",
      R"([1])",
      R"([["quit"]])",
      // Not a message at all.
      R"("quit")",
      "null",
      "true",
      "7",
      "",
      "   ",
      R"({"type":"quit"}x)",
      R"({"type":"quit"}{})",
      R"({"type":"quit"} // comment)",
      R"({'type':'quit'})",
      R"({"type":"quit",})",
      "\xEF\xBB\xBF{\"type\":\"quit\"}",
      "{\"type\":\"quit\"}\f",
      std::string("{\"type\":\"quit\"}\0", 16),
      std::string("{\"type\":\"quit\"}\0garbage", 23),
      std::string("{\"type\":\"quit\",\"x\":\"\0\"}", 24),
      "{\"type\":\"quit\",\"x\":\"\xff\"}",
      R"({"type":"quit","x":"\ud800"})",
      R"({"type":"quit","x":"\udc00\ud800"})",
      "{\"type\":\"quit\",\"x\":\"a\nb\"}",
      "{\"type\":\"quit\",\"deep\":" + nested_arrays(127) + "}",
      nested_arrays(128),
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    // Only the empty result is checked, as decode_ipc returns no reason for a refusal.
    EXPECT_FALSE(decode_ipc(text).has_value());
  }
}

// The message object counts as one level, so 126 arrays inside it make 127 levels and pass, while
// 127 arrays make 128 and fail.
TEST(DecodeIpc, NestingLimitIsOneHundredTwentySevenLevels) {
  // The message object is the first level.
  const std::string at_limit = "{\"type\":\"quit\",\"deep\":" + nested_arrays(126) + "}";
  const std::string over_limit = "{\"type\":\"quit\",\"deep\":" + nested_arrays(127) + "}";
  EXPECT_TRUE(decode_ipc(at_limit).has_value());
  EXPECT_FALSE(decode_ipc(over_limit).has_value());
  // This text would be refused at a small depth too, since its first element is not a kind, like
  // [["quit"]] above. At 100000 levels it shows that the decoder gives up by its limit instead of
  // using up the stack.
  EXPECT_FALSE(decode_ipc(nested_arrays(100000)).has_value());
}

}  // namespace
}  // namespace tolvi
