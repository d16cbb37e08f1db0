/* The corpus's shared declarations: what a case table row is, for the MIPS
 * reference programs and for the host harness alike.
 *
 * Each corpus file NAME.c has a case table NAME_cases.h defining
 * CORPUS_CASES(CASE) with rows CASE(function, signature, a0, a1, a2, a3): the
 * function is called with the row's arguments converted for its signature, and
 * the program prints "function i result" for row i of the file's table.
 *
 * Signatures (every corpus function takes exactly its signature's arguments;
 * arguments and results are raw bits):
 *   CORPUS_W  uint32_t f(uint32_t, uint32_t, uint32_t, uint32_t)  result as 8 hex digits
 *   CORPUS_L  uint64_t f(uint64_t, uint64_t)                      result as 16 hex digits
 *   CORPUS_F  float f(float, float) (arguments a0, a1 as float bits) result bits, 8 hex digits
 *   CORPUS_D  double f(double, double) (a0, a1 as double bits)    result bits, 16 hex digits
 */
#ifndef FH_TRANSLATOR_CORPUS_H
#define FH_TRANSLATOR_CORPUS_H

#define CORPUS_W 0
#define CORPUS_L 1
#define CORPUS_F 2
#define CORPUS_D 3

#ifdef __cplusplus
#include <cstdint>
#else
typedef unsigned int uint32_t;
typedef int int32_t;
typedef unsigned long long uint64_t;
typedef long long int64_t;
typedef unsigned short uint16_t;
typedef short int16_t;
typedef unsigned char uint8_t;
typedef signed char int8_t;
#endif

#endif
