#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvi {

/// Which top-level document of the view something belongs to. Every
/// document the view commits, and every end of its web process, makes a new
/// one; 0 is none.
using DocumentId = std::uint64_t;

/// Where a script for the server's document goes. Before the first server
/// document has committed, scripts are held for it; while it is there, they
/// run; once it has gone (its web process ended, or the view shows a page
/// outside the server), scripts meant for it are dropped, not run in the
/// document that replaces it. A reply belongs to the one document that asked
/// and runs only while that document is there. Pure bookkeeping for the web
/// view adapter.
class ScriptDelivery {
 public:
  enum class Action { Run, Hold, Drop };

  /// What to do with a script now; a held one is kept here.
  Action take(const std::string& script);
  /// The document shown now, as a number that changes with every top-level
  /// commit and every end of the web process; 0 before the first commit.
  DocumentId document() const { return document_id_; }
  /// Whether a document of the server is shown now and takes scripts.
  bool is_server_document_shown() const { return document_ == Document::Live; }
  /// What to do with a reply to document `document`: Run while it is the
  /// server's document shown now, else Drop.
  Action take_reply(DocumentId document) const;
  /// A top-level document committed; returns the held scripts to run in it,
  /// in order (only for the first server document).
  std::vector<std::string> committed(bool is_server_document);
  /// The web process ended: its document and what was held for it go.
  void document_lost();

 private:
  enum class Document { NotYet, Live, Gone };
  Document document_ = Document::NotYet;
  DocumentId document_id_ = 0;
  std::vector<std::string> held_;
};

}  // namespace tolvi
