/*
 * Implements a column-major float matrix whose buffers grow through one helper, reserve, and are
 * freed in the destructor. Products, the norm and the colour transform all run on dot, which walks
 * a row by stepping rows() elements and a column by stepping one. Operations that read and write
 * the same matrix build their input or result in m_scratch first. Assignment returns a small
 * object that remembers mode and position, so that the comma operators can supply the remaining
 * pieces. Errors are thrown as string literals, so a handler has to catch const char*, while an
 * oversized request throws std::bad_alloc.
 */
#include "codecs/Matrix.h"

#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

namespace {

// Capacities stay below 2^30 elements, so the 32-bit product in size() cannot wrap for a matrix
// that resize has accepted.
constexpr uint64_t kMaxElements = uint64_t(1) << 30;

// The float parameter selects the single-precision overload of std::sin; the two wrappers below do
// the same for their functions.
float sinSingle(float angle)
{
    return std::sin(angle);
}

float cosSingle(float angle)
{
    return std::cos(angle);
}

float atan2Single(float y, float x)
{
    return std::atan2(y, x);
}

// Grows an owned float array to at least count elements, discarding its contents.
void reserve(float*& storage, uint32_t& capacity, uint64_t count)
{
    if (count <= capacity)
        return;
    if (count >= kMaxElements)
        throw std::bad_alloc();
    // Allocates before freeing, so a failed allocation leaves the old array and its capacity
    // valid.
    float* grown = new float[count];
    delete[] storage;
    storage = grown;
    capacity = uint32_t(count);
}

// Sum over k of a[k * aStep] * b[k * bStep], four terms at a time, then the rest.
float dot(const float* a, uint32_t aStep, const float* b, uint32_t bStep, uint32_t count)
{
    float sum = 0.0f;
    uint32_t k = 0;
    // Seven terms, for example, make one group of four and three single steps. Each group is
    // summed before it joins the total, so a different grouping can change the rounding.
    for (; k + 4 <= count; k += 4)
        sum += a[k * aStep] * b[k * bStep] + a[(k + 1) * aStep] * b[(k + 1) * bStep] +
               a[(k + 2) * aStep] * b[(k + 2) * bStep] + a[(k + 3) * aStep] * b[(k + 3) * bStep];
    for (; k < count; ++k)
        sum += a[k * aStep] * b[k * bStep];
    return sum;
}

// The product a * b into out (rows(a) x cols(b), column-major).
void multiply(const Matrix& a, const Matrix& b, float* out)
{
    // Row r of a starts at data() + r and advances by a.rows(). out must not overlap a or b,
    // because their elements are still read after the first results are written.
    for (uint32_t c = 0; c < b.cols(); ++c)
        for (uint32_t r = 0; r < a.rows(); ++r)
            out[r + c * a.rows()] = dot(a.data() + r, a.rows(), b.data() + c * b.rows(), 1, a.cols());
}

// Shared by the six relational operators, which return a matrix of flags rather than a bool.
// Comparisons with NaN follow IEEE rules: only the != relation yields 1 for them.
template <typename Relation>
Matrix compare(const Matrix& a, const Matrix& b, const char* message, Relation relation)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        throw message;
    Matrix result(a.rows(), a.cols());
    for (uint32_t i = 0; i < a.size(); ++i)
        result(i) = relation(a(i), b(i)) ? 1.0f : 0.0f;
    return result;
}

} // namespace

Matrix::Matrix(uint32_t rows, uint32_t cols)
{
    resize(rows, cols);
}

Matrix::Matrix(uint32_t rows, uint32_t cols, const float* values)
{
    resize(rows, cols);
    // An empty matrix may have a null m_data, which must not be passed to memcpy.
    if (size())
        std::memcpy(m_data, values, size() * sizeof(float));
}

Matrix::Matrix(const Matrix& other)
{
    resize(other.m_rows, other.m_cols);
    if (size())
        std::memcpy(m_data, other.m_data, size() * sizeof(float));
}

