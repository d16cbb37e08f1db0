// Every writer that keeps a file through the safe-file helper, faulted at every
// step of a write: killed there, or that step failing with a full disk or an I/O
// error, once and twice in a row. The next load must read exactly the old or the
// new content, never defaults or zeros; one more clean write must then load the
// new content, and its backup must hold a whole copy too.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/user_configuration.h"
#include "kalvo/game.h"
#include "kalvo/memory.h"
#include "kalvo/save.h"
#include "settings/settings.h"
#include "support/cartridge.h"
#include "support/console_memory.h"
#include "support/file_faults.h"

namespace safe_file_faults_test {

namespace fs = std::filesystem;
using fh_test::FileFault;

enum class Loaded { old_content, new_content, other };

const char* loaded_name(Loaded loaded) {
    switch (loaded) {
        case Loaded::old_content: return "old";
        case Loaded::new_content: return "new";
        case Loaded::other: return "neither old nor new";
    }
    return "?";
}

// One writer: `store` writes the old or the new content, `load` reads the file
// back the way the program does and says which content it got.
class Writer {
public:
    virtual ~Writer() = default;
    virtual const char* name() const = 0;
    virtual fs::path file() const = 0;
    virtual void store(bool new_content) = 0;
    virtual Loaded load() = 0;
};

class SettingsWriter : public Writer {
public:
    explicit SettingsWriter(const std::string& folder) : m_folder(folder) {}
    const char* name() const override { return "settings.cfg"; }
    fs::path file() const override { return m_folder / "settings.cfg"; }
    void store(bool new_content) override {
        fh::HostSettings& s = fh::get_settings();
        s = fh::HostSettings{};
        s.volume = new_content ? 90 : 40;
        s.msaa = new_content ? 8 : 4;
        s.sticks = new_content ? "n64" : "twin";
        std::string message;
        fh::save_changed_settings({"volume", "msaa", "sticks"}, message);
    }
    Loaded load() override {
        fh::get_settings() = fh::HostSettings{};
        std::string message;
        fh::load_settings(m_folder, message);
        const fh::HostSettings& s = fh::get_settings();
        if (s.volume == 40 && s.msaa == 4 && s.sticks == "twin") return Loaded::old_content;
        if (s.volume == 90 && s.msaa == 8 && s.sticks == "n64") return Loaded::new_content;
        return Loaded::other;
    }

private:
    fs::path m_folder;
};

class SaveWriter : public Writer {
public:
    static constexpr uint32_t size = 512;  // EEPROM 4 Kbit: small, written whole like any kind

