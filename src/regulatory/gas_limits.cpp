#include "galmor/regulatory/gas_limits.hpp"

#include <stdexcept>

namespace galmor {

namespace {

constexpr std::nullopt_t none = std::nullopt;

GasLimit entry(GasType gas, ConcentrationUnit unit, std::optional<double> twa_8h,
               std::optional<double> stel, std::optional<double> ceiling,
               std::optional<double> floor_min, const char* regulation_ref) {
    return GasLimit{gas, unit, twa_8h, stel, ceiling, floor_min, regulation_ref};
}

const std::vector<GasLimit>& peru_table() {
    using G = GasType;
    constexpr ConcentrationUnit ppm = ConcentrationUnit::PPM;
    static const std::vector<GasLimit> table = {
        entry(G::CO, ppm, 25.0, none, none, none,
              "DS 024-2016-EM, Anexo 15, fila 33 (via Art. 246)"),
        entry(G::CO2, ppm, 5000.0, 30000.0, none, none,
              "DS 024-2016-EM, Anexo 15, fila 20 (via Art. 246)"),
        entry(G::NO2, ppm, 3.0, 5.0, none, none,
              "DS 024-2016-EM, Anexo 15, fila 21 (via Art. 246)"),
        entry(G::SO2, ppm, 2.0, 5.0, none, none,
              "DS 024-2016-EM, Anexo 15, fila 7 'Anhidrido Sulfuroso' (via Art. 246)"),
        entry(G::H2S, ppm, 10.0, 15.0, none, none,
              "DS 024-2016-EM, Anexo 15, fila 5 (via Art. 246)"),
        entry(G::CH4, ppm, none, none, 5000.0, none,
              "DS 024-2016-EM, Anexo 15, fila 32, columna Techo C (= 0.5%; coherente con "
              "Art. 259: zona 'gaseada' si CH4 > 0.5%)"),
        entry(G::NO, ppm, 25.0, none, none, none,
              "DS 024-2016-EM, Anexo 15, fila 34 (via Art. 246)"),
        entry(G::O2, ConcentrationUnit::PercentVolume, none, none, 22.5, 19.5,
              "DS 024-2016-EM, Art. 246.b (min 19.5%); Anexo 15, fila 36 (max 22.5%)"),
    };
    return table;
}

const std::vector<GasLimit>& chile_table() {
    using G = GasType;
    constexpr ConcentrationUnit ppm = ConcentrationUnit::PPM;
    constexpr ConcentrationUnit pct = ConcentrationUnit::PercentVolume;
    static const std::vector<GasLimit> table = {
        entry(G::CO, ppm, 44.0, none, none, none,
              "DS 594, Art. 66 (LPP 44 ppm / 48 mg/m3). Umbral operacional diesel: DS 132, "
              "Art. 135 detiene equipos a 40 ppm"),
        entry(G::CO2, ppm, 4375.0, 30000.0, none, none,
              "DS 594, Art. 66 'Anhidrido Carbonico' (LPP/LPT)"),
        entry(G::NO2, ppm, 2.6, 5.0, none, none,
              "DS 594, Art. 66 (LPP/LPT). Umbral operacional diesel: DS 132, Art. 135 "
              "detiene equipos a NOx 20 ppm"),
        entry(G::SO2, ppm, 1.7, 5.0, none, none,
              "DS 594, Art. 66 'Anhidrido Sulfuroso' (LPP/LPT)"),
        entry(G::H2S, ppm, 8.8, 15.0, none, none,
              "DS 594, Art. 66 'Hidrogeno Sulfurado' (LPP/LPT)"),
        entry(G::CH4, pct, none, none, 0.75, none,
              "DS 132, Art. 274: 0.75% en galerias de retorno general (valor conservador "
              "adoptado); 2% en frentes de arranque"),
        entry(G::O2, pct, none, none, none, 19.5,
              "DS 132, Art. 144 (19.5%, redaccion 'en cuanto a peso' documentada como "
              "ambigua; interpretacion conservadora). DS 594, Art. 58: prohibido < 18% sin "
              "EPP"),
    };
    return table;
}

}  // namespace

const std::vector<GasLimit>& gas_limits(RegulatoryStandard standard) {
    switch (standard) {
        case RegulatoryStandard::DS024_Peru: return peru_table();
        case RegulatoryStandard::DS132_Chile: return chile_table();
    }
    throw std::invalid_argument(
        "[Galmor] gas_limits: no LMP table implemented for this standard");
}

const GasLimit& lmp_for(RegulatoryStandard standard, GasType gas) {
    for (const GasLimit& limit : gas_limits(standard)) {
        if (limit.gas == gas) return limit;
    }
    throw std::invalid_argument("[Galmor] lmp_for: gas not regulated under the selected standard");
}

}  // namespace galmor
