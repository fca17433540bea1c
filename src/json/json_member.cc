/*
 * Sets an object member and turns a null value or failure into errno.
 */
#include "json/json_member.h"

bool json_take_member(json_t* object, const char* name, json_t* value, int null_error) {
  if (!value) {
    errno = null_error;
    return false;
  }
  if (json_object_set_new(object, name, value) == 0) return true;
  errno = ENOMEM;
  return false;
}
