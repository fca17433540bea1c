#include "dump/restore_dump.h"

#include <jansson.h>
#include <sysexits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/escape.h"
#include "common/messages.h"
#include "dump/header_text.h"
#include "dump/restore_reach.h"
#include "json/json_owners.h"
#include "json/json_path.h"
#include "json/nfs4_json_to_acl.h"
#include "text/ace_from_text.h"
#include "text/aclflags_text.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

struct LineBuffer {
  char* text = nullptr;
  size_t capacity = 0;
  ~LineBuffer() { std::free(text); }
};

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Why path cannot name an object below the place the dump is restored at,
// or empty when it can.
std::string path_problem(std::string_view path) {
  if (path.empty()) return "\"path\" is empty";
  for (const std::string_view component : components_of(path)) {
    if (component == "..") return "\"path\" has a \"..\" component: " + escape_control_characters(path);
  }
  return {};
}

// Why the store would refuse the ACL whatever the object (no entry, too
// many), or empty. Inheritance flags are for the store to judge once the
// object's kind is known.
std::string unstorable_reason(const nfs4_acl* acl) {
  if (acl->naces == 0) return "ACL cannot be stored: it holds no entry";
  if (acl->naces > ACL_XATTR_MAX_ACES) {
    return "ACL cannot be stored: " + std::to_string(acl->naces) + " entries, more than " +
           std::to_string(ACL_XATTR_MAX_ACES);
  }
  return {};
}

