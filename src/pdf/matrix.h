// A 2-D affine transformation as PDF writes it: [a b c d e f] maps a point
// (x, y) to (a·x + c·y + e, b·x + d·y + f). Products follow the PDF order:
// `m.then(n)` is m applied first, then n (the PDF expression m × n).
#ifndef TALLYBOX_PDF_MATRIX_H_
#define TALLYBOX_PDF_MATRIX_H_

namespace tallybox::pdf {

struct Point {
  double x = 0;
  double y = 0;
};

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // This transformation followed by `n`.
  Matrix then(const Matrix& n) const {
    return Matrix{a * n.a + b * n.c, a * n.b + b * n.d,       c * n.a + d * n.c,
                  c * n.b + d * n.d, e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
  }

  Point apply(Point p) const { return Point{a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }

  static Matrix translation(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_MATRIX_H_
