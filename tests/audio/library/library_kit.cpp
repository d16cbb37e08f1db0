/*
 * Lets a test run the game's audio library on emulated memory and look at what it wrote. SetUp
 * registers the game's code and writes its constants; after that, place hands out zeroed records,
 * the writers fill them and call runs game routines on them. C++ lambdas become callable from game
 * code through a table of routines and a matching set of trampolines, which is how clients,
 * filters and the DMA callback are made. build_synth has to run before clients are added or frames
 * are built. From then on audio_frame yields the command list as readable commands, and render
 * also executes it and returns the stereo samples.
 */
#include "audio/library/library_kit.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "audio/manager.h"
#include "audio/library/library.h"
#include "kalvo/sections.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "sections.h"

namespace fh_test {

namespace {

// Lookups take plain functions, which cannot carry a lambda's captures, so one function per slot
// is generated in advance. The test's own DMA set-up takes two slots, a client one and a filter
// two.
constexpr int routine_slots = 32;
std::vector<LibraryRoutine>& routines() {
    static std::vector<LibraryRoutine> r;
    return r;
}
// How many test routines are running: calls made from inside one get a stack
// below the frames of the game code that called it.
int g_depth = 0;

// Slot N runs entry N of routines(). The depth is raised only while the routine runs, so that call
// and call_at inside it pick a lower stack.
template <int N>
void trampoline(uint8_t* rdram, kalvo_context* ctx) {
    ++g_depth;
    routines().at(N)(rdram, ctx);
    --g_depth;
}
template <int... N>
constexpr std::array<kalvo_func, sizeof...(N)> make_trampolines(std::integer_sequence<int, N...>) {
    return {trampoline<N>...};
}
constexpr auto g_trampolines = make_trampolines(std::make_integer_sequence<int, routine_slots>{});

// Indexed by opcode, so the order has to match the numbers in aop. Opcodes of 16 and above have no
// entry and are printed by number.
const char* const g_names[16] = {"?",          "A_ADPCM",    "A_CLEARBUFF", "A_ENVMIXER", "A_LOADBUFF",  "A_RESAMPLE",
                                 "A_SAVEBUFF", "A_SEGMENT",  "A_SETBUFF",   "A_SETVOL",   "A_DMEMMOVE",  "A_LOADADPCM",
                                 "A_MIXER",    "A_INTERLEAVE", "A_POLEF",   "A_SETLOOP"};

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Takes 64 bits so that a wider sum can be clamped before it is narrowed: 40000 gives 32767 and
// -40000 gives -32768.
int16_t sat16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

}  // namespace

// ---- commands ------------------------------------------------------------------------------

std::string AudioCommand::name() const { return op() < 16 ? g_names[op()] : "op" + std::to_string(op()); }

std::string describe(const AudioCommand& c) {
    std::string s = c.name() + "(";
    switch (c.op()) {
    case aop::setbuff:
        // Flag 8 changes what the three halves mean. Without it, w0 = 0x08000140 and w1 =
        // 0x00000140 print as in=0x140, out=0x0, count=320.
        if (c.flags() & 8) {
            s += "aux, dry_right=" + hex(c.low()) + ", wet_left=" + hex(c.high1()) + ", wet_right=" + hex(c.low1());
        } else {
            s += "in=" + hex(c.low()) + ", out=" + hex(c.high1()) + ", count=" + std::to_string(c.low1());
        }
        break;
    case aop::clearbuff:
        s += "dmem=" + hex(c.dmem()) + ", count=" + std::to_string(c.w1);
        break;
    case aop::dmemmove:
        s += "from=" + hex(c.dmem()) + ", to=" + hex(c.high1()) + ", count=" + std::to_string(c.low1());
        break;
    case aop::mixer:
        s += "gain=" + hex(c.low()) + ", in=" + hex(c.high1()) + ", out=" + hex(c.low1());
        break;
    case aop::setvol:
        // The low half is shown as signed, so 0xFFFF reads as -1.
        s += "flags=" + hex(c.flags()) + ", value=" + std::to_string(static_cast<int16_t>(c.low())) + ", w1=" + hex(c.w1);
        break;
    case aop::resample:
        s += "flags=" + hex(c.flags()) + ", pitch=" + hex(c.low()) + ", state=" + hex(c.w1);
        break;
    case aop::loadadpcm:
        s += "count=" + std::to_string(c.dmem()) + ", from=" + hex(c.w1);
        break;
    default:
        s += "flags=" + hex(c.flags()) + ", low=" + hex(c.low()) + ", w1=" + hex(c.w1);
        break;
    }
    return s + ")";
}

// GoogleTest finds this by argument-dependent lookup, so failed comparisons show named fields
// instead of raw bytes.
void PrintTo(const AudioCommand& c, std::ostream* os) { *os << describe(c); }

std::string describe(const std::vector<AudioCommand>& list) {
    std::string s;
    for (const AudioCommand& c : list) s += describe(c) + "\n";
    return s;
}

std::vector<uint32_t> opcodes(const std::vector<AudioCommand>& list) {
    std::vector<uint32_t> ops;
    for (const AudioCommand& c : list) ops.push_back(c.op());
    return ops;
}

// The end is exclusive and each command takes 8 bytes; equal addresses give an empty list.
std::vector<AudioCommand> read_commands(uint8_t* rdram, uint32_t from, uint32_t to) {
    std::vector<AudioCommand> list;
    for (uint32_t a = from; a < to; a += 8) list.push_back({kalvo::read_u32(rdram, a), kalvo::read_u32(rdram, a + 4)});
    return list;
}

// ---- ADPCM -----------------------------------------------------------------------------------

std::vector<uint8_t> adpcm_frame(uint32_t scale, uint32_t predictor, const std::array<int, 16>& codes) {
    // The header byte has the scale in its high half and the predictor in its low half: scale 12
    // with predictor 1 is 0xC1.
    std::vector<uint8_t> f = {static_cast<uint8_t>((scale << 4) | predictor)};
    // Two codes share a byte, the earlier one in the high half. Masking keeps the two's complement
    // bits, so -1 is stored as 0xF. With the header that makes 9 bytes.
    for (int i = 0; i < 16; i += 2) f.push_back(static_cast<uint8_t>(((codes[i] & 0xF) << 4) | (codes[i + 1] & 0xF)));
    return f;
}

// Each output: the two samples before the block through the predictor's rows,
// the block's earlier residuals through the second row, its own residual at
// 2048 (1.0), summed in 32 bits and scaled down by 2048.
std::vector<int16_t> decode_adpcm(const Book& book, const std::vector<uint8_t>& frames, std::array<int16_t, 16> state) {
    std::vector<int16_t> out;
    // A second-order predictor needs only the last two of the sixteen samples, the newest being
    // state[15].
    int32_t prev2 = state[14], prev1 = state[15];
    // A trailing piece shorter than 9 bytes is not decoded.
    for (size_t at = 0; at + 9 <= frames.size(); at += 9) {
        const uint32_t scale = frames[at] >> 4, predictor = frames[at] & 0xF;
        // at() throws if a frame names a predictor the book does not have.
        const auto& rows = book.predictors.at(predictor);
        int32_t residual[16];
        for (int i = 0; i < 16; ++i) {
            const uint8_t byte = frames[at + 1 + i / 2];
            // Moving the 4-bit code to the top of a signed byte and shifting it back extends its
            // sign: 0xF becomes 0xF0, which is -16, and then -1.
            const int code = static_cast<int8_t>(static_cast<uint8_t>((i % 2 == 0 ? byte >> 4 : byte & 0xF) << 4)) >> 4;
            // Scales above 12 count as 12, so the extreme residual is -8 x 4096 = -32768.
            residual[i] = code * (1 << (scale < 12 ? scale : 12));
        }
        for (int half = 0; half < 2; ++half) {
            const int32_t* x = residual + 8 * half;
            int16_t y[8];
            for (int i = 0; i < 8; ++i) {
                // Each product fits in 32 bits but their sum may not; adding as unsigned makes it
                // wrap, where signed overflow would be undefined.
                uint32_t sum = static_cast<uint32_t>(rows[0][i] * prev2) + static_cast<uint32_t>(rows[1][i] * prev1) +
                               static_cast<uint32_t>(2048 * x[i]);
                // The nearest earlier residual gets the first coefficient: for i = 2, x[1] is
                // weighed by rows[1][0] and x[0] by rows[1][1].
                for (int j = 0; j < i; ++j) sum += static_cast<uint32_t>(rows[1][i - 1 - j] * x[j]);
                y[i] = sat16(static_cast<int32_t>(sum) >> 11);
            }
            out.insert(out.end(), y, y + 8);
            // The second half, and then the next frame, predict from the saturated outputs, not
            // from the raw sums.
            prev2 = y[6];
            prev1 = y[7];
        }
    }
    return out;
}

// ---- the fixture -----------------------------------------------------------------------------

void LibraryTest::SetUp() {
    AspTest::SetUp();
    // Every test starts on the top stack, whatever depth the one before it left behind.
    g_depth = 0;
    routines().clear();
    register_code();
    write_constants();
}

void LibraryTest::TearDown() {
    // The replacement read captures this fixture, so it is taken out before the rest is torn down.
    m_dma_seam.reset();
    kalvo::register_code_sections({nullptr, 0, 0}, {nullptr, 0});
    kalvo::reset_code_sections();
    // The stored lambdas hold the fixture pointer and shared ownership of clients and filters;
    // clearing them lets go of both before the next test.
    routines().clear();
    AspTest::TearDown();
}

void LibraryTest::register_code() {
    kalvo::register_code_sections(game::code_sections(), {nullptr, 0});
    kalvo::reset_code_sections();
    for (const game::SectionLayout& layout : game::section_layouts)
        kalvo::load_code_sections(layout.rom_offset, layout.vram, layout.size);
}

// The routine's index also selects its trampoline, so the two stay paired for the whole test.
// Addresses are 16 apart, starting at test_routines: 0x81F00000, 0x81F00010 and so on.
uint32_t LibraryTest::set_routine(LibraryRoutine r) {
    const size_t n = routines().size();
    if (n >= routine_slots) {
        // ADD_FAILURE does not stop the test, so the caller carries on with address 0.
        ADD_FAILURE() << "too many test routines";
        return 0;
    }
    routines().push_back(std::move(r));
    const uint32_t address = m_next_routine;
    m_next_routine += 16;
    kalvo::add_function_lookup(address, g_trampolines[n]);
    return address;
}

int16_t LibraryTest::eqpower(int i) const { return audio_eqpower(i); }

void LibraryTest::write_constants() { write_audio_library_constants(rdram); }

void LibraryTest::lay_out_segment_for_library() { lay_out_for_library(seg); }

uint32_t LibraryTest::place(uint32_t bytes) {
    const uint32_t a = m_next_record;
    // The step is rounded up to 16, so place(20) advances by 32 and every record starts on a
    // 16-byte boundary. Nothing is given back within a test, and all records together must stay
    // below count_word, 0xEFF0 bytes after the first.
    m_next_record += (bytes + 15) & ~15u;
    for (uint32_t i = 0; i < bytes; i += 4) kalvo::write_u32(rdram, a + i, 0);
    return a;
}

CallResult LibraryTest::call(kalvo_func f, std::initializer_list<uint32_t> args) {
    // Each level of nesting starts 0x10000 bytes lower. A call made from a client's handler would
    // otherwise overwrite the frames of the game code that is waiting for that handler.
    GameCaller caller(rdram, GameCaller::default_stack_top - 0x10000u * static_cast<uint32_t>(g_depth));
    return caller.call(f, args);
}

CallResult LibraryTest::call_at(uint32_t address, std::initializer_list<uint32_t> args) {
    GameCaller caller(rdram, GameCaller::default_stack_top - 0x10000u * static_cast<uint32_t>(g_depth));
    return caller.call(address, args);
}

uint32_t LibraryTest::build_synth(const SynthOptions& o) {
    // Starting the heap afresh hands its area out again from the beginning, so whatever was
    // allocated from it earlier must no longer be in use. Records from place are not affected.
    call(game::audlib_heap_init, {heap, heap_area, o.heap_length});
    uint32_t setup = o.dma_setup;
    if (setup == 0) {
        const uint32_t callback = set_routine([this](uint8_t*, kalvo_context* ctx) {
            const uint32_t memin = static_cast<uint32_t>(ctx->r4), bytes = static_cast<uint32_t>(ctx->r5);
            dma_requests.emplace_back(memin, bytes);
            // The default answer is a physical address: memin 0x100 gives 0x00300100. A dma_answer
            // result is passed on unmasked.
            const uint32_t answer = dma_answer ? dma_answer(memin, bytes) : (sample_data + memin) & 0x1FFFFFFF;
            kalvo::set_result_u32(ctx, answer);
        });
        // The set-up routine writes a marker through the pointer it is given and returns the
        // address of the callback, which then serves the sample requests.
        setup = set_routine([callback](uint8_t* rdram, kalvo_context* ctx) {
            kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r4), 0x5151);
            kalvo::set_result_u32(ctx, callback);
        });
    }
    // The fields are written in record order. The three bytes skipped after the one-byte fx put
    // fx_params on the word boundary at +0x20.
    at(config).s32(0).s32(o.voices).s32(o.updates).s32(0).u32(setup).u32(heap).s32(o.rate).u8(o.fx).skip(3).u32(o.fx_params);
    call(game::alInit, {globals, config});
    kalvo::write_u32(rdram, 0x800E7768, heap);  // the code-book cache's heap, as the audio manager keeps it
    return globals;
}

