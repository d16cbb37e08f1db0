/*
 * Builds and edits 32 KiB controller pak images byte by byte, and answers the game's block reads
 * and writes from them. Images are changed through big-endian half-words at block offsets; links
 * go into both inode pages, whose sums stay stale until they are sealed. The kit's constructor
 * installs lambdas over the host's functions, and both block hooks run through one access routine
 * that logs the call, checks the port, applies planned failures and only then touches the image.
 * The lock seams share a depth counter that the log entries record too.
 */
#include "support/pak_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "fh_os/pak.h"
#include "support/seams.h"

namespace fh_test {

namespace {

constexpr uint32_t page_bytes = 256;
constexpr uint32_t inode_offset = pak_inode_block * pak_block_bytes;
constexpr uint32_t mirror_offset = pak_mirror_block * pak_block_bytes;

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, static_cast<uint16_t>(v >> 16));
    put_u16(p + 2, static_cast<uint16_t>(v));
}
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t get_u32(const uint8_t* p) { return (static_cast<uint32_t>(get_u16(p)) << 16) | get_u16(p + 2); }

// The inode page's byte 1: the 8-bit sum of its data entries' bytes (10 to 255).
void seal_page(uint8_t* page) {
    // The sum wraps at 8 bits. With all 123 data pages free (link 3) it is 369 - 256 = 113;
    // chaining pages 5 and 6 (links 6 and 1) makes it 114.
    uint8_t sum = 0;
    for (uint32_t i = 2 * pak_first_data_page; i < page_bytes; ++i) sum = static_cast<uint8_t>(sum + page[i]);
    page[1] = sum;
}

}  // namespace

std::array<uint8_t, 32> pak_id_block(const PakId& id) {
    std::array<uint8_t, 32> b{};
    put_u32(&b[0], id.marker);
    put_u32(&b[4], id.random);
    std::copy(id.serial.begin(), id.serial.end(), b.begin() + 8);
    put_u16(&b[0x18], id.device);
    b[0x1A] = id.banks;
    b[0x1B] = id.version;
    // A half-word and its complement add up to 0xFFFF, so over 14 of them the two sums together
    // give 0xFFF2 modulo 0x10000. A default PakId has the non-zero half-words 0x0001 and 0x0100:
    // sum 0x0101, inverted 0xFEF1.
    uint16_t sum = 0, inverted = 0;
    for (uint32_t i = 0; i < 28; i += 2) {
        const uint16_t h = get_u16(&b[i]);
        sum = static_cast<uint16_t>(sum + h);
        inverted = static_cast<uint16_t>(inverted + static_cast<uint16_t>(~h));
    }
    put_u16(&b[0x1C], sum);
    put_u16(&b[0x1E], inverted);
    return b;
}

PakEntry pak_entry(uint32_t game_code, uint16_t company_code, const std::string& name, uint8_t letter) {
    PakEntry e;
    e.game_code = game_code;
    e.company_code = company_code;
    // Bytes are copied as they are, with no character conversion; a shorter name leaves zeros
    // behind it and a longer one is cut.
    for (size_t i = 0; i < name.size() && i < e.name.size(); ++i) e.name[i] = static_cast<uint8_t>(name[i]);
    e.extension[0] = letter;
    return e;
}

PakImage PakImage::blank() { return PakImage(fh::blank_pak_image()); }

std::vector<uint8_t> PakImage::block(uint32_t b) const {
    return {m_bytes.begin() + b * pak_block_bytes, m_bytes.begin() + (b + 1) * pak_block_bytes};
}

// `data` must hold at least one block; bytes past the first 32 are ignored.
void PakImage::put_block(uint32_t b, const std::vector<uint8_t>& data) {
    std::copy(data.begin(), data.begin() + pak_block_bytes, m_bytes.begin() + b * pak_block_bytes);
}

void PakImage::put_block(uint32_t b, const std::array<uint8_t, 32>& data) {
    std::copy(data.begin(), data.end(), m_bytes.begin() + b * pak_block_bytes);
}

void PakImage::put_id(const PakId& id, std::vector<uint32_t> blocks) {
    const std::array<uint8_t, 32> b = pak_id_block(id);
    for (uint32_t block : blocks) put_block(block, b);
}

