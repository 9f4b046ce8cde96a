// Prints kernel/bspline/quadrature_tables.cpp: the tabulated rules from their
// extended-precision computation, as hexadecimal literals that read back to
// the same doubles, bit for bit.
//
//   generate_quadrature_tables > kernel/bspline/quadrature_tables.cpp
#include <cstdio>

#include "bspline/quadrature.h"
#include "tabulated_rules.h"

namespace {

using compute_fn = void (*)(int, double[], double[]);

// Values per line of the printed rows.
constexpr int VALUES_PER_LINE = 4;

void print_row(const double values[], int n) {
  std::printf("    {");
  for (int i = 0; i < n; ++i) {
    if (i > 0) std::printf(i % VALUES_PER_LINE == 0 ? ",\n     " : ", ");
    std::printf("%a", values[i]);
  }
  std::printf("},\n");
}

// Both members of one kind of rule, rows of 1 to max nodes.
void print_rules(const char* kind, int max, compute_fn compute) {
  static double nodes[VK_QUADRATURE_TABLE_SIZE][VK_QUADRATURE_TABLE_SIZE];
  static double weights[VK_QUADRATURE_TABLE_SIZE][VK_QUADRATURE_TABLE_SIZE];
  for (int n = 1; n <= max; ++n) compute(n, nodes[n - 1], weights[n - 1]);
  std::printf("  // %s_nodes\n  {\n", kind);
  for (int n = 1; n <= max; ++n) print_row(nodes[n - 1], n);
  std::printf("  },\n  // %s_weights\n  {\n", kind);
  for (int n = 1; n <= max; ++n) print_row(weights[n - 1], n);
  std::printf("  },\n");
}

}  // namespace

int main() {
  std::printf(
      "// The tabulated Legendre, Lobatto and Radau rules, rounded to double from\n"
      "// their extended-precision computation.  Printed by\n"
      "// tools/quadrature_tables/generate_quadrature_tables: do not edit.\n"
      "#include \"bspline/quadrature_tables.h\"\n\n"
      "const VK_TABULATED_RULES_s vk_tabulated_rules = {\n");
  print_rules("legendre", VK_GAUSS_LEGENDRE_TABLE_MAX, vk_compute_legendre_rule);
  print_rules("lobatto", VK_GAUSS_LOBATTO_TABLE_MAX, vk_compute_lobatto_rule);
  print_rules("radau", VK_GAUSS_RADAU_TABLE_MAX, vk_compute_radau_rule);
  std::printf("};\n");
  return 0;
}
