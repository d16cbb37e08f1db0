// The hooks' trace lines: FH_TRACE (PI transfers) and FH_TRACE_VI (VI register
// changes) each allow a fixed number of lines per run.
#pragma once

namespace fh {

enum class TraceKind { pi, vi };

// True while the kind's budget lasts (and takes one line of it); the variable is
// read once, at the first call.
bool take_trace_line(TraceKind kind);
// Whether any line of the kind is left (takes none).
bool trace_lines_left(TraceKind kind);

}  // namespace fh
