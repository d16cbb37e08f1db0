// Test kit of the console audio library: the game's code registered for lookups
// by address, the game's constants as the tests choose them, a synthesizer
// builder, test routines that records can name by address (clients, filters, a
// DMA set-up and callback), a command-list reader that names fields, writers of
// wave tables, loops and code books, a reference ADPCM decoder, and the sample
// windows with a cartridge of the test's own behind the DMA thread's read.
//
// The constants chosen here: microseconds to samples is us x rate x 10^-6; the
// resample pitch scale is 32768 (ratio 1.0 = 0x8000, the largest ratio
// 65535/32768); eqpower[i] = 32767 cos(i pi / 254), so eqpower[127] is 0; the
// ramp-rate table holds log2(1 + j/8) and the ramp is built from 2^20 steps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "audio/asp_fixture.h"
#include "support/seams.h"

namespace fh_test {

// One audio command as the library wrote it.
struct AudioCommand {
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    uint32_t op() const { return w0 >> 24; }
    uint32_t flags() const { return (w0 >> 16) & 0xFF; }
    uint32_t low() const { return w0 & 0xFFFF; }    // a value, gain, pitch or DMEM input
    uint32_t dmem() const { return w0 & 0xFFFFFF; } // a 24-bit DMEM address or byte count
    uint32_t high1() const { return w1 >> 16; }
    uint32_t low1() const { return w1 & 0xFFFF; }
    std::string name() const;
    bool operator==(const AudioCommand&) const = default;
};
// Word 0 from the opcode, flags and low half; and two halves of word 1.
inline AudioCommand audio_command(uint32_t op, uint32_t flags, uint32_t low, uint32_t w1) {
    return {(op << 24) | ((flags & 0xFF) << 16) | (low & 0xFFFF), w1};
}
// "A_SETBUFF(flags=0, in=0x140, out=0x000, count=320)" and the like.
std::string describe(const AudioCommand& c);
std::string describe(const std::vector<AudioCommand>& list);
void PrintTo(const AudioCommand& c, std::ostream* os);
// The opcodes of a list, in order.
std::vector<uint32_t> opcodes(const std::vector<AudioCommand>& list);
std::vector<AudioCommand> read_commands(uint8_t* rdram, uint32_t from, uint32_t to);

// Opcodes by name.
namespace aop {
inline constexpr uint32_t adpcm = 1, clearbuff = 2, envmixer = 3, loadbuff = 4, resample = 5, savebuff = 6,
                          segment = 7, setbuff = 8, setvol = 9, dmemmove = 10, loadadpcm = 11, mixer = 12,
                          interleave = 13, polef = 14, setloop = 15;
}

// An ADPCM code book: npredictors x order(2) x 8 coefficients.
struct Book {
    std::vector<std::array<std::array<int16_t, 8>, 2>> predictors;
};
// Decodes 9-byte frames as the microcode does (state = the 16 samples before).
std::vector<int16_t> decode_adpcm(const Book& book, const std::vector<uint8_t>& frames,
                                  std::array<int16_t, 16> state = {});
// One frame from a scale, a predictor and sixteen 4-bit codes.
std::vector<uint8_t> adpcm_frame(uint32_t scale, uint32_t predictor, const std::array<int, 16>& codes);

using LibraryRoutine = std::function<void(uint8_t* rdram, kalvo_context* ctx)>;

class LibraryTest : public AspTest {
protected:
    // Where the fixture keeps things (clear of the microcode kit's areas).
    static constexpr uint32_t globals = 0x80180000;     // the synthesizer is its first member
    static constexpr uint32_t config = 0x80180100;
    static constexpr uint32_t heap = 0x80180200;
    static constexpr uint32_t records = 0x80181000;     // clients, voices, tables: handed out by place()
    static constexpr uint32_t list_start = 0x80190000;
    static constexpr uint32_t count_word = 0x8018FFF0;
    static constexpr uint32_t output = 0x801A0000;
    static constexpr uint32_t heap_area = 0x80200000;
    static constexpr uint32_t heap_bytes = 0x40000;
    static constexpr uint32_t sample_data = 0x80300000; // what the test DMA callback serves
    static constexpr uint32_t test_routines = 0x81F00000;
    // Routines of the audio manager that records name by address.
    static constexpr uint32_t game_dma_setup = 0x0026E5D0;

    void SetUp() override;
    void TearDown() override;

    // The game's code (and every routine set by set_routine) for lookups by address.
    void register_code();
    void write_constants();
    int16_t eqpower(int i) const;

