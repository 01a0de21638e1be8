"""Graficos de los resultados de Galmor (requiere matplotlib:
``pip install "galmor[plot]"``).

Tres graficos, cada uno dibujado desde los registros de resultado tal como
los entrega el calculo:

- ``fan_curve``: curva del ventilador a la densidad de sitio, curva del
  sistema, punto de operacion y zona de stall;
- ``coverage``: caudal requerido frente a medido por zona de un
  levantamiento, con los deficits resaltados;
- ``duct_sizing``: velocidad, caida de presion y costo de cada diametro
  evaluado, con el diametro elegido marcado.

Cada funcion devuelve la ``matplotlib.figure.Figure``. La figura se crea sin
``pyplot`` (no depende del backend ni queda registrada en la sesion): se
guarda con ``fig.savefig("archivo.png")`` y un notebook la muestra al
devolverla. Los elementos dibujados llevan un ``gid`` estable
(``"operating_point"``, ``"system_curve"``...) para ubicarlos.
"""

from __future__ import annotations

from typing import Sequence

import _galmor_core

try:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch, Rectangle
except ImportError as exc:  # pragma: no cover - depends on the environment
    raise ImportError('galmor.plot requiere matplotlib: pip install "galmor[plot]"') from exc

__all__ = ["coverage", "duct_sizing", "fan_curve"]

_OK = "#2e7d32"
_DEFICIT = "#c62828"
_REQUIRED = "#546e7a"
_STALL = "#ef9a9a"


def _axes(ax: Axes | None, figsize: tuple[float, float]) -> tuple[Figure, Axes]:
    if ax is not None:
        parent = ax.get_figure()
        # Axes inside a subfigure: hand back the whole figure.
        figure = parent if isinstance(parent, Figure) else getattr(parent, "figure", None)
        if not isinstance(figure, Figure):
            raise ValueError("[Galmor] plot: ax no pertenece a una figura de matplotlib")
        return figure, ax
    figure = Figure(figsize=figsize, layout="constrained")
    return figure, figure.add_subplot()


def fan_curve(curve: _galmor_core.FanCurve, result: _galmor_core.FanOperatingResult, *,
              r_system_ns2m8: float | None = None, stall_margin: float | None = None,
              ax: Axes | None = None) -> Figure:
    """Curva del ventilador a densidad de sitio con su punto de operacion.

    Dibuja la curva de catalogo escalada por ``result.density_factor``
    (leyes del ventilador: el caudal no cambia, la presion escala con la
    densidad), la curva de catalogo original en trazo fino, la curva del
    sistema P = R (Q/60)^2, el punto de operacion (``result.q_m3min``,
    ``result.pressure_pa``), el pico de la curva y la zona de stall (a la
    izquierda del pico). R es ``r_system_ns2m8`` cuando se da (el de
    ``FanCalculator.operating_point``); si no, la resistencia equivalente
    que pasa por el punto de operacion, R = P / (Q/60)^2 (la de la red vista
    por el ventilador). Con ``stall_margin`` (el de ``FanOperatingParams``)
    se marca tambien el caudal minimo con margen, Q_pico x (1 + margen).
    Sin punto de operacion convergido no se marca punto ni curva del
    sistema (salvo que se de ``r_system_ns2m8``).
    """
    figure, axes = _axes(ax, (7.5, 5.0))
    q_points = [p.q_m3min for p in curve.points]
    p_catalogue = [p.pressure_pa for p in curve.points]
    p_site = [p * result.density_factor for p in p_catalogue]
    has_point = result.converged and result.q_m3min > 0.0

    q_first, q_last = q_points[0], q_points[-1]
    peak_is_first = result.q_peak_m3min <= q_first
    if not peak_is_first:
        axes.add_patch(Rectangle((q_first, 0.0), result.q_peak_m3min - q_first, 1.0,
                                 transform=axes.get_xaxis_transform(), color=_STALL, alpha=0.35,
                                 label="Zona de stall (izquierda del pico)", gid="stall_zone"))
        if stall_margin is not None and stall_margin > 0.0:
            axes.axvline(result.q_peak_m3min * (1.0 + stall_margin), color=_DEFICIT,
                         linestyle=":", label=f"Margen de stall {100.0 * stall_margin:g}%",
                         gid="stall_margin")

    axes.plot(q_points, p_catalogue, color="0.6", linestyle="--", linewidth=1.0,
              label=f"Catalogo ({curve.rated_density_kg_m3:g} kg/m3)", gid="catalogue_curve")
    axes.plot(q_points, p_site, color="#1565c0", marker="o", linewidth=2.0,
              label=f"Ventilador a {result.air_density_kg_m3:.3f} kg/m3", gid="fan_curve")
    axes.plot([result.q_peak_m3min], [result.pressure_peak_pa], linestyle="none", marker="^",
              color="#1565c0", label="Pico de la curva", gid="peak")

    resistance = r_system_ns2m8
    if resistance is None and has_point:
        resistance = result.pressure_pa / (result.q_m3min / 60.0) ** 2
    if resistance is not None:
        q_max = max(q_last, result.q_m3min) * 1.05
        q_sys = [q_max * i / 100.0 for i in range(101)]
        p_sys = [resistance * (q / 60.0) ** 2 for q in q_sys]
        axes.plot(q_sys, p_sys, color="#6d4c41", linewidth=1.5,
                  label=f"Sistema R = {resistance:.4g} Ns2/m8", gid="system_curve")
        axes.set_ylim(0.0, max(max(p_site), max(p_catalogue)) * 1.15)

    if has_point:
        axes.plot([result.q_m3min], [result.pressure_pa], linestyle="none", marker="o",
                  markersize=10, color=_DEFICIT if not result.stall_ok else _OK,
                  label=f"Operacion: {result.q_m3min:.1f} m3/min, {result.pressure_pa:.1f} Pa",
                  gid="operating_point")

    title = f"Ventilador {curve.fan_id}" if curve.fan_id else "Ventilador"
    axes.set_title(f"{title}: punto de operacion a densidad de sitio")
    axes.set_xlabel("Caudal Q [m3/min]")
    axes.set_ylabel("Presion total P [Pa]")
    axes.set_xlim(0.0, None)
    axes.grid(True, alpha=0.3)
    axes.legend(loc="best", fontsize="small")
    return figure


