/*
 * Finds the regions whose outline holds a point on the x, z plane, and the vertices near a point,
 * with two uniform grids that share one origin. Build copies the box, corners, height range and
 * area of each usable region into flat arrays ordered by cell, then fills both grids from them.
 * Queries read only those arrays, so a changed document shows up after another Build. A query
 * picks its cells, tests the candidates listed there exactly and sorts the answers. Position k
 * means the same region in entries_ and boxes_.
 */
#include "region/regionindex.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// A box covering more cells than this goes to the list every query checks, so one huge
// region cannot fill the grid.
constexpr int64_t kMaxCellsPerRegion = 64;
constexpr int32_t kMaxSide = 4096; // cells along one axis

// The containment rule over n corners, corner(i) giving the i-th (x, z). Coordinates are
// floats, so differences and products below are exact in double and a point on an edge or a
// vertex is found exactly.
template <class Corner> bool OutlineContains(uint32_t n, Corner corner, double x, double z) {
    if (n < 3) return false;
    bool inside = false;
    double ax, az, bx, bz;
    // The last corner serves as the first "previous" one, so the edge that closes the polygon is
    // tested too.
    corner(n - 1, ax, az);
    for (uint32_t i = 0; i < n; ++i, ax = bx, az = bz) {
        corner(i, bx, bz);
        if (bz == z && (bx == x || (az == z && std::min(ax, bx) <= x && x <= std::max(ax, bx))))
            return true; // on a vertex or on an edge along the line z
        // Edges that straddle the line z, half-open so a vertex on it counts once: the point
        // lies on the edge, or the ray towards +x crosses it when the point is on its left.
        if ((az > z) != (bz > z)) {
            // The sign tells the side of the edge. For the edge (2,0) to (2,4) and the point (1,1)
            // cross is 4 and the edge rises in z, so the ray towards +x crosses it and inside
            // flips; for (3,1) cross is -4 and nothing flips.
            const double cross = (bx - ax) * (z - az) - (bz - az) * (x - ax);
            if (cross == 0) return true;
            if ((cross > 0) == (bz > az)) inside = !inside;
        }
    }
    return inside;
}

} // namespace

// Needs no index: it runs on the region's own points through the same OutlineContains that Collect
// uses, so both apply one boundary rule.
bool RegionContainsPoint(const Region& region, float x, float z) {
    const Vector3* p = region.points.data();
    return OutlineContains(
        region.points.size(),
        [p](uint32_t i, double& cx, double& cz) {
            cx = p[i].x;
            cz = p[i].z;
        },
        x, z);
}

// Each edge j to i adds a signed term, and the sign of the sum depends on the winding, hence the
// fabs. The square (0,0), (2,0), (2,2), (0,2) sums to 8 and gives 4. An empty outline skips the
// loop and gives 0.
double RegionOutlineArea(const Region& region) {
    const uint32_t n = region.points.size();
    double twice = 0;
    for (uint32_t i = 0, j = n ? n - 1 : 0; i < n; j = i++)
        twice += double(region.points[j].x) * region.points[i].z -
                 double(region.points[i].x) * region.points[j].z;
    return std::fabs(twice) / 2;
}

// The zero column counts are what stop a query before it reads the empty cell arrays. Origins and
// cell sizes may keep old values, as they are read only while a grid has columns.
void RegionIndex::Clear() {
    entries_.clear();
    boxes_.clear();
    corners_.clear();
    wide_.clear();
    cellFirst_.clear();
    cellEntries_.clear();
    columns_ = rows_ = 0;
    vertexCellFirst_.clear();
    vertexCells_.clear();
    vertexColumns_ = vertexRows_ = 0;
}

