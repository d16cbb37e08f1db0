// A stand-in for the DirectX shader compiler's library, built as "libdxcompiler.so" in a folder
// of the test build, so the shader compiler's loading, arguments, blobs, result checks and
// releases are tested without the real compiler. Compiling gives a text blob naming what was
// asked ("compiled <entry> <profile> <arguments...>" and the source); a source holding "#error"
// fails with the compiler's kind of message. Linking gives "linked <entry> <profile> <names...>"
// and the libraries' texts; two libraries exporting the same name ("export <name>" lines) fail.
// The test steers and inspects it through fakeDxcControl.
#include "shaders/hlsl/dxc_api.h"

#include <atomic>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Vesmer::dxc;

// The top bit is what marks an HRESULT as a failure, and both values have it set.
constexpr HResult InvalidArgument = static_cast<HResult>(0x80070057u);
constexpr HResult Fail = static_cast<HResult>(0x80004005u);

struct Control {
    // A class whose creation fails: 0 none, 1 compiler, 2 utils, 3 linker.
    int failingClass = 0;
    std::string lastCompileArguments;
};
Control g_control;
// Counts blobs and results as well as compilers, utils and linkers, so it returns to zero once the
// caller has released everything it was given.
std::atomic<int> g_live{0};

// Null gives an empty string, so optional names need no check. Characters are cut to their low
// byte, which keeps ASCII and loses the rest.
std::string narrow(const wchar_t *text) {
    std::string result;
    for (; text != nullptr && *text != 0; ++text) {
        result.push_back(static_cast<char>(*text));
    }
    return result;
}

template <typename Interface>
class Object : public Interface {
public:
    Object() { ++g_live; }
    HResult QueryInterface(const Guid &, void **object) override {
        *object = nullptr;
        return NoInterface;
    }
    unsigned long AddRef() override { return ++m_count; }
    unsigned long Release() override {
        // The new count is kept in a local because the object may be gone before the return.
        // Decrement and read are one atomic step, so a single thread sees zero and deletes.
        const unsigned long count = --m_count;
        if (count == 0) {
            delete this;
        }
        return count;
    }

protected:
    ~Object() override { --g_live; }

private:
    std::atomic<unsigned long> m_count{1};
};

class TextBlob final : public Object<BlobEncoding> {
public:
    explicit TextBlob(std::string text) : m_text(std::move(text)) {}
    void *GetBufferPointer() override { return m_text.data(); }
    size_t GetBufferSize() override { return m_text.size(); }
    HResult GetEncoding(int32_t *known, uint32_t *codePage) override {
        *known = 1;
        *codePage = 65001;
        return 0;
    }
    std::string text() const { return m_text; }

private:
    std::string m_text;
};

// A compile or link error travels in the status while the methods themselves return 0, so a caller
// has to check both.
class Result final : public Object<OperationResult> {
public:
    Result(HResult status, std::string text) : m_status(status), m_text(std::move(text)) {}
    HResult GetStatus(HResult *status) override {
        *status = m_status;
        return 0;
    }
    // A success gives a new blob per call, with one reference owned by the caller. A failure gives
    // null and still returns 0.
    HResult GetResult(Blob **result) override {
        *result = failed(m_status) ? nullptr : new TextBlob(m_text);
        return 0;
    }
    // On success the blob is empty, not null. On failure its size counts the closing zero, so a
    // message of 5 characters gives 6 bytes.
    HResult GetErrorBuffer(BlobEncoding **errors) override {
        // Like the compiler's, the message ends in a terminating zero.
        *errors = new TextBlob(failed(m_status) ? m_text + std::string(1, '\0') : std::string());
        return 0;
    }

private:
    HResult m_status;
    std::string m_text;
};

std::string blobText(Blob *blob) {
    return std::string(static_cast<const char *>(blob->GetBufferPointer()), blob->GetBufferSize());
}

class FakeCompiler final : public Object<Compiler> {
public:
    HResult Compile(Blob *source, const wchar_t *sourceName, const wchar_t *entryPoint, const wchar_t *targetProfile,
        const wchar_t **arguments, uint32_t argumentCount, const Define *, uint32_t defineCount, IncludeHandler *,
        OperationResult **result) override {
        std::string header = "compiled " + narrow(entryPoint) + " " + narrow(targetProfile);
        std::string list;
        for (uint32_t i = 0; i < argumentCount; ++i) {
            list += (i == 0 ? "" : " ") + narrow(arguments[i]);
        }
        // Stored before the source is looked at, so a failing compile leaves its arguments too.
        g_control.lastCompileArguments = list;
        const std::string text = blobText(source);
        // The message starts seven characters on, past "#error" and a space. In "#error bad" with
        // a newline at 10, the length 10 - 0 - 7 = 3 leaves "bad". On a last line without a
        // newline the length exceeds the text and substr stops at its end.
        if (const size_t error = text.find("#error"); error != std::string::npos) {
            const std::string name = narrow(sourceName);
            *result = new Result(Fail, (name.empty() ? std::string("hlsl.hlsl") : name) + ":1:1: error: " +
                                           text.substr(error + 7, text.find('\n', error) - error - 7));
            return 0;
        }
        *result = new Result(0, header + " " + list + " defines=" + std::to_string(defineCount) + "\n" + text);
        return 0;
    }
};

