/*
 * Looks the option's argument up as an encoding name and forces that encoding for the run; an
 * unknown name is printed escaped, and the attribute in force stays as it was.
 */
#include "cli/xattr_option.h"

#include <optional>

#include "common/escape.h"
#include "common/messages.h"
#include "xattr/acl_attribute.h"
#include "xattr/acl_encoding.h"

bool apply_xattr_option(const char* name) {
  const std::optional<AclEncoding> encoding = acl_encoding_of_name(name);
  if (!encoding) {
    print_error("Sorry, --xattr takes %s, %s or %s: %s is none of them.\n", acl_encoding_name(AclEncoding::xdr),
                acl_encoding_name(AclEncoding::nfs40), acl_encoding_name(AclEncoding::nfs41),
                escape_control_characters(name).c_str());
    return false;
  }
  acl_attribute_force(encoding);
  return true;
}
