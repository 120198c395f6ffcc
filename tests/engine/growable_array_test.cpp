/*
 * Checks when Array grows, what its slots hold after a shrink or a clear, and that a copy shares
 * no memory with its source. The tests read capacity, count and data directly, since growth and
 * reuse of a block do not show in the elements alone. The last test repeats this for records that
 * own arrays, whose nested blocks must be copied, moved and released along with their slots.
 */
#include "engine/growable_array.h"

#include <gtest/gtest.h>

namespace {

struct Owner {  // a record that owns arrays of its own
    Array<float> values;
    Array<uint32_t> ids;
};

// Growth goes to the first power of two strictly above the request, so 2 gives 4 and 5 gives 8; a
// request within the capacity leaves the block where it is.
TEST(GrowableArray, GrowthRule) {
    struct Row {
        uint32_t startCapacity;
        uint32_t request;
        uint32_t expected;
    };
    const Row rows[] = {{0, 1, 2}, {0, 2, 4}, {0, 3, 4}, {0, 5, 8}, {4, 5, 8}, {4, 4, 4}, {0, 0, 0}, {8, 3, 8}};
    for (const Row& r : rows) {
        Array<int> a;
        // One less than the wanted capacity: from empty, reserve(3) gives 4, while reserve(4)
        // would already give 8.
        if (r.startCapacity) a.reserve(r.startCapacity - 1);
        ASSERT_EQ(a.capacity, r.startCapacity);
        int* before = a.data;
        a.reserve(r.request);
        EXPECT_EQ(a.capacity, r.expected) << r.startCapacity << " -> " << r.request;
        if (r.request <= r.startCapacity) {
            EXPECT_EQ(a.data, before);
        }
    }
}

TEST(GrowableArray, PushGrowsByDoublingAndKeepsOrder) {
    Array<int> a;
    a.push(10);
    EXPECT_EQ(a.capacity, 4u);
    EXPECT_EQ(a.count, 1u);
    for (int i = 1; i < 4; i++) a.push(10 + i);
    a.push(14);
    EXPECT_EQ(a.capacity, 8u);
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(a[i], int(10 + i));
    // pushing an element of the array itself across a growth
    for (int i = 0; i < 3; i++) a.push(a[0]);
    // All eight slots are full, so the argument refers into the block being replaced; its value 11
    // must survive the move.
    a.push(a[1]);
    EXPECT_EQ(a.capacity, 16u);
    EXPECT_EQ(a[8], 11);
}

TEST(GrowableArray, ResizeKeepsOldValuesWithinCapacity) {
    Array<int> a;
    a.resize(3);
    EXPECT_EQ(a.capacity, 4u);
    a[0] = 1, a[1] = 2, a[2] = 3;
    a.resize(1);
    EXPECT_EQ(a.count, 1u);
    a.resize(3);
    // Shrinking only lowered count, so growing back within the capacity shows the old 3 again.
    EXPECT_EQ(a[2], 3);
    a.clear();
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.capacity, 4u);
    a.resize(3);
    EXPECT_EQ(a[1], 0);  // clear zeroes the slots it empties
}

TEST(GrowableArray, CopyIsIndependentAndKeepsCapacity) {
    Array<int> empty;
    empty.reserve(7);
    Array<int> c;
    c.copy(empty);
    EXPECT_EQ(c.count, 0u);
    EXPECT_EQ(c.capacity, 8u);
    EXPECT_NE(c.data, nullptr);
    EXPECT_NE(c.data, empty.data);

    Array<int> src;
    src.push(5);
    Array<int> used;
    used.push(1);
    used.copy(src);  // the old block is given back, not leaked
    EXPECT_EQ(used.count, 1u);
    EXPECT_EQ(used[0], 5);
}

TEST(GrowableArray, RecordsThatOwnArraysAreDeep) {
    Array<Owner> owners;
    owners.resize(3);
    for (uint32_t i = 0; i < 3; i++) {
        for (uint32_t k = 0; k <= i; k++) owners[i].values.push(float(k));
        owners[i].ids.push(i);
    }
    Array<Owner> copy;
    copy.copy(owners);
    copy[2].values[0] = 99.0f;
    EXPECT_EQ(owners[2].values[0], 0.0f);
    ASSERT_EQ(copy[2].values.count, 3u);

    // growing moves every element's nested arrays along
    owners.reserve(9);
    EXPECT_EQ(owners.capacity, 16u);
    EXPECT_EQ(owners[1].values.count, 2u);
    EXPECT_EQ(owners[1].ids[0], 1u);

    owners.clear();
    EXPECT_EQ(owners.count, 0u);
    EXPECT_EQ(owners.capacity, 16u);
    for (uint32_t i = 0; i < 3; i++) {
        // Read through data because count is 0: the outer block stays, but the nested blocks must
        // be gone.
        EXPECT_EQ(owners.data[i].values.data, nullptr);
        EXPECT_EQ(owners.data[i].values.capacity, 0u);
    }
    // new slots of such records are empty records
    copy.resize(4);
    EXPECT_EQ(copy[3].values.count, 0u);
}

}  // namespace
