// The DirectX shader compiler's interfaces as its Linux library lays them out, declared here
// because no package ships its headers: reference-counted objects whose tables start with
// IUnknown's three calls and its virtual destructor, then each interface's own calls in order.
// Only the calls the shader compiler makes are named; later entries are left out. Strings are
// wide (wchar_t, four bytes here), results are HRESULT codes (negative is a failure).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesmer::dxc {

using HResult = int32_t;
constexpr HResult NoInterface = static_cast<HResult>(0x80004002u);

inline bool failed(HResult result) { return result < 0; }

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    bool operator==(const Guid &) const = default;
};

// Class and interface ids.
constexpr Guid CompilerClass = {0x73e22d93, 0xe6ce, 0x47f3, {0xb5, 0xbf, 0xf0, 0x66, 0x4f, 0x39, 0xc1, 0xb0}};
constexpr Guid LinkerClass = {0xef6a8087, 0xb0ea, 0x4d56, {0x9e, 0x45, 0xd0, 0x7e, 0x1a, 0x8b, 0x78, 0x06}};
constexpr Guid UtilsClass = {0x6245d6af, 0x66e0, 0x48fd, {0x80, 0xb4, 0x4d, 0x27, 0x17, 0x96, 0x74, 0x8c}};
constexpr Guid CompilerInterface = {0x8c210bf3, 0x011f, 0x4422, {0x8d, 0x70, 0x6f, 0x9a, 0xcb, 0x8d, 0xb6, 0x17}};
constexpr Guid LinkerInterface = {0xf1b5be2a, 0x62dd, 0x4327, {0xa1, 0xc2, 0x42, 0xac, 0x1e, 0x1e, 0x78, 0xe6}};
constexpr Guid UtilsInterface = {0x4605c4cb, 0x2019, 0x492a, {0xad, 0xa4, 0x65, 0xf2, 0x0b, 0xb7, 0xd6, 0x7f}};

class Unknown {
public:
    virtual HResult QueryInterface(const Guid &interfaceId, void **object) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;

protected:
    virtual ~Unknown() = default;
};

class Blob : public Unknown {
public:
    virtual void *GetBufferPointer() = 0;
    virtual size_t GetBufferSize() = 0;
};

class BlobEncoding : public Blob {
public:
    virtual HResult GetEncoding(int32_t *known, uint32_t *codePage) = 0;
};

class OperationResult : public Unknown {
public:
    virtual HResult GetStatus(HResult *status) = 0;
    virtual HResult GetResult(Blob **result) = 0;
    virtual HResult GetErrorBuffer(BlobEncoding **errors) = 0;
};

struct Define {
    const wchar_t *name;
    const wchar_t *value;
};

class IncludeHandler;

class Compiler : public Unknown {
public:
    virtual HResult Compile(Blob *source, const wchar_t *sourceName, const wchar_t *entryPoint,
        const wchar_t *targetProfile, const wchar_t **arguments, uint32_t argumentCount, const Define *defines,
        uint32_t defineCount, IncludeHandler *includeHandler, OperationResult **result) = 0;
};

class Linker : public Unknown {
public:
    virtual HResult RegisterLibrary(const wchar_t *libraryName, Blob *library) = 0;
    virtual HResult Link(const wchar_t *entryName, const wchar_t *targetProfile, const wchar_t *const *libraryNames,
        uint32_t libraryCount, const wchar_t *const *arguments, uint32_t argumentCount, OperationResult **result) = 0;
};

class Utils : public Unknown {
public:
    virtual HResult CreateBlobFromBlob(Blob *blob, uint32_t offset, uint32_t length, Blob **result) = 0;
    virtual HResult CreateBlobFromPinned(const void *data, uint32_t size, uint32_t codePage,
        BlobEncoding **result) = 0;
};

// The library's one entry point, "DxcCreateInstance".
using CreateInstance = HResult (*)(const Guid &classId, const Guid &interfaceId, void **object);

} // namespace Vesmer::dxc