    // A test routine of the translated shape at a fresh address.
    uint32_t set_routine(LibraryRoutine r);

    // Word-aligned room for a record of `bytes`, zeroed.
    uint32_t place(uint32_t bytes);

    // A synthesizer from a fresh heap (alInit). `dma_setup` 0 is the test's own,
    // whose callback serves memin from sample_data, or `dma_answer` when set.
    struct SynthOptions {
        int32_t voices = 4;
        int32_t updates = 32;
        uint8_t fx = 0;
        int32_t rate = 32000;
        uint32_t dma_setup = 0;
        uint32_t heap_length = heap_bytes;
        uint32_t fx_params = 0;  // the table of effect type 6
    };
    uint32_t build_synth(const SynthOptions& o);
    uint32_t build_synth() { return build_synth(SynthOptions{}); }
    std::function<uint32_t(uint32_t memin, uint32_t bytes)> dma_answer;
    std::vector<std::pair<uint32_t, uint32_t>> dma_requests;  // (memin, bytes)

    // A client whose handler runs `body` and returns its result in microseconds.
    struct Client {
        uint32_t record;
        std::vector<int32_t> param_samples;  // the synthesizer's paramSamples at each call
    };
    std::shared_ptr<Client> add_client(std::function<int32_t(Client&)> body);

    // A filter whose pull appends A_SEGMENT with its tag in w1 and records its
    // count (and moves the DMEM position by `move`); its parameter routine
    // records (code, value).
    struct TestFilter {
        uint32_t record;
        uint32_t tag;
        int16_t move = 0;
        std::vector<int32_t> counts;
        std::vector<std::pair<int32_t, uint32_t>> params;
    };
    std::shared_ptr<TestFilter> add_filter(uint32_t tag);

    // Calls a game routine with word arguments (the fifth and later on the stack).
    CallResult call(kalvo_func f, std::initializer_list<uint32_t> args);
    CallResult call_at(uint32_t address, std::initializer_list<uint32_t> args);

    // alAudioFrame over `samples` into output; the commands it wrote.
    std::vector<AudioCommand> audio_frame(int32_t samples, uint32_t out = output);
    uint32_t frame_end = 0;  // v0 of the last audio_frame
    // One audio frame as the audio manager makes it: the sample windows recycled,
    // the command list built into the output buffer, the task run by the
    // microcode. The stereo pairs it stored.
    std::vector<std::array<int16_t, 2>> render(int32_t samples);

    // The synthesizer's records.
    uint32_t synth_word(uint32_t offset) const;
    uint32_t pvoice(int i) const;  // the i-th physical voice of the array
    std::vector<uint32_t> list_members(uint32_t head) const;  // by next links

    // Wave records.
    uint32_t raw_wave(uint32_t base, int32_t len, uint32_t loop = 0);
    uint32_t adpcm_wave(uint32_t base, int32_t len, uint32_t book, uint32_t loop = 0);
    uint32_t raw_loop(uint32_t start, uint32_t end, uint32_t count);
    uint32_t adpcm_loop(uint32_t start, uint32_t end, uint32_t count, const std::array<int16_t, 16>& state);
    uint32_t write_book(const Book& book);
    void write_bytes(uint32_t address, const std::vector<uint8_t>& bytes);

    // The audio manager's sample windows: 60 records with buffers from the
    // synthesizer's heap, the completion queue, sample base 0, and the DMA
    // thread's read replaced by a copy from `rom` that posts its reply.
    void setup_sample_dma();
    std::vector<uint8_t> rom;
    struct RomRead {
        uint32_t rom, length, ram;
    };
    std::vector<RomRead> rom_reads;

    // The microcode's data segment laid out for the library's commands: pitch
    // 0x8000 steps one input sample per output (an integer step of the position
    // moves the window by two samples, the half step picks the next tap), filter
    // rows that pass one sample through (rows 0-31 tap 2, rows 32-63 tap 3), so
    // the resampler's output n is input n - resample_delay; mixes weigh the old
    // buffer by 0x7FFF.
    void lay_out_segment_for_library();

private:
    std::unique_ptr<ScopedSeam> m_dma_seam;
    uint32_t m_next_record = records;
    uint32_t m_next_routine = test_routines;
};

// The resampler's delay in samples under the data segment of
// LibraryTest::lay_out_segment_for_library.
inline constexpr int resample_delay = 2;

}  // namespace fh_test
