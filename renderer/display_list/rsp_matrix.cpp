// The RSP's matrix stacks and the console's fixed-point matrix format.
#include <cmath>
#include <cstring>

#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// The 16-bit half at console offset `offset` of a record held in host word order.
uint16_t halfAt(const uint8_t* data, uint32_t offset) {
    // Within each 32-bit word the two halves are swapped compared with console order, so flipping
    // bit 1 of the offset finds the right one: offset 0 reads bytes 2-3 and offset 2 reads bytes
    // 0-1.
    uint16_t half;
    std::memcpy(&half, data + (offset ^ 2), 2);
    return half;
}

// A float's value times 65536 as a 16.16 fixed-point number. Values a 64-bit
// integer cannot hold (and NaN) give 0: console data can build them, and the
// conversion would otherwise be undefined.
int64_t toFixed(float value) {
    const double scaled = static_cast<double>(value) * 65536.0;
    // The negated comparison is also true for NaN, so one test catches NaN, infinities and values
    // near the 64-bit limit (about 9.22e18).
    if (!(std::fabs(scaled) < 9.0e18)) {
        return 0;
    }
    return static_cast<int64_t>(scaled);
}

// Joins the halves as one two's-complement 32-bit number, so the sign comes from the integer half
// alone: 0xFFFF and 0x8000 give 0xFFFF8000, which is -32768 / 65536 = -0.5. Both halves are
// masked, so callers may pass wider values.
float fromFixed(uint32_t integerHalf, uint32_t fractionHalf) {
    return static_cast<float>(static_cast<int32_t>(((integerHalf & 0xFFFF) << 16) | (fractionHalf & 0xFFFF))) *
           (1.0f / 65536.0f);
}

} // namespace

float fixedToFloat(int16_t integer, uint16_t fraction) {
    return fromFixed(static_cast<uint16_t>(integer), fraction);
}

float readMatrixElement(const uint8_t* data, int row, int column) {
    // A row takes 8 bytes and an element 2; the matching fraction lies 32 bytes further on. Row 2,
    // column 1 reads its integer at 18 and its fraction at 50.
    const uint32_t offset = static_cast<uint32_t>(8 * row + 2 * column);
    return fixedToFloat(static_cast<int16_t>(halfAt(data, offset)), halfAt(data, 32 + offset));
}

Matrix4 decodeMatrix(const uint8_t* data) {
    Matrix4 matrix;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            matrix[row][column] = readMatrixElement(data, row, column);
        }
    }
    return matrix;
}

void setMatrixInteger(Matrix4& matrix, int row, int column, uint32_t integer) {
    // Keeps the low 16 bits of the element's two's-complement form: with -0.5 stored (fraction
    // 0x8000), inserting integer 1 gives 1.5.
    const uint32_t fraction = static_cast<uint32_t>(toFixed(matrix[row][column])) & 0xFFFF;
    matrix[row][column] = fromFixed(integer, fraction);
}

void setMatrixFraction(Matrix4& matrix, int row, int column, uint32_t fraction) {
    // The right shift rounds down, matching the two's-complement split: -0.5 has integer half
    // 0xFFFF (-1) and fraction 0x8000.
    const uint32_t integer = static_cast<uint32_t>(toFixed(matrix[row][column]) >> 16) & 0xFFFF;
    matrix[row][column] = fromFixed(integer, fraction);
}

bool matrixHasNaN(const Matrix4& matrix) {
    for (const auto& row : matrix.m) {
        for (float value : row) {
            if (std::isnan(value)) {
                return true;
            }
        }
    }
    return false;
}

bool isAffineMatrix(const Matrix4& matrix) {
    // With row vectors the last column produces w, so (0, 0, 0, 1) there means w passes through
    // unchanged. The comparison is exact.
    return matrix[0][3] == 0.0f && matrix[1][3] == 0.0f && matrix[2][3] == 0.0f && matrix[3][3] == 1.0f;
}

bool isIdentityMatrix(const Matrix4& matrix) { return matrix == Matrix4::identity(); }

bool hasViewComponent(const Matrix4& matrix) {
    // A plain perspective matrix has 0 here and an affine one 1. In a product V x P with P[2][3] =
    // -1, this element is minus the view's z translation, so another value suggests a view was
    // multiplied in.
    return std::fabs(matrix[3][3]) >= 1e-6f && std::fabs(1.0f - matrix[3][3]) >= 1e-6f;
}

