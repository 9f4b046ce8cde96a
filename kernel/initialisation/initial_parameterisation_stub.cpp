// Stands in for the initial parameterisation until it is built: every
// solution of the self-parameterising surface fails before it solves.
#include "initialisation/init_para_surface.h"

int VS_VSURF_INIT_PARA_c::compute_initial_parameterisation() { return VK_STATUS_SOLVE_FAILED; }
