"""Site atmosphere: ISA pressure, dry-air density and the corrections."""

import math

import pytest

import _galmor_core as g

NON_NEGATIVE_ALTITUDE = (
    "Error de dominio [Galmor]: El parametro 'altitude_masl' no puede ser negativo. "
    "Valor recibido: -1.000000"
)


def test_isa_pressure():
    assert g.calculate_pressure_kpa(0) == 101.325
    assert g.calculate_pressure_kpa(4000) == pytest.approx(61.6303, abs=1e-4)
    # Above 11000 m the pressure law is held at its ceiling.
    assert g.calculate_pressure_kpa(12000) == g.calculate_pressure_kpa(11000)
    assert g.calculate_pressure_kpa(11000) == pytest.approx(22.6211, abs=1e-4)


def test_density_ratio_and_volume_factor_at_4000_m():
    assert g.calculate_density_kg_m3(4000) == pytest.approx(0.745106, abs=1e-6)
    assert g.calculate_density_ratio(4000) == pytest.approx(0.608250, abs=1e-6)
    assert g.calculate_volume_correction_factor(4000) == pytest.approx(1.644061, abs=1e-6)


def test_sea_level_density_is_slightly_above_reference():
    assert g.calculate_density_kg_m3(0) == 1.2250122659906946
    assert g.calculate_density_ratio(0, 15.0) == 1.0000100130536282


def test_volume_factor_falls_back_to_one_for_non_positive_ratio():
    assert g.calculate_volume_correction_factor(0, -300) == 1.0
    atm = g.AtmosphericParams()
    atm.dry_bulb_temp_c = -300.0
    corr = g.calculate_atmospheric_corrections(atm)
    assert corr.density_ratio < 0
    assert corr.volume_correction_factor == 1.0 / corr.density_ratio


def test_o2_partial_pressure():
    assert g.calculate_o2_partial_pressure_kpa(0) == 101.325 * 0.2095


@pytest.mark.parametrize(
    "altitude, turbo, factor",
    [(2200, True, 0.94), (2200, False, 0.88), (1000, True, 1.0), (1000, False, 1.0),
     (6000, False, 0.5), (6000, True, 0.75), (15000, True, 0.5), (15000, False, 0.5),
     (-50, True, 1.0)],
)
def test_diesel_derate(altitude, turbo, factor):
    assert g.calculate_diesel_derate_factor(altitude, turbo) == pytest.approx(factor, abs=1e-12)


def test_diesel_derate_defaults_to_turbocharged_and_passes_nan():
    assert g.calculate_diesel_derate_factor(altitude_masl=2200) == pytest.approx(0.94)
    assert math.isnan(g.calculate_diesel_derate_factor(math.nan))


@pytest.mark.parametrize(
    "altitude, note",
    [(3000, "Altitud moderada."),
     (4000, "Altitud elevada: Correcciones significativas aplicadas."),
     (4000.5, "ALTITUD EXTREMA: Considerar efectos fisiologicos adicionales y posible "
              "necesidad de oxigeno suplementario.")],
)
def test_altitude_band_note(altitude, note):
    atm = g.AtmosphericParams()
    atm.altitude_masl = altitude
    assert g.calculate_atmospheric_corrections(atm).notes == note


@pytest.mark.parametrize("pressure, used", [(95.0, 95.0), (-5.0, None), (0.0, None), (math.nan, None)])
def test_supplied_pressure_only_when_positive(pressure, used):
    atm = g.AtmosphericParams()
    atm.altitude_masl = 4000.0
    atm.barometric_pressure_kpa = pressure
    corr = g.calculate_atmospheric_corrections(atm)
    expected = used if used is not None else g.calculate_pressure_kpa(4000.0)
    assert corr.pressure_kpa == expected
    assert corr.oxygen_partial_pressure_kpa == expected * 0.2095
    assert corr.air_density_kg_m3 == expected * 1000 / ((20.0 + 273.15) * 287.05)
    assert corr.density_ratio == corr.air_density_kg_m3 / 1.225
    assert corr.altitude_masl == 4000.0


def test_infinite_pressure_is_a_finiteness_error():
    atm = g.AtmosphericParams()
    atm.barometric_pressure_kpa = math.inf
    with pytest.raises(ValueError) as err:
        g.calculate_atmospheric_corrections(atm)
    assert str(err.value) == (
        "Error de dominio [Galmor]: El parametro 'barometric_pressure_kpa' debe ser un numero "
        "finito (recibido NaN o infinito)."
    )


@pytest.mark.parametrize(
    "call",
    [lambda: g.calculate_pressure_kpa(-1), lambda: g.calculate_density_kg_m3(-1),
     lambda: g.calculate_density_ratio(-1), lambda: g.calculate_volume_correction_factor(-1),
     lambda: g.calculate_o2_partial_pressure_kpa(-1)],
)
def test_negative_altitude_is_refused(call):
    with pytest.raises(ValueError) as err:
        call()
    assert str(err.value) == NON_NEGATIVE_ALTITUDE


def test_corrections_refuse_negative_and_nan_altitude():
    atm = g.AtmosphericParams()
    atm.altitude_masl = -1
    with pytest.raises(ValueError) as err:
        g.calculate_atmospheric_corrections(atm)
    assert str(err.value) == NON_NEGATIVE_ALTITUDE
    atm.altitude_masl = math.nan
    with pytest.raises(ValueError, match="debe ser un numero finito"):
        g.calculate_atmospheric_corrections(atm)


def test_params_record():
    atm = g.AtmosphericParams()
    assert repr(atm) == "AtmosphericParams(altitude=0.000000 msnm, T_db=20.000000 C)"
    assert (atm.altitude_masl, atm.barometric_pressure_kpa, atm.dry_bulb_temp_c,
            atm.wet_bulb_temp_c, atm.relative_humidity) == (0.0, 0.0, 20.0, 15.0, 0.6)
    atm.altitude_masl = 4200  # an int converts to float
    atm.dry_bulb_temp_c = -3.5
    assert repr(atm) == "AtmosphericParams(altitude=4200.000000 msnm, T_db=-3.500000 C)"
    assert g.AtmosphericParams.__doc__ == (
        "Parametros atmosfericos de la mina.\n"
        "Critico para correcciones de densidad del aire y rendimiento de equipos."
    )


def test_corrections_record_is_read_only_and_not_constructible():
    with pytest.raises(TypeError):
        g.AtmosphericCorrections()
    corr = g.calculate_atmospheric_corrections(g.AtmosphericParams())
    with pytest.raises(AttributeError):
        corr.pressure_kpa = 1.0


def test_argument_names_and_defaults():
    assert g.calculate_density_kg_m3(altitude_masl=0, temperature_c=15.0) == 1.2250122659906946
    assert g.calculate_atmospheric_corrections(params=g.AtmosphericParams()).notes
