"""Correcciones atmosfericas de algunas minas tipicas de Peru y Chile.

Run:  python examples/quickstart.py
"""

import galmor

SITES = [
    ("Mina costera (Ica)", 600.0, 24.0),
    ("Mina de altura media (Arequipa)", 2800.0, 16.0),
    ("Mina de altura (Cerro de Pasco)", 4300.0, 10.0),
    ("Mina de gran altura (Puno)", 4850.0, 6.0),
]


def main():
    print(f"{'Sitio':34} {'Alt [msnm]':>10} {'P [kPa]':>9} {'rho [kg/m3]':>11} "
          f"{'rho/rho0':>9} {'F. vol':>7} {'pO2 [kPa]':>9}")
    for name, altitude, temperature in SITES:
        atm = galmor.AtmosphericParams()
        atm.altitude_masl = altitude
        atm.dry_bulb_temp_c = temperature
        corr = galmor.calculate_atmospheric_corrections(atm)
        print(f"{name:34} {corr.altitude_masl:10.0f} {corr.pressure_kpa:9.3f} "
              f"{corr.air_density_kg_m3:11.4f} {corr.density_ratio:9.4f} "
              f"{corr.volume_correction_factor:7.3f} {corr.oxygen_partial_pressure_kpa:9.3f}")
        print(f"    {corr.notes}")


if __name__ == "__main__":
    main()