void decomposeViewProjection(const Matrix4& l, Matrix4& view, Matrix4& projection) {
    // The outputs are written before the input is fully read, so neither may be the same object as
    // l.
    view = Matrix4::identity();
    projection = Matrix4::identity();
    projection[2][3] = -1.0f;
    projection[3][3] = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // P's last column is (0, 0, -1, 0), so column 3 of V x P is the view's column 2 negated.
        view[i][2] = -l[i][3];
    }
    // From l[0][2] = V[0][2] x P[2][2]; row 3 then gives P[3][2] once the view's z translation is
    // taken out. If l[0][2] and l[0][3] are both 0, this is 0 / 0, and the NaN selects the
    // fallback below.
    projection[2][2] = l[0][2] / view[0][2];
    projection[3][2] = l[3][2] - projection[2][2] * view[3][2];
    // The columns of a rigid view's rotation have length 1, so the length of the product's column
    // is the projection's scale. It is never negative; a mirrored axis ends up in the view.
    projection[0][0] = std::sqrt(l[0][0] * l[0][0] + l[1][0] * l[1][0] + l[2][0] * l[2][0]);
    projection[1][1] = std::sqrt(l[0][1] * l[0][1] + l[1][1] * l[1][1] + l[2][1] * l[2][1]);
    for (int i = 0; i < 4; ++i) {
        view[i][0] = l[i][0] / projection[0][0];
        view[i][1] = l[i][1] / projection[1][1];
    }
    if (matrixHasNaN(view) || matrixHasNaN(projection)) {
        view = Matrix4::identity();
        projection = l;
    }
}

Matrix4 makeScaleMatrix(const Float3& scale) {
    Matrix4 matrix = Matrix4::identity();
    matrix[0][0] = scale.x;
    matrix[1][1] = scale.y;
    matrix[2][2] = scale.z;
    return matrix;
}

Matrix4 makeUniformScaleMatrix(float scale) { return makeScaleMatrix({scale, scale, scale}); }

// Loads or multiplies one matrix into the top of a stack, chosen by the masks of the selected
// microcode. If the 64 bytes cannot be read, no stack or flag changes. The push bit is looked at
// only for the modelview stack.
void RSP::matrix(uint32_t address, uint32_t params) {
    const uint32_t physical = resolveAddress8(address);
    const uint8_t* data = state.fromRDRAM(physical, 64, "matrix");
    if (data == nullptr) {
        return;
    }
    const Matrix4 loaded = decodeMatrix(data);
    const uint32_t p = params & 0xFF;
    const bool load = (p & loadMask) != 0;
    if ((p & projMask) != 0) {
        const int32_t t = projectionStackDepth - 1;
        if (load) {
            mergedProjection[t] = loaded;
            if (hasViewComponent(loaded)) {
                decomposeViewProjection(loaded, viewEstimate[t], projectionEstimate[t]);
            } else {
                projectionEstimate[t] = loaded;
                viewEstimate[t] = Matrix4::identity();
            }
        } else {
            mergedProjection[t] = multiplyMatrix(loaded, mergedProjection[t]);
            // An affine matrix multiplied in is taken as part of the view, placed left of the
            // earlier view as in the merged matrix. Others, identity included, go to the
            // projection estimate.
            if (isAffineMatrix(loaded) && !isIdentityMatrix(loaded)) {
                viewEstimate[t] = multiplyMatrix(loaded, viewEstimate[t]);
            } else {
                projectionEstimate[t] = multiplyMatrix(loaded, projectionEstimate[t]);
            }
        }
        projectionSegmentedAddresses[t] = address;
        projectionPhysicalAddresses[t] = physical;
        projectionChanged = 1;
        invProjectionValid = 0;
    } else {
        // On a full stack the push is dropped, but the matrix still goes into the current top.
        if ((p & pushMask) != 0 && modelViewStackDepth < ModelViewDepth) {
            ++modelViewStackDepth;
            const int32_t top = modelViewStackDepth - 1;
            // The copy gives a multiply its parent matrix to build on and leaves the parent intact
            // for popMatrices.
            modelViewStack[top] = modelViewStack[top - 1];
            modelViewSegmentedAddresses[top] = modelViewSegmentedAddresses[top - 1];
            modelViewPhysicalAddresses[top] = modelViewPhysicalAddresses[top - 1];
        }
        const int32_t top = modelViewStackDepth - 1;
        modelViewStack[top] = load ? loaded : multiplyMatrix(loaded, modelViewStack[top]);
        modelViewSegmentedAddresses[top] = address;
        modelViewPhysicalAddresses[top] = physical;
    }
    combinedMatrixDirty = 1;
}

