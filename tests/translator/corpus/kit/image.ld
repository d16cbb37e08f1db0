/* The corpus image: .text, .rodata and .data one after another from
 * IMAGE_BASE (given with --defsym), .bss behind them; no entry point. */
SECTIONS {
    . = IMAGE_BASE;
    .text : { *(.text .text.*) }
    .rodata : { *(.rodata .rodata.* .rodata1) }
    .data : { *(.data .data.* .sdata .sdata.*) }
    .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.mdebug*) *(.eh_frame*) }
}
