// The math services: the C library's, behind the host's table.
#include "services/math_services.h"

#include <cmath>

namespace lumetra {

double HostCeil(double x) { return std::ceil(x); }
double HostPow(double x, double y) { return std::pow(x, y); }

}  // namespace lumetra
