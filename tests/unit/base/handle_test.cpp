// The owners of C handles: each resource is given back exactly once, whatever happens to
// its owner.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/handle.h"

namespace {

// What the release functions below were called with, in order.
std::vector<int> g_released;

struct Resource {
    int id;
};

void release_resource(Resource* resource) {
    g_released.push_back(resource->id);
    delete resource;
}

void release_number(int number) {
    g_released.push_back(number);
}

using Owned = platform::Handle<Resource, release_resource>;
using Number = platform::UniqueValue<int, release_number, -1>;

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override { g_released.clear(); }
};

TEST_F(HandleTest, APointerIsReleasedOnceWhenItsOwnerGoes) {
    {
        Owned first(new Resource{1});
        Owned second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(second->id, 1);
        Owned third(new Resource{2});
        third = std::move(second); // 2 goes now, 1 moves on
        EXPECT_EQ(g_released, std::vector<int>{2});
    }
    EXPECT_EQ(g_released, (std::vector<int>{2, 1}));
    // An empty owner calls nothing.
    { const Owned empty; }
    EXPECT_EQ(g_released.size(), 2u);
}

TEST_F(HandleTest, AValueIsReleasedOnceWhateverItsOwnerDoes) {
    {
        Number first(7);
        EXPECT_TRUE(first.valid());
        Number moved(std::move(first));
        // The moved-from owner's emptiness is what this checks.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), 7);

        Number assigned(8);
        assigned = std::move(moved); // 8 goes, 7 is held here now
        EXPECT_EQ(g_released, std::vector<int>{8});
        Number& same = assigned;
        assigned = std::move(same); // to itself: nothing happens
        EXPECT_EQ(assigned.get(), 7);

        assigned.reset(9); // 7 goes
        EXPECT_EQ(g_released, (std::vector<int>{8, 7}));

        // Taken: the caller owns it now, and the owner releases nothing.
        EXPECT_EQ(assigned.take(), 9);
        EXPECT_FALSE(assigned);
        assigned.reset();
    }
    EXPECT_EQ(g_released, (std::vector<int>{8, 7}));
}

TEST_F(HandleTest, TheEmptyValueIsNeverReleased) {
    {
        Number empty;
        Number invalid(-1);
        empty.reset(-1);
        EXPECT_EQ(empty.get(), -1);
        // Zero is a value like any other (descriptor 0 is standard input).
        Number zero(0);
    }
    EXPECT_EQ(g_released, std::vector<int>{0});
}

int g_inits = 0;

int init_counted(int* value) {
    *value = ++g_inits;
    return *value == 2 ? 12 : 0; // the second set-up fails
}

void destroy_counted(int* value) {
    g_released.push_back(*value);
}

TEST_F(HandleTest, AStructureIsTornDownOnlyAfterASuccessfulSetUp) {
    g_inits = 0;
    {
        platform::InitializedValue<int, init_counted, destroy_counted> good;
        EXPECT_EQ(good.error(), 0);
        EXPECT_EQ(*good.get(), 1);
        platform::InitializedValue<int, init_counted, destroy_counted> failed;
        EXPECT_EQ(failed.error(), 12);
    }
    EXPECT_EQ(g_released, std::vector<int>{1});
}

} // namespace
