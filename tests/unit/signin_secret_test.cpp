// Protection of the sign-in token at rest, and the text form of protected values.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/secret.h"

using namespace platform::secret;

namespace {

TEST(SecretText, Base64FollowsTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(encode_base64(bytes), text);
        EXPECT_EQ(decode_base64(text), bytes) << text;
    }
}

TEST(SecretText, Base64RoundTripsEveryByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (size_t length : {0u, 1u, 2u, 3u, 255u, 256u})
        EXPECT_EQ(decode_base64(encode_base64(bytes.substr(0, length))), bytes.substr(0, length));
}

TEST(SecretText, DamagedBase64IsRefused) {
    for (const char* text : {"Zg=", "Zm9", "Z===", "=Zm9", "Zg==Zm9v", "Zm9*", "Zm 9"})
        EXPECT_THROW(decode_base64(text), std::runtime_error) << text;
}

TEST(Secret, AnEmptyValueStaysEmpty) { EXPECT_EQ(protect(""), ""); }

TEST(Secret, AValueStoredInTheClearIsReadAsItIs) {
    EXPECT_EQ(unprotect("plain-token-from-an-earlier-version"), "plain-token-from-an-earlier-version");
    EXPECT_EQ(unprotect(""), "");
}

TEST(Secret, ProtectedValuesOpenAgain) {
    for (const std::string token : {"t", "eyJhbGciOi.J9.x", "含中文的令牌🙂"}) {
        const std::string stored = protect(token);
#if defined(_WIN32)
        EXPECT_TRUE(stored.starts_with(protected_prefix));
        EXPECT_EQ(stored.find(token), std::string::npos);
#else
        EXPECT_EQ(stored, token);  // no per-user protection here: stored like any setting
#endif
        EXPECT_EQ(unprotect(stored), token);
    }
}

}  // namespace
