// ceil and pow of UtilCallbacks.
#pragma once

namespace lumetra {

double HostCeil(double x);
double HostPow(double x, double y);

}  // namespace lumetra