bool RegionIndex::Build(const Region& doc) {
    Clear();
    try {
        struct Candidate {
            int32_t index;
            Box box;
            float minY, maxY;
            double area;
            size_t cell;
        };
        std::vector<Candidate> found;
        double sumSide = 0;
        for (uint32_t i = 0; i < doc.allRegions.size(); ++i) {
            const Region* r = doc.allRegions[i];
            // i remains the position in allRegions, so skipped regions leave gaps in the indices
            // that queries report.
            if (!r || r->points.size() < 3) continue;
            Candidate c{
                int32_t(i), {INFINITY, -INFINITY, INFINITY, -INFINITY}, INFINITY, -INFINITY, 0, 0};
            bool finite = true;
            for (const Vector3& p : r->points) {
                finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
                c.box = {std::min(c.box.minX, p.x), std::max(c.box.maxX, p.x),
                         std::min(c.box.minZ, p.z), std::max(c.box.maxZ, p.z)};
                c.minY = std::min(c.minY, p.y);
                c.maxY = std::max(c.maxY, p.y);
            }
            // A NaN or infinite x or z would spoil the extent both grids are laid over, and such a
            // y the height range, so a single one drops the whole region.
            if (!finite) continue;
            c.area = RegionOutlineArea(*r);
            sumSide += std::max(double(c.box.maxX) - c.box.minX, double(c.box.maxZ) - c.box.minZ);
            found.push_back(c);
        }
        // Having nothing to index is a success: the index stays as Clear left it.
        if (found.empty()) return true;

        double minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
        for (const Candidate& c : found) {
            minX = std::min(minX, double(c.box.minX));
            maxX = std::max(maxX, double(c.box.maxX));
            minZ = std::min(minZ, double(c.box.minZ));
            maxZ = std::max(maxZ, double(c.box.maxZ));
        }
        // Cells of half a typical region's side (a region touches about nine), and not many
        // more cells than regions.
        const double width = maxX - minX, height = maxZ - minZ;
        const double n = double(found.size());
        // For 100 regions of side 10 spread over 100 by 100 both terms are 5, which gives 21
        // columns and 21 rows. The second term holds the cell count near four per region when the
        // regions are tiny and far apart.
        double size = std::max(sumSide / n / 2, std::sqrt(width * height / n) / 2);
        // Reached when every box is a single point and the whole extent has no area; a size of 0
        // would be divided by below.
        if (!(size > 0)) size = std::max(std::max(width, height), 1.0);
        // Keeps width / size and height / size at 4096 or less, so the conversions to int32_t
        // below stay in range.
        size = std::max(size, std::max(width, height) / kMaxSide);
        originX_ = minX;
        originZ_ = minZ;
        cellSize_ = size;
        columns_ = std::min(kMaxSide, int32_t(width / size) + 1);
        rows_ = std::min(kMaxSide, int32_t(height / size) + 1);

        // Gives the cells a box touches, as inclusive columns and rows, and whether they are few
        // enough to list: 8 by 8 cells is 64 and fits, 9 by 8 is 72 and does not. The clamp puts a
        // box edge lying on the far border into the last cell. It reads the members set just
        // above, so they must come first.
        auto span = [&](const Box& b, int32_t& c0, int32_t& c1, int32_t& r0, int32_t& r1) {
            c0 = std::clamp(int32_t((b.minX - originX_) / cellSize_), 0, columns_ - 1);
            c1 = std::clamp(int32_t((b.maxX - originX_) / cellSize_), 0, columns_ - 1);
            r0 = std::clamp(int32_t((b.minZ - originZ_) / cellSize_), 0, rows_ - 1);
            r1 = std::clamp(int32_t((b.maxZ - originZ_) / cellSize_), 0, rows_ - 1);
            return int64_t(c1 - c0 + 1) * int64_t(r1 - r0 + 1) <= kMaxCellsPerRegion;
        };
        for (Candidate& c : found) {
            int32_t c0, c1, r0, r1;
            span(c.box, c0, c1, r0, r1);
            c.cell = size_t(r0) * size_t(columns_) + size_t(c0);
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cell < b.cell; });
        for (const Candidate& c : found) {
            // After the sort a candidate's place no longer matches the document, so the region is
            // fetched by its stored index.
            const Region& r = *doc.allRegions[c.index];
            entries_.push_back(
                {c.index, uint32_t(corners_.size() / 2), r.points.size(), c.minY, c.maxY, c.area});
            boxes_.push_back(c.box);
            for (const Vector3& p : r.points) {
                corners_.push_back(p.x);
                corners_.push_back(p.z);
            }
        }

        const size_t cells = size_t(columns_) * size_t(rows_);
        // Counts are stored one place to the right, so the running sum turns them into starting
        // positions. Cells with 2, 0 and 3 entries give 0, 2, 0, 3 and then 0, 2, 2, 5: cell c
        // owns the range from element c up to element c + 1.
        std::vector<uint32_t> counts(cells + 1, 0);
        for (size_t k = 0; k < boxes_.size(); ++k) {
            int32_t c0, c1, r0, r1;
            if (!span(boxes_[k], c0, c1, r0, r1)) {
                wide_.push_back(int32_t(k));
                continue;
            }
            for (int32_t row = r0; row <= r1; ++row)
                for (int32_t col = c0; col <= c1; ++col)
                    ++counts[size_t(row) * size_t(columns_) + size_t(col) + 1];
        }
        for (size_t c = 0; c < cells; ++c)
            counts[c + 1] += counts[c];
        // The copy must be taken before the fill, which advances counts as write positions.
        cellFirst_ = counts;
        cellEntries_.resize(cellFirst_[cells]);
        for (size_t k = 0; k < boxes_.size(); ++k) {
            int32_t c0, c1, r0, r1;
            // The same test as in the counting pass; the two must agree, or entries would be
            // written into another cell's range.
            if (!span(boxes_[k], c0, c1, r0, r1)) continue;
            for (int32_t row = r0; row <= r1; ++row)
                for (int32_t col = c0; col <= c1; ++col)
                    cellEntries_[counts[size_t(row) * size_t(columns_) + size_t(col)]++] =
                        int32_t(k);
        }
        // Takes in the corners of wide regions too, since it works from corners_ and not from the
        // cells.
        BuildVertexGrid(width, height);
    } catch (const std::bad_alloc&) {
        // Drops the half-filled arrays, so queries after a failure find an empty index.
        Clear();
        return false;
    }
    return true;
}

