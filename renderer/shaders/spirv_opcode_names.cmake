# Writes OUTPUT, a C++ file with spirvGrammarOpcodeName(), from the SPIR-V core grammar GRAMMAR.
# Where the grammar lists several names for one opcode (vendor aliases), the first one wins.
file(READ ${GRAMMAR} grammar)
string(JSON instructions GET "${grammar}" instructions)
string(JSON count LENGTH "${instructions}")
math(EXPR last "${count} - 1")
set(seen)
set(cases "")
foreach(i RANGE ${last})
  string(JSON entry GET "${instructions}" ${i})
  string(JSON name GET "${entry}" opname)
  string(JSON opcode GET "${entry}" opcode)
  list(FIND seen ${opcode} found)
  if(found EQUAL -1)
    list(APPEND seen ${opcode})
    string(APPEND cases "    case ${opcode}: return \"${name}\";\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated at build time from the SPIR-V core grammar.
#include \"shaders/spirv_opcodes.h\"

namespace Vesmer {

const char *spirvGrammarOpcodeName(uint32_t opcode) {
    switch (opcode) {
${cases}    default: return nullptr;
    }
}

} // namespace Vesmer
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
