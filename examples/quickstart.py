"""Demanda de aire de un frente de avance a 4,300 msnm (DS 024-2016-EM).

Un frente de 4.5 x 4.0 m con 18 trabajadores, tres equipos diesel, voladura con
emulsion, polvo con silice y una manga de ventilacion de 450 m. El Governor corre
cada factor, decide cual gobierna, aplica fugas y entrega el caudal del
ventilador con sus citas normativas y advertencias.

Run:  python examples/quickstart.py
"""

import galmor


def build_zone():
    zone = galmor.VentilationInput()
    zone.zone_type = galmor.ZoneType.DevelopmentFace
    zone.atmospheric.altitude_masl = 4300.0
    zone.atmospheric.dry_bulb_temp_c = 14.0
    zone.face_area_m2 = 16.5
    zone.face_length_m = 320.0

    crew = galmor.PersonnelParams()
    crew.num_workers = 18
    crew.activity = galmor.ActivityLevel.Heavy
    zone.personnel = crew

    fleet = galmor.DieselFleet()
    scoop = galmor.DieselEquipment()
    scoop.name = "Scoop LHD-07"
    scoop.horsepower = 250.0
    scoop.availability = 0.9
    scoop.utilization = 0.75
    scoop.emission_tier = galmor.EngineEmissionTier.Tier3
    scoop.has_doc = True
    fleet.add_equipment(scoop)
    fleet.add_equipment("Jumbo J-02", 120.0, 0.85, 0.5)
    fleet.add_equipment("Camion bajo perfil", 300.0, 0.8, 0.6)
    zone.diesel_fleet = fleet
    zone.simultaneity_factor = 0.7

    blast = galmor.BlastingParams()
    blast.explosive_kg = 45.0
    blast.explosive_type = galmor.ExplosiveType.Emulsion
    blast.dilution_time_min = 40.0
    zone.blasting_params = blast

    dust = galmor.DustParams()
    dust.dust_generation_rate_mg_s = 12.0
    dust.silica_content_percent = 8.5
    zone.dust_params = dust

    duct = galmor.DuctParams()
    duct.duct_type = galmor.DuctType.FlexiblePVC
    duct.quality = galmor.InstallationQuality.Good
    duct.duct_diameter_m = 0.9
    duct.duct_length_m = 450.0
    duct.num_joints = 15
    zone.duct_params = duct
    return zone


def main():
    governor = galmor.VentilationGovernor(galmor.RegulatoryConfig.peru())
    result = governor.calculate_total_demand(build_zone())

    atm = result.atmospheric
    print(f"Norma: {governor.config.standard_name}")
    print(f"Sitio: {atm.altitude_masl:.0f} msnm, P = {atm.pressure_kpa:.2f} kPa, "
          f"rho = {atm.air_density_kg_m3:.4f} kg/m3 ({atm.notes})")
    print()
    print("Factor                 Caudal [m3/min]  Cita")
    for label, flow, factor in [
        ("Personal (Q_Per)", result.q_personnel_m3min, result.personnel),
        ("Diesel (Q_Eq)", result.q_diesel_m3min, result.diesel),
        ("Voladura (Q_Exp)", result.q_blasting_m3min, result.blasting),
        ("Polvo (Q_polvo)", result.q_dust_m3min, result.dust),
    ]:
        print(f"{label:22} {flow:15.0f}  {factor.regulation_ref}")
    print()
    print(f"Factor gobernante: {result.governing_factor}")
    print(f"Caudal gobernante en el frente: {result.q_governing_m3min:.0f} m3/min "
          f"(velocidad {result.velocity_at_face_mps:.3f} m/s)")
    print(f"Fugas en ducto: {result.q_leakage_m3min:.1f} m3/min "
          f"(factor total {result.leakage.total_leakage_factor:.4f})")
    print(f"Caudal del ventilador: {result.q_total_m3min:.0f} m3/min = "
          f"{result.q_total_m3s:.2f} m3/s = {result.q_total_cfm:.0f} CFM")
    print()
    print("Advertencias:")
    for warning in result.warnings:
        print(f"  - {warning}")


if __name__ == "__main__":
    main()
