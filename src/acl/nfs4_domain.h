// The NFSv4 id-mapping domain of this machine: the one the Linux NFS client
// joins to names on the wire ("alice@DOMAIN"). It is the Domain of the
// [General] section of the id mapper's configuration (/etc/idmapd.conf, or
// the file that RAVLEN_IDMAPD_CONF names), else the host's DNS domain (its
// canonical name after the first dot), else "localdomain": the rules the
// id mapper itself follows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr char IDMAPD_CONF_PATH[] = "/etc/idmapd.conf";
inline constexpr char IDMAPD_CONF_ENV[] = "RAVLEN_IDMAPD_CONF";
inline constexpr char IDMAPD_DEFAULT_DOMAIN[] = "localdomain";

// The domain, worked out at the first call and the same for the rest of the
// process (safe to call from several threads). Never empty.
const std::string& nfs4_idmap_domain();

// The Domain of [General] in a configuration text: section and key in any
// case, blanks around both, "#" and ";" starting a comment (a whole line,
// or the rest of an unquoted value), the value optionally in double quotes,
// the first setting winning. nullopt when none is set or it is empty.
std::optional<std::string> idmapd_conf_domain(std::string_view text);

// The same for the file at path; nullopt also when it cannot be read.
std::optional<std::string> idmapd_conf_file_domain(const char* path);

// The part of a fully qualified host name after its first dot, or nullopt
// when there is none (no dot, or nothing after it).
std::optional<std::string> dns_domain_of(std::string_view fqdn);
