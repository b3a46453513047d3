/*
 * Pins down the behaviour of Matrix through small cases worked out by hand: storage order, filling
 * by comma, exact error texts, printed forms, products, comparisons and rotations. Error cases run
 * as callables through matrixThrownText, which reduces what they throw to plain text for
 * comparison. Values are compared exactly where the arithmetic is exact in float, and mostly with
 * a tolerance where roots or angles come in.
 */
#include "ImageKit.h"

#include "codecs/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Matrix failures are plain character strings.
std::string matrixThrownText(const std::function<void()>& call)
{
    // The prefix is ten characters long; text without it is returned whole.
    const std::string text = ImageKit::thrownText(call);
    return text.rfind("C string: ", 0) == 0 ? text.substr(10) : text;
}

TEST(MatrixTest, IndexingIsColumnMajor)
{
    // Two rows, so the columns are (1, 2), (3, 4) and (5, 6): element (1, 2) is values[2 * 2 + 1]
    // = 6, and the single index 4 goes straight to values[4] = 5.
    const float values[] = {1, 2, 3, 4, 5, 6};
    Matrix m(2, 3, values);
    EXPECT_EQ(2.0f, m(1, 0));
    EXPECT_EQ(3.0f, m(0, 1));
    EXPECT_EQ(6.0f, m(1, 2));
    EXPECT_EQ(5.0f, m(4));
    Matrix copy(m);
    EXPECT_EQ(6.0f, copy(1, 2));
}