// "# LABEL: " at the start of line: the text after it.
std::optional<std::string_view> header_value(std::string_view line, std::string_view label) {
  const std::string prefix = "# " + std::string(label) + ": ";
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

// The ACL flags of a "# flags:" line: words separated by ",", each with or
// without the ":" that the listing writes after it, or "none".
std::optional<uint32_t> listing_flags(std::string_view words) {
  if (words == "none" || words == "none:") return 0;
  uint32_t flags = 0;
  while (true) {
    const size_t comma = words.find(',');
    std::string_view word = words.substr(0, comma);
    if (word.ends_with(':')) word.remove_suffix(1);
    const aclflag_row* row = aclflag_vocabulary;
    while (row->value != 0 && word != row->name) ++row;
    if (row->value == 0) return std::nullopt;
    flags |= row->value;
    if (comma == std::string_view::npos) return flags;
    words.remove_prefix(comma + 1);
  }
}

enum class DumpFormat { unknown, json, text };

class DumpReader {
 public:
  DumpReader(const char* name, bool warn_skipped) : name_(name), warn_skipped_(warn_skipped) {}

  // The format is the first line's: a listing's starts with "#", anything
  // else is read as JSON Lines.
  void read_line(int number, std::string_view line) {
    if (format_ == DumpFormat::unknown) {
      if (is_blank(line)) return;
      format_ = line.starts_with('#') ? DumpFormat::text : DumpFormat::json;
    }
    if (format_ == DumpFormat::json) {
      read_json_line(number, line);
    } else {
      read_text_line(number, without_line_end(line));
    }
  }

  void report(int number, std::string message, int status = EX_DATAERR) {
    if (number > 0) {
      warn_msg("%s:%d: %s", name_.c_str(), number, message.c_str());
    } else {
      warn_msg("%s: %s", name_.c_str(), message.c_str());
    }
    dump_.problems.push_back({number, std::move(message)});
    if (dump_.status != EX_OSERR) dump_.status = status;
  }

  Dump finish() {
    close_text_object();
    if (dump_.objects.empty() && dump_.skipped.empty() && dump_.problems.empty()) {
      report(0, "the dump names no object");
    }
    if (!dump_.problems.empty()) {
      dump_.objects.clear();
      dump_.skipped.clear();
      dump_.unstorable.clear();
    }
    // Told before anything is written, and only for a dump that is restored.
    for (const DumpProblem& skipped : dump_.skipped) {
      if (warn_skipped_) warn_msg("%s:%d: %s", name_.c_str(), skipped.line, skipped.message.c_str());
    }
    return std::move(dump_);
  }

 private:
  // An object read whole: restored, or skipped when no object could store
  // its ACL.
  void keep(DumpObject object) {
    if (std::string reason = unstorable_reason(object.acl.get()); !reason.empty()) {
      dump_.skipped.push_back({object.line, escape_control_characters(object.path) + ": " + reason});
      dump_.unstorable.push_back(std::move(object));
      return;
    }
    dump_.objects.push_back(std::move(object));
  }

  bool check_path(int number, const std::string& path) {
    std::string problem = path_problem(path);
    if (problem.empty()) return true;
    report(number, std::move(problem));
    return false;
  }

  void read_json_line(int number, std::string_view line) {
    if (is_blank(line)) return;
    json_error_t error;
    const JsonPtr document(json_loadb(line.data(), line.size(), 0, &error));
    if (!document) {
      report(number, std::string("JSON error: ") + error.text);
      return;
    }
    if (!json_is_object(document.get())) {
      report(number, "not a JSON object");
      return;
    }
    DumpObject object;
    object.line = number;
    const bool has_path = take_path(number, document.get(), &object.path);
    object.acl = import(number, document.get());
    if (has_path && object.acl) keep(std::move(object));
  }

  bool take_path(int number, json_t* document, std::string* path) {
    std::string problem;
    std::optional<std::string> named = path_from_document(document, &problem);
    if (!named) {
      report(number, std::move(problem));
      return false;
    }
    *path = std::move(*named);
    return check_path(number, *path);
  }

  // The import's ACL, built as for a directory: the import gives the same
  // entries for either kind, and whether a file may carry them is for the
  // store to decide once the object is known.
  AclPtr import(int number, json_t* document) {
    if (!json_is_array(json_object_get(document, "acl"))) {
      report(number, "no \"acl\" array");
      return nullptr;
    }
    AclImport imported = json_document_to_acl(document, 1);
    if (imported.exit) {
      std::string message = imported.exit->message;
      if (imported.exit->errnum != 0) message += std::string(": ") + std::strerror(imported.exit->errnum);
      report(number, std::move(message), imported.exit->status);
      return nullptr;
    }
    // No ACL and no request: the import has said why (a user or group that
    // cannot be resolved).
    if (!imported.record) report(number, "an entry cannot be converted");
    return std::move(imported.record);
  }

  // A listing as ravlen-get writes it: for each object "# file: PATH", the
  // "# owner:", "# group:" and "# flags:" lines in any order, its entries one
  // a line, and an empty line. Nothing else is a listing's.
  void read_text_line(int number, std::string_view line) {
    if (is_blank(line)) {
      close_text_object();
    } else if (const std::optional<std::string_view> path = header_value(line, "file")) {
      open_text_object(number, *path);
    } else if (!text_object_) {
      report(number, "not a listing: no \"# file:\" line before this one");
    } else if (line.starts_with('#')) {
      read_text_header(number, line);
    } else {
      read_text_entry(number, line);
    }
  }

  void open_text_object(int number, std::string_view escaped) {
    close_text_object();
    text_object_.emplace();
    text_object_->line = number;
    text_object_->path = unescaped_header_text(escaped);
    text_object_->acl.reset(nfs4_new_acl(1));
    text_headers_.clear();
    text_entries_seen_ = false;
    if (!text_object_->acl) {
      report(number, std::string("cannot be read: ") + std::strerror(ENOMEM), EX_OSERR);
      text_object_.reset();
      return;
    }
    text_object_ok_ = check_path(number, text_object_->path);
  }

  void read_text_header(int number, std::string_view line) {
    for (const char* label : {"owner", "group", "flags"}) {
      const std::optional<std::string_view> value = header_value(line, label);
      if (!value) continue;
      if (text_entries_seen_ || text_headers_.find(label) != std::string::npos) {
        fail_text_object(number, std::string("\"# ") + label + ":\" is out of place: the listing has it once, " +
                                     "before the entries");
        return;
      }
      text_headers_ += label;
      if (std::string_view(label) != "flags") return;  // for the reader: owner@ and group@ go by the object
      if (const std::optional<uint32_t> flags = listing_flags(*value)) {
        text_object_->acl->acl_flags = *flags;
      } else {
        fail_text_object(number, "invalid ACL flags: " + escape_control_characters(*value));
      }
      return;
    }
    fail_text_object(number, "not a line of a listing: " + escape_control_characters(line));
  }

  void read_text_entry(int number, std::string_view line) {
    text_entries_seen_ = true;
    const std::string text(line);
    errno = 0;
    AcePtr ace(acl_nfs4_ace_from_text(1, text.c_str()));
    if (!ace) {
      const int error = errno;
      if (error == ENOMEM) {
        report(number, std::string("cannot be read: ") + std::strerror(error), EX_OSERR);
      } else {
        fail_text_object(number, "invalid entry: " + escape_control_characters(line));
      }
      return;
    }
    nfs4_acl* acl = text_object_->acl.get();
    if (acl_nfs4_insert_ace(acl, ace.get(), acl->naces) == 0) ace.release();
  }

  void fail_text_object(int number, std::string message) {
    text_object_ok_ = false;
    report(number, std::move(message));
  }

  void close_text_object() {
    if (text_object_ && text_object_ok_) keep(std::move(*text_object_));
    text_object_.reset();
  }

  std::string name_;
  bool warn_skipped_;
  Dump dump_;
  DumpFormat format_ = DumpFormat::unknown;
  std::optional<DumpObject> text_object_;  // the listing's object being read
  bool text_object_ok_ = false;
  bool text_entries_seen_ = false;
  std::string text_headers_;  // the labels of the header lines it had
};

}  // namespace

Dump read_dump(FILE* stream, const char* name, bool warn_skipped) {
  DumpReader reader(name, warn_skipped);
  LineBuffer buffer;
  int number = 0;
  errno = 0;
  ssize_t length;
  while ((length = getline(&buffer.text, &buffer.capacity, stream)) >= 0) {
    ++number;
    reader.read_line(number, std::string_view(buffer.text, static_cast<size_t>(length)));
    errno = 0;
  }
  if (std::ferror(stream) || errno == ENOMEM) {
    reader.report(0, std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO), EX_OSERR);
  }
  return reader.finish();
}
