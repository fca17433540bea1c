#include "text/nfs4_ace_to_text_bsd.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "acl/principal.h"
#include "common/messages.h"
#include "common/no_memory.h"
#include "text/acl_nfs4_support_bsd.h"
#include "text/entry_name_escape.h"
#include "text/unnamed_bits.h"

namespace {

// Names from the databases of up to 386 characters print; a longer one fails
// the conversion. A kept name prints whatever its length.
constexpr size_t kWhoSize = 387;
// An escaped byte takes four characters.
constexpr size_t kEscapedByteWidth = 4;
// Room for one field: the longest verbose mask needs 161 bytes.
constexpr size_t kFieldSize = 513;
// The text budget per entry; a line without FORMAT_VERBOSE needs at most 434.
constexpr size_t kEntryBudget = 512;
constexpr int kPrincipalWidth = 18;
// Written unless FORMAT_ALL_FLAGS: the inheritance flags and ACE4_INHERITED_ACE.
constexpr uint32_t kPrintedFlags = 0x8f;

constexpr const char* kTypeWords[] = {"allow", "deny", "audit", "alarm"};
constexpr const char* kSpecialPrincipals[] = {nullptr, "owner@", "group@", "everyone@"};
constexpr const char* kLongestTag = "group";
constexpr const char* kLongestTypeWord = "alarm";  // "allow" and "audit" are as long
constexpr const char* kLongestIdSuffix = ":-2147483648";
constexpr const char* kLongestUnnamedSuffix = "+0xffffffff";

// Appends printf-style pieces to a line; the offset advances by each piece's
// full length, and no piece is written past the buffer even after one has not
// fitted, so the caller can check the total afterwards.
class LineWriter {
 public:
  LineWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

  void append(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    const size_t room = off_ < size_ ? size_ - off_ : 0;
    va_list ap;
    va_start(ap, fmt);
    const int written = std::vsnprintf(room != 0 ? buffer_ + off_ : nullptr, room, fmt, ap);
    va_end(ap);
    internal_check(written >= 0);  // a negative length would move the offset back
    off_ += static_cast<size_t>(written);
  }
  size_t offset() const { return off_; }

 private:
  char* buffer_;
  size_t size_;
  size_t off_ = 0;
};

size_t longest_field(const vocab_row* vocabulary, bool verbose) {
  size_t letters = 0;
  size_t names = 0;
  for (const vocab_row* row = vocabulary; row->letter != '\0'; ++row) {
    ++letters;
    names += std::strlen(row->name);
  }
  return verbose ? names + letters - 1 : letters;
}

// The longest line format_entry can write with these options for a
// principal of name_bytes bytes, newline included: the widest principal,
// both fields at their longest, the longest type word and id suffix, and the
// three ":" after principal and fields. The widest principal is a name whose
// every byte is escaped, and each field may end in the suffix of its
// unnamed bits.
size_t longest_line(int options, size_t name_bytes) {
  const bool verbose = (options & FORMAT_VERBOSE) != 0;
  size_t principal = std::strlen(kLongestTag) + 1 + name_bytes * kEscapedByteWidth;
  if (principal < static_cast<size_t>(kPrincipalWidth)) principal = kPrincipalWidth;
  const size_t unnamed = std::strlen(kLongestUnnamedSuffix);
  return principal + 1 + longest_field(mask_vocabulary, verbose) + unnamed + 1 +
         longest_field(flag_vocabulary, verbose) + unnamed + 1 + std::strlen(kLongestTypeWord) +
         std::strlen(kLongestIdSuffix) + 1;
}

}  // namespace

// Lines may be longer than the usual budget; they get the room they can
// need, so no line is ever cut or written past the text.
size_t format_entry_size(int options) {
  const size_t needed = longest_line(options, std::max(kWhoSize - 1, size_t{FORMAT_WHO_MAX})) + 1;
  return needed > kEntryBudget ? needed : kEntryBudget;
}

size_t format_ace_size(const nfs4_ace* ace, int options) {
  const size_t name_bytes = acl_nfs4_who_is_kept(ace) ? ace->who_name.size() : kWhoSize - 1;
  const size_t needed = longest_line(options, name_bytes) + 1;
  return needed > kEntryBudget ? needed : kEntryBudget;
}

