// Domain enumerations shared by every subsystem.
//
// Scoped enumerations over int, values 0, 1, 2 ... in declaration order.
// Messages refer to members in the scoped form ("ZoneType::GeneralMine").
#pragma once

namespace galmor {

/// Kind of mine zone a demand is computed for.
enum class ZoneType : int { DevelopmentFace, Stope, Ramp, GeneralMine };

/// Regulation that governs citations and regulatory numbers.
enum class RegulatoryStandard : int { DS024_Peru, DS132_Chile };

/// Gases regulated underground.
enum class GasType : int { CO, CO2, NO2, SO2, H2S, CH4, NO, O2 };

/// Unit in which a regulation states a concentration limit.
enum class ConcentrationUnit : int { PPM, PercentVolume };

/// Physical activity of the workers (ISO 8996 oxygen consumption).
enum class ActivityLevel : int { Rest, Light, Moderate, Heavy, VeryHeavy };

/// Explosive used in a blast.
enum class ExplosiveType : int { ANFO, Emulsion, Dynamite, WaterGel, ElectronicDet, Custom };

/// Auxiliary ventilation duct material.
enum class DuctType : int { FlexibleFabric, FlexiblePVC, RigidFiberglass, RigidSteel, SpiralSteel };

/// Installation quality of a duct system.
enum class InstallationQuality : int { Poor, Average, Good, Excellent };

/// Emission category of a diesel engine (EPA Tier / EU Stage).
enum class EngineEmissionTier : int {
    Tier0_Unregulated, Tier1, Tier2, Tier3, Tier4_Interim, Tier4_Final
};

/// Airway lining of the Atkinson friction table (Thorncale 2009, Table 5.1).
enum class AirwayLining : int {
    SmoothLined, Shotcrete, UnlinedMinorIrreg, UnlinedTypical, UnlinedRough,
    ArchedDriftBolted, ArchedRampBolted, TimberedCribbed, DuctFabricCollapsible,
    DuctFlexibleSpiral, DuctFiberglass, DuctSteelSpiral, Manual
};

/// Kind of shock-loss singularity (Thorncale 2009, Appendix A5).
enum class SingularityType : int {
    Bend90, Bend45, Entrance, Exit, Expansion, Contraction, Junction, Manual
};

}  // namespace galmor
