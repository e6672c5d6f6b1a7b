#pragma once

namespace quorvel::pagelift {

// A 2-D affine transform [a b c d e f] in the row-vector convention: (x, y) maps to
// (a·x + c·y + e, b·x + d·y + f). `m * n` applies m first, then n.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Transform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

  friend Transform operator*(const Transform& m, const Transform& n) {
    return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d,       m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
  }

  void map(double x, double y, double& out_x, double& out_y) const {
    out_x = a * x + c * y + e;
    out_y = b * x + d * y + f;
  }
};

}  // namespace quorvel::pagelift