Matrix::~Matrix()
{
    delete[] m_data;
    delete[] m_aux;
    delete[] m_scratch;
}

void Matrix::resize(uint32_t rows, uint32_t cols)
{
    // The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass as an
    // empty matrix. Reserving before the dimensions are set keeps them unchanged if it throws.
    reserve(m_data, m_capacity, uint64_t(rows) * cols);
    m_rows = rows;
    m_cols = cols;
}

void Matrix::setMatrix(const Matrix& other)
{
    if (other.empty())
        throw "Matrix:setMatrix Cannot assign from an empty Matrix.";
    if (&other == this)
        return;
    if (other.m_rows != m_rows || other.m_cols != m_cols)
        resize(other.m_rows, other.m_cols);
    std::memcpy(m_data, other.m_data, size() * sizeof(float));
}

void Matrix::fill(float value)
{
    for (uint32_t i = 0; i < size(); ++i)
        m_data[i] = value;
}

void Matrix::I()
{
    if (m_rows != m_cols)
        throw "Matrix::I: Must be square.";
    fill(0.0f);
    for (uint32_t i = 0; i < m_rows; ++i)
        (*this)(i, i) = 1.0f;
}

// Returns an Assignment, not a Matrix&, so a chained a = b = c does not compile. Since the comma
// binds more loosely than =, "a = x, y" first runs this operator and then passes y to
// Assignment::operator,.
Matrix::Assignment Matrix::operator=(const Matrix& other)
{
    return assignFrom(other);
}

// Stores only element 0 and leaves the others as they were until comma pieces fill them. An empty
// target becomes 1 x 1 and so has no room for further pieces.
Matrix::Assignment Matrix::operator=(float value)
{
    if (empty())
        resize(1, 1);
    m_data[0] = value;
    return Assignment(*this, Assignment::Mode::ElementWise);
}

Matrix::Assignment Matrix::assignFrom(const Matrix& m)
{
    if (m.empty())
        throw "Matrix: Cannot assign from an empty Matrix.";
    if (&m == this)
        return Assignment(*this, Assignment::Mode::Full);
    // The target takes the source's shape if it is empty, or if both source dimensions differ from
    // the target's and neither is 1. Otherwise it keeps its shape, and the source counts as the
    // first piece. Into a 2 x 3 target, a 1 x 3 source is a row, a 2 x 1 source a column and a 1 x
    // 1 source a single element.
    bool reshape = empty() || (m.m_rows != 1 && m.m_rows != m_rows && m.m_cols != 1 && m.m_cols != m_cols);
    uint32_t rows = reshape ? m.m_rows : m_rows;
    uint32_t cols = reshape ? m.m_cols : m_cols;
    Assignment::Mode mode;
    // The order of the tests matters where several fit: a 1 x 1 source for a 3 x 1 target matches
    // the column count and is therefore row-wise, not element-wise.
    if (m.m_rows == rows && m.m_cols == cols) {
        mode = Assignment::Mode::Full;
    } else if (m.m_cols == cols) {
        if (m.m_rows != 1)
            throw "Matrix: Row-wise assignment needs row vector.";
        mode = Assignment::Mode::RowWise;
    } else if (m.m_rows == rows) {
        if (m.m_cols != 1)
            throw "Matrix: Column-wise assignment needs column vector.";
        mode = Assignment::Mode::ColumnWise;
    } else {
        mode = Assignment::Mode::ElementWise;
    }
    // Runs only after the shape checks, so a rejected source leaves the target untouched.
    if (reshape)
        resize(rows, cols);
    switch (mode) {
    case Assignment::Mode::Full:
        std::memcpy(m_data, m.m_data, size() * sizeof(float));
        break;
    case Assignment::Mode::RowWise:
        for (uint32_t c = 0; c < m_cols; ++c)
            (*this)(0, c) = m(c);
        break;
    case Assignment::Mode::ColumnWise:
        // A column is contiguous in this storage, so one copy suffices; the row case above has to
        // step through the columns.
        std::memcpy(m_data, m.m_data, m_rows * sizeof(float));
        break;
    case Assignment::Mode::ElementWise:
        m_data[0] = m.m_data[0];
        break;
    }
    return Assignment(*this, mode);
}

