// --xattr=NAME, on both programs: the attribute that holds the ACL on every
// object of the run, in place of the one found per file system.
#pragma once

// Forces the named attribute (xattr/acl_attribute.h): true, or false after
// the message naming the attributes it takes.
bool apply_xattr_option(const char* name);
