// Airway tables: the paths that only a native caller can reach (values outside
// the enumerations, concurrent first use of the static tables).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "galmor/airway/tables.hpp"

namespace galmor {
namespace {

std::string message_of(void (*call)()) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no exception";
}

TEST(AirwayTables, ValuesOutsideTheEnumerationsAreLookupFailures) {
    EXPECT_EQ(message_of([] { friction_factor_for(static_cast<AirwayLining>(99)); }),
              "[Galmor] friction_factor_for: lining sin entrada de tabla");
    EXPECT_EQ(message_of([] {
                  AirwaySingularity s;
                  s.type = static_cast<SingularityType>(42);
                  s.shock_factor_x = 1.0;
                  resolve_shock_factor(s);
              }),
              "[Galmor] resolve_shock_factor: tipo desconocido");
}

TEST(AirwayTables, ConcurrentFirstUseSeesOneTable) {
    std::vector<const void*> friction(8, nullptr);
    std::vector<const void*> shock(8, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < friction.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();  // start together
            friction[i] = &atkinson_friction_factors();
            shock[i] = &shock_factors();
        });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < friction.size(); ++i) {
        EXPECT_EQ(friction[i], friction.front());
        EXPECT_EQ(shock[i], shock.front());
    }
    EXPECT_EQ(atkinson_friction_factors().size(), 12u);
    EXPECT_EQ(shock_factors().size(), 7u);
}

}  // namespace
}  // namespace galmor