std::shared_ptr<LibraryTest::Client> LibraryTest::add_client(std::function<int32_t(Client&)> body) {
    auto client = std::make_shared<Client>();
    client->record = place(0x14);
    const uint32_t handler = set_routine([this, client, body](uint8_t* rdram, kalvo_context* ctx) {
        // The value is taken before the body runs, so it is the one in force when the handler was
        // entered.
        client->param_samples.push_back(kalvo::read_s32(rdram, globals + 0x1C));
        kalvo::set_result_s32(ctx, body(*client));
    });
    // The handler's address has to be in the record before the player is added, as the library
    // reaches the handler through it.
    kalvo::write_u32(rdram, client->record + 0x08, handler);
    call(game::syn_add_player, {globals, client->record});
    return client;
}

std::shared_ptr<LibraryTest::TestFilter> LibraryTest::add_filter(uint32_t tag) {
    auto f = std::make_shared<TestFilter>();
    f->record = place(0x20);
    f->tag = tag;
    const uint32_t pull = set_routine([f](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t position = static_cast<uint32_t>(ctx->r5);
        f->counts.push_back(static_cast<int32_t>(ctx->r6));
        // Argument 4, counting from zero, is the fifth and so comes from the stack: the place in
        // the command list to write to.
        const uint32_t ptr = kalvo::arg_u32(rdram, ctx, 4);
        kalvo::write_u32(rdram, ptr, aop::segment << 24);
        kalvo::write_u32(rdram, ptr + 4, f->tag);
        // The position is 16 bits wide and the sum is cut to that, so a negative move steps it
        // back.
        kalvo::write_u16(rdram, position, static_cast<uint16_t>(kalvo::read_u16(rdram, position) + f->move));
        // The routine wrote one 8-byte command and returns the address behind it, where the list
        // continues.
        kalvo::set_result_u32(ctx, ptr + 8);
    });
    const uint32_t param = set_routine([f](uint8_t*, kalvo_context* ctx) {
        f->params.emplace_back(static_cast<int32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6));
        kalvo::set_result_u32(ctx, 0);
    });
    // The pull routine sits at +4 and the parameter routine at +8.
    at(f->record).u32(0).u32(pull).u32(param).u16(0).u16(0).s32(99);
    return f;
}