void RegionIndex::Locate(float x, float z, std::vector<Hit>& out) const {
    Collect(x, z, false, 0, out);
}

void RegionIndex::Locate(float x, float y, float z, std::vector<Hit>& out) const {
    Collect(x, z, true, y, out);
}

// Needs corners_ and the origin from Build and at least one vertex, which Build ensures by
// returning early when it finds no region.
void RegionIndex::BuildVertexGrid(double width, double height) {
    const size_t n = corners_.size() / 2;
    // Cells of about two vertices each, and never many more cells than vertices.
    double size = std::sqrt(width * height / double(n)) * 1.5;
    size = std::max({size, std::max(width, height) / kMaxSide, 1e-6});
    // A long thin extent gets far too many cells from the side limit alone. With 10 vertices over
    // 1000 by 0 it starts at 4096 columns, and six doublings bring it to 65, within the limit of
    // 84. The loop ends because a grid shrinking to one cell always fits.
    for (;;) {
        vertexColumns_ = std::min(kMaxSide, int32_t(width / size) + 1);
        vertexRows_ = std::min(kMaxSide, int32_t(height / size) + 1);
        if (int64_t(vertexColumns_) * vertexRows_ <= int64_t(2 * n + 64)) break;
        size *= 2;
    }
    vertexCellSize_ = size;
    auto cellOf = [&](size_t q) {
        const int32_t c =
            std::clamp(int32_t((corners_[2 * q] - originX_) / size), 0, vertexColumns_ - 1);
        const int32_t r =
            std::clamp(int32_t((corners_[2 * q + 1] - originZ_) / size), 0, vertexRows_ - 1);
        return size_t(r) * size_t(vertexColumns_) + size_t(c);
    };
    const size_t cells = size_t(vertexColumns_) * size_t(vertexRows_);
    std::vector<uint32_t> counts(cells + 1, 0);
    for (size_t q = 0; q < n; ++q)
        ++counts[cellOf(q) + 1];
    for (size_t c = 0; c < cells; ++c)
        counts[c + 1] += counts[c];
    vertexCellFirst_ = counts;
    vertexCells_.resize(n);
    for (size_t q = 0; q < n; ++q)
        vertexCells_[counts[cellOf(q)]++] = uint32_t(q);
}