// m_next starts at 1 because the assignment itself stored piece 0. It counts rows, columns or
// elements depending on the mode, and a throw leaves it unchanged.
Matrix::Assignment& Matrix::Assignment::operator,(const Matrix& piece)
{
    Matrix& a = m_target;
    switch (m_mode) {
    case Mode::RowWise:
        if (piece.rows() != 1 || piece.cols() != a.cols())
            throw "Matrix: Row-wise comma assigment needs compatible row vector.";
        if (m_next >= a.rows())
            throw "Matrix: Row-wise comma assignment with too many row vectors.";
        for (uint32_t c = 0; c < a.cols(); ++c)
            a(m_next, c) = piece(c);
        break;
    case Mode::ColumnWise:
        if (piece.cols() != 1 || piece.rows() != a.rows())
            throw "Matrix: Column-wise comma assignment needs compatible column vector.";
        if (m_next >= a.cols())
            throw "Matrix: Column-wise comma assignment with too many column vectors.";
        std::memcpy(a.data() + m_next * a.rows(), piece.data(), a.rows() * sizeof(float));
        break;
    default:
        if (piece.rows() != 1 || piece.cols() != 1)
            throw "Matrix: Element-wise comma assigment needs scalar (1x1) Matrix.";
        if (m_next >= a.size())
            throw "Matrix: Element-wise comma assigment with too many elements.";
        // Converts a row-order position into row and column: in a 2 x 2 target, piece 1 goes to
        // (0, 1) and piece 2 to (1, 0), although storage runs down the columns.
        a(m_next / a.cols(), m_next % a.cols()) = piece(0);
        break;
    }
    ++m_next;
    return *this;
}

Matrix::Assignment& Matrix::Assignment::operator,(float value)
{
    Matrix& a = m_target;
    if (m_mode != Mode::ElementWise)
        throw "Matrix: Comma assignment with float, but assignment is not element-wise.";
    if (m_next >= a.size())
        throw "Matrix: Element-wise comma assignment has too many elements.";
    a(m_next / a.cols(), m_next % a.cols()) = value;
    ++m_next;
    return *this;
}

Matrix Matrix::operator==(const Matrix& other) const
{
    return compare(*this, other, "Matrix::operator==: Incompatible dimensions.",
                   [](float a, float b) { return a == b; });
}

Matrix Matrix::operator!=(const Matrix& other) const
{
    return compare(*this, other, "Matrix::operator!=: Incompatible dimensions.",
                   [](float a, float b) { return a != b; });
}

Matrix Matrix::operator<(const Matrix& other) const
{
    return compare(*this, other, "Matrix::operator<: Incompatible dimensions.",
                   [](float a, float b) { return a < b; });
}

Matrix Matrix::operator<=(const Matrix& other) const
{
    return compare(*this, other, "Matrix::operator<=: Incompatible dimensions.",
                   [](float a, float b) { return a <= b; });
}

Matrix Matrix::operator>(const Matrix& other) const
{
    return compare(*this, other, "Matrix::operator>: Incompatible dimensions.",
                   [](float a, float b) { return a > b; });
}

Matrix Matrix::operator>=(const Matrix& other) const
{
    return compare(*this, other, "Matrix::operator>=: Incompatible dimensions.",
                   [](float a, float b) { return a >= b; });
}

// Operands are compared by address because the resize below would change the dimensions, and
// possibly the storage, of an operand that is also the target.
void Matrix::equals_mul(const Matrix& a, const Matrix& b)
{
    if (&a == this || &b == this)
        throw "Matrix::equals_mul: Used same Matrix.";
    if (a.m_cols != b.m_rows)
        throw "Matrix::equals_mul: Inner dimensions are not the same.";
    resize(a.m_rows, b.m_cols);
    multiply(a, b, m_data);
}