void RSP::popMatrices(uint32_t count) {
    // The bottom entry stays, since the top is read at depth - 1: popping 5 from depth 3 leaves
    // depth 1.
    for (uint32_t i = 0; i < count && modelViewStackDepth > 1; ++i) {
        --modelViewStackDepth;
        combinedMatrixDirty = 1;
    }
}

void RSP::pushProjection() {
    if (projectionStackDepth >= ProjectionDepth) {
        return;
    }
    const int32_t from = projectionStackDepth - 1;
    const int32_t to = projectionStackDepth;
    viewEstimate[to] = viewEstimate[from];
    projectionEstimate[to] = projectionEstimate[from];
    mergedProjection[to] = mergedProjection[from];
    // The cached inverse is copied too, so invProjectionValid stays true to the new top, and no
    // change flag is needed because the top's value is the same.
    invMergedProjection[to] = invMergedProjection[from];
    projectionSegmentedAddresses[to] = projectionSegmentedAddresses[from];
    projectionPhysicalAddresses[to] = projectionPhysicalAddresses[from];
    ++projectionStackDepth;
}

void RSP::popProjection() {
    if (projectionStackDepth < 2) {
        return;
    }
    --projectionStackDepth;
    combinedMatrixDirty = 1;
    projectionChanged = 1;
    // One flag serves the whole stack and describes the top only, so the inverse stored in the
    // uncovered entry cannot be relied on.
    invProjectionValid = 0;
}

void RSP::insertMatrix(uint32_t offset, uint32_t value) {
    // A word carries two halves of one row; an offset off the word grid would
    // reach past the row's last element.
    if ((offset & 3) != 0) {
        return;
    }
    // The 16-bit wrap lines up three 64-byte windows: offsets 0xFF80-0xFFBF become 0-63
    // (modelview), 0xFFC0-0xFFFF become 64-127 (projection) and 0-63 become 128-191 (combined).
    const uint32_t c = (offset + 128) & 0xFFFF;
    if (c > 191) {
        return;
    }
    Matrix4* target = nullptr;
    uint32_t d = 0;
    if (c >= 128) {
        target = &combinedMatrix;
        combinedMatrixForced = 1;
        d = c - 128;
    } else if (c >= 64) {
        target = &mergedProjection[projectionStackDepth - 1];
        projectionChanged = 1;
        invProjectionValid = 0;
        d = c - 64;
    } else {
        target = &modelViewStack[modelViewStackDepth - 1];
        d = c;
    }
    // The first 32 bytes hold integer halves, the rest fractions. Offset 44 gives d = 44 and e =
    // 12: the fractions of row 1, columns 2 and 3. Word alignment makes the column 0 or 2, so
    // column + 1 stays in the row.
    const uint32_t e = d < 32 ? d : d - 32;
    const int row = static_cast<int>(e >> 3);
    const int column = static_cast<int>((e >> 1) & 3);
    if (d < 32) {
        setMatrixInteger(*target, row, column, value >> 16);
        setMatrixInteger(*target, row, column + 1, value & 0xFFFF);
    } else {
        setMatrixFraction(*target, row, column, value >> 16);
        setMatrixFraction(*target, row, column + 1, value & 0xFFFF);
    }
}

void RSP::forceMatrix(uint32_t address) {
    const uint8_t* data = state.fromRDRAM(resolveAddress8(address), 64, "forced matrix");
    if (data == nullptr) {
        return;
    }
    combinedMatrix = decodeMatrix(data);
    // The forced matrix counts as current although it is not the product of the stacks; a later
    // matrix command marks it dirty again.
    combinedMatrixDirty = 0;
    combinedMatrixForced = 1;
}

void RSP::updateCombinedMatrix() {
    // Modelview stands on the left because row vectors meet it first. The product replaces any
    // forced or inserted contents, so the forced flag is dropped as well.
    combinedMatrix = multiplyMatrix(modelViewTop(), mergedProjectionTop());
    combinedMatrixDirty = 0;
    combinedMatrixForced = 0;
}

} // namespace Vesmer