class FakeLinker final : public Object<Linker> {
public:
    ~FakeLinker() override {
        for (auto &[name, blob] : m_libraries) {
            blob->Release();
        }
    }
    // The reference is added after the duplicate check, so a refused name holds nothing and the
    // first library stays. It keeps the stored pointer valid after the caller lets go, and the
    // destructor gives it back.
    HResult RegisterLibrary(const wchar_t *libraryName, Blob *library) override {
        const std::string name = narrow(libraryName);
        if (m_libraries.count(name) != 0) {
            return InvalidArgument;
        }
        library->AddRef();
        m_libraries[name] = library;
        return 0;
    }
    HResult Link(const wchar_t *entryName, const wchar_t *targetProfile, const wchar_t *const *libraryNames,
        uint32_t libraryCount, const wchar_t *const *, uint32_t, OperationResult **result) override {
        std::string out = "linked " + narrow(entryName) + " " + narrow(targetProfile);
        // Maps a symbol to the library that exported it first. When a and b both hold "export f",
        // b's line finds a here and the link fails with "error: f is exported by both a and b".
        std::map<std::string, std::string> exports;
        for (uint32_t i = 0; i < libraryCount; ++i) {
            const std::string name = narrow(libraryNames[i]);
            const auto found = m_libraries.find(name);
            if (found == m_libraries.end()) {
                *result = new Result(Fail, "error: no library named " + name);
                return 0;
            }
            const std::string text = blobText(found->second);
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("export ", 0) == 0) {
                    const std::string symbol = line.substr(7);
                    if (exports.count(symbol) != 0) {
                        *result = new Result(Fail, "error: " + symbol + " is exported by both " + exports[symbol] +
                                                       " and " + name);
                        return 0;
                    }
                    exports[symbol] = name;
                }
            }
            // A success lists the names in the order asked, as in "linked main ps_6_0 a b".
            out += " " + name;
        }
        *result = new Result(0, out);
        return 0;
    }

private:
    std::map<std::string, Blob *> m_libraries;
};

class FakeUtils final : public Object<Utils> {
public:
    HResult CreateBlobFromBlob(Blob *, uint32_t, uint32_t, Blob **) override { return Fail; }
    // Takes code page 0 alone. The bytes are copied despite the name, so the caller may free data
    // after the call.
    HResult CreateBlobFromPinned(const void *data, uint32_t size, uint32_t codePage, BlobEncoding **result) override {
        if (codePage != 0) {
            return InvalidArgument;
        }
        *result = new TextBlob(std::string(static_cast<const char *>(data), size));
        return 0;
    }
};

} // namespace

extern "C" {

// C linkage and default visibility let a symbol lookup find the function under its plain name.
// Class and interface must match as a pair. The object is cast to its interface before it becomes
// a void pointer, so that the caller's cast back gets the right address.
__attribute__((visibility("default"))) HResult DxcCreateInstance(const Guid &classId, const Guid &interfaceId,
                                                                 void **object) {
    *object = nullptr;
    if (classId == CompilerClass && interfaceId == CompilerInterface) {
        if (g_control.failingClass == 1) {
            return Fail;
        }
        *object = static_cast<Compiler *>(new FakeCompiler);
    } else if (classId == UtilsClass && interfaceId == UtilsInterface) {
        if (g_control.failingClass == 2) {
            return Fail;
        }
        *object = static_cast<Utils *>(new FakeUtils);
    } else if (classId == LinkerClass && interfaceId == LinkerInterface) {
        if (g_control.failingClass == 3) {
            return Fail;
        }
        *object = static_cast<Linker *>(new FakeLinker);
    } else {
        return NoInterface;
    }
    return 0;
}

// The test's handle on the fake: which class fails to be created, how many of its objects are
// alive, and the argument list of the last compile (space-separated).
__attribute__((visibility("default"))) void fakeDxcControl(int failingClass, int *liveObjects,
                                                           char *lastArguments, size_t capacity) {
    // Set on each call, even one made to read the counters, so the caller passes the wanted value
    // again, 0 for no failure.
    g_control.failingClass = failingClass;
    if (liveObjects != nullptr) {
        *liveObjects = g_live.load();
    }
    if (lastArguments != nullptr && capacity > 0) {
        // strncpy writes no terminator when the text fills the space, hence the zero after it:
        // with a capacity of 4, "-Zi -O3" arrives as "-Zi". Capacity 0 is kept out because
        // capacity - 1 would wrap round.
        std::strncpy(lastArguments, g_control.lastCompileArguments.c_str(), capacity - 1);
        lastArguments[capacity - 1] = 0;
    }
}
}
