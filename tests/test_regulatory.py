"""RegulatoryConfig presets and validation; gas exposure limit tables."""

import math

import pytest

import _galmor_core as g

MEMBERS = [
    "standard", "min_flow_per_person", "altitude_threshold_1", "flow_above_threshold_1",
    "altitude_threshold_2", "flow_above_threshold_2", "altitude_threshold_3",
    "flow_above_threshold_3", "diesel_hp_factor", "max_dilution_time",
    "default_gas_volume_per_kg", "default_leakage_factor",
]
KWARGS = [
    "standard", "min_flow_per_person_m3min", "altitude_threshold_1_masl",
    "flow_per_person_above_t1", "altitude_threshold_2_masl", "flow_per_person_above_t2",
    "altitude_threshold_3_masl", "flow_per_person_above_t3", "diesel_hp_factor_m3min",
    "max_dilution_time_min", "default_gas_volume_per_kg_m3", "default_leakage_factor",
]
ORDERING = (
    "Error de dominio [Galmor]: los umbrales de altitud deben ser estrictamente crecientes "
    "(altitude_threshold_1 < 2 < 3)."
)


def values(config):
    return [getattr(config, m) for m in MEMBERS]


def test_presets():
    peru = [g.RegulatoryStandard.DS024_Peru, 3.0, 1500.0, 4.0, 3000.0, 5.0, 4000.0, 6.0,
            3.0, 30.0, 0.04, 0.15]
    chile = [g.RegulatoryStandard.DS132_Chile, 3.0, 1500.0, 3.0, 3000.0, 3.0, 4000.0, 3.0,
             2.83, 30.0, 0.04, 0.15]
    assert values(g.RegulatoryConfig()) == peru
    assert values(g.RegulatoryConfig.peru()) == peru
    assert values(g.RegulatoryConfig.chile()) == chile
    assert values(g.RegulatoryConfig.for_standard(g.RegulatoryStandard.DS132_Chile)) == chile
    assert values(g.RegulatoryConfig.for_standard(standard=0)) == peru
    assert g.RegulatoryConfig.chile().standard_name == "DS 132 Reglamento de Seguridad Minera (Chile)"
    assert g.RegulatoryConfig().standard_name == "DS 024-2016-EM / DS 023-2017-EM (Peru)"


def test_keyword_names_map_onto_members():
    args = [g.RegulatoryStandard.DS132_Chile, 2.0, 100.0, 2.5, 200.0, 2.4, 300.0, 2.3,
            1.5, 45.0, 0.05, 0.2]
    by_keyword = g.RegulatoryConfig(**dict(zip(KWARGS, args)))
    assert values(by_keyword) == args
    assert values(g.RegulatoryConfig(*args)) == args


@pytest.mark.parametrize(
    "kwargs, label",
    [({"min_flow_per_person_m3min": 0.0}, "min_flow_per_person [m3/min]"),
     ({"altitude_threshold_1_masl": -1.0}, "altitude_threshold_1 [msnm]"),
     ({"altitude_threshold_3_masl": -1.0}, "altitude_threshold_3 [msnm]"),
     ({"flow_per_person_above_t2": -5.0}, "flow_above_threshold_2 [m3/min]"),
     ({"diesel_hp_factor_m3min": 0.0}, "diesel_hp_factor [m3/min/HP]"),
     ({"max_dilution_time_min": 0.0}, "max_dilution_time [min]"),
     ({"default_gas_volume_per_kg_m3": 0.0}, "default_gas_volume_per_kg [m3/kg]")],
)
def test_validation_labels(kwargs, label):
    with pytest.raises(ValueError) as err:
        g.RegulatoryConfig(**kwargs)
    assert f"'{label}'" in str(err.value)


def test_zero_diesel_factor_message_exact():
    with pytest.raises(ValueError) as err:
        g.RegulatoryConfig(diesel_hp_factor_m3min=0)
    assert str(err.value) == (
        "Error de dominio [Galmor]: El parametro 'diesel_hp_factor [m3/min/HP]' debe ser "
        "estrictamente positivo (> 0). Valor recibido: 0.000000. Verifique los datos de entrada "
        "del calculo de ventilacion."
    )


@pytest.mark.parametrize("t1, t2, t3", [(1500, 1500, 4000), (1500, 3000, 3000), (5000, 3000, 4000)])
def test_thresholds_must_increase_strictly(t1, t2, t3):
    with pytest.raises(ValueError) as err:
        g.RegulatoryConfig(altitude_threshold_1_masl=t1, altitude_threshold_2_masl=t2,
                           altitude_threshold_3_masl=t3)
    assert str(err.value) == ORDERING


