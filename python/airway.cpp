// Airways and ducts: friction and shock tables, Atkinson resistance, duct sizing.
#include "common.h"

namespace galmor::python {

void add_airway_params(nb::module_&) {}
void add_airway_results(nb::module_&) {}
void add_airway_tables(nb::module_&) {}
void add_airway_calculators(nb::module_&) {}

}  // namespace galmor::python
