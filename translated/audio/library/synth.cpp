// Opening the library: the synthesizer and its filter chain, built once from the
// configuration's heap; and closing it.
#include "audio/audio.h"
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/reverb.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using audlib::heap_take;
namespace sy = audlib::synth;
namespace cf = audlib::syn_config;
namespace pv = audlib::pvoice;
namespace fid = audlib::filter_id;
}  // namespace

// alInit 0x00295728  a0=globals record a1=syn_config
// A second call while the library is open changes nothing.
void alInit(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t globals = arg(ctx, 0), config = arg(ctx, 1);
    if (read_u32(rdram, audlib::globals_word) != 0) return;
    write_u32(rdram, audlib::globals_word, globals);
    call(alSynNew, rdram, ctx, {globals, config});
}

// alClose 0x00295758  a0=globals record
void alClose(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t globals = arg(ctx, 0);
    if (read_u32(rdram, audlib::globals_word) == 0) return;
    call(alSynDelete, rdram, ctx, {globals});
    write_u32(rdram, audlib::globals_word, 0);
}

// alSynDelete  a0=synthesizer: forgets its clients.
void alSynDelete(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, arg(ctx, 0) + sy::head, 0); }

// audlib_report 0x0029D1F0  a0, a1=two texts a2=line: the library's failed checks; nothing happens.
void audlib_report(uint8_t*, kalvo_context*) {}

// alSynNew 0x00296998  a0=synthesizer a1=syn_config
// Output filter, aux bus, main bus (the effect or the aux bus as its one source),
// then the physical voices, each a load filter, resampler and envelope mixer
// whose mixer feeds the aux bus, and the pool of update records. Both free lists
// start with their last record. Every record comes from the configuration's heap;
// a heap without room for one ends the program.
void alSynNew(uint8_t* rdram, kalvo_context* ctx) {
    constexpr const char* caller = "alSynNew";
    uint32_t syn = arg(ctx, 0), config = arg(ctx, 1);
    uint32_t heap = read_u32(rdram, config + cf::heap);
    int32_t voices = kalvo::read_s32(rdram, config + cf::physical_voices);
    uint32_t dma = read_u32(rdram, config + cf::dma_setup);

    write_u32(rdram, syn + sy::head, 0);
    write_u32(rdram, syn + sy::param_samples, 0);
    write_u32(rdram, syn + sy::cur_samples, 0);
    write_u32(rdram, syn + sy::pvoice_count, static_cast<uint32_t>(voices));
    write_u32(rdram, syn + sy::output_rate, read_u32(rdram, config + cf::output_rate));
    write_u32(rdram, syn + sy::dma, dma);
    write_u32(rdram, syn + sy::max_out_samples, static_cast<uint32_t>(sy::slice_samples));

    uint32_t output = heap_take(rdram, ctx, heap, 1, audlib::save::size, "the output filter", caller);
    call(audlib_save_new, rdram, ctx, {output});
    write_u32(rdram, syn + sy::output_filter, output);

    uint32_t aux = heap_take(rdram, ctx, heap, 1, audlib::bus::aux_size, "the aux bus", caller);
    write_u32(rdram, syn + sy::aux_bus, aux);
    write_u32(rdram, syn + sy::max_aux_buses, 1);
    uint32_t aux_sources = heap_take(rdram, ctx, heap, static_cast<uint32_t>(voices), 4, "the aux bus's sources", caller);
    call(audlib_aux_bus_new, rdram, ctx, {aux, aux_sources, static_cast<uint32_t>(voices)});

    uint32_t main = heap_take(rdram, ctx, heap, 1, audlib::bus::main_size, "the main bus", caller);
    write_u32(rdram, syn + sy::main_bus, main);
    uint32_t main_sources = heap_take(rdram, ctx, heap, static_cast<uint32_t>(voices), 4, "the main bus's sources", caller);
    call(audlib_main_bus_new, rdram, ctx, {main, main_sources, static_cast<uint32_t>(voices)});

    if (kalvo::read_u8(rdram, config + cf::fx_type) != 0) {
        call(audlib_fx_alloc, rdram, ctx, {syn, 0, config, heap});
    } else {
        call(audlib_main_bus_param, rdram, ctx, {main, static_cast<uint32_t>(fid::add_source), aux});
    }

    for (uint32_t list : {sy::free_list, sy::alloc_list, sy::lame_list}) {
        write_u32(rdram, syn + list + audlib::link::next, 0);
        write_u32(rdram, syn + list + audlib::link::prev, 0);
    }
    uint32_t pvoices = heap_take(rdram, ctx, heap, static_cast<uint32_t>(voices), pv::size, "the physical voices", caller);
    for (int32_t i = 0; i < voices; ++i) {
        uint32_t v = pvoices + pv::size * static_cast<uint32_t>(i);
        call(alLink, rdram, ctx, {v, syn + sy::free_list});
        write_u32(rdram, v + pv::vvoice, 0);
        call(audlib_load_new, rdram, ctx, {v + pv::decoder, dma, heap});
        call(alLoadParam, rdram, ctx, {v + pv::decoder, static_cast<uint32_t>(fid::set_source), 0});
        call(audlib_resample_new, rdram, ctx, {v + pv::resampler, heap});
        call(audlib_resample_param, rdram, ctx, {v + pv::resampler, static_cast<uint32_t>(fid::set_source), v + pv::decoder});
        call(audlib_envmix_new, rdram, ctx, {v + pv::envmixer, heap});
        call(audlib_envmix_param, rdram, ctx, {v + pv::envmixer, static_cast<uint32_t>(fid::set_source), v + pv::resampler});
        call(audlib_aux_bus_param, rdram, ctx, {aux, static_cast<uint32_t>(fid::add_source), v + pv::envmixer});
        write_u32(rdram, v + pv::channel_knob, v + pv::envmixer);
    }

    call(audlib_save_param, rdram, ctx, {output, static_cast<uint32_t>(fid::set_source), main});

    int32_t updates = kalvo::read_s32(rdram, config + cf::updates);
    uint32_t params =
        heap_take(rdram, ctx, heap, static_cast<uint32_t>(updates), audlib::param::size, "the update records", caller);
    write_u32(rdram, syn + sy::param_list, 0);
    for (int32_t i = 0; i < updates; ++i) {
        uint32_t p = params + audlib::param::size * static_cast<uint32_t>(i);
        write_u32(rdram, p + audlib::param::next, read_u32(rdram, syn + sy::param_list));
        write_u32(rdram, syn + sy::param_list, p);
    }
    write_u32(rdram, syn + sy::heap, heap);
}

}  // namespace game