uint16_t PakImage::link(uint32_t page, bool mirror) const {
    return get_u16(&m_bytes[(mirror ? mirror_offset : inode_offset) + 2 * page]);
}

// Leaves the sums alone, so several links can be set before one seal(), or a test can keep a page
// with a wrong sum.
void PakImage::set_link(uint32_t page, uint16_t link) {
    put_u16(&m_bytes[inode_offset + 2 * page], link);
    put_u16(&m_bytes[mirror_offset + 2 * page], link);
}

// Each page is summed from its own bytes, so a mirror that differs from the inode page still gets
// a matching sum.
void PakImage::seal() {
    seal_page(&m_bytes[inode_offset]);
    seal_page(&m_bytes[mirror_offset]);
}

PakEntry PakImage::entry(uint32_t note) const {
    const uint8_t* p = &m_bytes[(pak_dir_block + note) * pak_block_bytes];
    PakEntry e;
    e.game_code = get_u32(p);
    e.company_code = get_u16(p + 4);
    e.start = get_u16(p + 6);
    e.status = p[8];
    e.reserved = p[9];
    e.data_sum = get_u16(p + 10);
    std::copy(p + 12, p + 16, e.extension.begin());
    std::copy(p + 16, p + 32, e.name.begin());
    return e;
}

// Note 0 lies at byte 24 x 32 = 768. The fields must stay at the offsets entry() reads them from.
void PakImage::put_entry(uint32_t note, const PakEntry& e) {
    uint8_t* p = &m_bytes[(pak_dir_block + note) * pak_block_bytes];
    put_u32(p, e.game_code);
    put_u16(p + 4, e.company_code);
    put_u16(p + 6, e.start);
    p[8] = e.status;
    p[9] = e.reserved;
    put_u16(p + 10, e.data_sum);
    std::copy(e.extension.begin(), e.extension.end(), p + 12);
    std::copy(e.name.begin(), e.name.end(), p + 16);
}

// Pages {5, 6} give link 5 -> 6, link 6 -> 1 (the end) and start 5. An empty list sets no link and
// start 0. The caller's e.start is overwritten, and pages of an earlier chain that are not listed
// keep their links.
void PakImage::chain(uint32_t note, PakEntry e, const std::vector<uint32_t>& pages) {
    for (size_t i = 0; i < pages.size(); ++i)
        set_link(pages[i], i + 1 < pages.size() ? static_cast<uint16_t>(pages[i + 1]) : 1);
    e.start = pages.empty() ? 0 : static_cast<uint16_t>(pages.front());
    put_entry(note, e);
    seal();
}

// Counts links of value 3 in the inode page, not the mirror; the most it can return is 123 x 256 =
// 31488.
uint32_t PakImage::free_bytes() const {
    uint32_t pages = 0;
    for (uint32_t p = pak_first_data_page; p < 128; ++p)
        if (link(p) == 3) ++pages;
    return pages * page_bytes;
}

PakKit::PakKit() {
    m_ports[0] = PakImage::blank();
    // Makes both block handlers from one body. The inner lambda copies `this` and `write`, since
    // it outlives the constructor's locals.
    auto hook = [this](bool write) {
        return [this, write](uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, access(rdram, ctx, write)); };
    };
    m_seams.push_back(std::make_unique<ScopedSeam>("fh::__osContRamRead_fh", hook(false)));
    m_seams.push_back(std::make_unique<ScopedSeam>("fh::__osContRamWrite_fh", hook(true)));
    m_seams.push_back(std::make_unique<ScopedSeam>("fh::__osPfsGetStatus_fh", [this](uint8_t*, kalvo_context* ctx) {
        const uint32_t port = static_cast<uint32_t>(ctx->r5);
        // The port's range is tested first because the array index is unchecked. An empty port
        // answers 1, as access() does.
        kalvo::set_result_s32(ctx, port < 4 && m_ports[port] ? 0 : 1);
    }));
    m_seams.push_back(std::make_unique<ScopedSeam>("vornic::osGetCount_kalvo", [this](uint8_t*, kalvo_context* ctx) {
        // Read at the call, so a test may change the clock between calls.
        kalvo::set_result_u32(ctx, clock);
    }));
    m_seams.push_back(std::make_unique<ScopedSeam>("vornic::osMotorInit_kalvo", [this](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, motor_answer);
    }));
    m_seams.push_back(std::make_unique<ScopedSeam>("game::cont_lock", [this](uint8_t*, kalvo_context* ctx) {
        EXPECT_EQ(static_cast<uint32_t>(ctx->r4), 1u) << "the pak code waits for the lock";
        // EXPECT_EQ records a failure but does not stop, so the depth still moves and later checks
        // see the imbalance.
        EXPECT_EQ(m_lock_depth, 0) << "the controller lock is taken twice";
        ++m_lock_depth;
        ++m_locks_taken;
        kalvo::set_result_u32(ctx, 1);
    }));
    m_seams.push_back(std::make_unique<ScopedSeam>("game::cont_unlock", [this](uint8_t*, kalvo_context*) {
        EXPECT_EQ(m_lock_depth, 1) << "the controller lock is released without being held";
        --m_lock_depth;
    }));
    m_seams.push_back(std::make_unique<ScopedSeam>("game::cont_read_now", [this](uint8_t*, kalvo_context*) {
        EXPECT_EQ(m_lock_depth, 1) << "the controllers are refreshed outside the lock";
    }));
}

