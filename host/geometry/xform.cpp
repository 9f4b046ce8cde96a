// Products, inversion and point mapping of 4 x 4 transformations.
#include "geometry/xform.h"

#include <cmath>
#include <utility>

namespace geo {

// Builds, inverts, multiplies and applies 4 x 4 matrices on column vectors, with translation in
// the last column and the weight in the last row. The factories start from the identity that the
// default constructor writes and change only the entries they need. Points go through the full
// homogeneous product and a division by the weight, while directions use the upper 3 x 3 block
// alone.
Xform::Xform() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_xform[i][j] = i == j ? 1.0 : 0.0;
}

Xform::Xform(const double m[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_xform[i][j] = m[i][j];
}

Xform Xform::Identity() { return Xform(); }

Xform Xform::Translation(const Vector3d& delta) {
  Xform x;
  x.m_xform[0][3] = delta.x;
  x.m_xform[1][3] = delta.y;
  x.m_xform[2][3] = delta.z;
  return x;
}

Xform Xform::Scale(double s) {
  Xform x;
  // The last diagonal entry stays 1; scaling it too would cancel s in the division by the weight.
  for (int i = 0; i < 3; ++i) x.m_xform[i][i] = s;
  return x;
}

bool Xform::IsIdentity() const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m_xform[i][j] != (i == j ? 1.0 : 0.0)) return false;
  return true;
}

bool Xform::IsAffine() const {
  return m_xform[3][0] == 0.0 && m_xform[3][1] == 0.0 && m_xform[3][2] == 0.0 && m_xform[3][3] == 1.0;
}

bool Xform::IsValid() const {
  for (const auto& row : m_xform)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

bool Xform::Invert() {
  if (!IsValid()) return false;
  // Row operations that reduce a to the identity turn inverse into the result. Both are local
  // copies, so a failure at a later column leaves m_xform as it was.
  double a[4][4];
  double inverse[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m_xform[i][j];
      inverse[i][j] = i == j ? 1.0 : 0.0;
    }
  for (int column = 0; column < 4; ++column) {
    int pivot = column;
    for (int row = column + 1; row < 4; ++row)
      if (std::fabs(a[row][column]) > std::fabs(a[pivot][column])) pivot = row;
    // The pivot has the largest magnitude left in the column, so zero here means that no usable
    // row remains. The test is exact: a nearly singular matrix goes on, and the finite check at
    // the end catches overflow.
    if (a[pivot][column] == 0.0) return false;
    std::swap(a[pivot], a[column]);
    std::swap(inverse[pivot], inverse[column]);
    const double scale = 1.0 / a[column][column];
    for (int j = 0; j < 4; ++j) {
      a[column][j] *= scale;
      inverse[column][j] *= scale;
    }
    for (int row = 0; row < 4; ++row) {
      if (row == column) continue;
      // Copied first, because the loop below overwrites a[row][column] when j reaches column.
      const double factor = a[row][column];
      for (int j = 0; j < 4; ++j) {
        a[row][j] -= factor * a[column][j];
        inverse[row][j] -= factor * inverse[column][j];
      }
    }
  }
  for (const auto& row : inverse)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  *this = Xform(inverse);
  return true;
}

void Xform::MapHomogeneous(double hx[4]) const {
  // Each output row needs all four inputs, so hx is overwritten only once the image is complete.
  double image[4];
  for (int i = 0; i < 4; ++i)
    image[i] = m_xform[i][0] * hx[0] + m_xform[i][1] * hx[1] + m_xform[i][2] * hx[2] + m_xform[i][3] * hx[3];
  for (int i = 0; i < 4; ++i) hx[i] = image[i];
}

Point3d Xform::operator*(const Point3d& p) const {
  double hx[4] = {p.x, p.y, p.z, 1.0};
  MapHomogeneous(hx);
  if (hx[3] == 0.0) return kUnsetPoint;
  if (hx[3] == 1.0) return Point3d(hx[0], hx[1], hx[2]);
  return Point3d(hx[0] / hx[3], hx[1] / hx[3], hx[2] / hx[3]);
}

Vector3d Xform::operator*(const Vector3d& v) const {
  // The last column is left out, so a translation does not change a direction.
  const auto row = [&](int i) { return m_xform[i][0] * v.x + m_xform[i][1] * v.y + m_xform[i][2] * v.z; };
  return Vector3d(row(0), row(1), row(2));
}

Xform operator*(const Xform& a, const Xform& b) {
  Xform product;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a.m_xform[i][k] * b.m_xform[k][j];
      product.m_xform[i][j] = sum;
    }
  return product;
}

}  // namespace geo
