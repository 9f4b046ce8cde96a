// The tabulated rules the kernel ships as constants are, bit for bit, what
// their extended-precision computation gives: a regenerated table that drifts
// from its generator, or a hand edit, fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bspline/quadrature.h"
#include "tabulated_rules.h"

namespace {

struct TabulatedRuleCase {
  const char* kind;
  int type;  // as vk_select_quadrature_table takes it
  int max_nodes;
  void (*compute)(int, double[], double[]);
};

const TabulatedRuleCase kTabulatedRules[] = {
    {"Gauss-Legendre", VK_QUADRATURE_GAUSS_LEGENDRE, VK_GAUSS_LEGENDRE_TABLE_MAX,
     vk_compute_legendre_rule},
    {"Gauss-Lobatto", VK_QUADRATURE_GAUSS_LOBATTO, VK_GAUSS_LOBATTO_TABLE_MAX,
     vk_compute_lobatto_rule},
    {"left Gauss-Radau", VK_QUADRATURE_GAUSS_RADAU_LEFT, VK_GAUSS_RADAU_TABLE_MAX,
     vk_compute_radau_rule},
};

TEST(QuadratureTableConstants, EqualTheirExtendedPrecisionComputationBitForBit) {
  for (const TabulatedRuleCase& rule : kTabulatedRules) {
    for (int n = 1; n <= rule.max_nodes; ++n) {
      SCOPED_TRACE(std::string(rule.kind) + " of " + std::to_string(n) + " nodes");
      double computed_nodes[VK_QUADRATURE_TABLE_SIZE];
      double computed_weights[VK_QUADRATURE_TABLE_SIZE];
      rule.compute(n, computed_nodes, computed_weights);
      const double* nodes = nullptr;
      const double* weights = nullptr;
      vk_select_quadrature_table(rule.type, n, &nodes, &weights);
      // memcmp, not ==: a zero node must keep its sign too.
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(std::memcmp(&nodes[i], &computed_nodes[i], sizeof(double)), 0)
            << "node " << i << ": " << nodes[i] << " against " << computed_nodes[i];
        EXPECT_EQ(std::memcmp(&weights[i], &computed_weights[i], sizeof(double)), 0)
            << "weight " << i << ": " << weights[i] << " against " << computed_weights[i];
      }
    }
  }
}

}  // namespace