TEST(MatrixTest, CommaAssignmentFillsInRowOrderAndRefusesWrongPieces)
{
    Matrix a(2, 2);
    // Parsed as (a = 1.0f), 2.0f and so on, so each comma is an overloaded operator acting on the
    // result of the assignment. The fill runs along rows although storage runs down columns: 2
    // lands in (0, 1).
    a = 1.0f, 2.0f, 3.0f, 4.0f;
    EXPECT_EQ(1.0f, a(0, 0));
    EXPECT_EQ(2.0f, a(0, 1));
    EXPECT_EQ(3.0f, a(1, 0));
    EXPECT_EQ(4.0f, a(1, 1));
    EXPECT_EQ("Matrix: Element-wise comma assignment has too many elements.",
              matrixThrownText([&] { a = 1.0f, 2.0f, 3.0f, 4.0f, 5.0f; }));

    const float rowValues[] = {7, 8, 9};
    Matrix row(1, 3, rowValues), b(2, 3);
    // A 1x3 piece fills a whole row of the 2x3 target, so two pieces complete it and a third is
    // one too many.
    b = row, row;
    EXPECT_EQ(9.0f, b(1, 2));
    EXPECT_EQ("Matrix: Row-wise comma assignment with too many row vectors.",
              matrixThrownText([&] { b = row, row, row; }));

    // Messages are compared in full, including the spelling, which varies between "assigment" and
    // "assignment"; a changed text in Matrix needs the same change here.
    struct Case
    {
        std::function<void()> call;
        const char* message;
    };
    // The shapes select the kind of filling: scalar goes element by element, row fits the width of
    // b, and column fits the height of wide.
    Matrix empty, scalar(1, 1), column(2, 1), wide(2, 2);
    scalar(0) = 5.0f;
    // The lambdas hold references and run in table order on the same matrices, so an earlier case
    // can affect a later one. For the 3x3 targets, a 2x3 source matches in columns and is treated
    // row-wise, while a 3x2 source matches in rows and is treated column-wise.
    const Case cases[] = {
        {[&] { b = empty; }, "Matrix: Cannot assign from an empty Matrix."},
        {[&] { b = scalar, wide; }, "Matrix: Element-wise comma assigment needs scalar (1x1) Matrix."},
        {[&] { b = wide; }, "Matrix: Column-wise assignment needs column vector."},
        {[&] { b = row, column; }, "Matrix: Row-wise comma assigment needs compatible row vector."},
        {[&] { b = row, 1.0f; }, "Matrix: Comma assignment with float, but assignment is not element-wise."},
        {[&] { wide = column, row; }, "Matrix: Column-wise comma assignment needs compatible column vector."},
        {[&] { wide = column, column, column; }, "Matrix: Column-wise comma assignment with too many column vectors."},
        {[&] { wide = 1.0f, scalar, scalar, scalar, scalar; },
         "Matrix: Element-wise comma assigment with too many elements."},
        {[&] { Matrix r(3, 3); r = Matrix(2, 3); }, "Matrix: Row-wise assignment needs row vector."},
        {[&] { Matrix r(3, 3); r = Matrix(3, 2); }, "Matrix: Column-wise assignment needs column vector."},
        {[&] { Matrix(2, 2) == Matrix(2, 3); }, "Matrix::operator==: Incompatible dimensions."},
        {[&] { Matrix(2, 2) >= Matrix(2, 3); }, "Matrix::operator>=: Incompatible dimensions."},
        {[&] { Matrix(2, 3).I(); }, "Matrix::I: Must be square."},
        {[&] { Matrix(2, 3).setMatrix(empty); }, "Matrix:setMatrix Cannot assign from an empty Matrix."},
        {[&] { wide.equals_mul(wide, row); }, "Matrix::equals_mul: Used same Matrix."},
        {[&] { Matrix c; c.equals_mul(wide, row); }, "Matrix::equals_mul: Inner dimensions are not the same."},
        {[&] { wide.equals_mul(wide); }, "Matrix::equals_mul: Cannot use the same Matrix."},
        {[&] { wide * Point3{}; }, "Matrix * Point3: Matrix must be 3x3."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, matrixThrownText(c.call));
    // A failed assignment leaves the target as it was.
    EXPECT_EQ(9.0f, b(1, 2));
}

TEST(MatrixTest, PrintForms)
{
    Matrix identity(2, 2);
    identity.I();
    EXPECT_EQ("(2,2): \n[1.000000 0.000000\n 0.000000 1.000000]\n", identity.toString());
    const float values[] = {1.5f, 2.0f};
    EXPECT_EQ("(1,2): [1.500000 2.000000]\n", Matrix(1, 2, values).toString());
    // A column vector is printed on one line as its transpose, marked by the T.
    EXPECT_EQ("(2,1): [1.500000 2.000000]T\n", Matrix(2, 1, values).toString());

    char buffer[256] = {};
    FILE* file = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(nullptr, file);
    identity.print(file, "I");
    identity.print(file);
    Point3{1, 2, 3}.print(file, "p");
    Point2{4, 5}.print(file);
    // The stream buffers its output, so it must be closed before buffer is compared.
    std::fclose(file);
    EXPECT_STREQ("I = [1 0 ; 0 1  ];\n[ 1 0 ; 0 1  ];\np = [1 2 3];\n[4 5];\n", buffer);
}

TEST(MatrixTest, ProductsComparisonsAndRotations)
{
    const float av[] = {1, 3, 2, 4}; // rows (1, 2) and (3, 4)
    Matrix a(2, 2, av), b(2, 2, av), c;
    // The square of (1, 2; 3, 4) is (7, 10; 15, 22).
    c.equals_mul(a, b);
    EXPECT_EQ(7.0f, c(0, 0));
    EXPECT_EQ(22.0f, c(1, 1));
    // The one-argument form multiplies in place; a still held its first values, so a(1, 0) becomes
    // 3 * 1 + 4 * 3 = 15.
    a.equals_mul(b);
    EXPECT_EQ(15.0f, a(1, 0));
    Matrix t;
    t.transpose(b);
    EXPECT_EQ(3.0f, t(0, 1));
    // Source and target are the same matrix here, which transpose must cope with.
    b.transpose(b);
    EXPECT_EQ(3.0f, b(0, 1));
    // Comparisons work per element and give a matrix of floats: 1 < 7 yields 1.0f at (0, 0).
    Matrix less = t < a;
    EXPECT_EQ(1.0f, less(0, 0));
    // The squares 1 + 9 + 4 + 16 add up to 30.
    EXPECT_NEAR(std::sqrt(30.0f), t.norm(), 1e-5);

    Matrix r;
    r.setRotation(Point3{0, 0, 0});
    Matrix identity(3, 3);
    identity.I();
    Matrix same = r == identity;
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(1.0f, same(i));

    // A rotation about z by a quarter turn maps x onto y.
    r.setRotation(0.0f, 0.0f, float(M_PI / 2));
    Point3 p = r * Point3{1, 0, 0};
    // The tolerance is needed because float(M_PI / 2) is not exactly a quarter turn, so its cosine
    // is not exactly 0.
    EXPECT_NEAR(0.0f, p.x, 1e-6);
    EXPECT_NEAR(1.0f, p.y, 1e-6);

    // A degenerate first row gives a quarter turn in radians.
    Matrix d(3, 3);
    d.fill(0.0f);
    // The first row becomes (0, 0, -1), leaving no direction in its first two entries; the third
    // angle is then expected to be exactly 0.
    d(0, 2) = -1.0f;
    d(1, 1) = 1.0f;
    float first, second, third;
    d.getAngles(first, second, third);
    EXPECT_FLOAT_EQ(float(M_PI / 2), second);
    EXPECT_EQ(0.0f, third);
}

} // namespace