def test_negative_threshold_is_reported_before_ordering():
    with pytest.raises(ValueError, match=r"'altitude_threshold_1 \[msnm\]' no puede ser negativo"):
        g.RegulatoryConfig(altitude_threshold_1_masl=-1, altitude_threshold_2_masl=3000)
    # Flows are validated before the ordering check, too.
    with pytest.raises(ValueError, match="flow_above_threshold_1"):
        g.RegulatoryConfig(altitude_threshold_2_masl=10, flow_per_person_above_t1=0)


def test_accepted_edge_configurations():
    g.RegulatoryConfig(altitude_threshold_1_masl=0, altitude_threshold_2_masl=1,
                       altitude_threshold_3_masl=2)
    g.RegulatoryConfig(flow_per_person_above_t1=4, flow_per_person_above_t2=3.5,
                       flow_per_person_above_t3=3.2)
    assert g.RegulatoryConfig(default_leakage_factor=0.0).default_leakage_factor == 0.0
    assert g.RegulatoryConfig(default_leakage_factor=1.0).default_leakage_factor == 1.0


@pytest.mark.parametrize("factor, shown", [(1.0000001, "1.000000"), (-0.1, "-0.100000")])
def test_leakage_factor_range(factor, shown):
    with pytest.raises(ValueError) as err:
        g.RegulatoryConfig(default_leakage_factor=factor)
    assert str(err.value) == (
        "Error de dominio [Galmor]: El parametro 'default_leakage_factor' debe estar en el "
        f"rango [0.000000, 1.000000]. Valor recibido: {shown}"
    )


@pytest.mark.parametrize("index", range(1, 12))
def test_nan_in_any_member_gives_the_finiteness_message(index):
    kwargs = {KWARGS[index]: math.nan}
    with pytest.raises(ValueError) as err:
        g.RegulatoryConfig(**kwargs)
    assert str(err.value).endswith("debe ser un numero finito (recibido NaN o infinito).")
    assert "umbrales" not in str(err.value)


def test_properties_are_read_only_with_docstrings():
    config = g.RegulatoryConfig()
    with pytest.raises(AttributeError):
        config.diesel_hp_factor = 2.0
    assert g.RegulatoryConfig.flow_above_threshold_3.__doc__ == (
        "Caudal por persona sobre el umbral 3 [m3/min] (Art. 247: 6.0)."
    )
    assert g.RegulatoryConfig.chile.__doc__.endswith(
        "2.83 m3/min por HP efectivo al freno (Art. 132)."
    )
    assert not hasattr(g, "regulation_reference")


# -- gas limits ---------------------------------------------------------------

P, C = g.RegulatoryStandard.DS024_Peru, g.RegulatoryStandard.DS132_Chile


def limit(entry):
    return (entry.gas, entry.unit, entry.twa_8h, entry.stel, entry.ceiling, entry.floor_min)


def test_tables_sizes_and_order():
    peru, chile = g.gas_limits(P), g.gas_limits(C)
    assert [e.gas.name for e in peru] == ["CO", "CO2", "NO2", "SO2", "H2S", "CH4", "NO", "O2"]
    assert [e.gas.name for e in chile] == ["CO", "CO2", "NO2", "SO2", "H2S", "CH4", "O2"]
    assert peru[0].regulation_ref == "DS 024-2016-EM, Anexo 15, fila 33 (via Art. 246)"


@pytest.mark.parametrize(
    "standard, gas, expected",
    [(P, g.GasType.NO, (g.GasType.NO, g.ConcentrationUnit.PPM, 25.0, None, None, None)),
     (P, g.GasType.O2, (g.GasType.O2, g.ConcentrationUnit.PercentVolume, None, None, 22.5, 19.5)),
     (C, g.GasType.O2, (g.GasType.O2, g.ConcentrationUnit.PercentVolume, None, None, None, 19.5)),
     (P, g.GasType.CH4, (g.GasType.CH4, g.ConcentrationUnit.PPM, None, None, 5000.0, None)),
     (C, g.GasType.CH4, (g.GasType.CH4, g.ConcentrationUnit.PercentVolume, None, None, 0.75, None)),
     (C, g.GasType.NO2, (g.GasType.NO2, g.ConcentrationUnit.PPM, 2.6, 5.0, None, None))],
)
def test_lmp_for(standard, gas, expected):
    assert limit(g.lmp_for(standard, gas)) == expected


def test_unregulated_gas_is_an_error():
    with pytest.raises(ValueError) as err:
        g.lmp_for(C, g.GasType.NO)
    assert str(err.value) == "[Galmor] lmp_for: gas not regulated under the selected standard"


def test_entries_are_read_only_views_of_the_stored_table():
    entry = g.lmp_for(P, g.GasType.CO)
    with pytest.raises(AttributeError):
        entry.twa_8h = 1.0
    with pytest.raises(TypeError):
        g.GasLimit()
    first, second = g.gas_limits(P), g.gas_limits(P)
    assert first is not second
    assert g.lmp_for(P, g.GasType.CO).twa_8h == 25.0
