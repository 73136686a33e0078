// The sign-in token at rest: DPAPI for the current user.
#include <gtest/gtest.h>

#include "platform/secret.h"

namespace {

using platform::secret::protect;
using platform::secret::unprotect;

TEST(Secret, ATokenIsProtectedAtRestAndOpensAgain) {
    const std::string token = "tok_令牌_0123456789abcdef";
    const std::string stored = protect(token);
    EXPECT_TRUE(stored.starts_with(platform::secret::protected_prefix));
    EXPECT_EQ(stored.find("0123456789abcdef"), std::string::npos);  // not in the clear
    EXPECT_EQ(unprotect(stored), token);
    EXPECT_NE(protect(token), stored);  // a fresh protection each time
}

TEST(Secret, EmptyAndClearValuesStayAsTheyAre) {
    EXPECT_EQ(protect(""), "");
    EXPECT_EQ(unprotect("an earlier token in the clear"), "an earlier token in the clear");
}

TEST(Secret, ACutOrBrokenValueIsAFailure) {
    const std::string stored = protect("token");
    EXPECT_THROW(unprotect(stored.substr(0, stored.size() - 8)), std::runtime_error);
    EXPECT_THROW(unprotect(std::string(platform::secret::protected_prefix) + "not*base64"), std::runtime_error);
}

}  // namespace