def coverage(result: _galmor_core.MineCoverageResult, *, ax: Axes | None = None) -> Figure:
    """Caudal requerido frente a medido por zona de un levantamiento.

    Dos barras por zona (``q_required_m3min`` y ``q_measured_m3min``); la
    barra medida va en verde si la zona cumple y en rojo si esta en deficit,
    con el deficit (``deficit_m3min``) escrito sobre ella. El titulo resume
    la cobertura de la mina y su cumplimiento estricto.
    """
    zones = result.zones
    figure, axes = _axes(ax, (max(6.0, 1.6 * len(zones) + 3.0), 5.0))
    positions = list(range(len(zones)))
    width = 0.38
    axes.bar([x - width / 2 for x in positions], [z.q_required_m3min for z in zones], width,
             color=_REQUIRED, label="Requerido", gid="required")
    measured = axes.bar([x + width / 2 for x in positions], [z.q_measured_m3min for z in zones],
                        width, color=[_OK if z.compliant else _DEFICIT for z in zones],
                        label="Medido", gid="measured")
    for bar, zone in zip(measured, zones):
        if not zone.compliant:
            axes.annotate(f"deficit {zone.deficit_m3min:g}", (bar.get_x() + bar.get_width() / 2,
                                                             bar.get_height()),
                          xytext=(0, 3), textcoords="offset points", ha="center",
                          fontsize="small", color=_DEFICIT)
    axes.set_xticks(positions, [z.zone_name for z in zones])
    axes.set_ylabel("Caudal [m3/min]")
    axes.set_xlabel("Zona")
    verdict = "CUMPLE" if result.compliant else "NO CUMPLE"
    axes.set_title(f"Cobertura de mina {100.0 * result.coverage_ratio:.1f}% - {verdict}")
    axes.grid(True, axis="y", alpha=0.3)
    axes.legend(handles=[Patch(color=_REQUIRED, label="Requerido"),
                         Patch(color=_OK, label="Medido (cumple)"),
                         Patch(color=_DEFICIT, label="Medido (deficit)")], fontsize="small")
    return figure


def duct_sizing(result: _galmor_core.DuctSizingResult) -> Figure:
    """Opciones de diametro de ducto: velocidad, caida de presion y costo.

    Tres paneles con el diametro en el eje horizontal: velocidad [m/s],
    caida de presion [Pa] y costo anual [USD] (energia, capital y total;
    solo con evaluacion economica, ``DuctSizingCalculator.calculate_full``).
    Las opciones rechazadas se marcan con una x roja y el diametro elegido
    con una linea vertical en los tres paneles.
    """
    figure = Figure(figsize=(7.5, 8.5), layout="constrained")
    axes = figure.subplots(3, 1, sharex=True)
    options = result.options
    diameters = [o.diameter_m for o in options]

    def panel(ax: Axes, values: Sequence[float], label: str, gid: str) -> None:
        ax.plot(diameters, values, marker="o", color="#1565c0", label=label, gid=gid)
        bad = [i for i, option in enumerate(options) if option.rejection_reason]
        if bad:
            ax.plot([diameters[i] for i in bad], [values[i] for i in bad], linestyle="none",
                    marker="x", markersize=9, color=_DEFICIT, label="Rechazada",
                    gid=gid + "_rejected")
        ax.grid(True, alpha=0.3)

    panel(axes[0], [o.velocity_mps for o in options], "Velocidad", "velocity")
    axes[0].set_ylabel("Velocidad [m/s]")
    panel(axes[1], [o.pressure_drop_pa for o in options], "Caida de presion", "pressure_drop")
    axes[1].set_ylabel("Caida de presion [Pa]")
    axes[1].set_yscale("log")

    cost_axes = axes[2]
    if any(o.total_cost > 0.0 for o in options):
        cost_axes.plot(diameters, [o.energy_cost for o in options], marker=".", color="#f9a825",
                       label="Energia", gid="energy_cost")
        cost_axes.plot(diameters, [o.capital_cost for o in options], marker=".", color="#6d4c41",
                       label="Capital", gid="capital_cost")
        panel(cost_axes, [o.total_cost for o in options], "Total", "total_cost")
        cost_axes.set_yscale("log")
    else:
        cost_axes.text(0.5, 0.5, "Sin evaluacion economica (DuctSizingCalculator.calculate_full)",
                       transform=cost_axes.transAxes, ha="center", va="center", color="0.4")
    cost_axes.set_ylabel("Costo [USD]")
    cost_axes.set_xlabel("Diametro [m]")

    for ax in axes:
        if result.feasible:
            ax.axvline(result.selected_diameter_m, color=_OK, linestyle="--",
                       label=f"Elegido {result.selected_diameter_m:g} m", gid="selected")
        ax.legend(loc="best", fontsize="small")
    axes[0].set_title(f"Dimensionamiento de ducto - {result.selection_criterion}")
    return figure