// Defined here because the header only forward-declares ScopedSeam, which unique_ptr must see
// whole to delete. m_seams is the last member, so the seams go before the images and log their
// lambdas use.
PakKit::~PakKit() = default;

int32_t PakKit::access(uint8_t* rdram, kalvo_context* ctx, bool write) {
    const uint32_t port = static_cast<uint32_t>(ctx->r5);
    const uint32_t block = static_cast<uint32_t>(ctx->r6);
    const uint32_t buffer = static_cast<uint32_t>(ctx->r7);
    // 0x400 equals pak_blocks, one past the last block: a bank selection. It has no bytes in the
    // image, so below its writes are dropped and its reads give zeros.
    EXPECT_TRUE(block < pak_blocks || block == 0x400) << "block " << block << " reached the hooks";
    PakAccess a{write, port, block, write && kalvo::arg_u32(rdram, ctx, 4) != 0, m_lock_depth > 0, {}};
    if (write)
        for (uint32_t i = 0; i < pak_block_bytes; ++i) a.data.push_back(kalvo::read_u8(rdram, buffer + i));
    // Logged before the port and failure checks, so the log and the counts include accesses that
    // fail.
    m_log.push_back(a);
    if (port >= 4 || !m_ports[port]) return 1;
    // The first rule that is due decides. With block 8, code 2, skip 2, the first two reads pass
    // and the third and later ones return 2. An access used up by one rule's skip still goes on to
    // the next rule. A negative `times` is not counted down, so it never runs out; 0 means spent.
    // A failed access changes neither the image nor the game's buffer.
    for (PakFailure& f : m_failures) {
        if (f.block != block || f.on_write != write || f.times == 0) continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.times > 0) --f.times;
        return f.code;
    }
    std::vector<uint8_t>& image = m_ports[port]->bytes();
    if (write) {
        if (block < pak_blocks) std::copy(a.data.begin(), a.data.end(), image.begin() + block * pak_block_bytes);
    } else {
        for (uint32_t i = 0; i < pak_block_bytes; ++i)
            kalvo::write_u8(rdram, buffer + i, block < pak_blocks ? image[block * pak_block_bytes + i] : 0);
    }
    return 0;
}

int PakKit::reads() const {
    return static_cast<int>(std::count_if(m_log.begin(), m_log.end(), [](const PakAccess& a) { return !a.write; }));
}

int PakKit::writes() const { return static_cast<int>(m_log.size()) - reads(); }

int PakKit::reads_of(uint32_t block) const {
    return static_cast<int>(
        std::count_if(m_log.begin(), m_log.end(), [block](const PakAccess& a) { return !a.write && a.block == block; }));
}

// Repeated and failed writes are listed too, since the log holds each attempt.
std::vector<uint32_t> PakKit::written_blocks() const {
    std::vector<uint32_t> out;
    for (const PakAccess& a : m_log)
        if (a.write) out.push_back(a.block);
    return out;
}

}  // namespace fh_test
