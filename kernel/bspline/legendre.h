// Legendre polynomials by Bonnet's recurrence, in any floating type: the
// kernel's Gauss-Legendre rules take them in double, the generator of the
// tabulated rules in extended precision.
#ifndef PELKOR_LEGENDRE_H
#define PELKOR_LEGENDRE_H

// P_n(x) and P_{n-1}(x) by Bonnet's three-term recurrence.
template <typename T>
void vk_legendre_pair(int n, T x, T* p_n, T* p_n_minus_1) {
  T p_previous = 0;
  T p = 1;
  for (int j = 0; j < n; ++j) {
    const T p_next = (T(2 * j + 1) * x * p - T(j) * p_previous) / T(j + 1);
    p_previous = p;
    p = p_next;
  }
  *p_n = p;
  *p_n_minus_1 = p_previous;
}

// P_n'(x) from P_n and P_{n-1}: (x^2 - 1) P_n' = n (x P_n - P_{n-1}).
template <typename T>
T vk_legendre_derivative(int n, T x, T p_n, T p_n_minus_1) {
  return T(n) * (x * p_n - p_n_minus_1) / (x * x - T(1));
}

#endif