std::vector<AudioCommand> LibraryTest::audio_frame(int32_t samples, uint32_t out) {
    // The returned address is the end of the list, which bounds the commands read back.
    frame_end = call(game::alAudioFrame, {list_start, count_word, out, static_cast<uint32_t>(samples)}).v0;
    return read_commands(rdram, list_start, frame_end);
}

std::vector<std::array<int16_t, 2>> LibraryTest::render(int32_t samples) {
    call(game::audio_dma_recycle, {});
    // The library is given the output buffer's physical address, 0x001A0000, while the samples are
    // read back below through the 0x80000000 address.
    const std::vector<AudioCommand> list = audio_frame(samples, output & 0x1FFFFFFF);
    // The task's size is in bytes, 8 per command. A failed run is reported, but the pairs are
    // still read and returned.
    EXPECT_EQ(run_at(list_start, static_cast<int32_t>(8 * list.size())), 1u);
    std::vector<std::array<int16_t, 2>> pairs;
    for (int32_t i = 0; i < samples; ++i)
        pairs.push_back({kalvo::read_s16(rdram, output + 4 * i), kalvo::read_s16(rdram, output + 4 * i + 2)});
    return pairs;
}

uint32_t LibraryTest::synth_word(uint32_t offset) const { return kalvo::read_u32(rdram, globals + offset); }

