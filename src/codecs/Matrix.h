#pragma once
// Dense single-precision matrix, stored column-major: element (r, c) is
// data()[r + c * rows()]. Failures throw a plain character string with the
// message and leave the operands unchanged (a product or transpose that has
// begun resizing its target leaves it resized).
//
// Comma assignment fills a matrix from pieces:
//   Matrix a(2, 2);
//   a = 1.0f, 2.0f, 3.0f, 4.0f;          // element-wise, in row order: rows (1, 2) and (3, 4)
//   Matrix b(2, 3);
//   b = row0, row1;                       // row-wise: two 1 x 3 matrices
// Assigning a matrix of the same dimensions copies it; "a = b;" with any
// other shape follows the rules of the assignment modes below.
#include "codecs/Point3.h"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

class Matrix
{
public:
    // The state of one comma assignment: the target, the mode and the index
    // of the next piece.
    class Assignment
    {
    public:
        enum class Mode { Full, RowWise, ColumnWise, ElementWise };
        Assignment(Matrix& target, Mode mode) : m_target(target), m_mode(mode) {}
        Assignment& operator,(const Matrix& piece);
        Assignment& operator,(float value);

    private:
        Matrix& m_target;
        Mode m_mode;
        uint32_t m_next = 1;
    };

    Matrix() = default;
    // Elements not initialised.
    Matrix(uint32_t rows, uint32_t cols);
    // values holds rows * cols elements in column-major order.
    Matrix(uint32_t rows, uint32_t cols, const float* values);
    // Copies the elements; the work areas stay empty.
    Matrix(const Matrix& other);
    ~Matrix();

    // Starts a comma assignment (see the class comment).
    Assignment operator=(const Matrix& other);
    Assignment operator=(float value);

    uint32_t rows() const { return m_rows; }
    uint32_t cols() const { return m_cols; }
    uint32_t size() const { return m_rows * m_cols; }
    bool empty() const { return size() == 0; }
    float* data() { return m_data; }
    const float* data() const { return m_data; }

    // Storage only grows; growing discards the contents.
    void resize(uint32_t rows, uint32_t cols);
    void setMatrix(const Matrix& other);
    void fill(float value);
    // Identity; only for square matrices.
    void I();

    float& operator()(uint32_t index) { return m_data[index]; }
    float operator()(uint32_t index) const { return m_data[index]; }
    float& operator()(uint32_t row, uint32_t col) { return m_data[row + col * m_rows]; }
    float operator()(uint32_t row, uint32_t col) const { return m_data[row + col * m_rows]; }

    // Element-wise relations: 1.0 where the relation holds, 0.0 elsewhere.
    Matrix operator==(const Matrix& other) const;
    Matrix operator!=(const Matrix& other) const;
    Matrix operator<(const Matrix& other) const;
    Matrix operator<=(const Matrix& other) const;
    Matrix operator>(const Matrix& other) const;
    Matrix operator>=(const Matrix& other) const;

    // this = a * b; this may be neither a nor b.
    void equals_mul(const Matrix& a, const Matrix& b);
    // this = this * b.
    void equals_mul(const Matrix& b);
    // this = transpose of other (other may be this).
    void transpose(const Matrix& other);
    // Square root of the sum of squares of all elements.
    float norm() const;

    // Rz(gamma) * Ry(beta) * Rx(alpha), angles in radians.
    void setRotation(float alpha, float beta, float gamma);
    // Rotation by |v| radians about v / |v|; the identity for a zero vector.
    void setRotation(const Point3& v);
    // The three angles of a 3 x 3 rotation matrix, in radians.
    void getAngles(float& first, float& second, float& third) const;

    // "%s = [" (or "[ "), every row's elements as "%g ", rows separated by
    // "; ", closed by " ];\n".
    void print(FILE* file, const char* name = nullptr) const;
    // "(rows,cols): " followed by the elements (see the stream form).
    std::string toString() const;

private:
    friend class Assignment;
    Assignment assignFrom(const Matrix& other);

    uint32_t m_rows = 0;
    uint32_t m_cols = 0;
    float* m_data = nullptr;
    uint32_t m_capacity = 0;
    float* m_aux = nullptr;
    uint32_t m_auxCapacity = 0;
    float* m_scratch = nullptr;
    uint32_t m_scratchCapacity = 0;
};

// The 3 x 3 matrix times a colour triple.
Point3 operator*(const Matrix& m, const Point3& p);

std::ostream& operator<<(std::ostream& stream, const Matrix& m);
