# cmake -DSPIRV=in.spv -DHEADER=out.h -DNAME=identifier -P spirv_header.cmake
file(READ ${SPIRV} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${HEADER} "// Generated at build time from a test shader: its SPIR-V bytes.\n#pragma once\n\n"
  "alignas(4) static const unsigned char ${NAME}[] = {${bytes}};\n")
