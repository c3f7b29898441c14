// ECDSA P-256 checks of the update signatures: OpenSSL here, BCrypt when the Windows tests
// build this file.
#include "platform/signature.hpp"

#include <gtest/gtest.h>

#include "support/p256_vectors.hpp"

TEST(Signature, GoodSignaturesPassAndEveryDamagedOneFails) {
    for (const auto& c : p256_vectors::cases())
        EXPECT_EQ(platform::verify_p256_signature(c.key, c.message, c.signature), c.valid)
            << c.what;
}