void RegionIndex::VerticesNear(float x, float z, float reach, std::vector<Vertex>& out) const {
    out.clear();
    // The negated comparison turns away a NaN reach as well as a negative one.
    if (vertexColumns_ == 0 || !(reach >= 0)) return;
    const double size = vertexCellSize_;
    const double c0 = std::floor((x - reach - originX_) / size);
    const double c1 = std::floor((x + reach - originX_) / size);
    const double r0 = std::floor((z - reach - originZ_) / size);
    const double r1 = std::floor((z + reach - originZ_) / size);
    // Every vertex lies inside the grid; NaN fails every test.
    if (!(c1 >= 0 && r1 >= 0 && c0 < vertexColumns_ && r0 < vertexRows_)) return;
    // The bounds are limited as doubles first, because converting a double outside the int32_t
    // range is undefined.
    const int32_t fromC = int32_t(std::max(c0, 0.0)), fromR = int32_t(std::max(r0, 0.0));
    const int32_t toC = int32_t(std::min(c1, double(vertexColumns_ - 1)));
    const int32_t toR = int32_t(std::min(r1, double(vertexRows_ - 1)));
    for (int32_t r = fromR; r <= toR; ++r)
        for (int32_t c = fromC; c <= toC; ++c) {
            const size_t cell = size_t(r) * size_t(vertexColumns_) + size_t(c);
            for (uint32_t i = vertexCellFirst_[cell]; i < vertexCellFirst_[cell + 1]; ++i) {
                const uint32_t q = vertexCells_[i];
                // The cells give only a coarse choice; this test decides, over a square of
                // half-side reach and not a circle.
                if (std::fabs(double(corners_[2 * q]) - x) > reach ||
                    std::fabs(double(corners_[2 * q + 1]) - z) > reach)
                    continue;
                // The entry whose corners hold q: the last that begins at or before it.
                const auto entry =
                    std::upper_bound(entries_.begin(), entries_.end(), q,
                                     [](uint32_t at, const Entry& e) { return at < e.first; }) -
                    1;
                // All points of a region were copied in order, so the distance from first is the
                // point's number. With entries beginning at 0, 4 and 9, q = 6 belongs to the
                // second entry and is its point 2.
                out.push_back({entry->index, int32_t(q - entry->first)});
            }
        }
    std::sort(out.begin(), out.end(), [](const Vertex& a, const Vertex& b) {
        return a.region != b.region ? a.region < b.region : a.point < b.point;
    });
}

void RegionIndex::Collect(float x, float z, bool useY, float y, std::vector<Hit>& out) const {
    out.clear();
    auto consider = [&](int32_t k) {
        const Box& b = boxes_[size_t(k)];
        // The cheap box test comes before the walk over all corners; a listed cell may reach well
        // beyond the box.
        if (x < b.minX || x > b.maxX || z < b.minZ || z > b.maxZ) return;
        const Entry& e = entries_[size_t(k)];
        if (useY && (y < e.minY || y > e.maxY)) return;
        const float* xz = corners_.data() + size_t(e.first) * 2;
        const bool inside = OutlineContains(
            e.count,
            [xz](uint32_t i, double& cx, double& cz) {
                cx = xz[2 * i];
                cz = xz[2 * i + 1];
            },
            x, z);
        if (inside) out.push_back({e.index, e.area});
    };
    // An entry is either in wide_ or in cells, and a query reads one cell, so no region can be
    // reported twice.
    for (int32_t k : wide_)
        consider(k);
    if (columns_ > 0) {
        const double cx = std::floor((x - originX_) / cellSize_);
        const double cz = std::floor((z - originZ_) / cellSize_);
        // A point on the grid's far edge belongs to the last cell; NaN fails every test.
        if (cx >= 0 && cz >= 0 && cx <= columns_ && cz <= rows_) {
            const int32_t c = std::min(int32_t(cx), columns_ - 1);
            const int32_t r = std::min(int32_t(cz), rows_ - 1);
            const size_t cell = size_t(r) * size_t(columns_) + size_t(c);
            for (uint32_t i = cellFirst_[cell]; i < cellFirst_[cell + 1]; ++i)
                consider(cellEntries_[i]);
        }
    }
    // Candidates arrive in grid order; breaking ties by index makes the result independent of the
    // grid's layout.
    std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) {
        return a.area != b.area ? a.area < b.area : a.index < b.index;
    });
}
