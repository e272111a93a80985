// Shared check of the component tests: a design that must be refused.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/design.h"

// Succeeds when reading text into root raises EReadError whose message
// starts with prefix.
inline testing::AssertionResult RefusedWith(platform::TComponent& root, const std::string& text,
                                            const std::string& prefix) {
    try {
        platform::ReadDesign(root, text);
    } catch (const platform::EReadError& e) {
        if (e.Message().rfind(prefix, 0) == 0) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "error \"" << e.Message() << "\", expected \"" << prefix << "...\"";
    }
    return testing::AssertionFailure() << "no error, expected \"" << prefix << "...\"";
}