uint32_t LibraryTest::pvoice(int i) const {
    const uint32_t aux = synth_word(0x34);
    // The array's pointers aim 0x8C bytes into each voice's record, so that much is taken off to
    // reach its start.
    return kalvo::read_u32(rdram, kalvo::read_u32(rdram, aux + 0x1C) + 4 * static_cast<uint32_t>(i)) - 0x8C;
}

std::vector<uint32_t> LibraryTest::list_members(uint32_t head) const {
    std::vector<uint32_t> members;
    // The head itself is not included. The limit of 1000 ends the walk if the links form a ring,
    // so a broken list fails a comparison instead of hanging the test.
    for (uint32_t n = kalvo::read_u32(rdram, head); n != 0 && members.size() < 1000; n = kalvo::read_u32(rdram, n))
        members.push_back(n);
    return members;
}

uint32_t LibraryTest::raw_wave(uint32_t base, int32_t len, uint32_t loop) {
    const uint32_t w = place(0x14);
    // The byte after the length is the wave type, 1 for raw samples and 0 in adpcm_wave. The last
    // word is the code book, which raw samples do without.
    at(w).u32(base).s32(len).u8(1).u8(0).skip(2).u32(loop).u32(0);
    return w;
}

uint32_t LibraryTest::adpcm_wave(uint32_t base, int32_t len, uint32_t book, uint32_t loop) {
    const uint32_t w = place(0x14);
    at(w).u32(base).s32(len).u8(0).u8(0).skip(2).u32(loop).u32(book);
    return w;
}

