// Network and fans: Hardy Cross balance and fan operating point.
#include "common.h"

namespace galmor::python {

void add_network_params(nb::module_&) {}
void add_network_results(nb::module_&) {}
void add_network_calculators(nb::module_&) {}

}  // namespace galmor::python