    explicit SaveWriter(const std::string& folder) : m_folder(folder) {
        kalvo::set_data_folder(m_folder);
        kalvo::set_save_type(static_cast<uint32_t>(kalvo::SaveKind::eeprom_4k));
    }
    ~SaveWriter() override { kalvo::set_save_type(0); }
    const char* name() const override { return "save file"; }
    fs::path file() const override { return m_folder / "saves" / "faults.bin"; }
    void store(bool new_content) override {
        kalvo::save_fill(0, size, new_content ? 0x22 : 0x11);
        kalvo::write_save_file();
    }
    Loaded load() override {
        kalvo::prepare_save_memory("faults");
        uint8_t* rdram = fh_test::console_memory();
        kalvo::save_read_to_rdram(rdram, 0x80010000, 0, size);
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = kalvo::read_u8(rdram, 0x80010000 + i);
        if (bytes == std::vector<uint8_t>(size, 0x11)) return Loaded::old_content;
        if (bytes == std::vector<uint8_t>(size, 0x22)) return Loaded::new_content;
        return Loaded::other;
    }

private:
    fs::path m_folder;
};

class UserConfigurationWriter : public Writer {
public:
    explicit UserConfigurationWriter(const std::string& folder) : m_folder(folder) {}
    const char* name() const override { return "user configuration"; }
    fs::path file() const override { return m_folder / "vesmer.json"; }
    void store(bool new_content) override {
        Vesmer::UserConfiguration config;
        config.refreshRateTarget = new_content ? 144 : 75;
        config.developerMode = new_content;
        Vesmer::saveUserConfigurationFile(file(), config);
    }
    Loaded load() override {
        Vesmer::UserConfiguration config;
        if (!Vesmer::loadUserConfigurationFile(file(), config)) return Loaded::other;
        if (config.refreshRateTarget == 75 && !config.developerMode) return Loaded::old_content;
        if (config.refreshRateTarget == 144 && config.developerMode) return Loaded::new_content;
        return Loaded::other;
    }

private:
    fs::path m_folder;
};

using MakeWriter = std::unique_ptr<Writer> (*)(const std::string& folder);

const MakeWriter kWriters[] = {
    [](const std::string& folder) -> std::unique_ptr<Writer> { return std::make_unique<SettingsWriter>(folder); },
    [](const std::string& folder) -> std::unique_ptr<Writer> { return std::make_unique<SaveWriter>(folder); },
    [](const std::string& folder) -> std::unique_ptr<Writer> {
        return std::make_unique<UserConfigurationWriter>(folder);
    },
};

// A fresh folder holding the old content, written through the writer itself
// (the settings file loaded first, as the program does, which sets its path).
std::unique_ptr<Writer> prepared(MakeWriter make, const fh_test::TempFolder& folder) {
    std::unique_ptr<Writer> writer = make(folder.path());
    testing::internal::CaptureStderr();
    writer->load();
    writer->store(false);
    testing::internal::GetCapturedStderr();
    return writer;
}

Loaded quiet_load(Writer& writer) {
    testing::internal::CaptureStderr();
    const Loaded loaded = writer.load();
    testing::internal::GetCapturedStderr();
    return loaded;
}

TEST(SafeFileFaults, EveryWriterKeepsAWholeCopyThroughEveryFault) {
    const FileFault faults[] = {FileFault::kill, FileFault::no_space, FileFault::io_error};
    for (MakeWriter make : kWriters) {
        int steps = 0;
        std::string writer_name;
        {
            fh_test::TempFolder folder;
            std::unique_ptr<Writer> writer = prepared(make, folder);
            writer_name = writer->name();
            testing::internal::CaptureStderr();
            steps = fh_test::count_file_steps([&] { writer->store(true); });
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(quiet_load(*writer), Loaded::new_content) << writer_name;
        }
        // Every write reads the old file, writes, syncs and renames.
        ASSERT_GE(steps, 6) << writer_name;

        for (FileFault fault : faults) {
            for (int step = 1; step <= steps; ++step) {
                for (int in_a_row = 1; in_a_row <= 2; ++in_a_row) {
                    SCOPED_TRACE(writer_name + ", " + fh_test::file_fault_name(fault) + " at step " +
                                 std::to_string(step) + ", " + std::to_string(in_a_row) + " fault(s) in a row");
                    fh_test::TempFolder folder;
                    std::unique_ptr<Writer> writer = prepared(make, folder);
                    for (int i = 0; i < in_a_row; ++i) {
                        testing::internal::CaptureStderr();
                        const bool reached = fh_test::run_with_file_fault(fault, step, [&] { writer->store(true); });
                        testing::internal::GetCapturedStderr();
                        EXPECT_TRUE(reached);
                    }
                    const Loaded after_fault = quiet_load(*writer);
                    EXPECT_NE(after_fault, Loaded::other) << loaded_name(after_fault);

                    testing::internal::CaptureStderr();
                    writer->store(true);
                    testing::internal::GetCapturedStderr();
                    EXPECT_EQ(quiet_load(*writer), Loaded::new_content);

                    // The backup the clean write kept is whole as well.
                    fs::remove(writer->file());
                    const Loaded from_backup = quiet_load(*writer);
                    EXPECT_NE(from_backup, Loaded::other) << "backup: " << loaded_name(from_backup);
                }
            }
        }
    }
}

}  // namespace
