// The tabulated Legendre, Lobatto and Radau rules as constants, so that no
// fill pays for computing them.  quadrature_tables.cpp is printed by
// tools/quadrature_tables/generate_quadrature_tables from the
// extended-precision computation; do not edit it by hand.
#ifndef PELKOR_QUADRATURE_TABLES_H
#define PELKOR_QUADRATURE_TABLES_H

#include "bspline/quadrature.h"

// Row n-1 holds the rule of n nodes, ascending; the rest of a row is zero.
struct VK_TABULATED_RULES_s {
  double legendre_nodes[VK_GAUSS_LEGENDRE_TABLE_MAX][VK_GAUSS_LEGENDRE_TABLE_MAX];
  double legendre_weights[VK_GAUSS_LEGENDRE_TABLE_MAX][VK_GAUSS_LEGENDRE_TABLE_MAX];
  double lobatto_nodes[VK_GAUSS_LOBATTO_TABLE_MAX][VK_GAUSS_LOBATTO_TABLE_MAX];
  double lobatto_weights[VK_GAUSS_LOBATTO_TABLE_MAX][VK_GAUSS_LOBATTO_TABLE_MAX];
  double radau_nodes[VK_GAUSS_RADAU_TABLE_MAX][VK_GAUSS_RADAU_TABLE_MAX];
  double radau_weights[VK_GAUSS_RADAU_TABLE_MAX][VK_GAUSS_RADAU_TABLE_MAX];
};

extern const VK_TABULATED_RULES_s vk_tabulated_rules;

#endif