void Matrix::equals_mul(const Matrix& b)
{
    if (&b == this)
        throw "Matrix::equals_mul: Cannot use the same Matrix.";
    if (m_cols != b.m_rows)
        throw "Matrix::equals_mul: Inner dimensions are not the same.";
    uint64_t count = uint64_t(m_rows) * b.m_cols;
    reserve(m_scratch, m_scratchCapacity, count);
    // The product goes to scratch while m_data is still being read. The resize must come
    // afterwards, as it changes m_cols and may discard the old elements.
    multiply(*this, b, m_scratch);
    resize(m_rows, b.m_cols);
    std::memcpy(m_data, m_scratch, count * sizeof(float));
}

void Matrix::transpose(const Matrix& other)
{
    if (&other == this) {
        reserve(m_scratch, m_scratchCapacity, size());
        if (size())
            std::memcpy(m_scratch, m_data, size() * sizeof(float));
        uint32_t rows = m_rows, cols = m_cols;
        // Swapping the dimensions first makes operator() address the new layout, while scratch is
        // indexed with the old row count. In a 2 x 3 matrix, element (0, 1) is read from index 0 +
        // 1 * 2 = 2 and written to (1, 0), index 1. The element count stays the same, so no
        // storage has to grow.
        m_rows = cols;
        m_cols = rows;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c)
                (*this)(c, r) = m_scratch[r + c * rows];
        return;
    }
    resize(other.m_cols, other.m_rows);
    for (uint32_t r = 0; r < other.m_rows; ++r)
        for (uint32_t c = 0; c < other.m_cols; ++c)
            (*this)(c, r) = other(r, c);
}

// Treats the storage as one long vector and multiplies it by itself: elements 3 and 4 give 5. An
// empty matrix gives 0, since dot then reads nothing.
float Matrix::norm() const
{
    return std::sqrt(dot(m_data, 1, m_data, 1, size()));
}

// Each sine and cosine is computed once and the product of the three rotations is written out
// directly. With alpha = beta = 0 and gamma = pi/2, m(0, 1) is about -1 and m(1, 0) about 1, so
// the x axis turns onto the y axis.
void Matrix::setRotation(float alpha, float beta, float gamma)
{
    resize(3, 3);
    float ca = cosSingle(alpha), sa = sinSingle(alpha);
    float cb = cosSingle(beta), sb = sinSingle(beta);
    float cg = cosSingle(gamma), sg = sinSingle(gamma);
    Matrix& m = *this;
    m(0, 0) = cg * cb;
    m(0, 1) = cg * sb * sa - sg * ca;
    m(0, 2) = cg * sb * ca + sg * sa;
    m(1, 0) = sg * cb;
    m(1, 1) = sg * sb * sa + cg * ca;
    m(1, 2) = sg * sb * ca - cg * sa;
    m(2, 0) = -sb;
    m(2, 1) = cb * sa;
    m(2, 2) = cb * ca;
}

void Matrix::setRotation(const Point3& v)
{
    resize(3, 3);
    float angle = v.norm();
    // Sets the identity before the zero test, so the early return leaves a valid rotation and the
    // division by angle is never reached with 0.
    I();
    if (angle == 0.0f)
        return;
    float x = v.x / angle, y = v.y / angle, z = v.z / angle;
    // Axis-angle formula with the unit axis (x, y, z) and t = 1 - cos. For v = (0, 0, pi/2) it
    // gives the same matrix as setRotation(0, 0, pi/2).
    float c = cosSingle(angle), s = sinSingle(angle), t = 1.0f - c;
    Matrix& m = *this;
    m(0, 0) = c + x * x * t;
    m(0, 1) = x * y * t - z * s;
    m(0, 2) = x * z * t + y * s;
    m(1, 0) = y * x * t + z * s;
    m(1, 1) = c + y * y * t;
    m(1, 2) = y * z * t - x * s;
    m(2, 0) = z * x * t - y * s;
    m(2, 1) = z * y * t + x * s;
    m(2, 2) = c + z * z * t;
}

