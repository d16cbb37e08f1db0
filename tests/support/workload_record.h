// The record of a workload as text: one line per chunk of a draw-data list,
// draw, projection group and framebuffer pair, each with a digest of the exact
// bytes, so that two workloads compare line by line and a difference names the
// first field that differs.
#pragma once

#include <string>
#include <vector>

namespace Vesmer {
struct Workload;
}

namespace fh_test {

std::string describeWorkload(const Vesmer::Workload& workload);

// A record's lines, for comparing two records line by line.
std::vector<std::string> workloadLines(const std::string& record);

} // namespace fh_test
