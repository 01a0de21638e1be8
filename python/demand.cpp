// Ventilation demand: the site atmosphere, the demand factors and the governor.
#include "common.h"

#include "galmor/core/format.hpp"
#include "galmor/demand/atmosphere.hpp"

namespace galmor::python {

void add_demand_params(nb::module_& m) {
    nb::class_<AtmosphericParams>(
        m, "AtmosphericParams",
        "Parametros atmosfericos de la mina.\n"
        "Critico para correcciones de densidad del aire y rendimiento de equipos.")
        .def(nb::init<>())
        .def_rw("altitude_masl", &AtmosphericParams::altitude_masl,
                "Altitud sobre nivel del mar [msnm]")
        .def_rw("barometric_pressure_kpa", &AtmosphericParams::barometric_pressure_kpa,
                "Presion barometrica [kPa], 0 = calcular")
        .def_rw("dry_bulb_temp_c", &AtmosphericParams::dry_bulb_temp_c,
                "Temperatura bulbo seco [C]")
        .def_rw("wet_bulb_temp_c", &AtmosphericParams::wet_bulb_temp_c,
                "Temperatura bulbo humedo [C]")
        .def_rw("relative_humidity", &AtmosphericParams::relative_humidity,
                "Humedad relativa [0.0 - 1.0]")
        .def("__repr__", [](const AtmosphericParams& p) {
            return "AtmosphericParams(altitude=" + format_fixed(p.altitude_masl) +
                   " msnm, T_db=" + format_fixed(p.dry_bulb_temp_c) + " C)";
        });
}

void add_demand_results(nb::module_& m) {
    nb::class_<AtmosphericCorrections>(m, "AtmosphericCorrections",
                                       "Correcciones atmosfericas calculadas.")
        .def_ro("altitude_masl", &AtmosphericCorrections::altitude_masl, "Altitud usada [msnm]")
        .def_ro("pressure_kpa", &AtmosphericCorrections::pressure_kpa,
                "Presion atmosferica [kPa]")
        .def_ro("density_ratio", &AtmosphericCorrections::density_ratio,
                "Densidad relativa vs nivel del mar (rho/rho0)")
        .def_ro("oxygen_partial_pressure_kpa",
                &AtmosphericCorrections::oxygen_partial_pressure_kpa,
                "Presion parcial de O2 [kPa]")
        .def_ro("air_density_kg_m3", &AtmosphericCorrections::air_density_kg_m3,
                "Densidad del aire [kg/m3]")
        .def_ro("volume_correction_factor", &AtmosphericCorrections::volume_correction_factor,
                "Factor de correccion volumetrico")
        .def_ro("notes", &AtmosphericCorrections::notes, "Notas adicionales del calculo");
}

void add_diesel_fleet(nb::module_&) {}

void add_governor(nb::module_&) {}

void add_demand_functions(nb::module_& m) {
    m.def("calculate_pressure_kpa", &calculate_pressure_kpa, nb::arg("altitude_masl"),
          "Calcula presion atmosferica a una altitud dada [kPa].\n"
          "Modelo ISA (International Standard Atmosphere).");
    m.def("calculate_density_kg_m3", &calculate_density_kg_m3, nb::arg("altitude_masl"),
          nb::arg("temperature_c") = 15.0,
          "Calcula densidad del aire a una altitud dada [kg/m3].");
    m.def("calculate_density_ratio", &calculate_density_ratio, nb::arg("altitude_masl"),
          nb::arg("temperature_c") = 15.0,
          "Calcula ratio de densidad respecto a nivel del mar [0-1].");
    m.def("calculate_volume_correction_factor", &calculate_volume_correction_factor,
          nb::arg("altitude_masl"), nb::arg("temperature_c") = 15.0,
          "Calcula factor de correccion volumetrica.\n"
          "A mayor altitud, mas volumen de aire necesario.");
    m.def("calculate_o2_partial_pressure_kpa", &calculate_o2_partial_pressure_kpa,
          nb::arg("altitude_masl"),
          "Calcula presion parcial de O2 [kPa].\n"
          "DS 024-2016-EM, Art. 236: Minimo 19.5% O2.");
    m.def("calculate_diesel_derate_factor", &calculate_diesel_derate_factor,
          nb::arg("altitude_masl"), nb::arg("is_turbocharged") = true,
          "Calcula factor de de-rating para motores diesel.\n"
          "Motores turbo: ~1.5% perdida por cada 300m sobre 1000m.");
    m.def("calculate_atmospheric_corrections", &calculate_atmospheric_corrections,
          nb::arg("params"),
          "Calcula todas las correcciones atmosfericas.\n"
          "Retorna AtmosphericCorrections para auditoria.");
}

}  // namespace galmor::python
