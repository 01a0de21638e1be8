"""Balance de cobertura de un levantamiento de ventilacion (Art. 252).

Tres labores de una mina a 3,900 msnm: para cada una el Governor calcula el
caudal requerido y se compara con lo aforado en campo (caudal directo o
estaciones de aforo con su control de velocidad del Art. 248).

Run:  python examples/survey.py
"""

import galmor


def labor(name, zone_type, workers, area_m2, fleet_hp=()):
    zone = galmor.ZoneSurvey()
    zone.zone_name = name
    zone.input.zone_type = zone_type
    zone.input.atmospheric.altitude_masl = 3900.0
    zone.input.face_area_m2 = area_m2
    crew = galmor.PersonnelParams()
    crew.num_workers = workers
    zone.input.personnel = crew
    if fleet_hp:
        fleet = galmor.DieselFleet()
        for i, hp in enumerate(fleet_hp, start=1):
            fleet.add_equipment(f"{name}-EQ{i}", hp, 0.9, 0.7)
        zone.input.diesel_fleet = fleet
    return zone


def station(station_id, area_m2, velocity_mps):
    s = galmor.AirflowStation()
    s.station_id = station_id
    s.area_m2 = area_m2
    s.velocity_mps = velocity_mps
    return s


def build_survey():
    tj = labor("TJ-450 Norte", galmor.ZoneType.Stope, 8, 14.0, fleet_hp=(180.0,))
    tj.measurement.stations = [station("E-11", 14.0, 0.85), station("E-12", 9.0, 0.30)]

    rp = labor("Rampa 3", galmor.ZoneType.Ramp, 4, 18.0, fleet_hp=(300.0, 250.0))
    rp.measurement.q_measured_m3min = 1650.0

    gl = labor("GL-520 Sur", galmor.ZoneType.DevelopmentFace, 10, 16.0)
    gl.measurement.q_measured_m3min = 620.0
    return [tj, rp, gl]


def main():
    balance = galmor.CoverageCalculator.analyze_survey(build_survey(), galmor.RegulatoryConfig())
    print(f"{'Labor':14} {'Requerido':>10} {'Medido':>10} {'Cobertura':>10} {'Deficit':>8}  Estado")
    for z in balance.zones:
        estado = "CUMPLE" if z.compliant else "DEFICIT"
        print(f"{z.zone_name:14} {z.q_required_m3min:10.0f} {z.q_measured_m3min:10.1f} "
              f"{z.coverage_ratio:10.1%} {z.deficit_m3min:8.0f}  {estado} "
              f"({z.demand.governing_factor})")
    print(f"{'MINA':14} {balance.q_required_total_m3min:10.0f} "
          f"{balance.q_measured_total_m3min:10.1f} {balance.coverage_ratio:10.1%} "
          f"{balance.deficit_total_m3min:8.0f}")
    print()
    print(f"Cobertura global (lit. f): {'si' if balance.global_compliant else 'no'}; "
          f"todas las labores (lit. g): {'si' if balance.all_zones_compliant else 'no'}; "
          f"cumplimiento: {'SI' if balance.compliant else 'NO'}")
    print(f"Referencia: {balance.regulation_ref}")
    print()
    print("Advertencias:")
    for warning in balance.warnings:
        print(f"  - {warning}")


if __name__ == "__main__":
    main()
