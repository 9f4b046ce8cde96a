// The extended-precision computation of the kernel's tabulated Legendre,
// Lobatto and Radau rules.  The kernel ships its result as constants
// (kernel/bspline/quadrature_tables.cpp, printed by
// generate_quadrature_tables); the tests compare those constants with it.
#ifndef PELKOR_TABULATED_RULES_H
#define PELKOR_TABULATED_RULES_H

// Each writes the n nodes (ascending) and weights of its rule on [-1, 1],
// rounded to double.
void vk_compute_legendre_rule(int n, double nodes[], double weights[]);
void vk_compute_lobatto_rule(int n, double nodes[], double weights[]);
void vk_compute_radau_rule(int n, double nodes[], double weights[]);

#endif
