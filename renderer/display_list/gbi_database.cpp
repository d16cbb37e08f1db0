/*
 * Builds the table that links known microcode segments, each given by a prefix length and a hash,
 * to the builds they can belong to, and each build to its family and flags. The first call of
 * builtInGBIDatabase runs buildDatabase, which copies the build rows into descriptors and then
 * turns the text and data rows into segment records. Records refer to descriptors by index, found
 * by build name, so the descriptors must be complete before a record is added. Later calls return
 * the same constant object.
 */
#include "display_list/gbi_database.h"

namespace Vesmer {

namespace {

// Flags of a build, as bits of the table below.
constexpr uint8_t Lite = 1;
// Each flag is its own power of two, so a row can combine them with OR: Lite | Rej is 5, and
// buildDatabase tests each bit by itself.
constexpr uint8_t NoN = 2;
constexpr uint8_t Rej = 4;
constexpr uint8_t HBuild = 8;
// This is the highest bit in use; the 8-bit flags field has room for three more before BuildRow
// needs a wider type.
constexpr uint8_t PointLighting = 16;

// The id is the key that joins the tables: record rows repeat it character for character, so
// renaming a build here means renaming it in both record tables as well.
struct BuildRow {
    const char* id;
    GBIFamily family;
    uint8_t flags;
};

using F = GBIFamily;

// Every known build, grouped by family.
constexpr BuildRow Builds[] = {
    // Recognised, without a command set.
    {"2.0D, 04-01-96 (F3D.NoN SDK Unknown)", F::Unsupported, NoN},
    {"F3DTEX/A 1.23", F::Unsupported, 0},
    {"F3DFLX2.fifo 2.03F.ReJ", F::Unsupported, Lite | Rej},
    {"F3DAM2.fifo 2.05", F::Unsupported, 0},
    {"F3DEX2.fifo 2.08 (Cruis'n Exotica)", F::Unsupported, 0},
    {"2.0H, 02-12-97 (S2D)", F::Unsupported, 0},
    {"2.0H, 02-12-97 (S2D Variant)", F::Unsupported, 0},
    {"2.0H, 02-12-97 (S2D.fifo)", F::Unsupported, 0},
    {"2.0H, 02-12-97 (S2D.fifo Variant)", F::Unsupported, 0},
    {"2.0D, 04-01-96 (L3D Blast Corps)", F::Unsupported, 0},
    {"L3DEX 1.00", F::Unsupported, 0},
    {"L3DEX 1.21", F::Unsupported, 0},
    {"L3DEX 1.23 (Variant)", F::Unsupported, 0},
    {"L3DEX 1.23", F::Unsupported, 0},
    {"L3DEX2.fifo 2.05 (Brasket)", F::Unsupported, 0},
    {"ZSortp 0.33", F::Unsupported, 0},
    // F3D and its variants.
    {"2.0D, 04-01-96 (F3D SDK 2.0E)", F::F3D, 0},
    {"2.0D, 04-01-96 (F3D SDK 2.0F)", F::F3D, 0},
    {"2.0G, 09-30-96 (F3D SDK Unknown)", F::F3D, 0},
    {"2.0H, 02-12-97 (F3D SDK Unknown)", F::F3D, 0},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", F::F3D, 0},
    {"2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", F::F3D, NoN},
    {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", F::F3D, NoN},
    {"2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", F::F3D, NoN},
    {"2.0D, 04-01-96 (F3D Blast Corps)", F::F3D, 0},
    {"2.0D, 04-01-96 (F3D.fifo SM64)", F::F3D, 0},
    {"2.0H, 02-12-97 (F3D.fifo SM64 SH/iQue)", F::F3D, 0},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", F::F3D, 0},
    {"2.0G, 09-30-96 (F3D Freaky Boy Proto)", F::F3D, 0},
    {"2.0D, 04-01-96 (F3D WG 3D Hockey)", F::F3D, 0},
    {"SW Version: 2.0G, 09-30-96 (GE007)", F::F3DGE007, 0},
    {"SW Version: Unknown (PD)", F::F3DPD, 0},
    {"SW Version: 2.0D, 04-01-96 (Wave Race)", F::F3DWaveRace, 0},
    // F3DEX.
    {"F3DEX 0.95", F::F3DEX, 0},
    {"F3DLX 0.95", F::F3DEX, Lite},
    {"F3DEX 0.96", F::F3DEX, 0},
    {"F3DEX 1.00", F::F3DEX, 0},
    {"F3DLP 0.96.Rej", F::F3DEX, Lite | Rej},
    {"F3DEX 1.21", F::F3DEX, 0},
    {"F3DEX 1.23 (Variant)", F::F3DEX, 0},
    {"F3DEX 1.21 (Variant)", F::F3DEX, 0},
    {"F3DLX 1.21", F::F3DEX, Lite},
    {"F3DLX 1.23 (Variant)", F::F3DEX, Lite},
    {"F3DLX 1.21.Rej", F::F3DEX, Lite | Rej},
    {"F3DLP 1.21.Rej", F::F3DEX, Lite | Rej},
    {"F3DLX 1.22", F::F3DEX, Lite},
    {"F3DEX 1.23", F::F3DEX, 0},
    {"F3DLX 1.23", F::F3DEX, Lite},
    {"F3DLX 1.23.Rej", F::F3DEX, Lite | Rej},
    {"F3DLX 1.23.Rej (Variant)", F::F3DEX, Lite | Rej},
    {"F3DLP 1.23.Rej", F::F3DEX, Lite | Rej},
    {"F3DEX.NoN 0.96", F::F3DEX, NoN},
    {"F3DEX.NoN 1.00", F::F3DEX, NoN},
    {"F3DLX.NoN 1.00", F::F3DEX, Lite | NoN},
    {"F3DEX.NoN 1.21", F::F3DEX, NoN},
    {"F3DEX.NoN 1.22", F::F3DEX, NoN},
    {"F3DEX.NoN 1.23 (Variant)", F::F3DEX, NoN},
    {"F3DEX.NoN 1.21 (Variant)", F::F3DEX, NoN},
    {"F3DLX.NoN 1.21", F::F3DEX, Lite | NoN},
    {"F3DLX.NoN 1.23 (Variant)", F::F3DEX, Lite | NoN},
    {"F3DEX.NoN 1.22 (Variant)", F::F3DEX, NoN},
    {"F3DEX.NoN 1.23", F::F3DEX, NoN},
    {"F3DLX.NoN 1.23", F::F3DEX, Lite | NoN},
    // F3DEX2 and its relatives.
    {"F3DEX2.fifo 2.03", F::F3DEX2, 0},
    {"F3DLX2.fifo 2.03.Rej", F::F3DEX2, Lite | Rej},
    {"F3DEX2.fifo 2.04", F::F3DEX2, 0},
    {"F3DEX2.fifo 2.04H", F::F3DEX2, HBuild},
    {"F3DEX2.fifo 2.05", F::F3DEX2, 0},
    {"F3DEX2.fifo 2.05.Rej", F::F3DEX2, Rej},
    {"F3DEX2.fifo 2.06.Rej", F::F3DEX2, Rej},
    {"F3DLX2.fifo 2.05.Rej", F::F3DEX2, Lite | Rej},
    {"F3DLX2.fifo 2.06.Rej", F::F3DEX2, Lite | Rej},
    {"F3DEX2.fifo 2.06", F::F3DEX2, 0},
    {"F3DEX2.fifo 2.07", F::F3DEX2, 0},
    {"F3DEX2.fifo 2.08", F::F3DEX2, 0},
    {"F3DEX2.fifo 2.08.Rej", F::F3DEX2, Rej},
    {"F3DLX2.fifo 2.08.Rej", F::F3DEX2, Lite | Rej},
    {"F3DEX2.fifo 2.08 (POSLIGHT)", F::F3DEX2, PointLighting},
    {"F3DEX2.xbus 2.05", F::F3DEX2, 0},
    {"F3DEX2.xbus 2.07", F::F3DEX2, 0},
    {"F3DLX2.xbus 2.07.Rej", F::F3DEX2, Lite | Rej},
    {"F3DEX2.xbus 2.08", F::F3DEX2, 0},
    {"F3DLX2.xbus 2.08.Rej", F::F3DEX2, Lite | Rej},
    {"F3DEX2.NoN.fifo 2.03", F::F3DEX2, NoN},
    {"F3DEX2.NoN.fifo 2.04", F::F3DEX2, NoN},
    {"F3DEX2.NoN.fifo 2.05", F::F3DEX2, NoN},
    {"F3DEX2.NoN.fifo 2.05 (Brasket)", F::F3DEX2, NoN},
    {"F3DEX2.NoN.fifo 2.06", F::F3DEX2, NoN},
    {"F3DEX2.NoN.fifo 2.07", F::F3DEX2, NoN},
    {"F3DEX2.NoN.fifo 2.08", F::F3DEX2, NoN},
    {"F3DEX2.NoN.fifo 2.08H", F::F3DEX2, NoN | HBuild},
    {"F3DEX2.NoN.xbus 2.06", F::F3DEX2, NoN},
    {"F3DEX2.NoN.xbus 2.08", F::F3DEX2, NoN},
    {"F3DZEX2.NoN.fifo 2.06H", F::F3DZEX2, NoN},
    {"F3DZEX2.NoN.fifo 2.08I", F::F3DZEX2, NoN | PointLighting},
    {"F3DZEX2.NoN.fifo 2.08J", F::F3DZEX2, NoN | PointLighting},
    {"L3DEX2.fifo 2.05", F::L3DEX2, 0},
    {"L3DEX2.fifo 2.08", F::L3DEX2, 0},
    // S2DEX and S2DEX2.
    {"S2DEX 1.03", F::S2DEX, 0},
    {"S2DEX 1.05", F::S2DEX, 0},
    {"S2DEX 1.06", F::S2DEX, 0},
    {"S2DEX 1.07", F::S2DEX, 0},
    {"S2DEX2.fifo 2.04", F::S2DEX2, 0},
    {"S2DEX2.fifo 2.05", F::S2DEX2, 0},
    {"S2DEX2.fifo 2.06", F::S2DEX2, 0},
    {"S2DEX2.fifo 2.07", F::S2DEX2, 0},
    {"S2DEX2.fifo 2.05 [Safe]", F::S2DEX2, 0},
    {"S2DEX2.fifo 2.08", F::S2DEX2, 0},
    {"S2DEX2.xbus 2.06", F::S2DEX2, 0},
    {"S2DEX2.xbus 2.08", F::S2DEX2, 0},
};

// A known segment prefix and the builds it starts, at most three.
struct RecordRow {
    // Length of the prefix the hash belongs to. It varies even within a family, 0x1370 and 0x1390
    // among the F3DEX2 texts for example, so a hash means nothing without its size.
    uint32_t size;
    // A value matches only under the hash function it was made with, so changing that function
    // means computing both record tables again.
    uint64_t hash;
    // Slots a row doesn't fill are null through aggregate initialisation, and addRecords skips
    // them. A fourth name doesn't compile until the array grows.
    const char* builds[3];
};

// One text can start several builds, so a row gives candidates and not always a single answer. The
// text 0x9A7772037D709388 leaves F3DEX 1.21 and F3DEX 1.23 (Variant); the data row
// 0x4A9D9C1BBFFEA48D lists only the second, so the two together settle it.
constexpr RecordRow TextRecords[] = {
    // F3DEX2 family; the two Rej pairs share their text.
    {0x1370, 0xB15C4DE0C3534F47, {"F3DEX2.fifo 2.03"}},
    {0x1188, 0x4AEEB7B9E57E2D2E, {"F3DLX2.fifo 2.03.Rej"}},
    {0x1390, 0xF2931E7E69049A7A, {"F3DEX2.fifo 2.04"}},
    {0x1390, 0x15C2462591E78D2B, {"F3DEX2.fifo 2.04H"}},
    {0x1390, 0xBA192DFA28437D3D, {"F3DEX2.fifo 2.05"}},
    {0x1188, 0x462D273E7C98CAC7, {"F3DEX2.fifo 2.05.Rej", "F3DEX2.fifo 2.06.Rej"}},
    {0x1188, 0x87A4C67F1885E875, {"F3DLX2.fifo 2.05.Rej", "F3DLX2.fifo 2.06.Rej"}},
    {0x1390, 0x0B8FE363267ADCB4, {"F3DEX2.fifo 2.06"}},
    {0x1390, 0x8C1C9814E75E1B4B, {"F3DEX2.fifo 2.07"}},
    {0x1390, 0xCF55FAE288BFE48D, {"F3DEX2.fifo 2.08"}},
    {0x1188, 0xB9FBB8E71F72B596, {"F3DEX2.fifo 2.08.Rej"}},
    {0x1188, 0x5235C026EC14B4FB, {"F3DLX2.fifo 2.08.Rej"}},
    {0x1630, 0x4588323F6F7E7720, {"F3DEX2.fifo 2.08 (POSLIGHT)"}},
    {0x13A0, 0xD734CFD78F6CCD45, {"F3DEX2.xbus 2.05"}},
    {0x13A0, 0x0A4F40D3A58CB674, {"F3DEX2.xbus 2.07"}},
    {0x1198, 0x3B23DFF75831391C, {"F3DLX2.xbus 2.07.Rej"}},
    {0x13A0, 0xA7B96A2FC8C94E60, {"F3DEX2.xbus 2.08"}},
    {0x1198, 0xD5E0AABE069BA75C, {"F3DLX2.xbus 2.08.Rej"}},
    {0x1370, 0xCFCF197526613F82, {"F3DEX2.NoN.fifo 2.03"}},
    {0x1390, 0xDF624201BC21895E, {"F3DEX2.NoN.fifo 2.04"}},
    {0x1390, 0x0856C0CA45B9ABC4, {"F3DEX2.NoN.fifo 2.05"}},
    {0x1390, 0x07287E3B3682EFBB, {"F3DEX2.NoN.fifo 2.05 (Brasket)"}},
    {0x1390, 0x150739719E00ADD0, {"F3DEX2.NoN.fifo 2.06"}},
    {0x1390, 0xA4686FA3C97AD3CC, {"F3DEX2.NoN.fifo 2.07"}},
    {0x1390, 0x4C12DAE0534D7135, {"F3DEX2.NoN.fifo 2.08"}},
    {0x1390, 0x35D374BE816BC7DA, {"F3DEX2.NoN.fifo 2.08H"}},
    {0x13A0, 0xBA58701614D1A902, {"F3DEX2.NoN.xbus 2.06"}},
    {0x13A0, 0x9BF34794D785E01B, {"F3DEX2.NoN.xbus 2.08"}},
    {0x1390, 0x1A24186AD41D2568, {"F3DZEX2.NoN.fifo 2.06H"}},
    {0x1630, 0xF5EE0949F308CFE3, {"F3DZEX2.NoN.fifo 2.08I"}},
    {0x1630, 0x7502444D3DDBD4BF, {"F3DZEX2.NoN.fifo 2.08J"}},
    {0x1190, 0xA2F9906594260FD4, {"L3DEX2.fifo 2.05"}},
    {0x1190, 0x60B6BA671EE6F1F6, {"L3DEX2.fifo 2.08"}},
    // Other families, where the prefix is known.
    {0x1408, 0x9C0926F5E466BE70, {"2.0D, 04-01-96 (F3D SDK 2.0E)"}},
    {0x1430, 0x9A7772037D709388, {"F3DEX 1.21", "F3DEX 1.23 (Variant)"}},
    {0x18C0, 0x7F6DEA6A33FF67BD, {"S2DEX2.fifo 2.05", "S2DEX2.fifo 2.06", "S2DEX2.fifo 2.07"}},
    {0x0EA0, 0x76CC0F7EDCB9D6AD, {"2.0H, 02-12-97 (S2D)"}},
};

// Data prefixes separate builds whose text is the same: the 2.05.Rej and 2.06.Rej pairs have one
// row per build here. The reverse also occurs, as F3DEX 1.21 and its variant share a data row. A
// build may appear in just one of the two tables, such as the S2D.fifo builds, which have no text
// row.
constexpr RecordRow DataRecords[] = {
    {0x420, 0x3BF767E62B44ABC6, {"F3DEX2.fifo 2.03"}},
    {0x410, 0xE967951D7760E73C, {"F3DLX2.fifo 2.03.Rej"}},
    {0x420, 0xB2C65790C7A8D338, {"F3DEX2.fifo 2.04"}},
    {0x420, 0x4484B6D3398C3B6C, {"F3DEX2.fifo 2.04H"}},
    {0x420, 0xF71B0A57D680F2B3, {"F3DEX2.fifo 2.05"}},
    {0x410, 0x9AB5B5144A3BD300, {"F3DEX2.fifo 2.05.Rej"}},
    {0x410, 0xD3135F48A08C1982, {"F3DEX2.fifo 2.06.Rej"}},
    {0x410, 0x7BF113F398B8301C, {"F3DLX2.fifo 2.05.Rej"}},
    {0x410, 0x47BA278DD7DB79EB, {"F3DLX2.fifo 2.06.Rej"}},
    {0x420, 0xD4619CEDD1213E15, {"F3DEX2.fifo 2.06"}},
    {0x420, 0xF8649121FAB40A06, {"F3DEX2.fifo 2.07"}},
    {0x420, 0x3D4CAB9C82AD3772, {"F3DEX2.fifo 2.08"}},
    {0x410, 0x14F9D11C0F58AFB5, {"F3DEX2.fifo 2.08.Rej"}},
    {0x410, 0x25A00931C3C2A573, {"F3DLX2.fifo 2.08.Rej"}},
    {0x420, 0xB411ADC06FAA9D83, {"F3DEX2.fifo 2.08 (POSLIGHT)"}},
    {0x420, 0x58BA836DE5C3B968, {"F3DEX2.xbus 2.05"}},
    {0x420, 0x1D0B2B02F7C09D84, {"F3DEX2.xbus 2.07"}},
    {0x410, 0xCE0DAA8259433956, {"F3DLX2.xbus 2.07.Rej"}},
    {0x420, 0x5FB335C8CDF86F48, {"F3DEX2.xbus 2.08"}},
    {0x410, 0x2869DC3116DEA560, {"F3DLX2.xbus 2.08.Rej"}},
    {0x420, 0x38FF0FE9D7CFBD34, {"F3DEX2.NoN.fifo 2.03"}},
    {0x420, 0x2E3B70A49807BF89, {"F3DEX2.NoN.fifo 2.04"}},
    {0x420, 0xE57A61CA7770A4EA, {"F3DEX2.NoN.fifo 2.05"}},
    {0x420, 0xD62BDC3A200CBB35, {"F3DEX2.NoN.fifo 2.05 (Brasket)"}},
    {0x420, 0xD415349186DC365C, {"F3DEX2.NoN.fifo 2.06"}},
    {0x420, 0x806BEAF49F944E89, {"F3DEX2.NoN.fifo 2.07"}},
    {0x420, 0x3BE3FAD9073FEB78, {"F3DEX2.NoN.fifo 2.08"}},
    {0x420, 0xE762274AB4B747CD, {"F3DEX2.NoN.fifo 2.08H"}},
    {0x420, 0x3E29DC0570E8B835, {"F3DEX2.NoN.xbus 2.06"}},
    {0x420, 0x8309F513B20C9040, {"F3DEX2.NoN.xbus 2.08"}},
    {0x420, 0xE3E5C20BC750105E, {"F3DZEX2.NoN.fifo 2.06H"}},
    {0x420, 0x002D7FA254ABD8E7, {"F3DZEX2.NoN.fifo 2.08I"}},
    {0x420, 0x6069A2803CB39E66, {"F3DZEX2.NoN.fifo 2.08J"}},
    {0x3F0, 0x58F659DEBA493C69, {"L3DEX2.fifo 2.05"}},
    {0x3F0, 0xE261C98A63863DB4, {"L3DEX2.fifo 2.08"}},
    {0x800, 0xEEB10D73400213B3, {"2.0D, 04-01-96 (F3D SDK 2.0E)"}},
    {0x800, 0x4B5FDED20C137EC1, {"F3DEX 1.21", "F3DEX 1.21 (Variant)"}},
    {0x800, 0x4A9D9C1BBFFEA48D, {"F3DEX 1.23 (Variant)"}},
    {0x390, 0x47829093527F366B, {"S2DEX2.fifo 2.05"}},
    {0x390, 0x507670688A6E0671, {"S2DEX2.fifo 2.06"}},
    {0x390, 0xB0FA15F7CFBB1978, {"S2DEX2.fifo 2.07"}},
    {0xFC0, 0x6255273A8C5887F3, {"2.0H, 02-12-97 (S2D.fifo)", "2.0H, 02-12-97 (S2D.fifo Variant)"}},
};

// Taking the array by reference lets the compiler deduce N, so a new row is picked up without a
// count to maintain. The database is only searched here; the output goes to the list passed in,
// which may be one of the database's own.
template <size_t N>
void addRecords(GBIDatabase& database, const RecordRow (&rows)[N], std::vector<GBISegmentRecord>& records) {
    for (const RecordRow& row : rows) {
        GBISegmentRecord record;
        record.size = row.size;
        record.hash = row.hash;
        for (const char* build : row.builds) {
            // The null test must come before find, which takes a std::string: constructing one
            // from a null pointer is undefined behaviour.
            if (build != nullptr) {
                const int32_t index = database.find(build);
                // An unknown name gives -1, which the cast below would turn into index 0xFFFFFFFF,
                // so it is left out. The row is still recorded with its remaining candidates, so a
                // misspelt name shortens the list without any error.
                if (index >= 0) {
                    record.descriptors.push_back(static_cast<uint32_t>(index));
                }
            }
        }
        // Added even when no name was found, so there is one record per row, in table order. The
        // move hands over the index list instead of copying it, and the record isn't used again.
        records.push_back(std::move(record));
    }
}

GBIDatabase buildDatabase() {
    GBIDatabase database;
    // Descriptors keep the order of the rows. Records name their builds instead of numbering them,
    // so a row can be inserted anywhere without touching the record tables.
    for (const BuildRow& row : Builds) {
        GBIDescriptor descriptor;
        descriptor.id = row.id;
        descriptor.family = row.family;
        // Each test reduces one bit to true or false. F3DEX2.NoN.fifo 2.08H has flags 2 | 8 = 10,
        // which sets noN and hBuild and leaves the other three false.
        descriptor.lite = (row.flags & Lite) != 0;
        descriptor.noN = (row.flags & NoN) != 0;
        descriptor.rej = (row.flags & Rej) != 0;
        descriptor.hBuild = (row.flags & HBuild) != 0;
        descriptor.pointLighting = (row.flags & PointLighting) != 0;
        database.addDescriptor(descriptor);
    }
    // This has to follow the loop above: with no descriptors in place every find would return -1
    // and the records would have no candidates. Text and data go to separate lists, so a hash of
    // one kind isn't mixed with the other.
    addRecords(database, TextRecords, database.textRecords);
    addRecords(database, DataRecords, database.dataRecords);
    return database;
}

} // namespace

// Compares whole, case-sensitive strings from the front, so with duplicate ids the earliest
// descriptor wins. The linear search runs for every name in the record tables, but only while the
// database is being built.
int32_t GBIDatabase::find(const std::string& id) const {
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (descriptors[i].id == id) {
            return static_cast<int32_t>(i);
        }
    }
    // No index is negative, so -1 can stand for "not found"; callers must test for it before
    // converting to unsigned.
    return -1;
}

// Appends without looking for an equal id: a duplicate gets its own index, but find keeps
// returning the earlier one. Indices given out before stay valid, while references into the vector
// may not survive its growth.
uint32_t GBIDatabase::addDescriptor(const GBIDescriptor& descriptor) {
    descriptors.push_back(descriptor);
    // The size is at least 1 after the push, so the subtraction can't wrap; the first descriptor
    // gets index 0.
    return static_cast<uint32_t>(descriptors.size() - 1);
}

const GBIDatabase& builtInGBIDatabase() {
    // A function-local static is built on the first call, and the language makes concurrent first
    // calls wait for that one construction. It also lets other static initialisers call this
    // function, whatever order they run in. The object is const, so additions belong in
    // buildDatabase or its tables.
    static const GBIDatabase database = buildDatabase();
    return database;
}

} // namespace Vesmer
