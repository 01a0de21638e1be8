// Airway tables, Atkinson resistance and duct sizing: the paths that only a
// native caller can reach, and the physics the network solver relies on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "galmor/airway/atkinson.hpp"
#include "galmor/airway/duct_sizing.hpp"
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

AirwayParams reference_airway() {
    AirwayParams p;
    p.airway_id = "GAL-100";
    p.length_m = 100.0;
    p.perimeter_m = 10.0;
    p.area_m2 = 5.0;
    p.lining = AirwayLining::UnlinedTypical;
    return p;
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
    std::vector<const void*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            seen[i] = &atkinson_friction_factors();
            (void)shock_factors();
        });
    }
    for (std::thread& t : threads) t.join();
    for (const void* p : seen) EXPECT_EQ(p, seen.front());
    EXPECT_EQ(atkinson_friction_factors().size(), 12u);
    EXPECT_EQ(shock_factors().size(), 7u);
}

TEST(AtkinsonCalculator, ReferenceAirwayAtStandardDensityAndItsScaling) {
    AtmosphericParams atm;
    atm.dry_bulb_temp_c = 20.0;
    // Pressure that gives 1.2 kg/m3 of dry air at 20 C.
    atm.barometric_pressure_kpa = 1.2 * 287.05 * 293.15 / 1000.0;
    const AirwayResistanceResult r =
        AtkinsonCalculator::calculate_resistance(reference_airway(), atm);
    EXPECT_NEAR(r.air_density_kg_m3, 1.2, 1e-12);
    EXPECT_NEAR(r.r_friction, 0.096, 1e-12);
    EXPECT_DOUBLE_EQ(r.r_total, r.r_friction);
    EXPECT_EQ(r.airway_id, "GAL-100");

    // Resistance is proportional to the site density.
    AtmosphericParams thin = atm;
    thin.barometric_pressure_kpa = atm.barometric_pressure_kpa * 0.8;
    const AirwayResistanceResult t =
        AtkinsonCalculator::calculate_resistance(reference_airway(), thin);
    EXPECT_NEAR(t.r_friction / r.r_friction, 0.8, 1e-12);
}

TEST(AtkinsonCalculator, ShockUsesSiteDensityAndAddsToFriction) {
    AtmosphericParams atm;
    atm.altitude_masl = 4000.0;  // ISA pressure, rho well below 1.2
    AirwayParams p = reference_airway();
    const double friction = AtkinsonCalculator::calculate_resistance(p, atm).r_total;
    AirwaySingularity exit;
    exit.type = SingularityType::Exit;
    p.singularities = {exit, exit};
    const AirwayResistanceResult r = AtkinsonCalculator::calculate_resistance(p, atm);
    const double rho = site_density_kg_m3(atm);
    EXPECT_LT(rho, 0.9);
    EXPECT_DOUBLE_EQ(r.r_shock, 2.0 * (1.0 * rho / 50.0));
    EXPECT_DOUBLE_EQ(r.r_total, friction + r.r_shock);
}

TEST(DuctSizingCalculator, EachCandidateMatchesTheAtkinsonResistanceOfItsDuct) {
    AtmosphericParams atm;
    atm.altitude_masl = 3500.0;
    DuctSizingParams p;
    p.q_m3min = 300.0;
    p.length_m = 400.0;
    p.duct_lining = AirwayLining::DuctFiberglass;
    AirwaySingularity bend;
    bend.type = SingularityType::Bend90;
    bend.shock_factor_x = 0.6;
    p.singularities = {bend};
    const DuctSizingResult result = DuctSizingCalculator::calculate(p, atm);
    ASSERT_EQ(result.options.size(), 8u);
    for (const DuctOptionResult& o : result.options) {
        AirwayParams duct;
        duct.length_m = 400.0;
        duct.perimeter_m = 3.141592653589793 * o.diameter_m;
        duct.area_m2 = o.area_m2;
        duct.lining = AirwayLining::DuctFiberglass;
        duct.singularities = {bend};
        EXPECT_EQ(o.r_total, AtkinsonCalculator::calculate_resistance(duct, atm).r_total);
    }
}

}  // namespace
}  // namespace galmor
