/* The checksum kernel (crc32_kernel.h). */
#include "crc32_kernel.h"

/* Computes a reflected CRC-32 one byte at a time: crc32_update looks up the entries crc32_table
   must have written first, and crc32_fill makes repeatable input. */
void crc32_table(uint32_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
}

void crc32_fill(uint8_t* data, uint32_t length, uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = (uint8_t)(x >> 24);
    }
}

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t length, const uint32_t* table) {
    /* Undoes the inversion of the returned value, so a checksum passed back in continues; start
       from 0. */
    crc = ~crc;
    for (uint32_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
