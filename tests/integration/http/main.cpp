#include <gtest/gtest.h>

#include "support/http/environment.h"

// The loopback servers start once for the whole program; gtest owns and deletes them.
static ::testing::Environment* const loopback =
    ::testing::AddGlobalTestEnvironment(new test_support::http::LoopbackEnvironment);
