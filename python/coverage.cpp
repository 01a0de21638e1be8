// Coverage assessment: measured against required airflow.
#include "common.h"

namespace galmor::python {

void add_coverage(nb::module_&) {}

}  // namespace galmor::python
