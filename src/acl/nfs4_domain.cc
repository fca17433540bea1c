/*
 * Finds the id-mapping domain by trying one source after another, where nullopt from a step means
 * that the next one is tried. The configuration text is parsed line by line through string views
 * into the caller's buffer, and only the value found is copied into a string, so the text has to
 * outlive the parse. The result is kept in a function-local static, which fixes it for the
 * process.
 */
#include "acl/nfs4_domain.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <strings.h>

namespace {

// Carriage return is included so that lines ending in CRLF compare like others.
constexpr std::string_view kBlanks = " \t\r";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool same_word(std::string_view a, std::string_view b) {
  // Sizes are compared first because the views are not NUL-terminated: strncasecmp then stays
  // within both.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_comment(std::string_view line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

// A setting's value: what stands between double quotes, or the text up to a
// comment.
std::string_view value_of(std::string_view raw) {
  raw = trimmed(raw);
  // Inside quotes blanks and comment signs belong to the value, and what follows the closing quote
  // is ignored. Without a closing quote the rest of the line is the value.
  if (!raw.empty() && raw[0] == '"') {
    const size_t close = raw.find('"', 1);
    return close == std::string_view::npos ? raw.substr(1) : raw.substr(1, close - 1);
  }
  return trimmed(raw.substr(0, raw.find_first_of("#;")));
}

// The section a "[name]" line opens (a quoted subsection after the name
// makes it another section), or nullopt for any other line.
std::optional<std::string_view> section_of(std::string_view line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trimmed(line.substr(1, close - 1));
}

// The canonical name of this host, as the resolver gives it.
std::optional<std::string> canonical_host_name() {
  char host[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer, which starts zeroed, so even a cut name ends in NUL.
  if (gethostname(host, sizeof host - 1) != 0) return std::nullopt;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return std::string(host);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
  return std::string(found->ai_canonname ? found->ai_canonname : host);
}

std::string find_domain() {
  const char* path = std::getenv(IDMAPD_CONF_ENV);
  if (!path || !*path) path = IDMAPD_CONF_PATH;
  // A named file without a usable Domain leads on to the host name, not to the default file.
  if (auto domain = idmapd_conf_file_domain(path)) return *domain;
  if (auto name = canonical_host_name())
    if (auto domain = dns_domain_of(*name)) return *domain;
  return IDMAPD_DEFAULT_DOMAIN;
}

}  // namespace

const std::string& nfs4_idmap_domain() {
  static const std::string domain = find_domain();
  return domain;
}

std::optional<std::string> idmapd_conf_domain(std::string_view text) {
  bool in_general = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || is_comment(line)) continue;
    if (const auto section = section_of(line)) {
      in_general = same_word(*section, "General");
      continue;
    }
    const size_t equals = line.find('=');
    if (!in_general || equals == std::string_view::npos) continue;
    if (!same_word(trimmed(line.substr(0, equals)), "Domain")) continue;
    const std::string_view value = value_of(line.substr(equals + 1));
    // An empty first setting ends the search; a later Domain line is not looked at.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> idmapd_conf_file_domain(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return idmapd_conf_domain(text.str());
}

std::optional<std::string> dns_domain_of(std::string_view fqdn) {
  const size_t dot = fqdn.find('.');
  if (dot == std::string_view::npos || dot + 1 == fqdn.size()) return std::nullopt;
  return std::string(fqdn.substr(dot + 1));
}
