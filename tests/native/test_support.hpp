// Helpers shared by the native test files.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace galmor::testing_support {

/// Runs `call`, expects std::invalid_argument and returns its message
/// (records a failure and returns "" when nothing is thrown).
template <typename F>
std::string error_of(F&& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    ADD_FAILURE() << "expected std::invalid_argument";
    return {};
}

}  // namespace galmor::testing_support
