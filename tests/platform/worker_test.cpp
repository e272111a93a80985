#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/worker.h"

namespace {

// Every index runs at most once, on one thread or two; the first failing
// index in order is the one reported, and every index up to it ran.
TEST(ForEachIndex, RunsEachIndexOnceAndReportsTheFirstFailure) {
    const struct {
        size_t count, twoFrom;
        std::set<size_t> failing;
    } cases[] = {
        {0, 1, {}},       {1, 1, {}},        {1, 1, {0}},       {2, 1, {1}},        {500, 1, {}},
        {500, 1, {0}},    {500, 1, {499}},   {500, 1, {7, 3}},  {500, 1, {250, 251}}, {500, 1000, {123}},
        {64, 64, {63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", two threads from " + std::to_string(c.twoFrom));
        const std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[c.count + 1]());
        const auto step = [&](size_t i) {
            runs[i]++;
            return c.failing.count(i) == 0;
        };
        const size_t first = platform::ForEachIndex(c.count, c.twoFrom, step);
        EXPECT_EQ(first, c.failing.empty() ? c.count : *c.failing.begin());
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_LE(runs[i].load(), 1) << i;
            if (i <= first) {
                EXPECT_EQ(runs[i].load(), 1) << i;
            }
        }
    }
}

TEST(ForEachIndex, AStepThatThrowsReachesTheCaller) {
    for (const size_t twoFrom : {size_t{1}, size_t{1000}}) {
        std::atomic<int> runs{0};
        const auto step = [&](size_t i) {
            ++runs;
            if (i == 40) throw std::runtime_error("step 40");
            return true;
        };
        EXPECT_THROW(platform::ForEachIndex(100, twoFrom, step), std::runtime_error);
        // On one thread nothing runs past it; on two, the other thread
        // takes indices until it learns of it.
        if (twoFrom > 100) {
            EXPECT_EQ(runs.load(), 41);
        } else {
            EXPECT_GE(runs.load(), 41);
        }
    }
}

}  // namespace
