/* A native library that a mod's manifest lists: its API version and the
   functions the tests name. NATIVE_VERSION unset: the library declares none. */
#include <stdint.h>

#ifdef NATIVE_VERSION
uint32_t kalvo_api_version = NATIVE_VERSION;
#endif

struct kalvo_context;

void f(uint8_t* rdram, struct kalvo_context* ctx) { (void)rdram; (void)ctx; }
void g(uint8_t* rdram, struct kalvo_context* ctx) { (void)rdram; (void)ctx; }
