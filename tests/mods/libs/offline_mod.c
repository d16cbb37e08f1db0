/* The prebuilt library of an offline mod with four functions, the last without
   a name, and the variables the runtime writes. WITHOUT_SECTIONS leaves out the
   section address table. */
#include <stdint.h>

struct kalvo_context;
typedef void (*mod_func)(uint8_t*, struct kalvo_context*);

uint32_t kalvo_api_version = 1;
mod_func imported_funcs[4];
mod_func reference_symbol_funcs[4];
uint32_t base_event_index;
void* kalvo_trigger_event;
void* get_function;
void* cop0_status_write;
void* cop0_status_read;
void* switch_error;
void* do_break;
const uint32_t* reference_section_addresses;
#ifndef WITHOUT_SECTIONS
uint32_t section_addresses[2];
#endif

void f0(uint8_t* rdram, struct kalvo_context* ctx) { (void)rdram; (void)ctx; }
void f1(uint8_t* rdram, struct kalvo_context* ctx) { (void)rdram; (void)ctx; }
void f2(uint8_t* rdram, struct kalvo_context* ctx) { (void)rdram; (void)ctx; }
void mod_func_3(uint8_t* rdram, struct kalvo_context* ctx) { (void)rdram; (void)ctx; }
