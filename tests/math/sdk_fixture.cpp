/*
 * Prepares console memory for each SDK test, then runs routines on it and reads results back. The
 * base SetUp must run before the data words are written. string_at reads up to a zero byte, so its
 * string must be terminated.
 */
#include "sdk_fixture.h"

#include "kalvo/sections.h"
#include "sdk/sdk.h"

namespace sdk_test {

void SdkTest::SetUp() {
    ConsoleMemoryTest::SetUp();
    write_sdk_data(rdram);
    // sprintf hands the engine its output routine by address.
    kalvo::add_function_lookup(0x002A0580, game::sprintf_out);
}

fh_test::CallResult SdkTest::call(kalvo_func fn, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    return caller.call(fn, args);
}

fh_test::CallResult SdkTest::call_f(kalvo_func fn, float f12, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    caller.context().f12.fl = f12;
    return caller.call(fn, args);
}

std::string SdkTest::string_at(uint32_t a) const {
    std::string s;
    for (uint8_t c; (c = kalvo::read_u8(rdram, a)) != 0; ++a) s.push_back(static_cast<char>(c));
    return s;
}

}  // namespace sdk_test
