"""Galmor: calculos de ventilacion de minas subterraneas.

Paquete de Python sobre la extension nativa ``_galmor_core``: reexporta
todos sus tipos y funciones, de modo que ``galmor.RegulatoryConfig()`` y
``_galmor_core.RegulatoryConfig()`` son lo mismo.
"""

import _galmor_core
from _galmor_core import *  # noqa: F401,F403
from _galmor_core import constants  # noqa: F401

__doc__ = _galmor_core.__doc__
__all__ = [name for name in vars(_galmor_core) if not name.startswith("_")]
