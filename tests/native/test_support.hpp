// Helpers shared by the native test files.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "galmor/network/solver.hpp"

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

/// A network branch with a manual resistance (Ns2/m8) and an optional fan pressure (Pa).
inline NetworkBranch manual_branch(const std::string& id, const std::string& from,
                                   const std::string& to, double r, double fan = 0.0) {
    NetworkBranch b;
    b.branch_id = id;
    b.from_node = from;
    b.to_node = to;
    b.r_manual = r;
    b.fan_pressure_pa = fan;
    return b;
}

}  // namespace galmor::testing_support