void Matrix::getAngles(float& first, float& second, float& third) const
{
    if (m_rows != 3 || m_cols != 3)
        throw "Matrix::getAngles: Matrix must be 3x3.";
    const Matrix& m = *this;
    // s is the length of the first two elements of row 0, which in a rotation matrix is the size
    // of the cosine of the second angle. The quotients below need it to be non-zero.
    float s = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1));
    if (s != 0.0f) {
        second = atan2Single(-m(0, 2), s);
        third = atan2Single(m(0, 1) / s, m(0, 0) / s);
        first = atan2Single(m(1, 2) / s, m(2, 2) / s);
    } else {
        second = float(M_PI / 2);
        third = 0.0f;
        first = atan2Single(m(0, 1), m(1, 1));
    }
}

// Each element brings its own trailing space, so a 2 x 2 identity named a prints as "a = [1 0 ; 0
// 1  ];".
void Matrix::print(FILE* file, const char* name) const
{
    if (name)
        std::fprintf(file, "%s = [", name);
    else
        std::fprintf(file, "[ ");
    for (uint32_t r = 0; r < m_rows; ++r) {
        if (r)
            std::fprintf(file, "; ");
        for (uint32_t c = 0; c < m_cols; ++c)
            std::fprintf(file, "%g ", double((*this)(r, c)));
    }
    std::fprintf(file, " ];\n");
}

std::string Matrix::toString() const
{
    // Large enough for any float in %f form: the greatest has 39 digits before the point, plus
    // sign, leading character and seven characters for the fraction.
    char buffer[64];
    std::string text;
    std::snprintf(buffer, sizeof buffer, "(%lu,%lu): ", (unsigned long)m_rows, (unsigned long)m_cols);
    text += buffer;
    auto element = [&](const char* format, float value) {
        std::snprintf(buffer, sizeof buffer, format, double(value));
        text += buffer;
    };
    if (empty())
        return text;
    // Row and column vectors are both contiguous, so one linear index serves them. The closing T
    // marks a column: a 2 x 1 matrix of 1 and 2 ends in "[1.000000 2.000000]T", while a 1 x 1
    // matrix gets no T.
    if (m_rows == 1 || m_cols == 1) {
        element("[%f", m_data[0]);
        for (uint32_t i = 1; i < size(); ++i)
            element(" %f", m_data[i]);
        text += m_cols == 1 && m_rows != 1 ? "]T\n" : "]\n";
        return text;
    }
    for (uint32_t r = 0; r < m_rows; ++r) {
        // The elements start on a new line after the dimensions; later rows begin with a space to
        // line up with the opening bracket.
        text += r == 0 ? "\n[" : " ";
        element("%f", (*this)(r, 0));
        for (uint32_t c = 1; c < m_cols; ++c)
            element(" %f", (*this)(r, c));
        if (r + 1 == m_rows)
            text += "]";
        text += "\n";
    }
    return text;
}

Point3 operator*(const Matrix& m, const Point3& p)
{
    if (m.rows() != 3 || m.cols() != 3)
        throw "Matrix * Point3: Matrix must be 3x3.";
    const float v[3] = {p.x, p.y, p.z};
    Point3 out;
    // Starting at offset 0, 1 or 2 and stepping by 3 picks out one matrix row from the
    // column-major storage.
    out.x = dot(m.data() + 0, 3, v, 1, 3);
    out.y = dot(m.data() + 1, 3, v, 1, 3);
    out.z = dot(m.data() + 2, 3, v, 1, 3);
    return out;
}

std::ostream& operator<<(std::ostream& stream, const Matrix& m)
{
    return stream << m.toString();
}