uint32_t LibraryTest::raw_loop(uint32_t start, uint32_t end, uint32_t count) {
    const uint32_t l = place(12);
    at(l).u32(start).u32(end).u32(count);
    return l;
}

uint32_t LibraryTest::adpcm_loop(uint32_t start, uint32_t end, uint32_t count, const std::array<int16_t, 16>& state) {
    // Three words and sixteen 16-bit samples: 12 + 32 = 0x2C bytes.
    const uint32_t l = place(0x2C);
    BeWriter w = at(l);
    w.u32(start).u32(end).u32(count);
    for (int16_t v : state) w.s16(v);
    return l;
}

uint32_t LibraryTest::write_book(const Book& book) {
    // Two words, the order and the predictor count, come before 2 rows of 8 coefficients for each
    // predictor, 32 bytes apiece; a book of two takes 72 bytes.
    const uint32_t b = place(8 + 32 * static_cast<uint32_t>(book.predictors.size()));
    BeWriter w = at(b);
    w.s32(2).s32(static_cast<int32_t>(book.predictors.size()));
    for (const auto& p : book.predictors)
        for (const auto& row : p)
            for (int16_t v : row) w.s16(v);
    return b;
}

// Reserves nothing: the address must already have room for all the bytes.
void LibraryTest::write_bytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    BeWriter w = at(address);
    for (uint8_t b : bytes) w.u8(b);
}

void LibraryTest::setup_sample_dma() {
    // A heap that is already set up is kept, along with the synthesizer's allocations. Call
    // build_synth first, since it restarts the heap and would hand out the window buffers a second
    // time.
    if (kalvo::read_u32(rdram, heap) == 0) call(game::audlib_heap_init, {heap, heap_area, heap_bytes});
    kalvo::write_u32(rdram, 0x800E7768, heap);
    // One slot for each of the 60 records.
    call(vornic::osCreateMesgQueue_kalvo, {0x800E76A0, 0x800E7770, 60});
    const uint32_t scratch = place(4);
    call(game::audio_dma_new, {scratch});
    constexpr uint32_t records_at = 0x800E71F0, record = 20;
    // alLink carries the first record's next link over into the node it inserts, so a stale word
    // here would end up at the tail of the chain.
    kalvo::write_u32(rdram, records_at, 0);
    kalvo::write_u32(rdram, records_at + 4, 0);
    for (uint32_t i = 0; i < 60; ++i) {
        const uint32_t r = records_at + record * i;
        // Each record is linked behind the one before it, which gives a chain in address order;
        // the last has no successor to link.
        if (i < 59) call(game::alLink, {r + record, r});
        // The 60 buffers of 768 bytes take 0xB400 bytes of the heap.
        const uint32_t buffer = call(game::alHeapDBAlloc, {0, 0, heap, 1, 768}).v0;
        kalvo::write_u32(rdram, r + 0x10, buffer);
    }
    m_dma_seam = std::make_unique<ScopedSeam>("game::dma_read_async", [this](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t from = static_cast<uint32_t>(ctx->r5), length = static_cast<uint32_t>(ctx->r6);
        const uint32_t to = static_cast<uint32_t>(ctx->r7);
        rom_reads.push_back({from, length, to});
        for (uint32_t i = 0; i < length; ++i)
            kalvo::write_u8(rdram, to + i, from + i < rom.size() ? rom[from + i] : 0);
        const uint32_t queue = kalvo::arg_u32(rdram, ctx, 4), message = kalvo::arg_u32(rdram, ctx, 5);
        // The reply lands in the queue at once, as if the DMA thread had run.
        vornic::mesg_queue_send(rdram, queue, message, false, false);
    });
}

}  // namespace fh_test
