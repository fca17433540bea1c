#include "dump/restore_dump.h"

#include <jansson.h>
#include <sysexits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "dump/restore_reach.h"
#include "common/escape.h"
#include "common/messages.h"
#include "json/json_owners.h"
#include "json/nfs4_json_to_acl.h"

namespace {

struct LineBuffer {
  char* text = nullptr;
  size_t capacity = 0;
  ~LineBuffer() { std::free(text); }
};

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Why path cannot name an object below the place the dump is restored at,
// or empty when it can.
std::string path_problem(std::string_view path) {
  if (path.empty()) return "\"path\" is empty";
  for (const std::string_view component : components_of(path)) {
    if (component == "..") return "\"path\" has a \"..\" component: " + escape_control_characters(path);
  }
  return {};
}

class DumpReader {
 public:
  explicit DumpReader(const char* name) : name_(name) {}

  void read_line(int number, std::string_view line) {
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
    if (has_path && object.acl) dump_.objects.push_back(std::move(object));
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
    if (dump_.objects.empty() && dump_.problems.empty()) report(0, "the dump names no object");
    if (!dump_.problems.empty()) dump_.objects.clear();
    return std::move(dump_);
  }

 private:
  bool take_path(int number, json_t* document, std::string* path) {
    json_t* member = json_object_get(document, "path");
    if (member == nullptr) {
      report(number, "no \"path\" member");
      return false;
    }
    if (!json_is_string(member)) {
      report(number, "\"path\" is not a string");
      return false;
    }
    *path = std::string(json_string_value(member), json_string_length(member));
    if (std::string problem = path_problem(*path); !problem.empty()) {
      report(number, std::move(problem));
      return false;
    }
    return true;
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

  std::string name_;
  Dump dump_;
};

}  // namespace

Dump read_dump(FILE* stream, const char* name) {
  DumpReader reader(name);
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
