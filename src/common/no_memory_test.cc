/*
 * Checks how or_enomem and or_enomem_with turn std::bad_alloc into a failure value with errno set
 * to ENOMEM, and that results, errno and other exceptions pass through untouched otherwise.
 */
#include "common/no_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

TEST(NoMemoryTest, BodyResultPassesAndErrnoStaysWhenMemoryHolds) {
  errno = EACCES;
  EXPECT_EQ(or_enomem(std::nullopt, [] { return std::optional<std::string>("text"); }), "text");
  EXPECT_EQ(or_enomem(-1, [] { return 7; }), 7);
  EXPECT_EQ(errno, EACCES);
  // The body's own failure and its errno are the body's to give.
  EXPECT_EQ(or_enomem(-1, [] {
              // The result equals the failure value, yet nothing was thrown, so EINVAL must
              // survive: the wrapper goes by the exception and not by the value.
              errno = EINVAL;
              return -1;
            }),
            -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(NoMemoryTest, BadAllocBecomesTheFailureValueAndEnomem) {
  // The return type is spelled out because a body that just throws would deduce void; nullptr is
  // then converted to this move-only type.
  const auto throws = []() -> std::unique_ptr<int> { throw std::bad_alloc(); };
  errno = 0;
  EXPECT_EQ(or_enomem(nullptr, throws), nullptr);
  EXPECT_EQ(errno, ENOMEM);

  // Cleared again, or the ENOMEM left by the case above would satisfy the next check.
  errno = 0;
  // std::bad_array_new_length derives from std::bad_alloc, so the same handler catches it.
  EXPECT_EQ(or_enomem(false, []() -> bool { throw std::bad_array_new_length(); }), false);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(NoMemoryTest, HandlerRunsOnlyOnBadAllocAndCannotChangeErrno) {
  int handled = 0;
  const auto handler = [&handled] {
    ++handled;
    errno = EIO;  // as a warning written on the way might
    return -2;
  };
  EXPECT_EQ(or_enomem_with(handler, [] { return 3; }), 3);
  EXPECT_EQ(handled, 0);
  // The handler leaves EIO behind, but ENOMEM is stored after it returns.
  EXPECT_EQ(or_enomem_with(handler, []() -> int { throw std::bad_alloc(); }), -2);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(NoMemoryTest, OtherExceptionsPassThrough) {
  EXPECT_THROW(or_enomem(-1, []() -> int { throw std::runtime_error("not memory"); }), std::runtime_error);
}

}  // namespace