namespace {

const char* named_tag(const nfs4_ace* ace) { return (ace->flags & ACE4_IDENTIFIER_GROUP) != 0 ? "group" : "user"; }

// The principal as it is printed, into *text; 0, -1 for an unknown whotype,
// or the failure of acl_nfs4_get_who.
int principal_text(std::string* text, const nfs4_ace* ace, int options) {
  if (ace->whotype > NFS4_WHO_EVERYONE) return -1;
  if (acl_nfs4_who_is_kept(ace)) {
    // Kept as another system wrote it: no id to show, whatever the options.
    const std::string name = escape_entry_name(ace->who_name);
    *text = acl_nfs4_who_is_other_special(ace) ? name : std::string(named_tag(ace)) + ':' + name;
    return 0;
  }
  if (ace->whotype != NFS4_WHO_NAMED) {
    *text = kSpecialPrincipals[ace->whotype];
    return 0;
  }
  if ((options & FORMAT_NUMERIC_IDS) != 0) {
    int32_t id = 0;
    const int result = acl_nfs4_get_who(ace, &id, nullptr, 0);
    if (result != 0) return result;
    *text = std::string(named_tag(ace)) + ':' + std::to_string(id);
    return 0;
  }
  char who[kWhoSize];
  const int result = acl_nfs4_get_who(ace, nullptr, who, sizeof who);
  if (result != 0) return result;
  *text = std::string(named_tag(ace)) + ':' + escape_entry_name(who);
  return 0;
}

// The suffix of a field whose unnamed bits need one, or "".
std::string mask_suffix(const nfs4_ace* ace) {
  const uint32_t unnamed = ace->access_mask & kUnnamedMaskBits;
  return unnamed != 0 ? unnamed_bits_suffix(unnamed) : std::string();
}

std::string flags_suffix(const nfs4_ace* ace) {
  const uint32_t unnamed = ace->flags & kUnnamedFlagBits;
  return unnamed != acl_nfs4_implied_group_flag(ace) ? unnamed_bits_suffix(unnamed) : std::string();
}

}  // namespace

int format_entry(char* buffer, size_t size, const nfs4_ace* ace, int options) {
  // A kept name beyond what format_entry_size makes room for is no
  // program error: the caller sized the line for the usual principals.
  const size_t needed = format_ace_size(ace, options);
  if (needed > format_entry_size(options) && size < needed) {
    errno = ERANGE;
    return -1;
  }
  const int verbose = (options & FORMAT_VERBOSE) != 0 ? 1 : 0;
  char field[kFieldSize];
  LineWriter line(buffer, size);

  std::string principal;
  int result = or_enomem(-1, [&] { return principal_text(&principal, ace, options); });
  if (result != 0) return result;
  const int length = static_cast<int>(principal.size());
  line.append("%*s:", length > kPrincipalWidth ? length : kPrincipalWidth, principal.c_str());

  result = access_mask_to_text(field, sizeof field, ace->access_mask, verbose);
  if (result != 0) return result;
  line.append("%s%s:", field, mask_suffix(ace).c_str());

  // ACE4_IDENTIFIER_GROUP has no flag of its own: the tag carries it.
  const uint32_t printed = (options & FORMAT_ALL_FLAGS) != 0 ? ~ACE4_IDENTIFIER_GROUP : kPrintedFlags;
  result = ace_flags_to_text(field, sizeof field, ace->flags & printed, verbose);
  if (result != 0) return result;
  line.append("%s%s:", field, flags_suffix(ace).c_str());

  if (ace->type >= std::size(kTypeWords)) return -1;
  line.append("%s", kTypeWords[ace->type]);

  if ((options & FORMAT_APPEND_ID) != 0 && ace->whotype == NFS4_WHO_NAMED && !acl_nfs4_who_is_kept(ace)) {
    int32_t id = 0;
    result = acl_nfs4_get_who(ace, &id, nullptr, 0);
    if (result != 0) return result;
    line.append(":%d", id);
  }

  line.append("\n");
  const size_t off = line.offset();
  internal_check(off < size);
  return 0;
}

std::unique_ptr<char[]> _nfs4_acl_to_text_np(const nfs4_acl* acl, size_t* len_out, int options) {
  if (acl == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t entries = acl->naces;
  if (entries == 0) {
    std::unique_ptr<char[]> empty(new (std::nothrow) char[1]());
    if (!empty) {
      errno = ENOMEM;
      return nullptr;
    }
    if (len_out != nullptr) *len_out = 0;
    return empty;
  }

  size_t size = 0;
  for (const nfs4_ace& ace : aces(acl)) size += format_ace_size(&ace, options);
  std::unique_ptr<char[]> text(new (std::nothrow) char[size]());
  if (!text) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t off = 0;
  for (const nfs4_ace& ace : aces(acl)) {
    internal_check(off < size);
    if (format_entry(text.get() + off, size - off, &ace, options) != 0) {
      errno = EINVAL;
      return nullptr;
    }
    off += std::strlen(text.get() + off);
  }
  internal_check(off < size);
  text[off] = '\0';
  if (len_out != nullptr) *len_out = off;
  return text;
}

int acl_nfs4_print(FILE* stream, const nfs4_acl* acl) {
  const std::unique_ptr<char[]> text = _nfs4_acl_to_text_np(acl, nullptr, 0);
  if (!text) {
    print_error("Failed to convert ACL to text\n");
    return -1;
  }
  errno = 0;
  const bool written = std::fprintf(stream, "%s\n", text.get()) >= 0;
  // Flushed either way, so that a failed write is seen now, not at exit.
  if (std::fflush(stream) != 0 || !written) return -2;
  return 0;
}
