#include "page/script_delivery.h"

#include <utility>

namespace tolvi {

ScriptDelivery::Action ScriptDelivery::take(const std::string& script) {
  switch (document_) {
    case Document::NotYet:
      held_.push_back(script);
      return Action::Hold;
    case Document::Live:
      return Action::Run;
    case Document::Gone:
      return Action::Drop;
  }
  return Action::Drop;
}

ScriptDelivery::Action ScriptDelivery::take_reply(std::uint64_t document) const {
  return document_ == Document::Live && document == document_id_ ? Action::Run : Action::Drop;
}

std::vector<std::string> ScriptDelivery::committed(bool is_server_document) {
  ++document_id_;
  if (!is_server_document) {
    // A local page of the shell or another address: held scripts wait for
    // the server, and nothing meant for the server's document runs here.
    if (document_ == Document::Live) document_ = Document::Gone;
    return {};
  }
  document_ = Document::Live;
  return std::exchange(held_, {});
}

void ScriptDelivery::document_lost() {
  ++document_id_;
  document_ = Document::Gone;
  held_.clear();
}

}  // namespace tolvi
