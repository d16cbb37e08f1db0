# The identity of the one ROM image the program accepts: FH_ROM_XXH3, the XXH3-64
# of the big-endian image (16 hex digits), and FH_ROM_SHA1, its SHA-1 (40 hex
# digits). Both empty builds a program that refuses every ROM; one without the
# other, or a malformed value, stops the configuration.
#
# Also runs on its own: cmake -DFH_ROM_XXH3=... -DFH_ROM_SHA1=... -P FhRomIdentity.cmake

function(fh_check_rom_hex variable value digits)
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "^[0-9A-Fa-f]+$" OR NOT length EQUAL digits)
    message(FATAL_ERROR "${variable} must be ${digits} hexadecimal digits, not \"${value}\"")
  endif()
endfunction()

function(fh_check_rom_identity xxh3 sha1)
  if(xxh3 STREQUAL "" AND sha1 STREQUAL "")
    return()
  endif()
  fh_check_rom_hex(FH_ROM_XXH3 "${xxh3}" 16)
  fh_check_rom_hex(FH_ROM_SHA1 "${sha1}" 40)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  fh_check_rom_identity("${FH_ROM_XXH3}" "${FH_ROM_SHA1}")
endif()
