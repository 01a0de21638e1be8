// Enumerations, published constants and the safety rounding functions.
#include "common.h"

#include "galmor/core/constants.hpp"
#include "galmor/core/enums.hpp"

namespace galmor::python {

void add_core_enums(nb::module_& m) {
    nb::enum_<ZoneType>(m, "ZoneType", "Tipo de zona de calculo segun contexto operativo.")
        .value("DevelopmentFace", ZoneType::DevelopmentFace,
               "Frente de desarrollo (avance, galeria, crucero)")
        .value("Stope", ZoneType::Stope, "Tajeo (explotacion)")
        .value("Ramp", ZoneType::Ramp, "Rampa de acceso")
        .value("GeneralMine", ZoneType::GeneralMine, "Mina total (sumatoria global)");

    nb::enum_<RegulatoryStandard>(m, "RegulatoryStandard",
                                  "Estandar normativo aplicable al calculo.")
        .value("DS024_Peru", RegulatoryStandard::DS024_Peru,
               "DS 024-2016-EM / DS 023-2017-EM (Peru)")
        .value("DS132_Chile", RegulatoryStandard::DS132_Chile,
               "DS 132 Reglamento de Seguridad Minera (Chile)");

    nb::enum_<GasType>(m, "GasType", "Gases regulados en interior mina.")
        .value("CO", GasType::CO, "Monoxido de carbono")
        .value("CO2", GasType::CO2, "Dioxido de carbono")
        .value("NO2", GasType::NO2, "Dioxido de nitrogeno")
        .value("SO2", GasType::SO2, "Dioxido de azufre")
        .value("H2S", GasType::H2S, "Acido sulfhidrico")
        .value("CH4", GasType::CH4, "Metano")
        .value("NO", GasType::NO, "Monoxido de nitrogeno")
        .value("O2", GasType::O2, "Oxigeno (limites minimo/maximo)");

    nb::enum_<ConcentrationUnit>(m, "ConcentrationUnit",
                                 "Unidad en que la norma expresa un limite de concentracion.")
        .value("PPM", ConcentrationUnit::PPM, "Partes por millon (volumen)")
        .value("PercentVolume", ConcentrationUnit::PercentVolume,
               "Porcentaje en volumen (O2, CH4)");

    nb::enum_<ActivityLevel>(m, "ActivityLevel",
                             "Nivel de actividad fisica del personal.\n"
                             "Afecta consumo de oxigeno y tasa metabolica (ISO 8996).")
        .value("Rest", ActivityLevel::Rest, "Descanso, supervision estatica: ~0.3 L O2/min")
        .value("Light", ActivityLevel::Light, "Trabajo ligero (operador): ~0.5 L O2/min")
        .value("Moderate", ActivityLevel::Moderate,
               "Trabajo moderado (perforista): ~1.0 L O2/min")
        .value("Heavy", ActivityLevel::Heavy, "Trabajo pesado (paleo manual): ~1.5 L O2/min")
        .value("VeryHeavy", ActivityLevel::VeryHeavy,
               "Trabajo muy pesado (rescate): ~2.0 L O2/min");

    nb::enum_<ExplosiveType>(m, "ExplosiveType", "Tipo de explosivo para calculo de gases.")
        .value("ANFO", ExplosiveType::ANFO, "Nitrato de amonio + fuel oil (estandar)")
        .value("Emulsion", ExplosiveType::Emulsion, "Emulsion encartuchada")
        .value("Dynamite", ExplosiveType::Dynamite, "Dinamita (mayor CO)")
        .value("WaterGel", ExplosiveType::WaterGel, "Hidrogel")
        .value("ElectronicDet", ExplosiveType::ElectronicDet,
               "Solo detonadores electronicos (minimo gas)")
        .value("Custom", ExplosiveType::Custom, "Valores personalizados");

    nb::enum_<DuctType>(m, "DuctType", "Tipo de ducto/manga de ventilacion.")
        .value("FlexibleFabric", DuctType::FlexibleFabric, "Manga flexible de tela (mayor fuga)")
        .value("FlexiblePVC", DuctType::FlexiblePVC, "Manga flexible PVC reforzado")
        .value("RigidFiberglass", DuctType::RigidFiberglass, "Ducto rigido fibra de vidrio")
        .value("RigidSteel", DuctType::RigidSteel, "Ducto rigido acero (menor fuga)")
        .value("SpiralSteel", DuctType::SpiralSteel, "Ducto espiral metalico");

    nb::enum_<InstallationQuality>(m, "InstallationQuality",
                                   "Calidad de instalacion del sistema de ductos.")
        .value("Poor", InstallationQuality::Poor, "Instalacion deficiente: fugas ~25-35%")
        .value("Average", InstallationQuality::Average, "Instalacion promedio: fugas ~15-25%")
        .value("Good", InstallationQuality::Good, "Buena instalacion: fugas ~10-15%")
        .value("Excellent", InstallationQuality::Excellent,
               "Excelente (juntas selladas): fugas ~5-10%");

    nb::enum_<EngineEmissionTier>(m, "EngineEmissionTier",
                                  "Categoria de emisiones del motor diesel (EPA Tier / EU Stage).")
        .value("Tier0_Unregulated", EngineEmissionTier::Tier0_Unregulated,
               "Sin regulacion (pre-1996)")
        .value("Tier1", EngineEmissionTier::Tier1, "Tier 1 (1996-2003)")
        .value("Tier2", EngineEmissionTier::Tier2, "Tier 2 (2001-2006)")
        .value("Tier3", EngineEmissionTier::Tier3, "Tier 3 (2006-2008)")
        .value("Tier4_Interim", EngineEmissionTier::Tier4_Interim, "Tier 4 Interim (2008-2012)")
        .value("Tier4_Final", EngineEmissionTier::Tier4_Final,
               "Tier 4 Final (2012+, DPF obligatorio)");
}

void add_airway_enums(nb::module_& m) {
    nb::enum_<AirwayLining>(m, "AirwayLining",
                            "Tipo de labor/revestimiento para el factor de friccion de Atkinson.\n"
                            "Thorncale (2009), Cap. 5, Tabla 5.1 (p. 5-6).")
        .value("SmoothLined", AirwayLining::SmoothLined, "Concreto liso (rectangular) - k=0.004")
        .value("Shotcrete", AirwayLining::Shotcrete, "Shotcrete (rectangular) - k=0.0055")
        .value("UnlinedMinorIrreg", AirwayLining::UnlinedMinorIrreg,
               "Sin revestir, irregularidades menores - k=0.009")
        .value("UnlinedTypical", AirwayLining::UnlinedTypical,
               "Sin revestir, condiciones tipicas - k=0.012")
        .value("UnlinedRough", AirwayLining::UnlinedRough,
               "Sin revestir, rugoso/irregular - k=0.016")
        .value("ArchedDriftBolted", AirwayLining::ArchedDriftBolted,
               "Galeria arqueada, pernos y malla (metal mines) - k=0.010")
        .value("ArchedRampBolted", AirwayLining::ArchedRampBolted,
               "Rampa arqueada, pernos y malla (metal mines) - k=0.014")
        .value("TimberedCribbed", AirwayLining::TimberedCribbed,
               "Entibado/cribbed (coal mines) - k=0.14 (extremo conservador del rango)")
        .value("DuctFabricCollapsible", AirwayLining::DuctFabricCollapsible,
               "Ducto de tela colapsable (forzado) - k=0.0037, ducto nuevo")
        .value("DuctFlexibleSpiral", AirwayLining::DuctFlexibleSpiral,
               "Ducto flexible con espiral estirado - k=0.011, ducto nuevo")
        .value("DuctFiberglass", AirwayLining::DuctFiberglass,
               "Ducto fibra de vidrio - k=0.0024, ducto nuevo")
        .value("DuctSteelSpiral", AirwayLining::DuctSteelSpiral,
               "Ducto espiral acero galvanizado - k=0.0021, ducto nuevo")
        .value("Manual", AirwayLining::Manual,
               "k provisto por el usuario (atkinson_k obligatorio > 0)");

    nb::enum_<SingularityType>(m, "SingularityType",
                               "Tipo de singularidad de choque en un ramal.\n"
                               "Thorncale (2009), Apendice A5 (p. 5-26 a 5-38).")
        .value("Bend90", SingularityType::Bend90,
               "Codo 90 grados - manual-only v1 (Thorncale solo publica graficos)")
        .value("Bend45", SingularityType::Bend45,
               "Codo 45 grados - manual-only v1 (correccion angular por grafico)")
        .value("Entrance", SingularityType::Entrance,
               "Entrada - X=0.5 exacto (Ap. A5.2(b), A1 -> infinito)")
        .value("Exit", SingularityType::Exit, "Salida - X=1.0 exacto (Ap. A5.2(a), A2 -> infinito)")
        .value("Expansion", SingularityType::Expansion,
               "Expansion brusca - X por formula (Ap. A5.2(a))")
        .value("Contraction", SingularityType::Contraction,
               "Contraccion brusca - X por formula (Ap. A5.2(b))")
        .value("Junction", SingularityType::Junction,
               "Union: manual-only (la formula exige velocidades de red)")
        .value("Manual", SingularityType::Manual,
               "X provisto por el usuario (shock_factor_x obligatorio > 0)");
}

void add_constants(nb::module_& m) {
    namespace c = galmor::constants;
    nb::module_ sub = m.def_submodule(
        "constants", "Constantes normativas y de conversion.\nDS 024-2016-EM (Peru).");
    const std::pair<const char*, double> values[] = {
        {"M3MIN_TO_CFM", c::M3MIN_TO_CFM},
        {"M3MIN_TO_M3S", c::M3MIN_TO_M3S},
        {"CFM_TO_M3MIN", c::CFM_TO_M3MIN},
        {"HP_TO_KW", c::HP_TO_KW},
        {"KW_TO_HP", c::KW_TO_HP},
        {"SEA_LEVEL_PRESSURE_KPA", c::SEA_LEVEL_PRESSURE_KPA},
        {"SEA_LEVEL_DENSITY_KG_M3", c::SEA_LEVEL_DENSITY_KG_M3},
        {"O2_FRACTION_AIR", c::O2_FRACTION_AIR},
        {"TLV_CO_PPM", c::TLV_CO_PPM},
        {"TLV_NO2_PPM", c::TLV_NO2_PPM},
        {"TLV_NO_PPM", c::TLV_NO_PPM},
        {"TLV_SO2_PPM", c::TLV_SO2_PPM},
        {"TLV_H2S_PPM", c::TLV_H2S_PPM},
        {"TLV_DUST_RESPIRABLE_MG_M3", c::TLV_DUST_RESPIRABLE_MG_M3},
        {"MIN_O2_PERCENT", c::MIN_O2_PERCENT},
        {"MAX_EFFECTIVE_TEMP_C", c::MAX_EFFECTIVE_TEMP_C},
        {"MIN_VELOCITY_DEVELOPMENT_MPS", c::MIN_VELOCITY_DEVELOPMENT_MPS},
        {"MIN_VELOCITY_RAMP_MPS", c::MIN_VELOCITY_RAMP_MPS},
        {"MIN_VELOCITY_STOPE_MPS", c::MIN_VELOCITY_STOPE_MPS},
        {"O2_REST_LPM", c::O2_REST_LPM},
        {"O2_LIGHT_LPM", c::O2_LIGHT_LPM},
        {"O2_MODERATE_LPM", c::O2_MODERATE_LPM},
        {"O2_HEAVY_LPM", c::O2_HEAVY_LPM},
        {"O2_VERY_HEAVY_LPM", c::O2_VERY_HEAVY_LPM},
        {"ANFO_CO_L_PER_KG", c::ANFO_CO_L_PER_KG},
        {"ANFO_NOX_L_PER_KG", c::ANFO_NOX_L_PER_KG},
        {"EMULSION_CO_L_PER_KG", c::EMULSION_CO_L_PER_KG},
        {"EMULSION_NOX_L_PER_KG", c::EMULSION_NOX_L_PER_KG},
        {"DYNAMITE_CO_L_PER_KG", c::DYNAMITE_CO_L_PER_KG},
        {"DYNAMITE_NOX_L_PER_KG", c::DYNAMITE_NOX_L_PER_KG},
        {"DIESEL_TIER0_CO_G_KWH", c::DIESEL_TIER0_CO_G_KWH},
        {"DIESEL_TIER0_NOX_G_KWH", c::DIESEL_TIER0_NOX_G_KWH},
        {"DIESEL_TIER3_CO_G_KWH", c::DIESEL_TIER3_CO_G_KWH},
        {"DIESEL_TIER3_NOX_G_KWH", c::DIESEL_TIER3_NOX_G_KWH},
        {"DIESEL_TIER4F_CO_G_KWH", c::DIESEL_TIER4F_CO_G_KWH},
        {"DIESEL_TIER4F_NOX_G_KWH", c::DIESEL_TIER4F_NOX_G_KWH},
    };
    for (const auto& [name, value] : values) sub.attr(name) = value;
    // The one constant that is also published on the module itself.
    m.attr("M3MIN_TO_CFM") = c::M3MIN_TO_CFM;
}

void add_rounding_functions(nb::module_& m) {
    m.def("safety_ceil", &safety_ceil, nb::arg("value"),
          "Redondeo hacia arriba (ceiling) para seguridad minera.\n"
          "En ventilacion de minas NUNCA se redondea hacia abajo.");
    m.def("safety_ceil_decimals", &safety_ceil_decimals, nb::arg("value"), nb::arg("decimals"),
          "Redondeo hacia arriba a un numero especifico de decimales.");
    m.def("get_o2_consumption", &get_o2_consumption, nb::arg("level"),
          "Obtiene consumo de O2 segun nivel de actividad [L/min].");
    m.def("get_min_velocity", &get_min_velocity, nb::arg("zone_type"),
          "Obtiene velocidad minima requerida segun tipo de zona [m/s].");
}

}  // namespace galmor::python
