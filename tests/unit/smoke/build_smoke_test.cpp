/*
 * Constructs a fake engine and checks that no scan is running.
 */
#include <gtest/gtest.h>

#include "support/fake_environment.h"

TEST(BuildSmoke, FakeEngineConstructs) {
    korvex::testing::FakeEngine fake;
    EXPECT_FALSE(fake.engine->FInScan);
}
